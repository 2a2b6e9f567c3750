#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/resolver.h"
#include "runtime/value.h"
#include "runtime/world/action.h"
#include "runtime/world/error.h"
#include "runtime/world/object_id.h"
#include "runtime/world/save/record.h"
#include "runtime/world/stored_value.h"

namespace quorvel::world {

class ScriptRuntime;

// ---- Capture ----

// The bytes of a save game of the world's current state, for the map `map_identifier` (the
// map file's path relative to the game folder: 1 to 1024 bytes, no line breaks). Reads the
// world without changing it; the same state always gives the same bytes. Spawned actors and
// every property that refers to one are left out. Errors: SaveState (a bad identifier, script
// code running, a snapshot over 64 MiB, a value that cannot be saved), UnregisteredActor,
// ActiveActorContext, InvalidObjectHandle.
[[nodiscard]] std::expected<std::vector<std::byte>, DispatchError> save_game(
    const ScriptRuntime& world, std::string_view map_identifier);
// One actor's record; `disabled_events` is its sorted list of disabled events.
[[nodiscard]] std::expected<SavedActor, DispatchError> save_actor(
    const ScriptRuntime& world, std::size_t actor, const ObjectId& identity,
    std::vector<SavedDisabledEvent> disabled_events);

// The map a save game belongs to, after the whole file has been checked. A map inside the
// game's Maps folder ("Maps/Name.ext", relative, no "..", drive, backslash or NUL) is given
// as stored; any other identifier is reduced to its file stem, so that a file cannot make the
// game open a path of its choosing. Errors: those of read_runtime; SaveState "map identifier
// is invalid" when no stem is left.
[[nodiscard]] std::expected<std::string, DispatchError> saved_game_map(
    std::span<const std::byte> bytes);

// ---- Restore ----

// Puts a save game back into a world freshly built for the map `map_identifier`: the saved
// state of its authored actors (properties, script state, timers, animation), its object
// instances and world-wide values; sound channels end, and the Tick cache, live-actor list,
// Base links and collision cache are rebuilt from the restored properties. Returns the scene
// actions that bring the scene in line: each saved actor's projections and destruction, then
// the animations to restart. On any failure the world is left exactly as it was. Errors: those
// of read_runtime; SaveState (a snapshot of another map, actors that do not match the level's,
// values that do not resolve, an animated actor without a float AnimFrame), UnregisteredActor,
// ActiveActorContext, ObjectLimit, Resolve, UnresolvedObject (a Base or Level not readable).
[[nodiscard]] std::expected<std::vector<ActorAction>, DispatchError> restore_game(
    ScriptRuntime& world, std::string_view map_identifier, std::span<const std::byte> bytes);

// The scene actions that project every property of the actor's table onto its scene actor
// (position, visibility, display and AnimFrame), ordered by property identity.
// Errors: ActiveActorContext (the table is taken out), Resolve.
[[nodiscard]] std::expected<std::vector<ActorAction>, DispatchError> saved_scene_actions(
    ScriptRuntime& world, std::size_t actor);

// A saved reference as an identity: pseudo packages as they are (the host's at index 0), any
// other package looked up in the store by name, its export index checked. Errors: Resolve,
// SaveState "object export index is outside its package".
[[nodiscard]] std::expected<ObjectId, DispatchError> resolve_saved_object_id(
    ScriptRuntime& world, const SavedObject& saved);
// A saved property value in stored form. A reference to a spawned actor of the saved game
// becomes none: the restored world has no such actor. Errors: SaveState "name index cannot be
// used in an instance value", those of resolve_saved_object_id and restore_plain_value.
[[nodiscard]] std::expected<StoredValue, DispatchError> restore_stored_value(
    ScriptRuntime& world, const SavedValue& saved);
// A saved local or structure member as a script value; object references get handles.
// Errors: SaveState "frame contains unresolved object `{}`", ObjectLimit, and those of
// resolve_saved_object_id.
[[nodiscard]] std::expected<runtime::Value, DispatchError> restore_plain_value(
    ScriptRuntime& world, const SavedValue& saved);

// The actor's AnimFrame as the phase to restart its animation at. Errors: SaveState
// "animated actor has no AnimFrame property", "actor AnimFrame is {}" (not a finite float).
[[nodiscard]] std::expected<float, DispatchError> actor_animation_phase(
    ScriptRuntime& world, const package::ResolvedObject& class_object, const PropertyMap& properties);

}  // namespace quorvel::world
