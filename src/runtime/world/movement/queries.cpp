#include "runtime/world/script_runtime.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "physics/actor.h"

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
    return !level || !level->sweep_aabb(to_glm(from), to_glm(to), glm::vec3{0.0f});
}

}  // namespace

std::expected<std::vector<ActorTraceHit>, std::string> ScriptRuntime::trace_collision_actors(
    Vector start, Vector end, Vector extent, ActorIndex actor, const PropertyMap& properties,
    bool trace_actors) {
    (void)properties;
    std::vector<ActorTraceHit> hits;
    // Actors take part as the upright cylinders of their collision size. Brush actors (movers)
    // need their brush models, which this query does not build: without the trace-actors flag
    // nothing is hit.
    if (!trace_actors) return hits;
    for (const auto& [other, class_id] : actor_classes) {
        if (other == actor || destroyed_actors.contains(other)) continue;
        const auto map = actor_properties.find(other);
        if (map == actor_properties.end()) continue;
        auto class_object = resolve_object(class_id);
        if (!class_object) return std::unexpected(class_object.error().to_string());
        const auto collides = optional_actor_bool(*class_object, map->second, "bCollideActors");
        if (!collides) return std::unexpected(collides.error());
        if (!collides->value_or(false)) continue;
        const auto location = actor_vector(*class_object, map->second, "Location");
        if (!location) return std::unexpected(location.error());
        const auto radius = actor_float(*class_object, map->second, "CollisionRadius");
        if (!radius) return std::unexpected(radius.error());
        const auto height = actor_float(*class_object, map->second, "CollisionHeight");
        if (!height) return std::unexpected(height.error());
        const auto hit = physics::sweep_cylinder(to_glm(start), to_glm(end), to_glm(*location),
                                                 extent.z, extent.x, *height, *radius);
        if (!hit) continue;
        hits.push_back({other, hit->time, Vector{hit->normal.x, hit->normal.y, hit->normal.z}});
    }
    std::sort(hits.begin(), hits.end(), [](const ActorTraceHit& a, const ActorTraceHit& b) {
        if (a.time != b.time) return a.time < b.time;
        return a.actor < b.actor;
    });
    return hits;
}

std::expected<bool, DispatchError> ScriptRuntime::line_of_sight_to(
    ActorIndex actor, const ResolvedObject& class_object, const PropertyMap& properties,
    ActorIndex other) {
    (void)actor;
    const auto wrap = [](std::string message) {
        return fail(dispatch::UnresolvedObject{std::move(message)});
    };
    const auto eye = actor_vector(class_object, properties, "Location");
    if (!eye) return wrap(eye.error());
    const auto target = other_actor_vector(other, "Location");
    if (!target) return wrap(target.error());
    return level_clear(collision.get(), *eye, *target);
}

std::expected<Value, std::string> ScriptRuntime::fast_trace_native(
    const ResolvedObject& class_object, std::span<const Value> arguments,
    const PropertyMap& properties) {
    if (arguments.empty() || arguments[0].kind() != ValueKind::Vector)
        return std::unexpected(fmt::format(
            "FastTrace expects a trace end and an optional trace start, found {} arguments",
            arguments.size()));
    if (arguments.size() > 2)
        return std::unexpected(
            fmt::format("FastTrace expects at most 2 arguments, found {}", arguments.size()));
    const Vector end = *arguments[0].get_if<ValueKind::Vector>();
    Vector start;
    if (arguments.size() == 2 && !arguments[1].is_none()) {
        const auto* vector = arguments[1].get_if<ValueKind::Vector>();
        if (!vector)
            return std::unexpected(fmt::format("FastTrace start is {}", arguments[1].kind_name()));
        start = *vector;
    } else {
        start = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
    }
    if (!finite(start) || !finite(end))
        return std::unexpected(std::string{"FastTrace coordinates are not finite"});
    return Value::boolean(level_clear(collision.get(), start, end));
}

}  // namespace quorvel::world
