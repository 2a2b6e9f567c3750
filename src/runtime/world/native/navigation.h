#pragma once

#include <cstdint>

#include "runtime/world/execution/call.h"

namespace quorvel::world {

// Registers the path natives FindPathTo and FindPath and the view native FindStairRotation.
void install_navigation_natives(NativeTable& natives);

// A view pitch moved from `current` toward `target` over `delta` seconds: quickly when near,
// at a steady rate when far, never past the target.
[[nodiscard]] std::int32_t interpolate_stair_rotation(std::int32_t current, std::int32_t target,
                                                      float delta);

}  // namespace quorvel::world
