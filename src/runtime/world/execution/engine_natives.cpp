/*
 * Implements the natives that need level collision or the actor tables: Trace, TraceTexture, Warp
 * and UnWarp, PickTarget and PickAnyTarget, and the fast trace, all selected by native number in
 * dispatch_native_call. Every other number goes through the registered native table, and only the
 * axis natives there have their rewritten arguments merged into the result. Each handler checks
 * argument kinds and finiteness first and returns a CallOutput that lists changed arguments by
 * index. Any string error is wrapped as a VM call error carrying the native number.
 */
#include "runtime/world/script_runtime.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "runtime/frame/operations.h"
#include "runtime/world/native/scalar.h"
#include "texture/surface_flags.h"

namespace quorvel::world {

namespace {

using runtime::Value;
using runtime::ValueKind;
using runtime::Vector;

// Native numbers handled directly in dispatch_native_call rather than through the native table.
constexpr std::uint16_t trace_number = 277;
constexpr std::uint16_t trace_texture_number = 285;
constexpr std::uint16_t warp_number = 314;
constexpr std::uint16_t unwarp_number = 315;
constexpr std::uint16_t pick_target_number = 531;
constexpr std::uint16_t pick_any_target_number = 534;
constexpr std::uint16_t fast_trace_number = 548;

// Radians to rotator units, as a 32-bit float.
constexpr float units_per_radian = 10430.378f;

Value none_object() { return Value::object(0); }


bool finite(const Vector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

glm::vec3 to_glm(const Vector& v) { return {v.x, v.y, v.z}; }
Value vector_value(const Vector& v) { return Value::vector(v.x, v.y, v.z); }

Vector add(Vector a, Vector b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector sub(Vector a, Vector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector scale(Vector a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vector a, Vector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// An optional trailing argument: absent and None both mean "not given".
const Value* given(std::span<const Value> arguments, std::size_t index) {
    if (index >= arguments.size() || arguments[index].is_none()) return nullptr;
    return &arguments[index];
}

}  // namespace

std::expected<CallOutput, DispatchError> ScriptRuntime::dispatch_native_call(
    const ScriptContext& context, const std::shared_ptr<const package::Package>& package,
    std::uint16_t native, std::span<const Value> arguments) {
    std::expected<CallOutput, std::string> output;
    // Each case leaves either a CallOutput or a message in output; the single check after the
    // switch turns a message into a dispatch error.
    switch (native) {
    case trace_number:
        output = trace_native(context, arguments);
        break;
    case trace_texture_number:
        output = trace_texture_native(arguments);
        break;
    case warp_number:
    case unwarp_number:
        output = warp_native(context, arguments, native == unwarp_number);
        break;
    case pick_target_number:
    case pick_any_target_number:
        output = pick_target_native(context, arguments, native == pick_any_target_number);
        break;
    case fast_trace_number: {
        // The fast trace changes no arguments, so only its value is wrapped.
        auto value = fast_trace_native(context.class_object, arguments, context.properties);
        if (value)
            output = CallOutput{{}, std::move(*value)};
        else
            output = std::unexpected(std::move(value.error()));
        break;
    }
    default: {
        const NativeContext call{context.actor,      context.class_object, package, native,
                                 context.properties, context.actions,      context.depth};
        auto value = this->native(call, arguments);
        if (!value) {
            output = std::unexpected(std::move(value.error()));
            break;
        }
        // Only the axis natives change their arguments here; the others change none.
        if (!native_writes_arguments(native)) {
            output = CallOutput{{}, std::move(*value)};
            break;
        }
        std::vector<Value> outputs;
        if (auto copied = copy_native_output_arguments(native, arguments, outputs); !copied)
            output = std::unexpected(std::move(copied.error()));
        else
            output = CallOutput::from_arguments(std::move(*value), arguments, outputs);
        break;
    }
    }
    if (!output)
        return fail(dispatch::Vm{runtime::Error{
            runtime::Call{runtime::NativeCall{native}, std::move(output.error())}}});
    return std::move(*output);
}

std::expected<CallOutput, std::string> ScriptRuntime::trace_native(
    const ScriptContext& context, std::span<const Value> arguments) {
    // Argument layout: 0 hit location and 1 hit normal are outputs, 2 is the trace end, and then
    // come the optional 3 start, 4 actor flag and 5 extent.
    if (arguments.size() < 3 || arguments[2].kind() != ValueKind::Vector)
        return std::unexpected(fmt::format(
            "Trace expects hit location, hit normal, and trace end, found {} arguments",
            arguments.size()));
    if (arguments.size() > 6)
        return std::unexpected(
            fmt::format("Trace expects at most 6 arguments, found {}", arguments.size()));
    const Vector end = *arguments[2].get_if<ValueKind::Vector>();
    Vector start;
    if (const Value* v = given(arguments, 3)) {
        const auto* vector = v->get_if<ValueKind::Vector>();
        if (!vector) return std::unexpected(fmt::format("Trace start is {}", v->kind_name()));
        start = *vector;
    } else {
        // Without a start, the trace begins at the caller's own Location.
        start = QUORVEL_TRY(actor_vector(context.class_object, context.properties, "Location"));
    }
    bool trace_actors = false;
    if (const Value* v = given(arguments, 4)) {
        const auto* flag = v->get_if<ValueKind::Bool>();
        if (!flag) return std::unexpected(fmt::format("Trace actor flag is {}", v->kind_name()));
        trace_actors = *flag;
    }
    Vector extent;
    if (const Value* v = given(arguments, 5)) {
        const auto* vector = v->get_if<ValueKind::Vector>();
        if (!vector) return std::unexpected(fmt::format("Trace extent is {}", v->kind_name()));
        // Extent components are taken as magnitudes, so a negative extent sweeps the same box as
        // its positive counterpart.
        extent = {std::fabs(vector->x), std::fabs(vector->y), std::fabs(vector->z)};
    }
    if (!finite(start) || !finite(end) || !finite(extent))
        return std::unexpected(std::string{"Trace coordinates are not finite"});

    // Only the first entry of the returned actor hit list can compete with the level.
    const auto actor_hits = QUORVEL_TRY(trace_collision_actors(
        start, end, extent, context.actor, context.properties, trace_actors));
    std::optional<ActorTraceHit> winner;
    if (!actor_hits.empty()) {
        const auto& first = actor_hits.front();
        winner = ActorTraceHit{first.actor, first.time,
                               Vector{first.normal.x, first.normal.y, first.normal.z}};
    }
    if (collision) {
        // The level sweep replaces the actor hit unless the actor hit is strictly earlier.
        // Example: an actor at time 0.4 and the level at 0.4 give the level.
        if (const auto level = collision->sweep_aabb(to_glm(start), to_glm(end), to_glm(extent));
            level && (!winner || !(winner->time < level->time))) {
            // Equal times favour the level.
            if (!level_info)
                return std::unexpected(
                    std::string{"Trace hit BSP without a registered LevelInfo"});
            // Level hits are reported as the LevelInfo actor, so it must be registered before any
            // level hit.
            winner = ActorTraceHit{*level_info, level->time,
                                   Vector{level->normal.x, level->normal.y, level->normal.z}};
        }
    }

    Value result = none_object();
    Vector location = end;
    Vector normal;
    if (winner) {
        const auto identity = actor_ids.find(winner->actor);
        if (identity == actor_ids.end())
            return std::unexpected(
                fmt::format("Trace hit actor {} without object identity", winner->actor));
        result = Value::object(QUORVEL_TRY(texted(object_handle(identity->second))));
        // The hit location is the point at fraction time along the segment. Example: start
        // (0,0,0), end (100,0,0) and time 0.25 give (25,0,0). With no hit, location stays at end.
        location = add(start, scale(sub(end, start), winner->time));
        normal = winner->normal;
    }
    // Only slots 0 and 1 are overwritten; every other argument comes back as passed.
    std::vector<Value> outputs{arguments.begin(), arguments.end()};
    outputs[0] = vector_value(location);
    outputs[1] = vector_value(normal);
    return CallOutput::from_arguments(std::move(result), arguments, outputs);
}

std::expected<CallOutput, std::string> ScriptRuntime::trace_texture_native(
    std::span<const Value> arguments) {
    // Argument layout: 0 end, 1 start, 2 the flags output, and an optional 3 that must be a bool
    // or None.
    if (arguments.size() < 3 || arguments[0].kind() != ValueKind::Vector ||
        arguments[1].kind() != ValueKind::Vector || arguments[2].kind() != ValueKind::Int)
        return std::unexpected(fmt::format(
            "TraceTexture expects end, start, flags, and an optional decal flag, found {}",
            runtime::kind_list(arguments)));
    if (arguments.size() > 4 ||
        (arguments.size() == 4 && !arguments[3].is_none() &&
         arguments[3].kind() != ValueKind::Bool))
        return std::unexpected(std::string{"TraceTexture arguments are invalid"});
    const Vector end = *arguments[0].get_if<ValueKind::Vector>();
    const Vector start = *arguments[1].get_if<ValueKind::Vector>();
    if (!finite(start) || !finite(end))
        return std::unexpected(std::string{"TraceTexture coordinates are not finite"});

    // Every result writes the flags into argument 2, so callers always get a value there.
    const auto output = [](Value value, std::uint32_t flags) {
        return CallOutput{{{2, Value::integer(static_cast<std::int32_t>(flags))}},
                          std::move(value)};
    };
    if (!collision) return output(none_object(), 0);
    const auto hit = collision->line_trace(to_glm(start), to_glm(end));
    const auto surfaces = collision->node_surfaces();
    // Misses, stale node indices and textureless surfaces all return None with flags 0.
    if (!hit || hit->node >= surfaces.size() || !surfaces[hit->node])
        return output(none_object(), 0);
    const auto& surface = *surfaces[hit->node];
    if (surface.texture.is_none()) return output(none_object(), 0);
    if (!level_package)
        return std::unexpected(std::string{"TraceTexture hit BSP without a level package"});
    const auto level = QUORVEL_TRY(texted(resolve_object(ObjectId{level_package, 0})));
    const auto texture = store.resolve(level.package, surface.texture);
    if (!texture) return std::unexpected(texture.error().message());
    // A texture reference that resolves to nothing still reports the surface's own poly flags.
    if (!*texture) return output(none_object(), surface.poly_flags);
    const auto texture_flags =
        texture::texture_poly_flags(*(*texture)->package, (*texture)->export_index);
    if (!texture_flags) return std::unexpected(texture_flags.error().message());
    const std::int32_t handle = QUORVEL_TRY(texted(object_handle(object_id(**texture))));
    // The reported flags combine the surface's poly flags with the texture's own.
    return output(Value::object(handle), surface.poly_flags | *texture_flags);
}

std::expected<CallOutput, std::string> ScriptRuntime::warp_native(
    const ScriptContext& context, std::span<const Value> arguments, bool unwarp) {
    const std::string_view name = unwarp ? "UnWarp" : "Warp";
    // All three arguments, location, velocity and rotation, are rewritten in place.
    if (arguments.size() != 3 || arguments[0].kind() != ValueKind::Vector ||
        arguments[1].kind() != ValueKind::Vector || arguments[2].kind() != ValueKind::Rotator)
        return std::unexpected(fmt::format("{} expects location, velocity, and rotation, found {}",
                                           name, runtime::kind_list(arguments)));
    const auto coords = QUORVEL_TRY(
        required_actor_property(context.class_object, context.properties, "WarpCoords"));
    const auto* value = coords.get_if<Value>();
    const auto* members = value ? value->get_if<ValueKind::Struct>() : nullptr;
    if (!members) return std::unexpected(std::string{"WarpCoords is not a coordinate struct"});
    std::array<Vector, 4> axes;
    const std::array<std::string_view, 4> fields = {"Origin", "XAxis", "YAxis", "ZAxis"};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto it = members->find(fields[i]);
        if (it == members->end())
            return std::unexpected(fmt::format("WarpCoords.{} is missing", fields[i]));
        const auto* vector = it->second.get_if<ValueKind::Vector>();
        if (!vector)
            return std::unexpected(
                fmt::format("WarpCoords.{} is {}", fields[i], it->second.kind_name()));
        if (!finite(*vector))
            return std::unexpected(fmt::format("WarpCoords.{} is vector", fields[i]));
        axes[i] = *vector;
    }
    const auto& [origin, x, y, z] = axes;
    const Vector location = *arguments[0].get_if<ValueKind::Vector>();
    const Vector velocity = *arguments[1].get_if<ValueKind::Vector>();
    const runtime::Rotator rotation = *arguments[2].get_if<ValueKind::Rotator>();
    const Vector forward = runtime::operations::rotator_axes(rotation)[0];

    // Warp projects onto the axes (the rows of the coordinate matrix); UnWarp combines them
    // (its columns): the two are each other's inverse for orthonormal axes.
    Vector new_location, new_velocity, direction;
    // Example: with Origin (10,0,0) and identity axes, Warp maps location (1,2,3) to (11,2,3), and
    // UnWarp maps (11,2,3) back to (1,2,3).
    if (!unwarp) {
        new_location = add(origin, Vector{dot(location, x), dot(location, y), dot(location, z)});
        new_velocity = {dot(velocity, x), dot(velocity, y), dot(velocity, z)};
        direction = add(add(scale(x, forward.x), scale(y, forward.y)), scale(z, forward.z));
    } else {
        const Vector m = sub(location, origin);
        new_location = add(add(scale(x, m.x), scale(y, m.y)), scale(z, m.z));
        new_velocity = add(add(scale(x, velocity.x), scale(y, velocity.y)), scale(z, velocity.z));
        direction = {dot(forward, x), dot(forward, y), dot(forward, z)};
    }
    // Pitch and yaw are rebuilt from the mapped direction at 32768/pi units per radian, so a full
    // turn is 65536 units, and roll is kept. Example: direction (0,1,0) gives pitch 0 and yaw
    // pi/2, which is 16384 units. A positive z gives a negative pitch.
    const float pitch = std::atan2(-direction.z, std::hypot(direction.x, direction.y));
    const float yaw = std::atan2(direction.y, direction.x);
    const Value new_rotation =
        Value::rotator(runtime::operations::float_to_int(pitch * units_per_radian),
                       runtime::operations::float_to_int(yaw * units_per_radian), rotation.roll);
    // The return value is empty; every result travels through the three changed arguments.
    return CallOutput{
        {{0, vector_value(new_location)}, {1, vector_value(new_velocity)}, {2, new_rotation}},
        Value{}};
}

std::expected<CallOutput, std::string> ScriptRuntime::pick_target_native(
    const ScriptContext& context, std::span<const Value> arguments, bool any_actor) {
    const std::string_view name = any_actor ? "PickAnyTarget" : "PickTarget";
    // Arguments 0 best aim and 1 best distance are both read and written back; 2 is the fire
    // direction and 3 the projectile start.
    if (arguments.size() != 4 || arguments[0].kind() != ValueKind::Float ||
        arguments[1].kind() != ValueKind::Float || arguments[2].kind() != ValueKind::Vector ||
        arguments[3].kind() != ValueKind::Vector)
        return std::unexpected(fmt::format(
            "{} expects best aim, best distance, fire direction, and projectile start, found {}",
            name, runtime::kind_list(arguments)));
    float best_aim = *arguments[0].get_if<ValueKind::Float>();
    float best_distance = *arguments[1].get_if<ValueKind::Float>();
    const Vector direction = *arguments[2].get_if<ValueKind::Vector>();
    const Vector start = *arguments[3].get_if<ValueKind::Vector>();
    if (!std::isfinite(best_aim) || !std::isfinite(best_distance) || !finite(direction) ||
        !finite(start))
        return std::unexpected(fmt::format("{} arguments are not finite", name));

    std::vector<ActorIndex> candidates;
    candidates.reserve(actor_classes.size());
    for (const auto& [candidate, class_id] : actor_classes) candidates.push_back(candidate);
    // Sorting by actor index fixes the scan order regardless of how actor_classes iterates.
    std::sort(candidates.begin(), candidates.end());

    std::optional<ActorIndex> chosen;
    for (const ActorIndex candidate : candidates) {
        if (candidate == context.actor || destroyed_actors.contains(candidate)) continue;
        const auto class_object =
            QUORVEL_TRY(texted(resolve_object(actor_classes.at(candidate))));
        // PickTarget considers only Pawn classes, and PickAnyTarget only classes that are not
        // Pawns.
        if (QUORVEL_TRY(texted(class_has_name(class_object, "Pawn"))) == any_actor) continue;
        const auto map = actor_properties.find(candidate);
        if (map == actor_properties.end())
            return std::unexpected(fmt::format("{} actor {} has no instance", name, candidate));
        const PropertyMap properties = map->second;
        if (!any_actor) {
            const auto health = QUORVEL_TRY(required_actor_property(class_object, properties,
                                                                    "Health"));
            const auto* value = health.get_if<Value>();
            const auto* points = value ? value->get_if<ValueKind::Int>() : nullptr;
            if (!points)
                return std::unexpected(fmt::format("{} Health is {}", name, debug_text(health)));
            // Pawns with zero or negative Health are skipped, while the any-actor variant requires
            // bProjTarget instead.
            if (*points <= 0) continue;
        } else if (!QUORVEL_TRY(actor_bool(class_object, properties, "bProjTarget"))) {
            continue;
        }
        const Vector location = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
        // The score is judged against the running best aim, which each accepted candidate
        // replaces; no score means the candidate is passed over.
        const auto score = target_score(start, direction, location, best_aim);
        if (!score) continue;
        // Any actor may aim, so the pawn's sight radius and eye do not apply: the level must
        // leave a line from the aimer's Location to the candidate's centre, top or foot.
        const Vector aimer =
            QUORVEL_TRY(actor_vector(context.class_object, context.properties, "Location"));
        const auto shape = QUORVEL_TRY(collision_actor(candidate, class_object, properties));
        // Visibility is tested only after scoring, so an occluded candidate never changes the best
        // values.
        if (!actor_is_visible(collision.get(), aimer, shape)) continue;
        chosen = candidate;
        // The last accepted candidate is the result, and its score becomes the bar for those after
        // it.
        std::tie(best_aim, best_distance) = *score;
    }

    Value result = none_object();
    if (chosen) {
        const auto identity = actor_ids.find(*chosen);
        if (identity == actor_ids.end())
            return std::unexpected(fmt::format("{} actor {} has no object", name, *chosen));
        result = Value::object(QUORVEL_TRY(texted(object_handle(identity->second))));
    }
    // Best aim and distance are written back even when nothing was chosen; they are then the input
    // values unchanged.
    return CallOutput{{{0, Value::floating(best_aim)}, {1, Value::floating(best_distance)}},
                      std::move(result)};
}

}  // namespace quorvel::world
