/*
 * Shares one tick between flying and swimming pawns; the two detail mode entries differ only in
 * the swimming flag. Non-pawns are left untouched. The tick caps acceleration, applies fluid
 * friction, clamps speed to AirSpeed or WaterSpeed, then moves the actor with a slide and a
 * two-wall adjustment. A swimming player that strikes a pushable decoration head-on gets a
 * mass-shared velocity instead. Afterwards Velocity is derived from the distance travelled, and a
 * swimmer that has left water is switched to falling.
 */
#include "runtime/world/script_runtime.h"

#include <algorithm>
#include <cmath>

#include "physics/kinematics.h"
#include "runtime/world/detail/movement_math.h"
#include "runtime/world/detail/movement_modes.h"
#include "runtime/world/detail/physics_modes.h"

namespace quorvel::world {

namespace {

using runtime::Value;
using runtime::Vector;
using detail::add;
using detail::dot;
using detail::scale;
using detail::length;
using detail::physics_falling;
using detail::sub;
using detail::unit_or_zero;
using detail::vector_value;

using detail::physics_swimming;

}  // namespace

namespace detail {

ModeResult swimming_step(ScriptRuntime& world, ActorIndex actor,
                         const ResolvedObject& class_object, PropertyMap& properties,
                         ActorActions& actions, float dt) {
    // Swimming: the same tick with the swimming flag set.
    return world.tick_flying(actor, class_object, properties, actions, dt, true);
}

ModeResult flying_step(ScriptRuntime& world, ActorIndex actor, const ResolvedObject& class_object,
                       PropertyMap& properties, ActorActions& actions, float dt) {
    // Flying: the same tick with the swimming flag cleared.
    return world.tick_flying(actor, class_object, properties, actions, dt, false);
}

}  // namespace detail

std::expected<void, std::string> ScriptRuntime::tick_flying(ActorIndex actor,
                                                            const ResolvedObject& class_object,
                                                            PropertyMap& properties,
                                                            ActorActions& actions, float dt,
                                                            bool swimming) {
    // Turns class_has_name's DispatchError into the string error this function returns.
    const auto has = [&](std::string_view name) -> std::expected<bool, std::string> {
        const auto answer = class_has_name(class_object, name);
        if (!answer) return std::unexpected(answer.error().to_string());
        return *answer;
    };
    // A non-pawn returns success without any change.
    if (!QUORVEL_TRY(has("Pawn"))) return {};
    const Vector start = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
    const auto zone = QUORVEL_TRY(zone_physics(start, actor, properties));
    if (!zone) return fell_out_of_world(actor, class_object, properties, actions);
    QUORVEL_TRY(set_actor_value(class_object, properties, "OldLocation", vector_value(start)));
    QUORVEL_TRY(set_actor_value(class_object, properties, "bJustTeleported",
                                Value::boolean(false)));

    Vector acceleration = QUORVEL_TRY(actor_vector(class_object, properties, "Acceleration"));
    Vector velocity = QUORVEL_TRY(actor_vector(class_object, properties, "Velocity"));
    const float friction = zone->fluid_friction;
    // Acceleration counts as present when its length exceeds 0.01.
    if (dot(acceleration, acceleration) > 1e-4f) {
        float rate = QUORVEL_TRY(actor_float(class_object, properties, "AccelRate"));
        // Swimmers accelerate at 30% of AccelRate; 500 becomes 150.
        if (swimming) rate *= 0.3f;
        const float magnitude = length(acceleration);
        const Vector direction = scale(acceleration, 1.0f / magnitude);
        if (magnitude > rate) {
            acceleration = scale(direction, rate);
            QUORVEL_TRY(set_actor_value(class_object, properties, "Acceleration",
                                        vector_value(acceleration)));
        }
        // Friction pulls the velocity toward the acceleration direction at its current speed: v −
        // (v − |v|·dir)·friction·dt. For example, v (100,0,0), dir (0,1,0), friction 2 and dt 0.1
        // give (80,20,0).
        velocity = sub(velocity, scale(sub(velocity, scale(direction, length(velocity))),
                                       friction * dt));
    } else if (length(velocity) > 0) {
        // With no acceleration, speed decays by 1 − 2·friction·dt, floored at 0 so the velocity
        // never reverses. For example, friction 2 and dt 0.1 give a factor of 0.6.
        velocity = scale(velocity, std::max(1.0f - 2.0f * friction * dt, 0.0f));
    }
    float limit = QUORVEL_TRY(
        actor_float(class_object, properties, swimming ? "WaterSpeed" : "AirSpeed"));
    // Pawns other than player pawns scale the limit by DesiredSpeed; AirSpeed 400 with
    // DesiredSpeed 0.5 gives 200.
    if (!QUORVEL_TRY(has("PlayerPawn")))
        limit *= QUORVEL_TRY(actor_float(class_object, properties, "DesiredSpeed"));
    velocity = add(velocity, scale(acceleration, dt));
    // The speed > 0 test keeps a zero velocity from being divided by zero when the limit is
    // negative.
    if (const float speed = length(velocity); speed > 0 && speed > limit)
        velocity = scale(velocity, limit / speed);
    QUORVEL_TRY(set_actor_value(class_object, properties, "Velocity", vector_value(velocity)));

    // Zone velocity enters as 25·dt of extra velocity and is multiplied by dt again below. It is
    // not stored in Velocity.
    const Vector move = add(velocity, scale(zone->velocity, 25.0f * dt));
    const auto step = [&](Vector by) {
        return try_move_actor_inner(actor, class_object, by, std::nullopt, false, properties,
                                    &actions);
    };
    // A zero move skips the collision query entirely.
    if (move.x != 0 || move.y != 0 || move.z != 0) {
        const Vector delta = scale(move, dt);
        const MovementHit hit = QUORVEL_TRY(step(delta));
        if (hit.time < 1.0f) {
            bool push = false;
            // `delta` is not normalized, so this test compares the move's depth into the surface,
            // in world units, with 0.9. The hit actor is then checked for the Decoration class
            // and, through its registered map, for bPushable.
            if (swimming && hit.actor && dot(hit.normal, delta) < -0.9f &&
                QUORVEL_TRY(has("PlayerPawn"))) {
                const auto decoration = actor_has_class(*hit.actor, "Decoration");
                if (!decoration) return std::unexpected(decoration.error().to_string());
                push = *decoration && QUORVEL_TRY(other_actor_bool(*hit.actor, "bPushable"));
            }
            // Velocity is scaled by this pawn's mass share; mass 100 against 300 gives 0.25.
            // Setting bJustTeleported keeps the end-of-tick travel velocity from replacing it. No
            // slide is tried.
            if (push) {
                const float mass = QUORVEL_TRY(actor_float(class_object, properties, "Mass"));
                const float other = QUORVEL_TRY(other_actor_float(*hit.actor, "Mass"));
                QUORVEL_TRY(set_actor_value(class_object, properties, "bJustTeleported",
                                            Value::boolean(true)));
                // Two massless bodies would give a NaN velocity that freezes the pawn.
                if (mass + other > 0) velocity = scale(velocity, mass / (other + mass));
                QUORVEL_TRY(set_actor_value(class_object, properties, "Velocity",
                                            vector_value(velocity)));
                QUORVEL_TRY(call_hit_wall(actor, class_object, properties, hit.normal,
                                          hit.actor, actions));
            } else {
                QUORVEL_TRY(call_hit_wall(actor, class_object, properties, hit.normal,
                                          hit.actor, actions));
                // Same slide as in falling: the delta's component into the surface is removed and
                // the result scaled by the unused fraction.
                const Vector slide = scale(sub(delta, scale(hit.normal, dot(delta, hit.normal))),
                                           1.0f - hit.time);
                if (dot(slide, delta) >= 0) {
                    const MovementHit second = QUORVEL_TRY(step(slide));
                    if (second.time < 1.0f) {
                        QUORVEL_TRY(call_hit_wall(actor, class_object, properties,
                                                          second.normal, second.actor, actions));
                        const glm::vec3 adjusted = physics::two_wall_adjust(
                            detail::to_glm(slide), detail::to_glm(second.normal),
                            detail::to_glm(hit.normal), detail::to_glm(unit_or_zero(delta)),
                            second.time);
                        QUORVEL_TRY(step(detail::to_vector(adjusted)));
                    }
                }
            }
        }
    }
    // Unless the push or a script set bJustTeleported, velocity becomes the displacement divided
    // by dt.
    if (!QUORVEL_TRY(actor_bool(class_object, properties, "bJustTeleported"))) {
        const Vector now = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
        velocity = scale(sub(now, start), 1.0f / dt);
    }
    if (swimming) {
        const Vector now = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
        const auto here = QUORVEL_TRY(zone_physics(now, actor, properties));
        // A swimmer outside water that is rising keeps at least half of (horizontal speed + 100)
        // upward. For example, horizontal (30,40) gives 50, so vz becomes at least 75. Physics is
        // changed to falling only if events have not already changed it from swimming.
        if (!here || !here->water_zone) {
            if (velocity.z > 0)
                velocity.z = std::max(velocity.z,
                                      (std::hypot(velocity.x, velocity.y) + 100.0f) * 0.5f);
            if (QUORVEL_TRY(actor_byte(class_object, properties, "Physics")) == physics_swimming)
                QUORVEL_TRY(set_actor_physics(actor, class_object, properties,
                                              physics_falling, actions));
        }
    }
    // This final write replaces any Velocity stored earlier in the tick.
    return set_actor_value(class_object, properties, "Velocity", vector_value(velocity));
}

}  // namespace quorvel::world
