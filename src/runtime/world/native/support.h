#pragma once

#include "runtime/world/execution/call.h"

namespace quorvel::world {

// Registers the natives the world performs on its own: every scalar operator and maths
// function, the random natives (Rand, FRand, RandRange, VRand, RotRand) and the state,
// timer, log, name and class natives. Numbers registered before are replaced.
void install_natives(NativeTable& natives);

}  // namespace quorvel::world
