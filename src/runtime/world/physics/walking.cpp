/*
 * Advances a pawn in walking physics for one tick and keeps it resting on a floor. walking_step
 * reads the zone's friction, gravity direction and current. It turns the pawn's Velocity toward
 * its Acceleration and clamps both to the pawn's rates, then moves it in up, across and down
 * steps. After each step walk_to_floor probes downward, either settling the pawn or switching it
 * to falling. A blocked step may mount, push a pushable decoration, or slide along a wall, and any
 * hit raises HitWall. Velocity is finally rewritten from the distance actually travelled, unless
 * the pawn was marked as just teleported.
 */
#include "runtime/world/script_runtime.h"

#include <cmath>
#include <limits>

#include "physics/kinematics.h"
#include "runtime/world/detail/mounting.h"
#include "runtime/world/detail/movement_math.h"
#include "runtime/world/detail/physics_modes.h"

namespace quorvel::world {

namespace {

using detail::dot;
using detail::scale;
using detail::sub;
using detail::vector_value;
using runtime::Value;
using runtime::Vector;

// A hit normal flatter than this (in |z|) is a wall the pawn slides along.
constexpr float wall_normal_z = 0.2f;
// Slow walkers (player pawns with bIsWalking) move at this share of their rate and speed.
constexpr float walk_share = 0.3f;
// A push needs the rest of the move to press this hard against the decoration.
constexpr float push_threshold = -0.9f;
// The floor keeper holds a walking pawn between these heights over its floor.
constexpr float floor_far = 2.4f;
constexpr float floor_near = 1.9f;
// A floor closer than floor_near is restored to this height: a floor 1.5 units away gives a move
// of 0.6 units against the probe.
constexpr float floor_rest = 2.1f;

}  // namespace

// Traces along probe, which reaches two units past a step in the gravity direction. Returns false
// after switching to falling with no base when nothing walkable is found, and true when the pawn
// has a floor, moving it onto or away from that floor as needed.
std::expected<bool, std::string> ScriptRuntime::walk_to_floor(
    ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties, Vector probe,
    ActorActions& actions) {
    const MovementHit hit = QUORVEL_TRY(single_line_check_actor(actor, class_object, probe,
                                                                properties));
    // The negated comparisons also send a NaN hit time or normal to the falling branch, along with
    // a trace that reached its end or a surface steeper than walkable_floor_z.
    if (!(hit.time < 1.0f) || !(hit.normal.z >= detail::walkable_floor_z)) {
        QUORVEL_TRY(set_actor_physics(actor, class_object, properties, detail::physics_falling,
                                      actions));
        QUORVEL_TRY(set_actor_base(actor, class_object, properties, std::nullopt, actions));
        return false;
    }
    // The base a hit names: the hit actor's identity, the level for level geometry, or none.
    const auto base_of = [&](const MovementHit& h) -> std::expected<std::optional<ObjectId>,
                                                                    std::string> {
        if (h.actor) {
            const auto identity = actor_ids.find(*h.actor);
            return identity == actor_ids.end() ? std::nullopt
                                               : std::optional<ObjectId>{identity->second};
        }
        // A hit with no actor but kind 1 bases the pawn on its own Level object; any other
        // actorless hit, or a hit actor without a recorded identity, gives no base.
        if (h.kind == 1) return actor_object(class_object, properties, "Level");
        return std::nullopt;
    };
    const std::optional<ObjectId> floor_base = QUORVEL_TRY(base_of(hit));
    const std::optional<ObjectId> current = QUORVEL_TRY(actor_object(class_object, properties,
                                                                     "Base"));
    // Two absent bases compare equal, so a baseless pawn over baseless geometry counts as staying
    // on the same base.
    const bool same_base = floor_base == current;
    // The floor distance is the hit fraction of the probe length: with MaxStepHeight 16 the probe
    // is 18 long, and a hit at time 0.1 gives d = 1.8.
    const float d = hit.time * detail::length(probe);
    Vector adjustment;
    // A far floor or a different base moves the pawn along the whole probe onto the floor. A floor
    // nearer than floor_near lifts the pawn away from it. With d = 1.8, the second branch moves
    // 0.3 units against the probe.
    const bool whole = d > floor_far || !same_base;
    if (whole)
        adjustment = probe;
    else if (d < floor_near)
        adjustment = scale(detail::unit_or_zero(probe), -(floor_rest - d));
    // A zero adjustment needs no move, and the floor still counts as found.
    if (adjustment.x == 0.0f && adjustment.y == 0.0f && adjustment.z == 0.0f) return true;
    const MovementHit moved = QUORVEL_TRY(try_move_actor_inner(
        actor, class_object, adjustment, std::nullopt, false, properties, &actions));
    // Only a whole move that stops on something rebases the pawn, and it uses what that move hit
    // rather than the probe's first hit.
    if (whole && moved.time < 1.0f) {
        const std::optional<ObjectId> base = QUORVEL_TRY(base_of(moved));
        QUORVEL_TRY(set_actor_base(actor, class_object, properties, base, actions));
    }
    return true;
}

std::expected<void, std::string> ScriptRuntime::walking_step(
    ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
    ActorActions& actions, float dt) {
    const auto has = [&](std::string_view name) {
        return detail::class_test(*this, class_object, name);
    };
    // Actors that are not of class Pawn are left untouched by walking physics.
    if (!QUORVEL_TRY(has("Pawn"))) return {};
    const Vector start = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
    const auto zone = QUORVEL_TRY(zone_physics(start, actor, properties));
    // zone_physics gives none both outside every zone and inside a kill zone, and both cases go to
    // fell_out_of_world.
    if (!zone) return fell_out_of_world(actor, class_object, properties, actions);
    QUORVEL_TRY(set_actor_value(class_object, properties, "OldLocation", vector_value(start)));
    QUORVEL_TRY(set_actor_value(class_object, properties, "bJustTeleported", Value::boolean(false)));
    const bool player = QUORVEL_TRY(has("PlayerPawn"));
    // Only a PlayerPawn with bIsWalking true walks slowly; a missing bIsWalking counts as false.
    const bool slow =
        player &&
        QUORVEL_TRY(optional_actor_bool(class_object, properties, "bIsWalking")).value_or(false);

    Vector velocity = QUORVEL_TRY(actor_vector(class_object, properties, "Velocity"));
    // Walking drops stored vertical velocity each tick, so the vertical part used below comes only
    // from acceleration.z * dt.
    velocity.z = 0.0f;
    Vector acceleration = QUORVEL_TRY(actor_vector(class_object, properties, "Acceleration"));
    const float friction = zone->ground_friction;
    // An acceleration with squared length up to 0.0001 counts as no input, and plain ground
    // braking applies instead.
    if (dot(acceleration, acceleration) > 0.0001f) {
        const float rate = QUORVEL_TRY(actor_float(class_object, properties, "AccelRate"));
        const float limit = slow ? rate * walk_share : rate;
        const float magnitude = detail::length(acceleration);
        const Vector direction = scale(acceleration, 1.0f / magnitude);
        // The clamped acceleration is written back. With AccelRate 2000 and a slow walker, the
        // limit is 600, so an acceleration of length 1000 becomes 600 along the same direction.
        if (magnitude > limit) {
            acceleration = scale(direction, limit);
            QUORVEL_TRY(set_actor_value(class_object, properties, "Acceleration",
                                        vector_value(acceleration)));
        }
        // Friction turns the velocity toward the acceleration's direction.
        const Vector along = scale(direction, detail::length(velocity));
        // This removes friction * dt of the part of the velocity that differs from along. At
        // friction * dt = 1, velocity becomes exactly along, keeping its old speed.
        velocity = sub(velocity, scale(sub(velocity, along), friction * dt));
    } else {
        velocity = detail::to_vector(
            physics::brake_ground_velocity(detail::to_glm(velocity), friction, dt));
    }
    velocity.x += acceleration.x * dt;
    velocity.y += acceleration.y * dt;
    // vertical only enters the speed check; it is never stored in Velocity.
    const float vertical = velocity.z + acceleration.z * dt;

    const float ground_speed = QUORVEL_TRY(actor_float(class_object, properties, "GroundSpeed"));
    float speed_limit = ground_speed;
    // Slow walkers get walk_share of GroundSpeed, other non-players get GroundSpeed times
    // DesiredSpeed, and other players get full GroundSpeed. For example, GroundSpeed 400 with
    // DesiredSpeed 0.5 gives 200.
    if (slow)
        speed_limit = ground_speed * walk_share;
    else if (!player)
        speed_limit =
            ground_speed * QUORVEL_TRY(actor_float(class_object, properties, "DesiredSpeed"));
    const float speed_squared =
        velocity.x * velocity.x + velocity.y * velocity.y + vertical * vertical;
    if (speed_squared > 0.0f) {
        const float speed = std::sqrt(speed_squared);
        // Only x and y are scaled, by limit over full speed. Velocity (300, 0) with vertical 400
        // and limit 400 has speed 500, so x becomes 240.
        if (speed > speed_limit) {
            velocity.x *= speed_limit / speed;
            velocity.y *= speed_limit / speed;
        }
    }
    QUORVEL_TRY(set_actor_value(class_object, properties, "Velocity",
                                Value::vector(velocity.x, velocity.y, 0.0f)));

    const float step = QUORVEL_TRY(actor_float(class_object, properties, "MaxStepHeight"));
    // In normal gravity down_sign is -1, so up is +step along z and down is -step.
    const float down_sign = gravity_sign(zone);
    const Vector up{0.0f, 0.0f, -down_sign * step};
    const Vector down{0.0f, 0.0f, down_sign * step};
    const Vector probe{0.0f, 0.0f, down_sign * (step + 2.0f)};
    const float drag = detail::zone_drag * dt;
    // The zone current adds ZoneVelocity times zone_drag * dt; its z part is the only vertical
    // component of the move.
    const Vector wanted{velocity.x + zone->velocity.x * drag, velocity.y + zone->velocity.y * drag,
                        zone->velocity.z * drag};

    const auto move = [&](Vector delta) {
        return try_move_actor_inner(actor, class_object, delta, std::nullopt, false, properties,
                                    &actions);
    };
    const auto hit_wall = [&](const MovementHit& hit) {
        return call_hit_wall(actor, class_object, properties, hit.normal, hit.actor, actions);
    };
    // With no horizontal motion the pawn only settles on its floor, so a standing pawn can still
    // begin to fall.
    if (wanted.x == 0.0f && wanted.y == 0.0f) {
        (void)QUORVEL_TRY(walk_to_floor(actor, class_object, properties, probe, actions));
    } else {
        // t is the tick time still to move; each blocked move consumes its fraction. With dt 0.1
        // and a hit at time 0.25, t becomes 0.075.
        float t = dt;
        for (int moves = 0; moves < detail::max_mode_moves; ++moves) {
            // NaN ends the slice as surely as a used-up one.
            if (!(t > 0.0f) || destroyed_actors.contains(actor)) break;
            // Up by a step, across, and down again: ledges up to a step high are climbed.
            (void)QUORVEL_TRY(move(up));
            // Only the across move's hit is kept; the results of the up and down moves are
            // ignored.
            MovementHit hit = QUORVEL_TRY(move(scale(wanted, t)));
            (void)QUORVEL_TRY(move(down));
            t -= t * hit.time;
            const Vector rest = scale(wanted, t);
            // When the move is blocked at once, the remaining move is tried a second time flat,
            // without the step up and down.
            if (hit.time < std::numeric_limits<float>::epsilon()) {
                hit = QUORVEL_TRY(move(rest));
                t -= t * hit.time;
            }
            if (hit.time < 1.0f) {
                bool pushed = false;
                if (player) {
                    // A successful mount ends the tick at once, skipping the floor probe and the
                    // final velocity rewrite.
                    if (QUORVEL_TRY(detail::try_mount(*this, actor, class_object, properties,
                                                      hit, actions)))
                        return {};
                    // rest is not normalised, so the raw dot product is compared with
                    // push_threshold, and a longer remaining move passes the test more easily.
                    if (hit.actor && dot(rest, hit.normal) < push_threshold) {
                        const auto decoration = actor_has_class(*hit.actor, "Decoration");
                        if (!decoration) return std::unexpected(decoration.error().to_string());
                        pushed = *decoration &&
                                 QUORVEL_TRY(other_actor_bool(*hit.actor, "bPushable"));
                    }
                }
                if (pushed) {
                    // The pushed share is own / (own + other): a pawn of Mass 100 against a
                    // decoration of Mass 300 keeps a quarter of its velocity.
                    const float own = QUORVEL_TRY(actor_float(class_object, properties, "Mass"));
                    const float other = QUORVEL_TRY(other_actor_float(*hit.actor, "Mass"));
                    // Setting bJustTeleported makes the end of the tick skip its
                    // travelled-distance rewrite, keeping this shared velocity.
                    QUORVEL_TRY(set_actor_value(class_object, properties, "bJustTeleported",
                                                Value::boolean(true)));
                    // Two massless bodies share nothing: the velocity stays rather than
                    // becoming NaN and freezing the pawn.
                    if (own + other > 0.0f) velocity = scale(velocity, own / (own + other));
                    QUORVEL_TRY(set_actor_value(class_object, properties, "Velocity",
                                                Value::vector(velocity.x, velocity.y, 0.0f)));
                    QUORVEL_TRY(hit_wall(hit));
                    t = 0.0f;
                } else if (std::fabs(hit.normal.z) < wall_normal_z) {
                    QUORVEL_TRY(hit_wall(hit));
                    // The slide removes rest's part along the normal and scales the result by 1 -
                    // hit.time. With rest (10, 0, 0), normal (-0.6, 0.8, 0) and time 0.5, the
                    // slide is (3.2, 2.4, 0).
                    const Vector slide =
                        scale(sub(rest, scale(hit.normal, dot(rest, hit.normal))), 1.0f - hit.time);
                    // A slide pointing back against rest is dropped, and the time slice ends.
                    if (dot(slide, rest) >= 0.0f) {
                        const MovementHit along = QUORVEL_TRY(move(slide));
                        t -= t * along.time;
                        if (along.time < 1.0f) QUORVEL_TRY(hit_wall(along));
                    } else {
                        t = 0.0f;
                    }
                }
            }
            // Mounting, events or moves may have changed Physics; once the pawn is no longer
            // walking, that mode owns the rest of the tick.
            const std::uint8_t mode = QUORVEL_TRY(actor_byte(class_object, properties, "Physics"));
            if (mode != detail::physics_walking) return {};
            if (!QUORVEL_TRY(walk_to_floor(actor, class_object, properties, probe, actions)))
                return {};
        }
    }
    // bJustTeleported was cleared at the start, so it is set here only when something during this
    // tick set it, such as a push.
    if (QUORVEL_TRY(actor_bool(class_object, properties, "bJustTeleported"))) return {};
    const Vector location = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
    // Velocity becomes horizontal displacement over dt: 2 units moved in 0.05 seconds gives 40.
    const Vector travelled = scale(sub(location, start), 1.0f / dt);
    return set_actor_value(class_object, properties, "Velocity",
                           Value::vector(travelled.x, travelled.y, 0.0f));
}

}  // namespace quorvel::world
