/*
 * Runs each actor's physics for one tick. tick_actor_physics_by_id takes the actor's property map
 * out of actor_properties, runs tick_actor_physics, puts it back and marks the actor simulated, so
 * further calls skip it. tick_actor_physics cuts the delta into 0.02 s slices (one whole slice for
 * a Pawn). Each slice rereads the Physics byte, since a step can change it, dispatches through
 * mode_steps by that byte, then runs rotation_update. Failures become one diagnostic per actor and
 * mode.
 */
#include "runtime/world/script_runtime.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/checked.h"
#include "physics/kinematics.h"
#include "runtime/world/detail/exports.h"
#include "runtime/world/detail/movement_math.h"
#include "runtime/world/detail/movement_modes.h"
#include "runtime/world/detail/physics_modes.h"

namespace quorvel::world {

namespace {

using runtime::Rotator;
using runtime::Value;
using runtime::Vector;

using StepResult = std::expected<void, std::string>;

// Every actor but a Pawn runs its physics in slices of this many seconds.
constexpr float slice_seconds = 0.02f;
// A step never runs more slices than this, whatever delta its caller passes: ten seconds of
// 0.02 s slices, far beyond the capped frame time, so that a runaway delta from script code
// cannot hold the world in one step.
constexpr std::size_t max_slices = 500;

using detail::physics_none;
using detail::physics_walking;
using detail::physics_rotating;
using detail::physics_trailer;

// One physics mode's work on the active actor for one slice of `dt` seconds.
using ModeStep = StepResult (*)(ScriptRuntime& world, ActorIndex actor,
                                const ResolvedObject& class_object, PropertyMap& properties,
                                ActorActions& actions, float dt);

// The rotating mode only turns: its slices move nothing.
StepResult no_movement(ScriptRuntime&, ActorIndex, const ResolvedObject&, PropertyMap&,
                       ActorActions&, float) {
    return {};
}

// The table holds plain function pointers, so the member steps need these free adapters.
StepResult walking(ScriptRuntime& world, ActorIndex actor, const ResolvedObject& class_object,
                   PropertyMap& properties, ActorActions& actions, float dt) {
    return world.walking_step(actor, class_object, properties, actions, dt);
}

StepResult falling(ScriptRuntime& world, ActorIndex actor, const ResolvedObject& class_object,
                   PropertyMap& properties, ActorActions& actions, float dt) {
    return world.falling_step(actor, class_object, properties, actions, dt);
}

// The mode table by Physics byte, 0 to 11; 10 has no mode.
constexpr std::array<ModeStep, 12> mode_steps{
    no_movement,                 // 0 none: never reached
    walking,                     // 1 walking
    falling,                     // 2 falling
    detail::swimming_step,       // 3 swimming
    detail::flying_step,         // 4 flying
    no_movement,                 // 5 rotating: the rotation update alone
    detail::projectile_step,     // 6 projectile
    detail::rolling_step,        // 7 rolling
    detail::interpolating_step,  // 8 interpolating
    detail::moving_brush_step,   // 9 moving brush
    nullptr,                     // 10: not a mode
    detail::trailer_step,        // 11 trailer
};

// Rotator axes compare on their low 16 bits only, so 70000 and 4464 count as the same angle.
bool same_angle(std::int32_t a, std::int32_t b) { return ((a ^ b) & 0xffff) == 0; }

bool same_angles(const Rotator& a, const Rotator& b) {
    return same_angle(a.pitch, b.pitch) && same_angle(a.yaw, b.yaw) &&
           same_angle(a.roll, b.roll);
}

// Adds modulo 2^32 through unsigned arithmetic, so a spinning axis wraps instead of overflowing.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) +
                                     static_cast<std::uint32_t>(b));
}

// INT32_MIN has no positive int32, so it maps to INT32_MAX.
std::int32_t saturating_abs(std::int32_t v) {
    return v == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max()
                                                         : std::abs(v);
}

// One axis turned toward `target` by at most |step|, only ever in the direction of the
// rate's sign: a fixed-direction turn goes the long way round when the target lies behind.
std::int32_t turn_fixed_direction(std::int32_t current, std::int32_t target, std::int32_t step) {
    // Distances are taken modulo 65536, so the result is always in 0 to 65535. From 1000 toward
    // 64536, a step of 500 gives 1500 (the long way, forward), while -500 gives 500 (the short way
    // back, at most 2000).
    std::int64_t change;
    if (step > 0) {
        const std::int64_t ahead = (static_cast<std::int64_t>(target) - current) & 0xffff;
        change = std::min<std::int64_t>(step, ahead);
    } else {
        const std::int64_t behind = (static_cast<std::int64_t>(current) - target) & 0xffff;
        change = std::max<std::int64_t>(step, -behind);
    }
    return static_cast<std::int32_t>((current + change) & 0xffff);
}

// Rate 16384 over a 0.02 s slice asks for 327.68 units; a product too large for int32 saturates.
std::int32_t step_of(std::int32_t rate, float dt) {
    return base::saturating_cast<std::int32_t>(static_cast<float>(rate) * dt);
}

