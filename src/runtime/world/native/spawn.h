#pragma once

#include "runtime/world/execution/call.h"

namespace quorvel::world {

// Registers Spawn (278) and Destroy (279), the natives that bring actors into play and take
// them out again.
void install_spawn_natives(NativeTable& natives);

}  // namespace quorvel::world
