/*
 * Advances a falling actor through one time slice. Gravity and acceleration are first folded into
 * Velocity, with pawns limited to air control. The actor is then moved in up to max_mode_moves
 * attempts. Each attempt may end in a bounce, a HitWall event, a mount attempt, a slide along one
 * or two walls, or a landing on walkable floor. OldLocation, bJustTeleported, Acceleration and
 * Velocity are written back to the actor's map, and a location in no zone is passed to
 * fell_out_of_world. Unless a script teleported the actor, the step ends by deriving Velocity from
 * the distance actually travelled.
 */
#include "runtime/world/script_runtime.h"

#include <cmath>

#include "physics/kinematics.h"
#include "runtime/world/detail/mounting.h"
#include "runtime/world/detail/movement_math.h"
#include "runtime/world/detail/physics_modes.h"

namespace quorvel::world {

namespace {

using detail::add;
using detail::dot;
using detail::scale;
using detail::sub;
using detail::vector_value;
using runtime::Value;
using runtime::Vector;


// A hit counts as floor when the surface normal's z reaches walkable_floor_z. The later slide hits
// test their own normals with a strict greater-than.
bool walkable(const MovementHit& hit) { return hit.normal.z >= detail::walkable_floor_z; }

}  // namespace

std::expected<void, std::string> ScriptRuntime::falling_step(
    ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
    ActorActions& actions, float dt) {
    // Class-name test through detail::class_test; the result is unwrapped with QUORVEL_TRY.
    const auto has = [&](std::string_view name) {
        return detail::class_test(*this, class_object, name);
    };
    const Vector start = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
    const auto zone = QUORVEL_TRY(zone_physics(start, actor, properties));
    // An empty zone means the location lies in no zone; fell_out_of_world then handles the actor
    // and nothing below runs.
    if (!zone) return fell_out_of_world(actor, class_object, properties, actions);
    const bool pawn = QUORVEL_TRY(has("Pawn"));
    const bool decoration = QUORVEL_TRY(has("Decoration"));
    Vector acceleration = QUORVEL_TRY(actor_vector(class_object, properties, "Acceleration"));
    const Vector old_velocity = QUORVEL_TRY(actor_vector(class_object, properties, "Velocity"));
    float ground_speed_squared = 0.0f;
    // Pawns only: acceleration is capped at AirControl×AccelRate. For example, 0.05×500 gives a
    // cap of 25, so an acceleration of length 100 is rescaled to 25 in the same direction and
    // written back. Non-pawns keep ground_speed_squared at 0.
    if (pawn) {
        const float air = QUORVEL_TRY(actor_float(class_object, properties, "AirControl")) *
                          QUORVEL_TRY(actor_float(class_object, properties, "AccelRate"));
        if (detail::length(acceleration) > air) {
            acceleration = scale(detail::unit_or_zero(acceleration), air);
            QUORVEL_TRY(set_actor_value(class_object, properties, "Acceleration",
                                        vector_value(acceleration)));
        }
        const float ground_speed =
            QUORVEL_TRY(actor_float(class_object, properties, "GroundSpeed"));
        ground_speed_squared = ground_speed * ground_speed;
    }
    // Gravity is applied over half the slice at twice its strength; a bobbing decoration
    // feels half of it.
    float gravity_scale = 2.0f;
    if (decoration &&
        QUORVEL_TRY(optional_actor_bool(class_object, properties, "bBobbing")).value_or(false))
        gravity_scale = 1.0f;
    // Fluid friction applies only to pawns in a water zone that are already moving downward.
    const float fluid =
        pawn && zone->water_zone && old_velocity.z < 0.0f ? zone->fluid_friction : 0.0f;
    QUORVEL_TRY(set_actor_value(class_object, properties, "OldLocation", vector_value(start)));
    QUORVEL_TRY(set_actor_value(class_object, properties, "bJustTeleported", Value::boolean(false)));

    // v' = v·(1 − fluid·dt) + (gravity·scale + 1.5·acceleration)·0.5·dt. For example, with gravity
    // z = −950, scale 2, no acceleration and dt = 0.1, vz drops by 95; a bobbing decoration drops
    // by 47.5.
    Vector velocity = add(scale(old_velocity, 1.0f - fluid * dt),
                          scale(add(scale(zone->gravity, gravity_scale), scale(acceleration, 1.5f)),
                                0.5f * dt));
    if (pawn) {
        // Air control cannot raise a horizontal speed already at or above GroundSpeed.
        const float old_horizontal =
            old_velocity.x * old_velocity.x + old_velocity.y * old_velocity.y;
        const float new_horizontal = velocity.x * velocity.x + velocity.y * velocity.y;
        // Example: old velocity (600,0) with GroundSpeed 400 gives 360000 ≥ 160000. A new velocity
        // (600,80), at 366400, is rescaled to length 600 in its own direction. The vertical
        // component is left alone.
        if (old_horizontal >= ground_speed_squared && new_horizontal > old_horizontal) {
            const Vector flat =
                scale(detail::unit_or_zero({velocity.x, velocity.y, 0.0f}),
                      std::sqrt(old_horizontal));
            velocity.x = flat.x;
            velocity.y = flat.y;
        }
    }
    QUORVEL_TRY(set_actor_value(class_object, properties, "Velocity", vector_value(velocity)));

    // Zone drift is added to each move's displacement but is never stored in Velocity.
    const Vector drift = scale(zone->velocity, detail::zone_drag * dt);
    const float terminal = zone->terminal_velocity;
    // Moves by a displacement with no rotation; `actions` is passed so events raised by the move
    // are queued.
    const auto move = [&](Vector delta) {
        return try_move_actor_inner(actor, class_object, delta, std::nullopt, false, properties,
                                    &actions);
    };
    const auto hit_wall = [&](const MovementHit& hit) {
        return call_hit_wall(actor, class_object, properties, hit.normal, hit.actor, actions);
    };
    const auto land = [&](const MovementHit& hit) {
        return phys_landed(actor, class_object, properties, hit.normal, hit.actor, actions);
    };
    // `t` is the slice time still unspent. Bounces reduce it; any other hit ends the slice.
    float t = dt;
    for (int moves = 0; moves < detail::max_mode_moves; ++moves) {
        // NaN ends the slice as surely as a used-up one.
        if (!(t > 0.0f) || destroyed_actors.contains(actor)) return {};
        // The speed is clamped to the zone's terminal velocity on every attempt and written back.
        if (detail::length(velocity) > terminal) {
            velocity = scale(detail::unit_or_zero(velocity), terminal);
            QUORVEL_TRY(
                set_actor_value(class_object, properties, "Velocity", vector_value(velocity)));
        }
        const Vector delta = scale(add(velocity, drift), t);
        const MovementHit hit = QUORVEL_TRY(move(delta));
        // A hit time of 1 (or NaN) means the whole delta was travelled; zeroing `t` makes the next
        // pass return.
        if (!(hit.time < 1.0f)) {
            t = 0.0f;
            continue;
        }
        bool hit_pawn = false;
        // actor_has_class answers false for an actor with no registered class, so such a hit
        // counts as not a pawn.
        if (hit.actor) {
            const auto is_pawn = actor_has_class(*hit.actor, "Pawn");
            if (!is_pawn) return std::unexpected(is_pawn.error().to_string());
            hit_pawn = *is_pawn;
        }
        // A bouncing actor gets HitWall first, so its script can change Physics or destroy it
        // before the reflection. The reflection is d − 2(d·n)n; for example, d (10,0,−10) against
        // n (0,0,1) becomes (10,0,10). Then `t` shrinks by the fraction used: 0.1 with a hit time
        // of 0.25 leaves 0.075.
        if (QUORVEL_TRY(actor_bool(class_object, properties, "bBounce"))) {
            QUORVEL_TRY(hit_wall(hit));
            if (destroyed_actors.contains(actor) ||
                QUORVEL_TRY(actor_byte(class_object, properties, "Physics")) == detail::physics_none)
                return {};
            (void)QUORVEL_TRY(move(sub(delta, scale(hit.normal, 2.0f * dot(delta, hit.normal)))));
            t -= t * hit.time;
            continue;
        }
        // A pawn that hits something other than a pawn may mount it. Only an error from try_mount
        // matters here.
        if (pawn && !hit_pawn)
            (void)QUORVEL_TRY(
                detail::try_mount(*this, actor, class_object, properties, hit, actions));
        // HitWall is raised only for non-floor surfaces that are not pawns. Floor ends the slice
        // through phys_landed.
        if (!hit_pawn && !walkable(hit)) QUORVEL_TRY(hit_wall(hit));
        if (walkable(hit)) return land(hit);
        // The slide is the delta with its component into the surface removed, scaled by the unused
        // fraction. It is tried only if it does not point back against the original delta.
        const Vector slide =
            scale(sub(delta, scale(hit.normal, dot(delta, hit.normal))), 1.0f - hit.time);
        if (dot(delta, slide) >= 0.0f) {
            const MovementHit second = QUORVEL_TRY(move(slide));
            if (second.time < 1.0f) {
                if (second.normal.z > detail::walkable_floor_z) return land(second);
                QUORVEL_TRY(hit_wall(second));
                // A second wall that is not floor gets HitWall, and then two_wall_adjust combines
                // both normals into a third move.
                const glm::vec3 adjusted = physics::two_wall_adjust(
                    detail::to_glm(slide), detail::to_glm(second.normal),
                    detail::to_glm(hit.normal), detail::to_glm(detail::unit_or_zero(delta)),
                    second.time);
                const MovementHit third = QUORVEL_TRY(move(detail::to_vector(adjusted)));
                if (third.time < 1.0f && third.normal.z > detail::walkable_floor_z) return land(third);
            }
        }
        // If a script set bJustTeleported during the events above, Velocity is left as it stands;
        // otherwise it is recomputed from start over the whole dt.
        if (QUORVEL_TRY(actor_bool(class_object, properties, "bJustTeleported"))) return {};
        return detail::velocity_from_travel(*this, class_object, properties, start, dt);
    }
    return {};
}

}  // namespace quorvel::world
