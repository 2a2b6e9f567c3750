#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>

#include "runtime/value.h"
#include "runtime/world/error.h"
#include "runtime/world/object_id.h"
#include "runtime/world/save/record.h"
#include "runtime/world/state_frame.h"
#include "runtime/world/stored_value.h"

namespace quorvel::world {

class ScriptRuntime;

// Saved actor index to the live actor it was matched with, built by a restore.
using SavedActorMap = std::map<std::uint64_t, std::size_t>;

// An identity as a save file holds it: a "<...>" pseudo package unchanged, any other package
// reduced to its file stem in ASCII lower case. Errors (SaveState): "object package has no
// package name" (no stem, or a stem that is not UTF-8), "object export index exceeds save
// format" (2^32 or more).
[[nodiscard]] std::expected<SavedObject, DispatchError> saved_object(const ObjectId& id);
// As saved_object, but none for a spawned actor: such references are saved as none.
[[nodiscard]] std::expected<std::optional<SavedObject>, DispatchError> saved_object_reference(
    const ObjectId& id);

// A script value as saved: structure members sorted by name, handles turned into identities
// through the world's object table. Errors: InvalidObjectHandle, SaveState (a non-finite
// float or vector, nesting past the file's limit).
[[nodiscard]] std::expected<SavedValue, DispatchError> saved_plain_value(
    const ScriptRuntime& world, const runtime::Value& value);
// The mapping of frame locals; the same as saved_plain_value.
[[nodiscard]] std::expected<SavedValue, DispatchError> saved_frame_value(
    const ScriptRuntime& world, const runtime::Value& value);
// A property value as saved; references to spawned actors become none.
[[nodiscard]] std::expected<SavedValue, DispatchError> saved_stored_value(
    const ScriptRuntime& world, const StoredValue& value);
// A suspended frame as saved, locals sorted by slot. Errors: SaveState ("active state iterator
// cannot round-trip", "frame instruction pointer exceeds save format") and those above.
[[nodiscard]] std::expected<SavedFrame, DispatchError> saved_frame(const ScriptRuntime& world,
                                                                   const StateFrame& frame);

// A saved wait as the world's, its actor mapped through `actors`. Errors (SaveState): "latent
// sleep duration is not finite", "latent action refers to an absent actor".
[[nodiscard]] std::expected<LatentAction, DispatchError> restore_latent(
    const SavedLatentAction& saved, const SavedActorMap& actors);
// The live actor of a saved index. Errors: SaveState "saved state refers to an absent actor".
[[nodiscard]] std::expected<std::size_t, DispatchError> saved_actor_target(
    const SavedActorMap& actors, std::uint64_t index);

}  // namespace quorvel::world
