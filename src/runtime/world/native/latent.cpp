/*
 * Implements the natives that make state code wait. Each one checks its arguments, refuses outside
 * state code, writes the actor properties the wait depends on, and then records the wait. Sleep,
 * FinishInterpolation, MoveTo, MoveToward and a FinishAnim that has something to wait for set
 * world.pending_latent. TurnTo and TurnToward take one turning step at once and then call
 * world.begin_latent_action. The move natives share a fixed sequence of steps: speed_argument,
 * then clamped_speed, then move_timer, then prepare_move.
 */
#include "runtime/world/native/latent.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "base/ascii.h"
#include "runtime/world/detail/refusal.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::world {

using runtime::Value;
using runtime::ValueKind;

namespace {

using Result = std::expected<Value, std::string>;
using Arguments = std::span<const Value>;

// The handle an object argument carries for the running object; target_actor resolves it to
// context.actor without a handle lookup.
constexpr std::int32_t self_handle = -1;

using detail::refuse;

// "float, int": the kinds of the arguments, as the count-and-kind messages list them.
using runtime::kind_list;

// Shared refusal text for a latent native called while no state code is active.
std::string only_in_state_code(std::string_view native) {
    return fmt::format("{} is only valid in state code", native);
}

// The speed argument of MoveTo and MoveToward: 1 when left out, else a finite float.
std::expected<float, std::string> speed_argument(std::string_view native, Arguments arguments) {
    // A missing second argument and an explicit none both give 1. Negative speeds pass here and
    // are raised to 0 later by clamped_speed.
    if (arguments.size() < 2 || arguments[1].is_none()) return 1.0f;
    const auto* speed = arguments[1].get_if<ValueKind::Float>();
    if (!speed || !std::isfinite(*speed))
        return std::unexpected(fmt::format("{} speed is {}", native, arguments[1].kind_name()));
    return *speed;
}

// How long a move toward `destination` may take before it gives up, from the caller's
// location and the speed of its physics mode.
std::expected<float, std::string> move_timer(ScriptRuntime& world, const NativeContext& context,
                                             runtime::Vector destination, float speed) {
    const auto& properties = context.properties;
    // The caller's own Location and Physics are read through its call-held property map, not from
    // stored world state.
    const auto location = QUORVEL_TRY(world.actor_vector(context.class_object, properties,
                                                         "Location"));
    const std::uint8_t physics = QUORVEL_TRY(world.actor_byte(context.class_object, properties,
                                                              "Physics"));
    // Physics modes 1 and 2 read GroundSpeed, 3 reads WaterSpeed and 4 reads AirSpeed. Any other
    // mode reads no property and counts as a travel speed of 0.
    const char* speed_property = physics == 1 || physics == 2 ? "GroundSpeed"
                                 : physics == 3             ? "WaterSpeed"
                                 : physics == 4             ? "AirSpeed"
                                                            : nullptr;
    const float travel = speed_property ? QUORVEL_TRY(world.actor_float(
                                              context.class_object, properties, speed_property))
                                        : 0.0f;
    // The negated comparison sends a zero or negative product, and also a NaN one, to the fixed
    // half-second timer, so the division below never runs on a non-positive divisor.
    if (!(travel * speed > 0)) return 0.5f;
    const float dx = destination.x - location.x;
    const float dy = destination.y - location.y;
    const float dz = destination.z - location.z;
    // The straight-line distance is allowed 30% extra time plus one second. For example, 600 units
    // at GroundSpeed 400 and speed 1 give 600 × 1.3 / 400 + 1 = 2.95 seconds.
    return std::sqrt(dx * dx + dy * dy + dz * dz) * 1.3f / (travel * speed) + 1.0f;
}

// The writes every move makes before it waits, in order.
std::expected<void, std::string> prepare_move(ScriptRuntime& world, const NativeContext& context,
                                              std::optional<ObjectId> target, float speed,
                                              runtime::Vector destination, float timer) {
    // Each write stops the sequence on failure. Writes made before the failing one stay in the
    // property map.
    const auto& class_object = context.class_object;
    auto& properties = context.properties;
    const Value point = Value::vector(destination.x, destination.y, destination.z);
    QUORVEL_TRY(world.set_actor_stored(class_object, properties, "MoveTarget",
                                       StoredValue::object(std::move(target))));
    QUORVEL_TRY(world.set_actor_value(class_object, properties, "bReducedSpeed",
                                      Value::boolean(false)));
    QUORVEL_TRY(world.set_actor_value(class_object, properties, "DesiredSpeed",
                                      Value::floating(speed)));
    QUORVEL_TRY(world.set_actor_value(class_object, properties, "Destination", point));
    QUORVEL_TRY(world.set_actor_value(class_object, properties, "Focus", point));
    return world.set_actor_value(class_object, properties, "MoveTimer", Value::floating(timer));
}

std::expected<float, std::string> clamped_speed(ScriptRuntime& world,
                                                const NativeContext& context, float speed) {
    const float most = QUORVEL_TRY(world.actor_float(context.class_object, context.properties,
                                                     "MaxDesiredSpeed"));
    return std::clamp(speed, 0.0f, most);
}

// The actor an object argument names: the caller itself for the running-object handle.
std::expected<ActorIndex, std::string> target_actor(ScriptRuntime& world,
                                                    const NativeContext& context,
                                                    std::int32_t handle, std::string_view native) {
    // The final registration check also covers the caller itself. Because of it, callers can use
    // world.actor_ids.at(target) without the lookup throwing.
    ActorIndex target = context.actor;
    if (handle != self_handle) {
        const auto found = world.actor_for_handle(handle);
        if (!found) return std::unexpected(found.error().to_string());
        target = *found;
    }
    if (!world.actor_ids.contains(target))
        return std::unexpected(fmt::format("{} target actor {} is unregistered", native, target));
    return target;
}

// Another actor's location, or the caller's own from the map the call holds.
std::expected<runtime::Vector, std::string> location_of(ScriptRuntime& world,
                                                        const NativeContext& context,
                                                        ActorIndex target) {
    // The caller's location comes from the map this call is editing, so writes made earlier in the
    // same call are seen.
    if (target == context.actor)
        return world.actor_vector(context.class_object, context.properties, "Location");
    return world.other_actor_vector(target, "Location");
}

// One turning step at once, as the tick would take it.
std::expected<void, std::string> turn_now(ScriptRuntime& world, const NativeContext& context,
                                          const LatentAction& latent) {
    // The zero time step turns the actor without advancing time. A tick hook, when one is
    // installed, replaces the built-in latent movement tick.
    if (!world.tick_hooks.latent_movement) {
        QUORVEL_TRY(world.tick_latent_movement(context.class_object, context.properties, latent,
                                               0.0f));
        return {};
    }
    QUORVEL_TRY(world.tick_hooks.latent_movement(world, context.actor, context.class_object,
                                                 context.properties, latent, 0.0f));
    return {};
}

// Sleep alone requires the active actor to be this very actor. The other natives here only require
// that some actor's state code is running.
Result sleep(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    if (arguments.size() != 1 || arguments[0].kind() != ValueKind::Float)
        return refuse(fmt::format("Sleep expects one float, found {}", kind_list(arguments)));
    if (world.active_actor != context.actor) return refuse(only_in_state_code("Sleep"));
    const float seconds = *arguments[0].get_if<ValueKind::Float>();
    if (!std::isfinite(seconds)) return refuse("Sleep duration is not finite");
    // Negative durations and -0 wait no time.
    world.pending_latent = LatentAction::Sleep{seconds > 0 ? seconds : 0.0f};
    return Value{};
}

Result finish_interpolation(ScriptRuntime& world, const NativeContext& context,
                            Arguments arguments) {
    // Any argument at all is refused, and the message reports how many were given.
    if (!arguments.empty())
        return refuse(fmt::format("FinishInterpolation expects no arguments, found {}",
                                arguments.size()));
    if (!world.active_actor) return refuse(only_in_state_code("FinishInterpolation"));
    // The wait is keyed to the calling actor. The interpolation it waits for is tracked elsewhere.
    world.pending_latent = LatentAction::FinishInterpolation{context.actor};
    return Value{};
}

Result finish_anim(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    if (arguments.size() > 1)
        return refuse(fmt::format("FinishAnim expects at most one name, found {} arguments",
                                arguments.size()));
    // A channel argument that is not none must resolve as a name in the caller's package.
    // Otherwise the resolver's error is the refusal.
    if (arguments.size() == 1 && !arguments[0].is_none()) {
        if (auto channel = runtime_name(*context.package, arguments[0]); !channel)
            return refuse(channel.error());
    }
    if (!world.active_actor) return refuse(only_in_state_code("FinishAnim"));
    const auto& class_object = context.class_object;
    auto& properties = context.properties;
    // This works out whether there is anything to wait for. A looping animation has bAnimLoop and
    // bAnimFinished cleared first, so the current cycle becomes its last.
    auto waited = [&]() -> std::expected<bool, std::string> {
        if (QUORVEL_TRY(world.actor_bool(class_object, properties, "bAnimLoop"))) {
            QUORVEL_TRY(world.set_actor_value(class_object, properties, "bAnimLoop",
                                              Value::boolean(false)));
            QUORVEL_TRY(world.set_actor_value(class_object, properties, "bAnimFinished",
                                              Value::boolean(false)));
        }
        const StoredValue sequence = QUORVEL_TRY(world.required_actor_property(
            class_object, properties, "AnimSequence"));
        const auto* name = sequence.get_if<StoredValue::Name>();
        if (!name)
            return std::unexpected(
                fmt::format("actor property AnimSequence is {}", debug_text(sequence)));
        // Case-insensitively, a sequence named none means no animation is playing, so the wait
        // ends at once.
        if (base::ascii_iequals(name->text, "none")) return false;
        // When both AnimRate and TweenRate are exactly 0, the frame never advances, so waiting
        // would never end.
        if (QUORVEL_TRY(world.actor_float_any(class_object, properties, "AnimRate")) == 0 &&
            QUORVEL_TRY(world.actor_float_any(class_object, properties, "TweenRate")) == 0)
            return false;
        const float frame = QUORVEL_TRY(world.actor_float_any(class_object, properties,
                                                              "AnimFrame"));
        const float last = QUORVEL_TRY(world.actor_float_any(class_object, properties,
                                                             "AnimLast"));
        // The native waits only while frames remain. If AnimFrame has reached or passed AnimLast,
        // the call returns without waiting.
        return last > frame;
    }();
    if (!waited) return refuse(waited.error());
    // Any queued animation command for this actor also stops looping, matching the cleared
    // bAnimLoop above.
    if (const auto command = world.animation_commands.find(context.actor);
        command != world.animation_commands.end())
        command->second.looping = false;
    // The FinishAnimation action is queued whether or not a wait was recorded.
    if (*waited) world.pending_latent = LatentAction::FinishAnim{context.actor};
    context.actions.push_back(ActorAction::FinishAnimation{context.actor});
    return Value{};
}

Result move_to(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    // The checks run in a fixed order: argument kinds, argument count, speed, finiteness, and the
    // state-code check last. A malformed call outside state code therefore reports its argument
    // fault.
    if (arguments.empty() || arguments[0].kind() != ValueKind::Vector)
        return refuse(fmt::format("MoveTo expects a vector and optional speed, found {}",
                                kind_list(arguments)));
    if (arguments.size() > 2)
        return refuse(fmt::format("MoveTo expects at most 2 arguments, found {}", arguments.size()));
    const auto speed = speed_argument("MoveTo", arguments);
    if (!speed) return refuse(speed.error());
    const runtime::Vector destination = *arguments[0].get_if<ValueKind::Vector>();
    if (!std::isfinite(destination.x) || !std::isfinite(destination.y) ||
        !std::isfinite(destination.z))
        return refuse("MoveTo destination is not finite");
    if (!world.active_actor) return refuse(only_in_state_code("MoveTo"));
    // MoveTo has no target actor, so prepare_move stores none in MoveTarget and the point itself
    // becomes Destination and Focus.
    auto moved = [&]() -> std::expected<void, std::string> {
        const float clamped = QUORVEL_TRY(clamped_speed(world, context, *speed));
        const float timer = QUORVEL_TRY(move_timer(world, context, destination, clamped));
        return prepare_move(world, context, std::nullopt, clamped, destination, timer);
    }();
    if (!moved) return refuse(moved.error());
    world.pending_latent = LatentAction::MoveTo{context.actor};
    return Value{};
}

Result move_toward(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    if (arguments.empty()) return refuse("MoveToward expects an actor and optional speed");
    // The target may be none or an object. Any other kind is refused before the count and speed
    // checks.
    if (!arguments[0].is_none() && arguments[0].kind() != ValueKind::Object)
        return refuse(fmt::format("MoveToward target is {}, expected object",
                                arguments[0].kind_name()));
    if (arguments.size() > 2)
        return refuse(fmt::format("MoveToward expects at most 2 arguments, found {}",
                                arguments.size()));
    const auto speed = speed_argument("MoveToward", arguments);
    if (!speed) return refuse(speed.error());
    if (!world.active_actor) return refuse(only_in_state_code("MoveToward"));
    const auto* handle = arguments[0].get_if<ValueKind::Object>();
    // A none target or the null handle 0 makes the call return none with no writes and no wait.
    if (!handle || handle->handle == 0) return Value{};

    auto moved = [&]() -> std::expected<void, std::string> {
        const ActorIndex target = QUORVEL_TRY(target_actor(world, context, handle->handle,
                                                           "MoveToward"));
        const runtime::Vector location = QUORVEL_TRY(location_of(world, context, target));
        const float clamped = QUORVEL_TRY(clamped_speed(world, context, *speed));
        // Every registered target must also have a recorded class, because that class is what
        // decides the timer below.
        const auto class_id = world.actor_classes.find(target);
        if (class_id == world.actor_classes.end())
            return std::unexpected(fmt::format("MoveToward target actor {} has no class", target));
        const auto target_class = world.resolve_object(class_id->second);
        if (!target_class) return std::unexpected(target_class.error().to_string());
        const auto is_pawn = world.class_has_name(*target_class, "Pawn");
        if (!is_pawn) return std::unexpected(is_pawn.error().to_string());
        // A pawn moves on its own, so the wait is renewed every second.
        const float timer = *is_pawn ? 1.0f
                                     : QUORVEL_TRY(move_timer(world, context, location, clamped));
        // The target's id goes into MoveTarget. Its location at the time of the call becomes both
        // Destination and Focus.
        return prepare_move(world, context, world.actor_ids.at(target), clamped, location, timer);
    }();
    if (!moved) return refuse(moved.error());
    world.pending_latent = LatentAction::MoveToward{context.actor};
    return Value{};
}

Result turn_to(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    // TurnTo takes exactly one vector. On a mismatch the message reports the argument count.
    if (arguments.size() != 1 || arguments[0].kind() != ValueKind::Vector)
        return refuse(fmt::format("TurnTo expects one vector, found {}", arguments.size()));
    const runtime::Vector point = *arguments[0].get_if<ValueKind::Vector>();
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
        return refuse("TurnTo point is not finite");
    if (!world.active_actor) return refuse(only_in_state_code("TurnTo"));
    const LatentAction latent = LatentAction::TurnTo{context.actor};
    auto turned = [&]() -> std::expected<void, std::string> {
        // MoveTarget is cleared so the turn follows Focus rather than an earlier move's target.
        QUORVEL_TRY(world.set_actor_stored(context.class_object, context.properties, "MoveTarget",
                                           StoredValue::object(std::nullopt)));
        QUORVEL_TRY(world.set_actor_value(context.class_object, context.properties, "Focus",
                                          Value::vector(point.x, point.y, point.z)));
        return turn_now(world, context, latent);
    }();
    if (!turned) return refuse(turned.error());
    // The wait begins only after the first step has succeeded. A failed step leaves the actor with
    // no latent action started.
    world.begin_latent_action(context.actor, latent);
    return Value{};
}

Result turn_toward(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    if (arguments.size() != 1 || arguments[0].kind() != ValueKind::Object)
        return refuse(fmt::format("TurnToward expects one actor, found {}", arguments.size()));
    if (!world.active_actor) return refuse(only_in_state_code("TurnToward"));
    const std::int32_t handle = arguments[0].get_if<ValueKind::Object>()->handle;
    // The null handle 0 makes TurnToward return none without turning or waiting.
    if (handle == 0) return Value{};
    const LatentAction latent = LatentAction::TurnToward{context.actor};
    auto turned = [&]() -> std::expected<void, std::string> {
        const ActorIndex target = QUORVEL_TRY(target_actor(world, context, handle, "TurnToward"));
        const runtime::Vector location = QUORVEL_TRY(location_of(world, context, target));
        // FaceTarget names the target actor, and Focus gets its location at the time of the call.
        QUORVEL_TRY(world.set_actor_stored(context.class_object, context.properties, "FaceTarget",
                                           StoredValue::object(world.actor_ids.at(target))));
        QUORVEL_TRY(world.set_actor_value(context.class_object, context.properties, "Focus",
                                          Value::vector(location.x, location.y, location.z)));
        return turn_now(world, context, latent);
    }();
    if (!turned) return refuse(turned.error());
    world.begin_latent_action(context.actor, latent);
    return Value{};
}

}  // namespace

// Binds each latent native to its number in the native table.
void install_latent_natives(NativeTable& natives) {
    natives.set(256, sleep);
    natives.set(261, finish_anim);
    natives.set(301, finish_interpolation);
    natives.set(500, move_to);
    natives.set(502, move_toward);
    natives.set(508, turn_to);
    natives.set(510, turn_toward);
}

}  // namespace quorvel::world
