/*
 * Keeps the player's HUD and its optional HUD mini-game in step with script properties, and reads
 * that game's state for the UI. initialize_player_hud spawns the pawn's HUDType into myHUD once.
 * update_player_hud_game compares the HUD's bPlayBrellHUDGame flag with whether its BrellHUDGame
 * actor is alive and destroys or spawns the game to match; a new game is linked to the pawn and
 * given a start event chosen by HUDGameType. player_hud_game reads the running game's fields into
 * a HudGameUiState. Changes work on property maps lent out through with_map_out, and both updating
 * methods return their collected actions only on success.
 */
#include "runtime/world/script_runtime.h"

#include <fmt/format.h>

#include "runtime/world/detail/player_bridge.h"

namespace quorvel::world {

namespace {

using detail::PanelMode;
using detail::unresolved;
using runtime::Value;
using runtime::ValueKind;

// Spawns as the Spawn native would in `spawner`'s own code.
std::expected<Value, std::string> spawn(ScriptRuntime& world, ActorIndex spawner,
                                        const ResolvedObject& class_object,
                                        std::span<const Value> arguments, PropertyMap& properties,
                                        ActorActions& actions) {
    return world.spawn_actor(spawner, class_object, class_object.package, arguments, properties,
                             actions);
}

// What a spawn gave, as an object reference: none for a none object; `what` names the spawn
// in the message for a value of another kind.
std::expected<std::optional<ObjectId>, DispatchError> spawned_object(
    ScriptRuntime& world, std::expected<Value, std::string> spawned, std::string_view what) {
    if (!spawned) return std::unexpected(unresolved(std::move(spawned.error())));
    // A none value and an object with handle 0 both mean nothing was spawned; any other handle is
    // mapped back to its object identity.
    if (spawned->is_none()) return std::nullopt;
    const auto* object = spawned->get_if<ValueKind::Object>();
    if (!object)
        return std::unexpected(
            unresolved(fmt::format("{} returned {}", what, spawned->kind_name())));
    if (object->handle == 0) return std::nullopt;
    return QUORVEL_TRY(world.object_for_handle(object->handle));
}

// The HUD game type byte; anything else is an error naming what was found.
std::expected<std::uint8_t, DispatchError> hud_game_type(ScriptRuntime& world,
                                                         const detail::PanelActor& hud) {
    const auto stored = QUORVEL_TRY(
        world.instance_property(hud.class_object, *hud.properties, "HUDGameType"));
    // Only a byte-kind value is accepted.
    const auto* type = detail::value_of<ValueKind::Byte>(stored);
    if (!type)
        return std::unexpected(
            unresolved(fmt::format("HUD game type is {}", detail::found_text(stored))));
    return *type;
}

// Writes an object reference into a registered actor's map at rest.
std::expected<void, DispatchError> store_reference(ScriptRuntime& world, ActorIndex actor,
                                                   const ResolvedObject& class_object,
                                                   std::string_view name,
                                                   std::optional<ObjectId> reference) {
    // The outer check fails when the map cannot be lent; the inner one when the write itself
    // fails.
    auto written = QUORVEL_TRY(detail::with_map_out(world, actor, [&](PropertyMap& map) {
        return world.set_actor_stored(class_object, map, name,
                                      StoredValue::object(std::move(reference)));
    }));
    if (!written) return std::unexpected(unresolved(std::move(written.error())));
    return {};
}

}  // namespace

Batch<> ScriptRuntime::initialize_player_hud() {
    ActorActions actions;
    auto done = [&]() -> std::expected<void, DispatchError> {
        const auto [pawn, pawn_class] = QUORVEL_TRY(detail::player_class(*this));
        auto created = QUORVEL_TRY(detail::with_map_out(
            *this, pawn,
            [&](PropertyMap& map) -> std::expected<void, DispatchError> {
                // A pawn that already has a HUD keeps it, so calling again spawns nothing.
                if (QUORVEL_TRY(detail::object_property(*this, pawn_class, map, "myHUD")))
                    return {};
                const auto type = QUORVEL_TRY(
                    detail::object_property(*this, pawn_class, map, "HUDType"));
                // Without a HUDType there is nothing to spawn, and that is not an error.
                if (!type) return {};
                const std::int32_t handle = QUORVEL_TRY(object_handle(*type));
                // The HUD class handle, followed by self_object_handle.
                const Value arguments[] = {Value::object(handle),
                                           Value::object(self_object_handle)};
                // Spawned from the pawn's code with the pawn's lent map; a spawn that yields
                // nothing stores an empty myHUD.
                auto hud = QUORVEL_TRY(spawned_object(
                    *this, spawn(*this, pawn, pawn_class, arguments, map, actions),
                    "HUD spawn"));
                auto written = set_actor_stored(pawn_class, map, "myHUD",
                                                StoredValue::object(std::move(hud)));
                if (!written) return std::unexpected(unresolved(std::move(written.error())));
                return {};
            }));
        return created;
    }();
    if (!done) return {{}, std::unexpected(std::move(done.error()))};
    return {std::move(actions), {}};
}

Batch<> ScriptRuntime::update_player_hud_game() {
    ActorActions actions;
    auto done = [&]() -> std::expected<void, DispatchError> {
        const auto [pawn, pawn_class] = QUORVEL_TRY(detail::player_class(*this));
        const PropertyMap& pawn_map = *QUORVEL_TRY(detail::resting_map(*this, pawn));
        const auto hud = QUORVEL_TRY(detail::player_hud(*this, pawn_class, pawn_map));
        if (!hud) return {};
        const auto flag = QUORVEL_TRY(
            instance_property(hud->class_object, *hud->properties, "bPlayBrellHUDGame"));
        const auto* wanted = detail::value_of<ValueKind::Bool>(flag);
        // A flag that is not a boolean leaves the game as it is.
        if (!wanted) return {};
        const auto game = QUORVEL_TRY(
            detail::object_property(*this, hud->class_object, *hud->properties, "BrellHUDGame"));
        std::optional<ActorIndex> running;
        if (game) {
            const auto handle = actor_handles.find(*game);
            // A game reference counts as running only while it maps to an actor not yet destroyed.
            if (handle != actor_handles.end() && !destroyed_actors.contains(handle->second))
                running = handle->second;
        }
        // Nothing to do when the flag already matches: wanted and running, or neither.
        if (*wanted == running.has_value()) return {};

        if (!*wanted) {
            if (running) {
                const auto game_class = QUORVEL_TRY(detail::registered_class(*this, *running));
                auto destroyed = QUORVEL_TRY(detail::with_map_out(
                    *this, *running, [&](PropertyMap& map) {
                        // A false result from destroy_actor, an actor refusing destruction, is not
                        // an error here.
                        return destroy_actor(*running, game_class, map, actions);
                    }));
                if (!destroyed) return std::unexpected(unresolved(std::move(destroyed.error())));
            }
            // Cleared also when the game actor refused to go.
            return store_reference(*this, hud->actor, hud->class_object, "BrellHUDGame",
                                   std::nullopt);
        }

        const std::uint8_t type = QUORVEL_TRY(hud_game_type(*this, *hud));
        // HUDGameType 0 starts a Brellball match and any other value flying keys, the same split
        // player_hud_game uses for flying_keys.
        const std::string_view start_event = type == 0 ? "SetBrellballMatch" : "SetFlyingKeys";
        const auto game_class = QUORVEL_TRY(lift(store.find_object("PMBase.baseBrellHudGame",
                                                                   "Class")));
        // A missing class is an error, while a spawn that yields nothing is not.
        if (!game_class)
            return std::unexpected(unresolved("PMBase.baseBrellHudGame is missing"));
        const std::int32_t class_handle = QUORVEL_TRY(object_handle(object_id(*game_class)));
        const Value arguments[] = {Value::object(class_handle)};
        // Spawned from the HUD's own code, with the reference stored in the same lent map, so an
        // empty result also clears BrellHUDGame.
        auto spawn_result = QUORVEL_TRY(detail::with_map_out(
            *this, hud->actor,
            [&](PropertyMap& map) -> std::expected<std::optional<ObjectId>, DispatchError> {
                auto made = QUORVEL_TRY(spawned_object(
                    *this, spawn(*this, hud->actor, hud->class_object, arguments, map, actions),
                    "HUD game spawn"));
                auto written = set_actor_stored(hud->class_object, map, "BrellHUDGame",
                                                StoredValue::object(made));
                if (!written) return std::unexpected(unresolved(std::move(written.error())));
                return made;
            }));
        // The map went back either way; a failed spawn ends the start here.
        const auto spawned = QUORVEL_TRY(std::move(spawn_result));
        // Nothing was spawned, so there is no game to link or start.
        if (!spawned) return {};

        const auto handle = actor_handles.find(*spawned);
        if (handle == actor_handles.end())
            return std::unexpected(unresolved("spawned HUD game has no actor"));
        const ActorIndex started = handle->second;
        const auto started_class = QUORVEL_TRY(detail::registered_class(*this, started));
        const auto pawn_id = actor_ids.find(pawn);
        if (pawn_id == actor_ids.end()) return fail(dispatch::UnregisteredActor{pawn});
        // The game's Player is set to the pawn before the start event is raised.
        auto linked = QUORVEL_TRY(detail::with_map_out(*this, started, [&](PropertyMap& map) {
            return set_actor_stored(started_class, map, "Player",
                                    StoredValue::object(pawn_id->second));
        }));
        if (!linked) return std::unexpected(unresolved(std::move(linked.error())));
        auto raised = call_other_actor_event(started, start_event, {}, actions);
        if (!raised) return std::unexpected(unresolved(std::move(raised.error())));
        return {};
    }();
    if (!done) return {{}, std::unexpected(std::move(done.error()))};
    return {std::move(actions), {}};
}

// Returns nullopt, not an error, when there is no HUD, the play flag is false or not a boolean, or
// the game reference finds no popup panel actor.
std::expected<std::optional<HudGameUiState>, DispatchError> ScriptRuntime::player_hud_game(
    const ResolvedObject& pawn_class, const PropertyMap& pawn) {
    const auto hud = QUORVEL_TRY(detail::player_hud(*this, pawn_class, pawn));
    if (!hud) return std::nullopt;
    const auto flag = QUORVEL_TRY(
        instance_property(hud->class_object, *hud->properties, "bPlayBrellHUDGame"));
    const auto* playing = detail::value_of<ValueKind::Bool>(flag);
    if (!playing || !*playing) return std::nullopt;
    const auto reference = QUORVEL_TRY(
        detail::object_property(*this, hud->class_object, *hud->properties, "BrellHUDGame"));
    const auto game = QUORVEL_TRY(detail::find_panel_actor(*this, reference, PanelMode::Popup));
    if (!game) return std::nullopt;

    HudGameUiState out;
    out.flying_keys = QUORVEL_TRY(hud_game_type(*this, *hud)) != 0;
    const auto read = [&](std::string_view name) {
        return instance_property(game->class_object, *game->properties, name);
    };
    const auto grabbed = QUORVEL_TRY(read("bGrabbed"));
    const auto* grabbed_flag = detail::value_of<ValueKind::Bool>(grabbed);
    // Anything other than a true boolean reads as not grabbed.
    out.grabbed = grabbed_flag && *grabbed_flag;
    // Both positions must be ints and are written through the field pointers; a wrong kind fails
    // the whole read.
    for (const auto& [name, field] :
         {std::pair{"iTargetPos", &out.target_position}, {"iCatchPos", &out.catch_position}}) {
        const auto stored = QUORVEL_TRY(read(name));
        const auto* position = detail::value_of<ValueKind::Int>(stored);
        if (!position)
            return std::unexpected(unresolved(
                fmt::format("HUD game {} is {}", name, detail::found_text(stored))));
        *field = *position;
    }
    // An absent grab time reads as 0.
    out.grab_time = QUORVEL_TRY(
        numeric_property(game->class_object, *game->properties, "fGrabTime")).value_or(0.0f);
    return out;
}

}  // namespace quorvel::world
