#pragma once

#include <expected>

#include "game/app/graphics_settings.h"
#include "runtime/console/console_commands.h"
#include "runtime/console/error.h"

namespace quorvel::game {

// Four switches that change how the game plays, kept in [Quorvel.Gameplay] of Quorvel.ini.
// A plain value; all off by default.
struct GameplaySettings {
    bool skip_intro = false;                   // a new game starts without the story pages
    bool jump_skips_cutscenes = false;         // the jump press skips a running cutscene
    bool auto_learn_spells = false;            // each step completes the active spell lesson
    bool instant_pickup_wizard_cards = false;  // each step completes a wizard-card pickup

    friend bool operator==(const GameplaySettings&, const GameplaySettings&) = default;

    // Reads the four switches; a missing value or a word other than the boolean words is off.
    [[nodiscard]] static GameplaySettings load(const console::ConsoleCommands& console);
    [[nodiscard]] static GameplaySettings load(const QuorvelIniReader& read);

    // Writes the four switches in one write, leaving other keys of the section as they are.
    // Errors: the console's.
    [[nodiscard]] std::expected<void, console::Error> save(
        const console::ConsoleCommands& console) const;
};

}  // namespace quorvel::game
