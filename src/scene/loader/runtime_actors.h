#pragma once

#include <cstddef>
#include <string_view>

#include "scene/actor/actors.h"

namespace quorvel::scene {

// The package text of actors spawned while the level runs (and of their placeholders).
inline constexpr std::string_view runtime_package = "<runtime>";

// The stand-in for a slot whose spawn the scene never saw: "RuntimeActor<index>", no class,
// nothing drawn, and a diagnostic saying why.
[[nodiscard]] SceneActor runtime_actor_placeholder(std::size_t actor);

// A slot that a spawn may still fill: a runtime object without a class.
[[nodiscard]] bool is_runtime_placeholder(const SceneActor& actor);

}  // namespace quorvel::scene
