#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "game/error.h"
#include "package/resolver.h"

namespace quorvel::game {

// The menus show the played game's own wording, read once from its localisation files in the
// installation's language. Fields are named by their keys, the names the texts have in the
// files (PMMenu.<language> section "text" unless noted).

// Captions of the main, save-slot and report pages and of the confirmations.
struct Labels {
    std::string main_menu_03;       // main page: to the save slots
    std::string main_menu_04;       // main page: to the options; also on the report card
    std::string main_menu_05;       // main page: to the league
    std::string main_menu_06;       // main page: exit
    std::string select_game_01;     // save-slot page title
    std::string select_game_02;     // caption of an empty slot
    std::string select_game_03;     // caption of a used slot, and "load"
    std::string select_game_04;     // "replace"
    std::string select_game_05;     // replace confirmation
    std::string main_menu_08;       // exit confirmation
    std::string main_menu_09;       // every confirmation: yes
    std::string main_menu_10;       // every confirmation: no
    std::string report_buttons_04;  // report card: quit game
    std::string report_buttons_03;  // report card: resume
    std::string report_buttons_01;  // report card and folio: the folio
    std::string report_buttons_05;  // quit-game confirmation
};

// Captions of the options, gameplay, graphics and league pages. Some have no page; they are
// required all the same.
struct OptionLabels {
    std::string options_01;
    std::string video_text;  // Pickup.<language> section "all", key videoText
    std::string options_16;
    std::string options_02;
    std::string options_03;
    std::string options_04;
    std::string options_17;
    std::string options_06;
    std::string options_07;
    std::string options_08;
    std::string options_10;
    std::string options_11;
    std::string options_13;
    std::string options_14;
    std::string options_15;
    std::string options_21;
    std::string options_22;
    std::string options_23;
    std::string options_24;
    std::string options_25;
    std::string options_26;
    std::string flying_02;
    std::string flying_03;
    std::string auto_jump_text;  // Pickup.<language> section "all", key AutoJumpText
    std::string flying_04;
    std::string brellball_02;
    std::string brellball_03;
    std::string brellball_07;
    std::string brellball_08;
    std::string brellball_09;
    std::string brellball_10;
    std::string brellball_11;
    std::string brellball_12;
    std::string brellball_13;
    std::string brellball_14;
    std::string brellball_15;
    std::string brellball_16;
};

// A required text of section "text" of PMMenu.<language>. Errors: MissingMenuLabel (an empty
// text counts as missing).
[[nodiscard]] std::expected<std::string, Error> menu_label(const package::PackageStore& store,
                                                           std::string_view key);
// A required text of section "all" of Pickup.<language>. Errors: MissingPickupLabel.
[[nodiscard]] std::expected<std::string, Error> pickup_label(const package::PackageStore& store,
                                                             std::string_view key);

// Every label, in the files' order of the records; the first missing one is the error.
[[nodiscard]] std::expected<Labels, Error> load_labels(const package::PackageStore& store);
[[nodiscard]] std::expected<OptionLabels, Error> load_option_labels(
    const package::PackageStore& store);

// The text under the card objective; empty when the game has none (never an error).
[[nodiscard]] std::string card_objective(const package::PackageStore& store);

// The player's control settings, read from the played game's user ini (user copy first).

// The first value of `key` in `section` of the user ini, or none.
[[nodiscard]] std::optional<std::string> config_value(const package::PackageStore& store,
                                                      std::string_view section,
                                                      std::string_view key);
// True exactly for a first value of "1" or "true" in any ASCII case; anything else, or no
// value, is false.
[[nodiscard]] bool config_bool(const package::PackageStore& store, std::string_view section,
                               std::string_view key);

// The mouse-sensitivity slider's position 0..1 for a stored sensitivity: stored values 0.2 to
// 10.0 map linearly onto the slider. A value that is not wholly a decimal float (no blanks),
// or none, counts as 4.9, the middle.
[[nodiscard]] float sensitivity_slider(std::optional<std::string_view> stored);

// What the options page starts from.
struct PlayerSettings {
    float sensitivity = 0.5f;  // slider position
    bool auto_jump = false;
    bool invert_broom_pitch = false;
};
[[nodiscard]] PlayerSettings load_player_settings(const package::PackageStore& store);

}  // namespace quorvel::game
