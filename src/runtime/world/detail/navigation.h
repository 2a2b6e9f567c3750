#pragma once

#include <expected>
#include <string>
#include <type_traits>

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

// The world's own reachability test (ScriptRuntime::actor_reachable) when the world has one;
// the movement code provides it, and the navigation code builds with or without it.
template <typename World>
[[nodiscard]] std::expected<bool, std::string> actor_reachable_if_built(
    World& world, ActorIndex pawn, const ResolvedObject& pawn_class, PropertyMap& pawn_properties,
    ActorIndex target) {
    if constexpr (requires { world.actor_reachable(pawn, pawn_class, pawn_properties, target); }) {
        auto answer = world.actor_reachable(pawn, pawn_class, pawn_properties, target);
        if constexpr (std::is_same_v<decltype(answer), std::expected<bool, std::string>>)
            return answer;
        else
            return texted(std::move(answer));
    } else {
        return std::unexpected(std::string{"actor reachability is not available"});
    }
}

}  // namespace quorvel::world::detail
