/*
 * Two path-following modes. interpolating_step moves an actor along a chain of registered point
 * actors linked through Target, Next and Prev, using PhysAlpha as progress along the current
 * segment. It uses a spline when neighbouring points exist and linear blending otherwise, and
 * raises InterpolateEnd on both sides at each segment end. interpolation_manager_step drives a
 * manager that moves its Owner along a Bezier curve from Dest's Prev to Dest, with pauses,
 * UpdateCamera calls and InterpolateEnd on Dest. The manager's map is held by the caller outside
 * actor_properties, so the helpers put it there around calls that run script or move the owner,
 * and then take it back.
 */
#include "runtime/world/script_runtime.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/checked.h"
#include "physics/kinematics.h"
#include "runtime/world/detail/movement_calls.h"
#include "runtime/world/detail/movement_math.h"
#include "runtime/world/detail/physics_modes.h"
#include "runtime/world/detail/movement_modes.h"

namespace quorvel::world {

namespace {

using runtime::Rotator;
using runtime::Value;
using runtime::Vector;
using detail::add;
using detail::scale;
using detail::sub;
using detail::to_glm;
using detail::to_vector;

// A path step runs one segment after another while time is left over; a cyclic chain of
// points with a large rate can leave the same time over again and again, so the passes are
// bounded and stop once the time left does not shrink.
constexpr std::size_t max_segment_passes = 64;
// The manager's slices, bounded as every actor's are.
constexpr std::size_t max_manager_slices = 500;

// 65536 / 2π as a 32-bit float.
constexpr float rotator_units_per_radian = 10430.378f;

using detail::vector_value;

// Field-by-field conversion between the runtime and physics rotator types.
physics::Rotator to_physics(Rotator r) { return {r.pitch, r.yaw, r.roll}; }
Rotator from_physics(physics::Rotator r) { return {r.pitch, r.yaw, r.roll}; }

// The registered actor an object property of another actor names.
std::expected<std::optional<ActorIndex>, std::string> linked_actor(ScriptRuntime& world,
                                                                   ActorIndex actor,
                                                                   std::string_view name) {
    // Reads the object property of another actor and maps it to a registered actor index; an empty
    // result stops the caller's path.
    return detail::registered_actor(world, QUORVEL_TRY(world.other_actor_object(actor, name)));
}

// The script handle of a registered actor's identity.
std::expected<std::int32_t, std::string> handle_of(ScriptRuntime& world, ActorIndex actor) {
    // Resolves the actor's registered identity and asks the world for its script handle, turning a
    // failure into an error string.
    const auto made = world.object_handle(world.actor_ids.at(actor));
    if (!made) return std::unexpected(made.error().to_string());
    return *made;
}

// Moves an InterpolationManager's owner to `position` and, unblocked, turns it.
std::expected<void, std::string> move_owner(ScriptRuntime& world, ActorIndex owner,
                                            const ResolvedObject& class_object,
                                            PropertyMap& properties, Vector position,
                                            Rotator rotation, float used,
                                            ActorActions& actions) {
    // OldLocation is recorded before the move so travel velocity can be measured from it.
    const Vector start = QUORVEL_TRY(world.actor_vector(class_object, properties, "Location"));
    QUORVEL_TRY(world.set_actor_value(class_object, properties, "OldLocation",
                                      vector_value(start)));
    const MovementHit hit = QUORVEL_TRY(world.try_move_actor_inner(
        owner, class_object, sub(position, start), std::nullopt, false, properties, &actions));
    // The owner is turned only when the translation was not blocked; this is tested by exact
    // equality with a hit time of 1.
    if (hit.time == 1.0f)
        QUORVEL_TRY(world.try_move_actor_inner(owner, class_object, Vector{}, rotation, false,
                                               properties, &actions));
    // Velocity is derived only when this slice spent time; a used time of 0 would divide by zero.
    if (used > 0) return detail::velocity_from_travel(world, class_object, properties, start, used);
    return {};
}

// The owner move with the manager's map at rest and the owner's map in hand; both maps are
// back in place, the manager's in `manager_properties`, on every path that can restore them.
std::expected<void, std::string> move_interpolation_manager_owner(
    ScriptRuntime& world, ActorIndex manager, PropertyMap& manager_properties, ActorIndex owner,
    const ResolvedObject& owner_class, Vector position, Rotator rotation, float used,
    ActorActions& actions) {
    // The manager's map goes into actor_properties so script run during the owner's move can read
    // it. The owner's map is taken out so it can be moved. If the owner's map is not there, the
    // manager's map is taken back before the error is returned.
    world.actor_properties.insert_or_assign(manager, std::move(manager_properties));
    auto held = world.actor_properties.extract(owner);
    if (held.empty()) {
        manager_properties = std::move(world.actor_properties.at(manager));
        world.actor_properties.erase(manager);
        return std::unexpected(fmt::format("interpolation owner {} instance is active", owner));
    }
    auto moved = move_owner(world, owner, owner_class, held.mapped(), position, rotation, used,
                            actions);
    // The owner's map is reinserted before the move's result is inspected, so it is restored even
    // after a failed move.
    world.actor_properties.insert(std::move(held));
    auto back = world.actor_properties.extract(manager);
    if (back.empty())
        return std::unexpected(fmt::format("interpolation manager {} instance is active",
                                           manager));
    manager_properties = std::move(back.mapped());
    // The move's own result is returned only after both maps are settled.
    return moved;
}

}  // namespace

// Raises InterpolateEnd on Dest with the manager's handle and the direction flag; an unregistered
// Dest makes this a no-op. The manager's map sits in actor_properties during the event so Dest's
// script can read and change it. The event's result is returned only after the map is back in
// `properties`.
std::expected<void, std::string> ScriptRuntime::finish_interpolation_manager_segment(
    ActorIndex manager, const ResolvedObject& class_object, PropertyMap& properties,
    bool forward, ActorActions& actions) {
    const auto dest = detail::registered_actor(
        *this, QUORVEL_TRY(actor_object(class_object, properties, "Dest")));
    if (!dest) return {};
    const std::int32_t handle =
        QUORVEL_TRY(detail::actor_object_handle(*this, manager, "interpolation manager"));
    actor_properties.insert_or_assign(manager, std::move(properties));
    auto called = call_other_actor_event(
        *dest, "InterpolateEnd", {Value::object(handle), Value::boolean(forward)}, actions);
    auto back = actor_properties.extract(manager);
    if (back.empty())
        return std::unexpected(fmt::format("interpolation manager {} instance is active",
                                           manager));
    properties = std::move(back.mapped());
    return called;
}

namespace detail {

// OldLocation is written before the dt check, so a zero or NaN dt still records it and returns.
// Each pass reads PhysRate, bInterpolating, Target and Target's Next; a zero, false or missing
// value ends the loop, and the code still falls through to the velocity update.
ModeResult interpolating_step(ScriptRuntime& world, ActorIndex actor,
                              const ResolvedObject& class_object, PropertyMap& properties,
                              ActorActions& actions, float dt) {
    const Vector start = QUORVEL_TRY(world.actor_vector(class_object, properties, "Location"));
    QUORVEL_TRY(world.set_actor_value(class_object, properties, "OldLocation",
                                      vector_value(start)));
    if (!(dt > 0)) return {};
    const auto player = world.class_has_name(class_object, "PlayerPawn");
    if (!player) return std::unexpected(player.error().to_string());
    float time = dt;
    for (std::size_t pass = 0; pass < max_segment_passes; ++pass) {
        const float rate = QUORVEL_TRY(world.actor_float_any(class_object, properties,
                                                             "PhysRate"));
        if (rate == 0) break;
        if (!QUORVEL_TRY(world.actor_bool(class_object, properties, "bInterpolating"))) break;
        const auto point = registered_actor(
            world, QUORVEL_TRY(world.actor_object(class_object, properties, "Target")));
        if (!point) break;
        const auto next = QUORVEL_TRY(linked_actor(world, *point, "Next"));
        if (!next) break;
        const float a0 = QUORVEL_TRY(world.actor_float_any(class_object, properties,
                                                           "PhysAlpha"));
        const float step = rate * QUORVEL_TRY(world.other_actor_float(*point, "RateModifier"));
        if (step == 0) break;
        // Progress is PhysRate × the point's RateModifier per second. For example, a0 0.8, step 2
        // and time 0.25 give a1 = 1.3, so the leftover is 0.15 s and a1 is clamped to 1. Going
        // backward, a0 0.1, step −2 and time 0.25 give −0.4, leaving 0.2 s.
        float a1 = a0 + time * step;
        bool reached = false;
        bool backward = false;
        float rest = 0;
        if (step < 0 && a1 < 0) {
            rest = a1 / step;
            a1 = 0;
            reached = backward = true;
        } else if (step > 0 && a1 > 1) {
            rest = (a1 - 1) / step;
            a1 = 1;
            reached = true;
        }
        const Vector p_location = QUORVEL_TRY(world.other_actor_vector(*point, "Location"));
        const Vector n_location = QUORVEL_TRY(world.other_actor_vector(*next, "Location"));
        const Rotator p_rotation = QUORVEL_TRY(world.other_actor_rotator(*point));
        const Rotator n_rotation = QUORVEL_TRY(world.other_actor_rotator(*next));
        const auto previous = QUORVEL_TRY(linked_actor(world, *point, "Prev"));
        const auto beyond = QUORVEL_TRY(linked_actor(world, *next, "Next"));
        Vector position;
        Rotator rotation;
        // The spline needs four points: the point's Prev and the Next's Next. Without both,
        // location and rotation are blended linearly between the two points.
        if (previous && beyond) {
            const Vector before = QUORVEL_TRY(world.other_actor_vector(*previous, "Location"));
            const Vector after = QUORVEL_TRY(world.other_actor_vector(*beyond, "Location"));
            position = to_vector(physics::spline_vector(to_glm(before), to_glm(p_location),
                                                        to_glm(n_location), to_glm(after), a1));
            rotation = from_physics(physics::spline_rotator(
                to_physics(QUORVEL_TRY(world.other_actor_rotator(*previous))),
                to_physics(p_rotation), to_physics(n_rotation),
                to_physics(QUORVEL_TRY(world.other_actor_rotator(*beyond))), a1));
        } else {
            position = add(scale(p_location, 1 - a1), scale(n_location, a1));
            rotation = from_physics(
                physics::lerp_rotator(to_physics(p_rotation), to_physics(n_rotation), a1));
        }
        // PhysAlpha is stored before the move. The move goes from the current Location to the
        // computed position; a player pawn's ViewRotation follows the new rotation.
        QUORVEL_TRY(world.set_actor_value(class_object, properties, "PhysAlpha",
                                          Value::floating(a1)));
        const Vector here = QUORVEL_TRY(world.actor_vector(class_object, properties, "Location"));
        QUORVEL_TRY(world.try_move_actor_inner(actor, class_object, sub(position, here),
                                               std::nullopt, false, properties, &actions));
        QUORVEL_TRY(world.set_actor_rotation(actor, class_object, properties, rotation, actions));
        if (*player)
            QUORVEL_TRY(world.set_actor_value(
                class_object, properties, "ViewRotation",
                Value::rotator(rotation.pitch, rotation.yaw, rotation.roll)));
        // At a segment end, InterpolateEnd runs on the point with this actor's handle, then on
        // this actor with the point's handle. After that, Target steps to the point's Prev or
        // Next, and PhysAlpha restarts at the near end of the new segment: 1 going backward, 0
        // going forward.
        if (reached) {
            const std::int32_t self = QUORVEL_TRY(actor_object_handle(world, actor,
                                                                      "runtime actor"));
            const std::int32_t point_handle = QUORVEL_TRY(handle_of(world, *point));
            QUORVEL_TRY(world.call_other_actor_event(*point, "InterpolateEnd",
                                                     {Value::object(self)}, actions));
            QUORVEL_TRY(world.call_actor_event(actor, class_object, properties, "InterpolateEnd",
                                               {Value::object(point_handle)}, actions));
            const auto following =
                QUORVEL_TRY(world.other_actor_object(*point, backward ? "Prev" : "Next"));
            QUORVEL_TRY(world.set_actor_stored(class_object, properties, "Target",
                                               StoredValue::object(following)));
            QUORVEL_TRY(world.set_actor_value(class_object, properties, "PhysAlpha",
                                              Value::floating(backward ? 1.0f : 0.0f)));
        }
        // Leftover time is used again only if it is positive and strictly smaller than before.
        // Together with max_segment_passes, this bounds a cyclic chain; a NaN leftover also stops
        // here.
        if (!(rest > 0) || !(rest < time)) break;
        time = rest;
    }
    // Velocity comes from the whole displacement over dt, including any segment changes.
    return detail::velocity_from_travel(world, class_object, properties, start, dt);
}

namespace {

// One slice of `tm` seconds of a manager: pauses, then travel along its segments.
std::expected<void, std::string> manager_slice(ScriptRuntime& world, ActorIndex manager,
                                               const ResolvedObject& class_object,
                                               PropertyMap& properties, ActorActions& actions,
                                               float tm) {
    // The slice does nothing when Owner names no registered actor or the owner has been destroyed.
    const auto owner = registered_actor(
        world, QUORVEL_TRY(world.actor_object(class_object, properties, "Owner")));
    if (!owner || world.destroyed_actors.contains(*owner)) return {};
    for (std::size_t pass = 0; pass < max_segment_passes && tm > 0; ++pass) {
        if (world.destroyed_actors.contains(manager)) return {};
        const float pause = QUORVEL_TRY(world.actor_float_any(class_object, properties,
                                                              "RemainingPause"));
        // A pause consumes min(tm, pause). While some pause remains, the slice ends there. When it
        // reaches zero, the segment is finished forward and the remaining time continues. For
        // example, tm 0.1 with pause 0.04 leaves 0.06.
        if (pause > 0) {
            const float used = std::min(tm, pause);
            QUORVEL_TRY(world.set_actor_value(class_object, properties, "RemainingPause",
                                              Value::floating(pause - used)));
            if (pause - used > 0) return {};
            QUORVEL_TRY(world.finish_interpolation_manager_segment(manager, class_object,
                                                                   properties, true, actions));
            tm -= used;
            continue;
        }
        float rate = QUORVEL_TRY(world.actor_float_any(class_object, properties, "PhysRate"));
        if (rate == 0) return {};
        const auto dest = registered_actor(
            world, QUORVEL_TRY(world.actor_object(class_object, properties, "Dest")));
        if (!dest) return {};
        const auto source = QUORVEL_TRY(linked_actor(world, *dest, "Prev"));
        if (!source) return {};
        const float a0 = QUORVEL_TRY(world.actor_float_any(class_object, properties, "PhysAlpha"));
        const auto owner_class_id = world.actor_classes.find(*owner);
        if (owner_class_id == world.actor_classes.end())
            return std::unexpected(fmt::format("interpolation owner {} has no class", *owner));
        const auto owner_class = world.resolve_object(owner_class_id->second);
        if (!owner_class) return std::unexpected(owner_class.error().to_string());
        const auto owner_map = world.actor_properties.find(*owner);
        if (owner_map == world.actor_properties.end())
            return std::unexpected(fmt::format("interpolation owner {} instance is active",
                                               *owner));
        // This copy is used only for reads; the real owner map is moved later through
        // move_interpolation_manager_owner.
        const PropertyMap owner_properties = owner_map->second;
        if (!QUORVEL_TRY(world.actor_bool(*owner_class, owner_properties, "bInterpolating")))
            return {};

        const auto own_speed =
            QUORVEL_TRY(world.optional_actor_float(*owner_class, owner_properties, "IPSpeed"));
        const float dest_speed = QUORVEL_TRY(world.other_actor_float(*dest, "DesiredSpeed"));
        float speed;
        // Speed is chosen in order: the owner's positive IPSpeed; the owner's current speed when
        // Dest's DesiredSpeed is 0; otherwise Prev and Dest DesiredSpeed blended by a0. For
        // example, 100 and 300 at a0 0.25 give 150.
        if (own_speed && *own_speed > 0) {
            speed = *own_speed;
        } else if (dest_speed == 0) {
            const Vector v =
                QUORVEL_TRY(world.actor_vector(*owner_class, owner_properties, "Velocity"));
            speed = std::sqrt(dot(v, v));
        } else {
            const float source_speed =
                QUORVEL_TRY(world.other_actor_float(*source, "DesiredSpeed"));
            speed = source_speed + (dest_speed - source_speed) * a0;
        }
        const float path = QUORVEL_TRY(world.other_actor_float(*dest, "PathDist"));
        // A positive PathDist turns the rate into alpha per second: rate 1, speed 150 and path 600
        // give 0.25.
        if (path > 0) rate = rate * speed / path;
        if (rate == 0) return {};

        // `to_end` is the time needed to reach alpha 1 (forward) or 0 (backward). For example, a0
        // 0.9, rate 0.25 and tm 0.5 give 0.4 ≤ 0.5, so the end is reached with used 0.4. A
        // negative `to_end` counts as not reached.
        const float end = rate > 0 ? 1.0f : 0.0f;
        const float to_end = (end - a0) / rate;
        const bool reached = to_end >= 0 && to_end <= tm;
        const float used = reached ? to_end : tm;
        const float a1 = reached ? end : a0 + rate * tm;
        QUORVEL_TRY(world.set_actor_value(class_object, properties, "PhysAlpha",
                                          Value::floating(a1)));
        // UpdateCamera runs on the manager itself, with its own map lent by call_actor_event.
        QUORVEL_TRY(world.call_actor_event(manager, class_object, properties, "UpdateCamera",
                                           {Value::floating(a1)}, actions));

        // Bezier control points: p1 is Prev's StartControlPoint offset from Prev's location, and
        // p2 is Dest's EndControlPoint offset from Dest's location.
        const glm::vec3 p0 = to_glm(QUORVEL_TRY(world.other_actor_vector(*source, "Location")));
        const glm::vec3 p1 =
            p0 + to_glm(QUORVEL_TRY(world.other_actor_vector(*source, "StartControlPoint")));
        const glm::vec3 p3 = to_glm(QUORVEL_TRY(world.other_actor_vector(*dest, "Location")));
        const glm::vec3 p2 =
            p3 + to_glm(QUORVEL_TRY(world.other_actor_vector(*dest, "EndControlPoint")));
        const Vector position = to_vector(physics::bezier_vector(p0, p1, p2, p3, a1));
        Rotator rotation;
        if (QUORVEL_TRY(world.other_actor_bool(*dest, "bFaceMoveDirection"))) {
            // Pitch and yaw come from the curve tangent in radians and are scaled to 65536 units
            // per turn, saturating into int32; roll stays at its default. A tangent (1,1,0) gives
            // a yaw of 8192.
            const glm::vec3 t = physics::bezier_tangent(p0, p1, p2, p3, a1);
            rotation.pitch = base::saturating_cast<std::int32_t>(
                std::atan2(t.z, std::hypot(t.x, t.y)) * rotator_units_per_radian);
            rotation.yaw = base::saturating_cast<std::int32_t>(std::atan2(t.y, t.x) *
                                                               rotator_units_per_radian);
        } else {
            rotation = from_physics(physics::lerp_rotator(
                to_physics(QUORVEL_TRY(world.other_actor_rotator(*source))),
                to_physics(QUORVEL_TRY(world.other_actor_rotator(*dest))), a1));
        }
        // `used` is passed so the owner's velocity is measured over the time actually spent on
        // this segment.
        QUORVEL_TRY(move_interpolation_manager_owner(world, manager, properties, *owner,
                                                     *owner_class, position, rotation, used,
                                                     actions));
        if (!reached) return {};

        // PhysAlpha is reset to the start of the next segment in the travel direction before
        // InterpolateEnd, whose script may change Dest or RemainingPause.
        QUORVEL_TRY(world.set_actor_value(class_object, properties, "PhysAlpha",
                                          Value::floating(rate > 0 ? 0.0f : 1.0f)));
        QUORVEL_TRY(world.finish_interpolation_manager_segment(manager, class_object, properties,
                                                               rate > 0, actions));
        const auto now_dest = QUORVEL_TRY(world.actor_object(class_object, properties, "Dest"));
        const auto used_dest = world.actor_ids.find(*dest);
        const std::optional<ObjectId> before =
            used_dest == world.actor_ids.end() ? std::nullopt : std::optional{used_dest->second};
        // If Dest is still the one just finished and no pause was set, nothing moves the manager
        // further this slice.
        if (now_dest == before &&
            QUORVEL_TRY(world.actor_float_any(class_object, properties, "RemainingPause")) == 0)
            return {};
        // A segment end that uses no time would repeat forever on a cyclic chain.
        if (!(used > 0)) return {};
        tm -= used;
    }
    return {};
}

}  // namespace

ModeResult interpolation_manager_step(ScriptRuntime& world, ActorIndex manager,
                                      const ResolvedObject& class_object,
                                      PropertyMap& properties, ActorActions& actions,
                                      float delta, float slice) {
    // `delta` is split into slices of `slice` seconds, with a shorter last one. For example, 0.25
    // with slice 0.1 runs 0.1, 0.1 and 0.05. The count is capped at max_manager_slices.
    float remaining = delta;
    for (std::size_t slices = 0; slices < max_manager_slices && remaining > 0; ++slices) {
        if (world.destroyed_actors.contains(manager)) return {};
        QUORVEL_TRY(manager_slice(world, manager, class_object, properties, actions,
                                  std::min(remaining, slice)));
        remaining -= slice;
    }
    return {};
}

}  // namespace detail

}  // namespace quorvel::world
