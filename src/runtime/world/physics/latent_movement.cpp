/*
 * Runs one tick of an actor's latent movement action: MoveTo, MoveToward, TurnTo or TurnToward.
 * tick_latent_movement picks the handler by action kind, and each handler returns true once the
 * action is finished and false while it must keep running. The toward variants look up a target
 * actor, copy its Location into Destination or Focus, and then hand off to the plain variants. The
 * handlers never move the actor themselves; they write DesiredRotation and Acceleration into its
 * property map. A failed property read or write ends the tick with its error string.
 */
#include "runtime/world/script_runtime.h"

#include <cmath>

#include "base/checked.h"
#include "physics/kinematics.h"
#include "runtime/world/detail/movement_math.h"
#include "runtime/world/detail/movement_modes.h"
#include "runtime/world/detail/physics_modes.h"

namespace quorvel::world {

namespace {

using runtime::Value;
using runtime::Vector;

using detail::physics_walking;
using detail::physics_swimming;
using detail::physics_flying;

// 32768 / π as a 32-bit float: radians to rotator units.
constexpr float rotator_units_per_radian = 10430.378f;

// Packs the rotator into a Value in pitch, yaw, roll order.
Value rotator_value(const runtime::Rotator& r) { return Value::rotator(r.pitch, r.yaw, r.roll); }

}  // namespace

namespace detail {

// Turns an object id into an actor index. An absent id, or one missing from actor_handles, gives
// nullopt, and callers then report the action as finished.
std::optional<ActorIndex> registered_actor(const ScriptRuntime& world,
                                           const std::optional<ObjectId>& id) {
    if (!id) return std::nullopt;
    const auto found = world.actor_handles.find(*id);
    if (found == world.actor_handles.end()) return std::nullopt;
    return found->second;
}

// Yaw is atan2(y, x) scaled into rotator units, so d = (0, 1, 0) gives π/2 × 10430.378, roughly
// 16384. Roll is never set, and saturating_cast clamps values outside int32.
runtime::Rotator facing(Vector d, bool level) {
    runtime::Rotator out;
    out.yaw = base::saturating_cast<std::int32_t>(std::atan2(d.y, d.x) *
                                                  rotator_units_per_radian);
    // A level facing leaves pitch as default-constructed. Otherwise pitch is the elevation angle
    // over the horizontal distance.
    if (!level)
        out.pitch = base::saturating_cast<std::int32_t>(
            std::atan2(d.z, std::hypot(d.x, d.y)) * rotator_units_per_radian);
    return out;
}

}  // namespace detail

std::expected<bool, std::string> ScriptRuntime::tick_move_to(const ResolvedObject& class_object,
                                                             PropertyMap& properties,
                                                             float delta) {
    // MoveTimer is counted down by delta and stored back before anything else, so it falls even on
    // the tick that ends the move.
    const float timer =
        QUORVEL_TRY(actor_float_any(class_object, properties, "MoveTimer")) - delta;
    QUORVEL_TRY(set_actor_value(class_object, properties, "MoveTimer", Value::floating(timer)));
    const std::uint8_t physics = QUORVEL_TRY(actor_byte(class_object, properties, "Physics"));
    const Vector location = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
    const Vector destination = QUORVEL_TRY(actor_vector(class_object, properties, "Destination"));
    const Vector velocity = QUORVEL_TRY(actor_vector(class_object, properties, "Velocity"));
    const Vector d = detail::sub(destination, location);
    // DesiredRotation points at the destination on every tick; walking actors get a level facing.
    QUORVEL_TRY(set_actor_value(class_object, properties, "DesiredRotation",
                                rotator_value(detail::facing(d, physics == physics_walking))));
    const auto direction = physics::move_to_direction(
        physics == physics_walking, detail::to_glm(d), detail::to_glm(velocity), timer);
    // With no direction the move is finished, and Acceleration keeps whatever value it already
    // held.
    if (!direction) return true;
    Vector heading = detail::to_vector(*direction);
    // Swimming or flying actors that cannot strafe accelerate along their own forward axis, not
    // toward the destination.
    if ((physics == physics_swimming || physics == physics_flying) &&
        !QUORVEL_TRY(actor_bool(class_object, properties, "bCanStrafe"))) {
        const runtime::Rotator rotation =
            QUORVEL_TRY(actor_rotator(class_object, properties, "Rotation"));
        heading = runtime::operations::rotator_axes(rotation)[0];
    }
    // Acceleration is the heading scaled by AccelRate.
    const float rate = QUORVEL_TRY(actor_float(class_object, properties, "AccelRate"));
    const Vector acceleration = detail::scale(heading, rate);
    QUORVEL_TRY(set_actor_value(class_object, properties, "Acceleration",
                                Value::vector(acceleration.x, acceleration.y, acceleration.z)));
    // False keeps the latent action running for another tick.
    return false;
}

std::expected<bool, std::string> ScriptRuntime::tick_move_toward(
    const ResolvedObject& class_object, PropertyMap& properties, float delta) {
    // A missing or unregistered MoveTarget ends the action at once.
    const auto target = detail::registered_actor(
        *this, QUORVEL_TRY(actor_object(class_object, properties, "MoveTarget")));
    if (!target) return true;
    const Vector location = QUORVEL_TRY(other_actor_vector(*target, "Location"));
    const Value point = Value::vector(location.x, location.y, location.z);
    QUORVEL_TRY(set_actor_value(class_object, properties, "Destination", point));
    // Focus gets the same point as Destination, so the actor also faces its target.
    QUORVEL_TRY(set_actor_value(class_object, properties, "Focus", point));
    return tick_move_to(class_object, properties, delta);
}

std::expected<bool, std::string> ScriptRuntime::tick_turn_to(const ResolvedObject& class_object,
                                                             PropertyMap& properties) {
    const std::uint8_t physics = QUORVEL_TRY(actor_byte(class_object, properties, "Physics"));
    const Vector location = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
    const Vector focus = QUORVEL_TRY(actor_vector(class_object, properties, "Focus"));
    const runtime::Rotator desired =
        detail::facing(detail::sub(focus, location), physics == physics_walking);
    QUORVEL_TRY(set_actor_value(class_object, properties, "DesiredRotation",
                                rotator_value(desired)));
    const runtime::Rotator rotation =
        QUORVEL_TRY(actor_rotator(class_object, properties, "Rotation"));
    // The yaw gap is reduced modulo 65536 through unsigned wraparound. For example, desired 100
    // and current 65000 give 636, which counts as done.
    const std::uint32_t difference =
        (static_cast<std::uint32_t>(desired.yaw) - static_cast<std::uint32_t>(rotation.yaw)) &
        0xffff;
    // Only yaw is compared. Turning is finished within 2000 units on either side, since 63536 is
    // 65536 − 2000.
    return difference < 2000 || difference > 63536;
}

std::expected<bool, std::string> ScriptRuntime::tick_turn_toward(
    const ResolvedObject& class_object, PropertyMap& properties) {
    // A missing or unregistered FaceTarget ends the turn at once.
    const auto target = detail::registered_actor(
        *this, QUORVEL_TRY(actor_object(class_object, properties, "FaceTarget")));
    if (!target) return true;
    const Vector location = QUORVEL_TRY(other_actor_vector(*target, "Location"));
    QUORVEL_TRY(set_actor_value(class_object, properties, "Focus",
                                Value::vector(location.x, location.y, location.z)));
    return tick_turn_to(class_object, properties);
}

std::expected<bool, std::string> ScriptRuntime::tick_latent_movement(
    const ResolvedObject& class_object, PropertyMap& properties, const LatentAction& latent,
    float delta) {
    if (latent.is<LatentAction::MoveTo>()) return tick_move_to(class_object, properties, delta);
    if (latent.is<LatentAction::MoveToward>())
        return tick_move_toward(class_object, properties, delta);
    if (latent.is<LatentAction::TurnTo>()) return tick_turn_to(class_object, properties);
    if (latent.is<LatentAction::TurnToward>()) return tick_turn_toward(class_object, properties);
    // Latent actions of any other kind report finished.
    return true;
}

}  // namespace quorvel::world
