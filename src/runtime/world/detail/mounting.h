#pragma once

#include <expected>
#include <string>

#include "runtime/world/script_runtime.h"

namespace quorvel::world::detail {

// Lets a pawn that walked or fell into a wall climb onto it when the wall allows; true when
// the pawn was mounted (its walking slice then ends). The walking and falling modes call it
// after every blocked move of a pawn.
[[nodiscard]] std::expected<bool, std::string> try_mount_after_hit(
    ScriptRuntime& world, ActorIndex actor, const ResolvedObject& class_object,
    PropertyMap& properties, const MovementHit& hit, ActorActions& actions);

}  // namespace quorvel::world::detail
