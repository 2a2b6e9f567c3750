#pragma once

#include "runtime/world/execution/call.h"

namespace quorvel::world {

// Registers actorReachable (520): whether the calling pawn could get to an actor on its own.
void install_reachability_natives(NativeTable& natives);

}  // namespace quorvel::world
