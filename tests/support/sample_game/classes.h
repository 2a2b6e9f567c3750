#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "support/script_package.h"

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

// More scripts of the game package, declared after the sample's own: a test that needs a
// variant of the sample game adds functions to its classes (or overrides inherited ones).
using GameScripts = std::function<void(ScriptPackage& game)>;

[[nodiscard]] Packages class_package_bytes(const GameScripts& more = {});

}  // namespace quorvel::support::sample_classes