// Turns the actor after a slice: pawns toward DesiredRotation (with roll into their turns),
// other actors toward it or at their fixed rates.
StepResult rotation_update(ScriptRuntime& world, ActorIndex actor,
                           const ResolvedObject& class_object, PropertyMap& properties,
                           ActorActions& actions, float dt, Vector start_velocity) {
    const Rotator old_rotation =
        QUORVEL_TRY(world.actor_rotator(class_object, properties, "Rotation"));
    const Rotator rate = QUORVEL_TRY(world.actor_rotator(class_object, properties, "RotationRate"));
    const auto pawn = world.class_has_name(class_object, "Pawn");
    if (!pawn) return std::unexpected(pawn.error().to_string());
    const std::uint8_t physics = QUORVEL_TRY(world.actor_byte(class_object, properties, "Physics"));
    Rotator rotation = old_rotation;
    bool ended = false;
    if (*pawn) {
        std::int32_t roll = old_rotation.roll;
        // Roll into turns is computed only for a positive roll rate; otherwise the current roll
        // stays.
        if (rate.roll > 0) {
            const Vector velocity =
                QUORVEL_TRY(world.actor_vector(class_object, properties, "Velocity"));
            Vector acceleration;
            // Acceleration is the velocity change over the slice. A walking pawn below 200 units/s
            // (squared speed 40000) counts as unaccelerated and gets no roll from it.
            if (physics != physics_walking || detail::dot(velocity, velocity) >= 40000.0f)
                acceleration = detail::scale(detail::sub(velocity, start_velocity), 1.0f / dt);
            const float acceleration_rate =
                QUORVEL_TRY(world.actor_float(class_object, properties, "AccelRate"));
            const glm::vec3 y_axis = detail::rotation_matrix(old_rotation)[1];
            roll = physics::pawn_roll(old_rotation.roll, detail::to_glm(acceleration), y_axis,
                                      rate.roll, acceleration_rate, dt);
        }
        // Pawns always turn toward DesiredRotation by the shortest way, whatever their flags said.
        QUORVEL_TRY(world.set_actor_value(class_object, properties, "bRotateToDesired",
                                          Value::boolean(true)));
        QUORVEL_TRY(world.set_actor_value(class_object, properties, "bFixedRotationDir",
                                          Value::boolean(false)));
        const Rotator desired =
            QUORVEL_TRY(world.actor_rotator(class_object, properties, "DesiredRotation"));
        rotation = {old_rotation.pitch, old_rotation.yaw, roll};
        if (!same_angles(rotation, desired)) {
            const std::int32_t yaw = physics::turn_to_shortest(
                old_rotation.yaw, desired.yaw,
                base::saturating_cast<std::int32_t>(std::fabs(static_cast<float>(rate.yaw) * dt)));
            // The pitch jumps to the desired pitch, limited by the pitch rate used as the
            // largest pitch either way.
            const std::int32_t wanted = desired.pitch & 0xffff;
            // The pitch does not move from the current pitch. Desired 5000 with limit 3000 gives
            // 3000, and desired 60000 gives max(60000, 62536) = 62536.
            const std::int64_t limit = rate.pitch;
            const auto pitch = static_cast<std::int32_t>(
                wanted < 32768 ? std::min<std::int64_t>(wanted, limit)
                               : std::max<std::int64_t>(wanted, 65536 - limit));
            rotation = {pitch, yaw, roll};
            ended = same_angles(rotation, desired);
        }
    } else {
        // With bFixedRotationDir each axis turns only in its rate's sign; without it, by the
        // shortest way at the rate's size.
        const bool to_desired =
            QUORVEL_TRY(world.actor_bool(class_object, properties, "bRotateToDesired"));
        const bool fixed =
            QUORVEL_TRY(world.actor_bool(class_object, properties, "bFixedRotationDir"));
        if (to_desired) {
            const Rotator desired =
                QUORVEL_TRY(world.actor_rotator(class_object, properties, "DesiredRotation"));
            if (!same_angles(old_rotation, desired)) {
                const auto turn = [&](std::int32_t current, std::int32_t target,
                                      std::int32_t axis_rate) {
                    const std::int32_t step = step_of(axis_rate, dt);
                    return fixed ? turn_fixed_direction(current, target, step)
                                 : physics::turn_to_shortest(current, target,
                                                             saturating_abs(step));
                };
                rotation = {turn(old_rotation.pitch, desired.pitch, rate.pitch),
                            turn(old_rotation.yaw, desired.yaw, rate.yaw),
                            turn(old_rotation.roll, desired.roll, rate.roll)};
                ended = same_angles(rotation, desired);
            }
        } else if (fixed) {
            // Fixed direction without a target spins every axis continuously.
            rotation = {wrapping_add(old_rotation.pitch, step_of(rate.pitch, dt)),
                        wrapping_add(old_rotation.yaw, step_of(rate.yaw, dt)),
                        wrapping_add(old_rotation.roll, step_of(rate.roll, dt))};
        }
    }
    // EndedRotation is queued only on the slice that reaches DesiredRotation, with no arguments.
    if (ended) actions.push_back(ActorAction::QueueEvent{{}, "EndedRotation", actor});
    // An unchanged rotation makes no set call and records no action.
    if (!(rotation == old_rotation))
        QUORVEL_TRY(world.set_actor_rotation(actor, class_object, properties, rotation, actions));
    return {};
}

}  // namespace

