/*
 * Sight tests between two points against the level's BSP model. Each test is a zero-extent sweep,
 * and with no level model every line counts as open. line_of_sight_to compares the actor's
 * Location with the other actor's Location and turns reader failures into UnresolvedObject
 * dispatch errors. fast_trace_native serves the script FastTrace call: it takes a trace end and an
 * optional start, and the actor's Location is used when the start is absent or None.
 */
#include "runtime/world/script_runtime.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>


namespace quorvel::world {

namespace {

using runtime::Value;
using runtime::ValueKind;
using runtime::Vector;

glm::vec3 to_glm(const Vector& v) { return {v.x, v.y, v.z}; }

bool finite(const Vector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Whether the level leaves the line open; without a level model every line is open.
bool level_clear(const physics::BspCollision* level, Vector from, Vector to) {
    // A sweep with zero extent acts as a line trace, so any hit means the line is blocked.
    return !level || !level->sweep_aabb(to_glm(from), to_glm(to), glm::vec3{0.0f});
}

}  // namespace

std::expected<bool, DispatchError> ScriptRuntime::line_of_sight_to(
    ActorIndex actor, const ResolvedObject& class_object, const PropertyMap& properties,
    ActorIndex other) {
    (void)actor;
    // Reader failures arrive as text; they are rewrapped as a dispatch error.
    const auto wrap = [](std::string message) {
        return fail(dispatch::UnresolvedObject{std::move(message)});
    };
    const auto eye = actor_vector(class_object, properties, "Location");
    if (!eye) return wrap(eye.error());
    // The other actor's position is used as stored, with no eye height added to either end.
    const auto target = other_actor_vector(other, "Location");
    if (!target) return wrap(target.error());
    return level_clear(collision.get(), *eye, *target);
}

std::expected<Value, std::string> ScriptRuntime::fast_trace_native(
    const ResolvedObject& class_object, std::span<const Value> arguments,
    const PropertyMap& properties) {
    // An empty list is reported with a count of 0. A non-vector first argument is reported with
    // the actual count.
    if (arguments.empty() || arguments[0].kind() != ValueKind::Vector)
        return std::unexpected(fmt::format(
            "FastTrace expects a trace end and an optional trace start, found {} arguments",
            arguments.size()));
    if (arguments.size() > 2)
        return std::unexpected(
            fmt::format("FastTrace expects at most 2 arguments, found {}", arguments.size()));
    const Vector end = *arguments[0].get_if<ValueKind::Vector>();
    Vector start;
    // A None second argument counts as absent, so the trace starts at Location.
    if (arguments.size() == 2 && !arguments[1].is_none()) {
        const auto* vector = arguments[1].get_if<ValueKind::Vector>();
        if (!vector)
            return std::unexpected(fmt::format("FastTrace start is {}", arguments[1].kind_name()));
        start = *vector;
    } else {
        start = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
    }
    // Script-supplied vectors are not finite-checked when read, so both ends are tested here.
    if (!finite(start) || !finite(end))
        return std::unexpected(std::string{"FastTrace coordinates are not finite"});
    return Value::boolean(level_clear(collision.get(), start, end));
}

}  // namespace quorvel::world
