/*
 * Carries one frame of player input into the player pawn's script properties and turns latched key
 * presses into pawn events on each tick. set_player_input checks the axes and writes axis and flag
 * properties into the pawn's map while that map is taken out of actor_properties. It then updates
 * input_latches and the bspacepressed and bspacereleased globals. tick_player_events uses up those
 * latches, raises AltFire, PlayerInput and PlayerTick on the pawn, and zeroes aForward, aTurn and
 * aLookUp. A press recorded by set_player_input is therefore acted on by the next
 * tick_player_events.
 */
#include "runtime/world/script_runtime.h"

#include <cmath>

namespace quorvel::world {

namespace {

using runtime::Value;

// Script flags are bytes, so true becomes 1 and false becomes 0.
Value flag(bool on) { return Value::byte(on ? 1 : 0); }

// The player pawn's class and its map, taken out of the world; the caller puts it back.
struct HeldPlayer {
    ResolvedObject class_object;
    ActorMap<PropertyMap>::node_type entry;
};

// The class is resolved before the map is extracted, so a failed resolve leaves actor_properties
// untouched. An empty node, meaning the pawn has no map in actor_properties, is reported as
// ActiveActorContext.
std::expected<HeldPlayer, DispatchError> take_player(ScriptRuntime& world) {
    if (!world.player_pawn) return fail(dispatch::MissingPlayer{});
    const ActorIndex player = *world.player_pawn;
    const auto class_id = world.actor_classes.find(player);
    if (class_id == world.actor_classes.end()) return fail(dispatch::UnregisteredActor{player});
    ResolvedObject class_object = QUORVEL_TRY(world.resolve_object(class_id->second));
    auto entry = world.actor_properties.extract(player);
    if (entry.empty()) return fail(dispatch::ActiveActorContext{player});
    return HeldPlayer{std::move(class_object), std::move(entry)};
}

}  // namespace

// Lookup failures come back with an empty action list. Otherwise the event goes to the pawn with
// its registered class.
Batch<> ScriptRuntime::dispatch_player_event(std::string_view event,
                                             std::vector<Value> arguments) {
    if (!player_pawn) return Batch<>{{}, fail(dispatch::MissingPlayer{})};
    const auto class_id = actor_classes.find(*player_pawn);
    if (class_id == actor_classes.end())
        return Batch<>{{}, fail(dispatch::UnregisteredActor{*player_pawn})};
    return dispatch_event_with_arguments(*player_pawn, class_id->second, event,
                                         std::move(arguments));
}

// Returns true only when CarryingActor holds an object reference that has an id. A missing
// property or a null reference gives false. The map is read in place with find, so the pawn's map
// must still be in actor_properties when this is called.
std::expected<bool, DispatchError> ScriptRuntime::player_is_carrying_actor() {
    if (!player_pawn) return fail(dispatch::MissingPlayer{});
    const auto class_id = actor_classes.find(*player_pawn);
    if (class_id == actor_classes.end()) return fail(dispatch::UnregisteredActor{*player_pawn});
    const ResolvedObject class_object = QUORVEL_TRY(resolve_object(class_id->second));
    const auto map = actor_properties.find(*player_pawn);
    if (map == actor_properties.end()) return fail(dispatch::ActiveActorContext{*player_pawn});
    const auto carried = QUORVEL_TRY(instance_property(class_object, map->second,
                                                       "CarryingActor"));
    if (!carried) return false;
    const auto* object = carried->get_if<StoredValue::Object>();
    return object != nullptr && object->id.has_value();
}

std::expected<void, DispatchError> ScriptRuntime::set_player_input(const PlayerInputFrame& input) {
    for (const float axis : {input.base_x, input.base_y, input.strafe, input.mouse_x,
                             input.mouse_y})
        if (!std::isfinite(axis))
            return fail(dispatch::InvalidPlayerInput{"input axes must be finite"});
    // Skip and jump in one step while carrying: the skip drops what is carried, no jump.
    bool jump = input.jump;
    // This must run before take_player: once the pawn's map is extracted, player_is_carrying_actor
    // would fail with ActiveActorContext.
    if (input.jump && input.skip_pressed) jump = !QUORVEL_TRY(player_is_carrying_actor());

    auto [class_object, entry] = QUORVEL_TRY(take_player(*this));
    PropertyMap& properties = entry.mapped();

    // aBroomPitch is the negated mouse_y. The yaw flags follow the sign of base_x: -0.5 sets left
    // to 1 and right to 0, and 0 clears both. bBroomAction gets the raw jump, while bPressedJump
    // gets the jump as filtered above.
    const std::pair<std::string_view, Value> writes[] = {
        {"aBaseX", Value::floating(input.base_x)},
        {"aBaseY", Value::floating(input.base_y)},
        {"aStrafe", Value::floating(input.strafe)},
        {"aMouseX", Value::floating(input.mouse_x)},
        {"aMouseY", Value::floating(input.mouse_y)},
        {"aBroomYaw", Value::floating(input.mouse_x)},
        {"aBroomPitch", Value::floating(-input.mouse_y)},
        {"bAltFire", Value::byte(input.alt_fire)},
        {"bBroomYawLeft", flag(input.base_x < 0)},
        {"bBroomYawRight", flag(input.base_x > 0)},
        {"bBroomPitchUp", flag(input.broom_pitch_up)},
        {"bBroomPitchDown", flag(input.broom_pitch_down)},
        {"bBroomBoost", flag(input.broom_boost)},
        {"bBroomBrake", flag(input.broom_brake)},
        {"bBroomAction", flag(input.jump)},
        {"bPressedJump", Value::boolean(jump)},
    };
    std::expected<void, DispatchError> done;
    // Writes stop at the first failure, and the writes made before it stay in the map.
    for (const auto& [name, value] : writes) {
        if (auto written = set_actor_value(class_object, properties, name, value); !written) {
            done = fail(dispatch::InvalidPlayerInput{std::move(written.error())});
            break;
        }
    }
    // If bSkipKeyPressed is absent from the class it is skipped without error. When pressed and
    // released arrive in the same frame, the stored value is false.
    if (done && (input.skip_pressed || input.skip_released)) {
        const auto property = find_property(class_object, "bSkipKeyPressed");
        if (!property)
            done = std::unexpected(property.error());
        else if (*property)
            properties.insert_or_assign(
                **property, Value::boolean(input.skip_pressed && !input.skip_released));
    }
    // The map is put back before any error is returned, so a failed write never leaves the pawn
    // without its map.
    actor_properties.insert(std::move(entry));
    // On failure the latches and globals stay as they were, so the frame has no effect beyond the
    // property writes already made.
    if (!done) return done;

    // The latch is ORed, so several presses before one tick raise a single AltFire.
    input_latches.alt_fire = input_latches.alt_fire || input.alt_fire_pressed;
    if (input.alt_fire_pressed) globals.insert_or_assign("bspacereleased", Value::boolean(false));
    // This runs after the pressed branch, so a press and a release in one frame leave
    // bspacereleased true.
    if (input.alt_fire_released) globals.insert_or_assign("bspacereleased", Value::boolean(true));
    if (input.skip_pressed) {
        input_latches.skip_held = true;
        globals.insert_or_assign("bspacepressed", Value::boolean(true));
    }
    // As with alt fire, a release in the same frame as a press wins, leaving skip_held false and
    // bspacepressed false.
    if (input.skip_released) {
        input_latches.skip_held = false;
        globals.insert_or_assign("bspacepressed", Value::boolean(false));
    }
    return {};
}

// Events are raised in a fixed order: a latched AltFire, PlayerInput, possibly a second AltFire
// for a held skip, then PlayerTick. The first failure stops the sequence, and actions from earlier
// events are kept in actions.
std::expected<void, DispatchError> ScriptRuntime::tick_player_events(float delta,
                                                                     ActorActions& actions) {
    // Actions are appended even when the dispatch fails, and the dispatch's result is returned
    // afterwards.
    const auto raise = [&](std::string_view event, float argument)
        -> std::expected<void, DispatchError> {
        auto batch = dispatch_player_event(event, {Value::floating(argument)});
        for (auto& action : batch.actions) actions.push_back(std::move(action));
        return std::move(batch.result);
    };
    // The latch is cleared before the dispatch, so a failing AltFire is not raised again on the
    // next tick.
    const bool alt_fire = std::exchange(input_latches.alt_fire, false);
    if (alt_fire) QUORVEL_TRY(raise("AltFire", 0));
    QUORVEL_TRY(raise("PlayerInput", delta));
    // A held skip key drops what the player carries, once something is carried.
    if (input_latches.skip_held && QUORVEL_TRY(player_is_carrying_actor())) {
        // skip_held stays set across ticks until something is carried, and it is cleared before
        // the event so the drop happens only once.
        input_latches.skip_held = false;
        QUORVEL_TRY(raise("AltFire", 0));
    }
    QUORVEL_TRY(raise("PlayerTick", delta));

    // The axes are zeroed after PlayerTick. The map is taken out only after every event dispatch
    // has finished, since the dispatches use the pawn's map in place.
    auto [class_object, entry] = QUORVEL_TRY(take_player(*this));
    std::expected<void, DispatchError> done;
    for (const std::string_view axis : {"aForward", "aTurn", "aLookUp"}) {
        if (auto written = set_actor_value(class_object, entry.mapped(), axis,
                                           Value::floating(0));
            !written) {
            done = fail(dispatch::InvalidPlayerInput{std::move(written.error())});
            break;
        }
    }
    actor_properties.insert(std::move(entry));
    return done;
}

}  // namespace quorvel::world
