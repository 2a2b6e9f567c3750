/*
 * Reads and writes the four gameplay switches of the Quorvel.Gameplay section from one table of
 * keys and member pointers, so loading and saving visit the same keys in the same order. The
 * console overload of load only wraps the console's config lookup as a reader and hands it to the
 * reader overload.
 */
#include "game/app/gameplay_settings.h"

#include <string_view>
#include <vector>

namespace quorvel::game {

namespace {

constexpr std::string_view gameplay_section = "Quorvel.Gameplay";

// Each switch's key, in the order they are written.
struct SwitchKey {
    std::string_view key;
    // A member pointer, so one loop can set or read any switch through `out.*field`.
    bool GameplaySettings::*field;
};
constexpr SwitchKey switch_keys[] = {
    {"SkipIntro", &GameplaySettings::skip_intro},
    {"JumpSkipsCutscenes", &GameplaySettings::jump_skips_cutscenes},
    {"AutoLearnSpells", &GameplaySettings::auto_learn_spells},
    {"InstantPickupWizardCards", &GameplaySettings::instant_pickup_wizard_cards},
};

}  // namespace

GameplaySettings GameplaySettings::load(const console::ConsoleCommands& console) {
    return load([&](std::string_view section, std::string_view key) {
        return console.config_value(quorvel_config, section, key);
    });
}

GameplaySettings GameplaySettings::load(const QuorvelIniReader& read) {
    GameplaySettings out;
    for (const auto& [key, field] : switch_keys) {
        const auto value = read(gameplay_section, key);
        // A missing value or one parse_bool rejects leaves the switch off.
        out.*field = value && parse_bool(*value).value_or(false);
    }
    return out;
}

std::expected<void, console::Error> GameplaySettings::save(
    const console::ConsoleCommands& console) const {
    std::vector<console::ConfigPair> pairs;
    for (const auto& [key, field] : switch_keys)
        pairs.emplace_back(std::string{key}, this->*field ? "true" : "false");
    return console.save_config_values(quorvel_config, gameplay_section, pairs);
}

}  // namespace quorvel::game
