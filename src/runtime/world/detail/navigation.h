#pragma once

#include <expected>
#include <string>

#include "runtime/world/script_runtime.h"

namespace quorvel::world::detail {

// The squared distance between two points, summed as (dx² + dy²) + dz².
[[nodiscard]] inline float distance_squared(runtime::Vector a, runtime::Vector b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return (dx * dx + dy * dy) + dz * dz;
}

// A navigation point's class, loaded. Errors: "navigation point {} has no class", package texts.
[[nodiscard]] std::expected<ResolvedObject, std::string> navigation_point_class(
    ScriptRuntime& world, ActorIndex point);
// "navigation point {} instance is active".
[[nodiscard]] std::string navigation_point_active(ActorIndex point);

}  // namespace quorvel::world::detail
