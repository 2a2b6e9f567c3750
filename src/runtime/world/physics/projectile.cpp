/*
 * Moves an actor through one slice of the projectile, rolling and trailer physics modes.
 * Projectile and rolling follow the same path. Each reads Location, the zone physics there,
 * Velocity and Acceleration from the actor's property map. Each saves OldLocation and clears
 * bJustTeleported, writes the new Velocity back, and moves through try_move_actor_inner with the
 * shared ActorActions list. Clearing bJustTeleported before the move lets each tell afterwards
 * whether the move teleported the actor. Rolling also probes along gravity for a walkable floor
 * and drops into falling when it finds none. Trailer only copies its owner's location and, for
 * most draw types, its rotation.
 */
#include "runtime/world/detail/movement_modes.h"

#include <algorithm>
#include <cmath>

#include "runtime/world/detail/movement_math.h"
#include "runtime/world/detail/physics_modes.h"

namespace quorvel::world::detail {

namespace {

using runtime::Value;
using runtime::Vector;

using detail::physics_rolling;

// The object identity of a hit actor; none for the level or an actor without one.
std::optional<ObjectId> identity_of(const ScriptRuntime& world, std::optional<ActorIndex> actor) {
    // No hit actor and a hit actor missing from actor_ids both give no identity, which
    // set_actor_base takes as no base.
    if (!actor) return std::nullopt;
    const auto found = world.actor_ids.find(*actor);
    if (found == world.actor_ids.end()) return std::nullopt;
    return found->second;
}

}  // namespace

// Outside any zone, which includes a kill zone, the projectile is destroyed and neither moves nor
// queues anything. Otherwise velocity is damped in water, accelerated, capped, moved by velocity
// times dt, and checked for a wall hit.
ModeResult projectile_step(ScriptRuntime& world, ActorIndex actor,
                           const ResolvedObject& class_object, PropertyMap& properties,
                           ActorActions& actions, float dt) {
    const Vector start = QUORVEL_TRY(world.actor_vector(class_object, properties, "Location"));
    const auto zone = QUORVEL_TRY(world.zone_physics(start, actor, properties));
    if (!zone) {
        QUORVEL_TRY(world.destroy_actor(actor, class_object, properties, actions));
        return {};
    }
    QUORVEL_TRY(world.set_actor_value(class_object, properties, "OldLocation",
                                      vector_value(start)));
    QUORVEL_TRY(world.set_actor_value(class_object, properties, "bJustTeleported",
                                      Value::boolean(false)));
    const Vector acceleration =
        QUORVEL_TRY(world.actor_vector(class_object, properties, "Acceleration"));
    Vector velocity = QUORVEL_TRY(world.actor_vector(class_object, properties, "Velocity"));
    // The water factor is clamped at zero so heavy friction stops the projectile rather than
    // reversing it: friction 1.2 over 0.02 s gives 1 - 0.0048 = 0.9952.
    if (zone->water_zone)
        velocity = scale(velocity, std::max(1.0f - 0.2f * zone->fluid_friction * dt, 0.0f));
    velocity = add(velocity, scale(acceleration, dt));
    // Only classes that pass the Projectile class test are capped, and only when MaxSpeed is set.
    // For example, velocity (300, 400, 0) has length 500, and with MaxSpeed 250 it becomes (150,
    // 200, 0).
    if (QUORVEL_TRY(class_test(world, class_object, "Projectile"))) {
        const auto most = QUORVEL_TRY(world.optional_actor_float(class_object, properties,
                                                                 "MaxSpeed"));
        if (most && std::sqrt(dot(velocity, velocity)) > *most)
            velocity = scale(unit_or_zero(velocity), *most);
    }
    QUORVEL_TRY(world.set_actor_value(class_object, properties, "Velocity",
                                      vector_value(velocity)));
    const MovementHit hit = QUORVEL_TRY(world.try_move_actor_inner(
        actor, class_object, scale(velocity, dt), std::nullopt, false, properties, &actions));
    // Read again after the move, because touching something during the move may have teleported
    // the actor.
    const bool teleported =
        QUORVEL_TRY(world.actor_bool(class_object, properties, "bJustTeleported"));
    // HitWall is queued only for a blocked move against level geometry (no hit actor, time below
    // 1) while the actor is still alive and was not teleported.
    if (!hit.actor && hit.time < 1.0f && !world.destroyed_actors.contains(actor) && !teleported) {
        // The wall event of a projectile waits for the host; a hit on an actor queues nothing.
        const auto level = QUORVEL_TRY(world.actor_object(class_object, properties, "Level"));
        // Handle 0 stands for no Level object.
        std::int32_t handle = 0;
        if (level) {
            const auto made = world.object_handle(*level);
            if (!made) return std::unexpected(made.error().to_string());
            handle = *made;
        }
        actions.push_back(ActorAction::QueueEvent{
            {vector_value(hit.normal), Value::object(handle)}, "HitWall", actor});
    }
    // A bouncing projectile keeps the Velocity written above. Others hand the start location and
    // dt to velocity_from_travel, unless the move teleported them.
    if (!QUORVEL_TRY(world.actor_bool(class_object, properties, "bBounce")) &&
        !QUORVEL_TRY(world.actor_bool(class_object, properties, "bJustTeleported")))
        return velocity_from_travel(world, class_object, properties, start, dt);
    return {};
}

// Unlike a projectile, a rolling actor that leaves every zone goes to fell_out_of_world instead of
// being destroyed.
ModeResult rolling_step(ScriptRuntime& world, ActorIndex actor,
                        const ResolvedObject& class_object, PropertyMap& properties,
                        ActorActions& actions, float dt) {
    const Vector start = QUORVEL_TRY(world.actor_vector(class_object, properties, "Location"));
    const auto zone = QUORVEL_TRY(world.zone_physics(start, actor, properties));
    if (!zone) return world.fell_out_of_world(actor, class_object, properties, actions);
    QUORVEL_TRY(world.set_actor_value(class_object, properties, "OldLocation",
                                      vector_value(start)));
    QUORVEL_TRY(world.set_actor_value(class_object, properties, "bJustTeleported",
                                      Value::boolean(false)));
    const Vector acceleration =
        QUORVEL_TRY(world.actor_vector(class_object, properties, "Acceleration"));
    Vector velocity = QUORVEL_TRY(world.actor_vector(class_object, properties, "Velocity"));
    // Ground friction brakes along the difference between the velocity and acceleration
    // directions, so the term vanishes when they agree. With no acceleration it scales velocity by
    // 1 - friction*dt: (100, 0, 0) with friction 4 over 0.02 s loses 8 to become (92, 0, 0).
    velocity = sub(velocity, scale(sub(unit_or_zero(velocity), unit_or_zero(acceleration)),
                                   std::sqrt(dot(velocity, velocity)) * zone->ground_friction *
                                       dt));
    // Fluid friction then scales the whole velocity: friction 0.5 over 0.02 s turns 92 into 91.08.
    velocity = scale(velocity, 1.0f - zone->fluid_friction * dt);
    velocity = add(velocity, scale(acceleration, dt));
    QUORVEL_TRY(world.set_actor_value(class_object, properties, "Velocity",
                                      vector_value(velocity)));
    const auto move = [&](Vector by) {
        return world.try_move_actor_inner(actor, class_object, by, std::nullopt, false,
                                          properties, &actions);
    };
    // The zone's velocity is weighted by 25*dt before the sum is turned into a displacement. For
    // example, (40, 0, 0) over 0.02 s adds 20 units/s to the velocity.
    const Vector delta = scale(add(velocity, scale(zone->velocity, 25.0f * dt)), dt);
    const MovementHit hit = QUORVEL_TRY(move(delta));
    // Only a surface steeper than walkable_floor_z counts as a wall. HitWall runs at once here
    // rather than being queued, then the rest of the move slides along the wall.
    if (hit.time < 1.0f && hit.normal.z < walkable_floor_z) {
        QUORVEL_TRY(world.call_hit_wall(actor, class_object, properties, hit.normal, hit.actor,
                                        actions));
        // The slide is the delta with its component into the wall removed, scaled by the unused
        // fraction. Delta (10, 5, 0) against normal (-1, 0, 0) at time 0.4 gives (0, 5, 0) times
        // 0.6, which is (0, 3, 0).
        const Vector slide =
            scale(sub(delta, scale(hit.normal, dot(delta, hit.normal))), 1.0f - hit.time);
        // A slide that would point back against the original delta is dropped.
        if (dot(slide, delta) >= 0) QUORVEL_TRY(move(slide));
    }
    // HitWall or the move may have changed the mode; the floor check and travel velocity apply
    // only while still rolling.
    if (QUORVEL_TRY(world.actor_byte(class_object, properties, "Physics")) != physics_rolling)
        return {};
    const float sign = gravity_sign(zone);
    const float height = QUORVEL_TRY(world.actor_float(class_object, properties,
                                                       "CollisionHeight"));
    // The probe points along gravity. CollisionHeight 40 gives a depth of 0.5263158 * 40 * 1.3,
    // about 27.37.
    const Vector probe{0, 0, sign * 0.5263158f * height * 1.3f};
    const MovementHit floor =
        QUORVEL_TRY(world.test_move_actor(actor, class_object, probe, properties));
    // A probe that hits nothing, or hits a surface too steep to stand on, switches to falling and
    // clears the base.
    if (floor.time == 1.0f || floor.normal.z < walkable_floor_z) {
        QUORVEL_TRY(world.set_actor_physics(actor, class_object, properties, physics_falling,
                                            actions));
        QUORVEL_TRY(world.set_actor_base(actor, class_object, properties, std::nullopt, actions));
    } else {
        // The actor is actually moved down onto the floor found by the test move, and whatever it
        // lands on becomes its base.
        const MovementHit landed = QUORVEL_TRY(move(probe));
        if (landed.time < 1.0f)
            QUORVEL_TRY(world.set_actor_base(actor, class_object, properties,
                                             identity_of(world, landed.actor), actions));
    }
    if (!QUORVEL_TRY(world.actor_bool(class_object, properties, "bJustTeleported")))
        return velocity_from_travel(world, class_object, properties, start, dt);
    return {};
}

// Trailer ignores dt: each slice snaps the actor to its owner, and an unregistered or missing
// owner leaves it untouched.
ModeResult trailer_step(ScriptRuntime& world, ActorIndex actor,
                        const ResolvedObject& class_object, PropertyMap& properties,
                        ActorActions& actions, float) {
    const auto owner = registered_actor(
        world, QUORVEL_TRY(world.actor_object(class_object, properties, "Owner")));
    if (!owner) return {};
    const Vector location = QUORVEL_TRY(world.other_actor_vector(*owner, "Location"));
    QUORVEL_TRY(world.set_actor_location(actor, class_object, properties, location, actions));
    // DrawType 1 keeps the trailer's own rotation.
    if (QUORVEL_TRY(world.actor_byte(class_object, properties, "DrawType")) == 1) return {};
    const runtime::Rotator rotation = QUORVEL_TRY(world.other_actor_rotator(*owner));
    return world.set_actor_rotation(actor, class_object, properties, rotation, actions);
}

}  // namespace quorvel::world::detail
