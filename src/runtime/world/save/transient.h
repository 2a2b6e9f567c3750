#pragma once

#include <expected>

#include "runtime/value.h"
#include "runtime/world/error.h"
#include "runtime/world/save/record.h"
#include "runtime/world/stored_value.h"

namespace quorvel::world {

class ScriptRuntime;

// Actors spawned while the game runs carry the "<runtime>" package; save games leave them,
// and every value that refers to them, out. These tests find such references.

// Whether a saved value refers to a "<runtime>" object, in any member or element.
[[nodiscard]] bool saved_value_has_runtime_reference(const SavedValue& value);
// Turns every "<runtime>" reference inside `value` into the none object.
void discard_transient_reference(SavedValue& value);
// Whether a script value refers to a spawned actor through its handles.
// Errors: InvalidObjectHandle for a handle past the object table.
[[nodiscard]] std::expected<bool, DispatchError> plain_value_has_runtime_reference(
    const ScriptRuntime& world, const runtime::Value& value);
[[nodiscard]] std::expected<bool, DispatchError> stored_value_has_runtime_reference(
    const ScriptRuntime& world, const StoredValue& value);

// Strips a decoded snapshot of the spawned actors it lists: the actors, every property that
// refers to one, their animation records and list entries; frame locals lose such references
// and waits on such actors end. A snapshot that lists none is left exactly as it is.
void discard_transient_actors(SavedRuntime& snapshot);

}  // namespace quorvel::world
