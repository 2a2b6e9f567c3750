#pragma once

#include <cstddef>
#include <vector>

namespace quorvel::support::sample_classes {

// The sample game's class packages: Core and Engine, an engine-like class tree whose script
// code walks, jumps and looks for the player, opens movers and fires triggers; and the game
// package SampleGame with the player pawn Wanderer, its HUD, the gem, the lantern, the embers
// and the pulsing light.
struct Packages {
    std::vector<std::byte> core;
    std::vector<std::byte> engine;
    std::vector<std::byte> game;
};

[[nodiscard]] Packages class_package_bytes();

}  // namespace quorvel::support::sample_classes
