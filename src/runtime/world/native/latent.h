#pragma once

#include "runtime/world/execution/call.h"

namespace quorvel::world {

// Registers the latent natives: Sleep, FinishAnim, FinishInterpolation, MoveTo, MoveToward,
// TurnTo and TurnToward. Each is valid only while state code runs and records what that code
// waits for; the tick resumes the code when the wait is over.
void install_latent_natives(NativeTable& natives);

}  // namespace quorvel::world
