#pragma once

#include <optional>
#include <span>

#include "runtime/world/script_runtime.h"

namespace quorvel::world::support {

// The point after `start` on the least-cost way from `start` to `destination` over the reach
// specs that are not pruned: `destination` itself when the two are one point or adjacent,
// none when no way leads there. Ties go to the point found first. Cannot fail.
[[nodiscard]] std::optional<ObjectId> next_navigation_step(
    std::span<const NavigationReachSpec> reach_specs, const ObjectId& start,
    const ObjectId& destination);

}  // namespace quorvel::world::support
