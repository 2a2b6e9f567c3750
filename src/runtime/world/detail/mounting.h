#pragma once

#include <expected>
#include <string>

#include "runtime/world/script_runtime.h"

namespace quorvel::world::detail {

// Lets a pawn that walked or fell into a low wall flagged as a ledge climb it: it faces the
// wall, the ledge top is above a step and there is room over it. Sets the base to what it
// climbs and raises Mount with the offset to 2 units above the ledge top; true when mounted
// (a walking slice then ends). Walking (player pawns) and falling call it after a blocked
// move. Errors: reader, sweep, base and event texts.
[[nodiscard]] std::expected<bool, std::string> try_mount(
    ScriptRuntime& world, ActorIndex actor, const ResolvedObject& class_object,
    PropertyMap& properties, const MovementHit& hit, ActorActions& actions);

}  // namespace quorvel::world::detail