// Destroyed actors and those already simulated are skipped.
std::expected<void, DispatchError> ScriptRuntime::tick_actor_physics_by_id(ActorIndex actor,
                                                                          ActorActions& actions,
                                                                          float delta) {
    if (destroyed_actors.contains(actor) || simulated_actors.contains(actor)) return {};
    const auto class_id = actor_classes.find(actor);
    if (class_id == actor_classes.end()) return fail(dispatch::UnregisteredActor{actor});
    const auto class_object = QUORVEL_TRY(resolve_object(class_id->second));
    // While stepping, the actor's map is out of actor_properties; zone_physics relies on this to
    // recognise the active actor.
    auto held = actor_properties.extract(actor);
    if (held.empty()) return fail(dispatch::ActiveActorContext{actor});
    // The mode is read before stepping so a failure is reported under the mode the step began in.
    const auto mode = actor_byte(class_object, held.mapped(), "Physics");
    if (!mode) {
        actor_properties.insert(std::move(held));
        return fail(dispatch::UnresolvedObject{mode.error()});
    }
    auto stepped = tick_actor_physics(actor, class_object, held.mapped(), actions, delta);
    // The node goes back as it came out: no allocation per actor and step.
    if (auto back = actor_properties.insert(std::move(held)); !back.inserted)
        back.position->second = std::move(back.node.mapped());
    // Marked simulated even when the step failed, so a failing actor is not retried in the same
    // pass.
    simulated_actors.insert(actor);
    if (stepped) {
        physics_error_modes.erase(actor);
        return {};
    }
    // Reported once per actor and mode, until a step succeeds or the mode changes.
    const auto [entry, inserted] = physics_error_modes.try_emplace(actor, *mode);
    if (!inserted && entry->second == *mode) return {};
    entry->second = *mode;
    actions.push_back(
        ActorAction::ScriptDiagnostic{fmt::format("Physics: {}", stepped.error()), actor});
    return {};
}

std::expected<void, std::string> ScriptRuntime::tick_actor_physics(
    ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
    ActorActions& actions, float delta) {
    // A delta that never runs out would never end the slice loop; script code passes its own
    // to AutonomousPhysics.
    if (std::isinf(delta)) return std::unexpected(fmt::format("physics delta {} is not finite", delta));
    // InterpolationManager runs its own step whatever its Physics byte, compared without regard to
    // case.
    const bool manager = base::ascii_iequals(detail::export_name(class_object),
                                             "InterpolationManager");
    if (!manager && QUORVEL_TRY(actor_byte(class_object, properties, "Physics")) == physics_none)
        return {};
    const auto pawn = class_has_name(class_object, "Pawn");
    if (!pawn) return std::unexpected(pawn.error().to_string());
    // A delta of 0.05 s for a non-pawn runs slices of 0.02, 0.02 and 0.01 s: each pass takes
    // min(remaining, 0.02) and stops once next is no longer positive.
    const float slice = *pawn ? delta : slice_seconds;
    // Zero, negative and NaN deltas do nothing.
    if (!(delta > 0.0f)) return {};
    if (manager)
        return detail::interpolation_manager_step(*this, actor, class_object, properties,
                                                  actions, delta, slice_seconds);
    float remaining = delta;
    for (std::size_t slices = 0; slices < max_slices; ++slices) {
        // A slice may destroy the actor; later slices stop.
        if (destroyed_actors.contains(actor)) return {};
        const std::uint8_t mode = QUORVEL_TRY(actor_byte(class_object, properties, "Physics"));
        const float next = remaining - slice;
        // Mode none uses up the slice without moving or rotating.
        if (mode == physics_none) {
            if (!(next > 0.0f)) return {};
            remaining = next;
            continue;
        }
        Vector start_velocity;
        // Pawns keep the velocity at the start of the slice so rotation_update can derive
        // acceleration for roll.
        if (*pawn) start_velocity = QUORVEL_TRY(actor_vector(class_object, properties, "Velocity"));
        // Bytes above trailer and byte 10 are rejected before indexing the table.
        if (mode > physics_trailer || mode_steps[mode] == nullptr)
            return std::unexpected(fmt::format("physics mode {} is not implemented", mode));
        const float dt = std::min(remaining, slice);
        // Rotating has no movement step; its slices only run rotation_update.
        if (mode != physics_rotating)
            QUORVEL_TRY(mode_steps[mode](*this, actor, class_object, properties, actions, dt));
        QUORVEL_TRY(
            rotation_update(*this, actor, class_object, properties, actions, dt, start_velocity));
        if (!(next > 0.0f)) return {};
        remaining = next;
    }
    // After 500 slices any remaining time is left unsimulated and the step still succeeds.
    return {};
}

}  // namespace quorvel::world
