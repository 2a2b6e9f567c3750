/*
 * Reads the menus' captions and the player's control settings from the package store. load_record
 * walks a constant key table and fetches each key with menu_label or pickup_label. It stores each
 * text through a member pointer into Labels or OptionLabels, stopping at the first missing text.
 * The settings functions take the first value of a key in the "User" ini and turn it into a slider
 * position or a boolean. Unlike the labels, missing or malformed settings fall back to defaults
 * instead of failing.
 */
#include "game/app/ui/labels.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/ascii.h"
#include "base/try.h"

namespace quorvel::game {

namespace {

// Which localisation file a key is read from; rows that name no file read from the menu file.
enum class LabelFile : std::uint8_t { Menu, Pickup };

// One table row: a key paired with a pointer to the string member it fills, so a single loop can
// fill any record type.
template <typename Record>
struct LabelKey {
    std::string_view key;
    std::string Record::*field;
    LabelFile file = LabelFile::Menu;
};

// Record order is loading order: the first missing key is the one reported.
constexpr LabelKey<Labels> label_keys[] = {
    {"main_menu_03", &Labels::main_menu_03},
    {"main_menu_04", &Labels::main_menu_04},
    {"main_menu_05", &Labels::main_menu_05},
    {"main_menu_06", &Labels::main_menu_06},
    {"select_game_01", &Labels::select_game_01},
    {"select_game_02", &Labels::select_game_02},
    {"select_game_03", &Labels::select_game_03},
    {"select_game_04", &Labels::select_game_04},
    {"select_game_05", &Labels::select_game_05},
    {"main_menu_08", &Labels::main_menu_08},
    {"main_menu_09", &Labels::main_menu_09},
    {"main_menu_10", &Labels::main_menu_10},
    {"report_buttons_04", &Labels::report_buttons_04},
    {"report_buttons_03", &Labels::report_buttons_03},
    {"report_buttons_01", &Labels::report_buttons_01},
    {"report_buttons_05", &Labels::report_buttons_05},
};

using Option = OptionLabels;
// Two rows come from the Pickup file; the order of the rows decides which missing key is reported
// first.
constexpr LabelKey<OptionLabels> option_label_keys[] = {
    {"options_01", &Option::options_01},
    {"videoText", &Option::video_text, LabelFile::Pickup},
    {"options_16", &Option::options_16},
    {"options_02", &Option::options_02},
    {"options_03", &Option::options_03},
    {"options_04", &Option::options_04},
    {"options_17", &Option::options_17},
    {"options_06", &Option::options_06},
    {"options_07", &Option::options_07},
    {"options_08", &Option::options_08},
    {"options_10", &Option::options_10},
    {"options_11", &Option::options_11},
    {"options_13", &Option::options_13},
    {"options_14", &Option::options_14},
    {"options_15", &Option::options_15},
    {"options_21", &Option::options_21},
    {"options_22", &Option::options_22},
    {"options_23", &Option::options_23},
    {"options_24", &Option::options_24},
    {"options_25", &Option::options_25},
    {"options_26", &Option::options_26},
    {"flying_02", &Option::flying_02},
    {"flying_03", &Option::flying_03},
    {"AutoJumpText", &Option::auto_jump_text, LabelFile::Pickup},
    {"flying_04", &Option::flying_04},
    {"brellball_02", &Option::brellball_02},
    {"brellball_03", &Option::brellball_03},
    {"brellball_07", &Option::brellball_07},
    {"brellball_08", &Option::brellball_08},
    {"brellball_09", &Option::brellball_09},
    {"brellball_10", &Option::brellball_10},
    {"brellball_11", &Option::brellball_11},
    {"brellball_12", &Option::brellball_12},
    {"brellball_13", &Option::brellball_13},
    {"brellball_14", &Option::brellball_14},
    {"brellball_15", &Option::brellball_15},
    {"brellball_16", &Option::brellball_16},
};

// The record starts default-constructed and each field is assigned in table order, so a member
// with no row stays an empty string. N is deduced from the array.
template <typename Record, std::size_t N>
std::expected<Record, Error> load_record(const package::PackageStore& store,
                                         const LabelKey<Record> (&keys)[N]) {
    Record record;
    for (const auto& entry : keys)
        record.*entry.field = QUORVEL_TRY(entry.file == LabelFile::Menu
                                              ? menu_label(store, entry.key)
                                              : pickup_label(store, entry.key));
    return record;
}

constexpr std::string_view user_config = "User";
constexpr std::string_view player_section = "Engine.PlayerPawn";

// A whole-text decimal float as the settings were written: optional sign, digits, fraction,
// exponent, or an infinity. Not-a-number has no slider position and counts as malformed.
std::optional<float> parse_f32(std::string_view text) {
    // from_chars refuses a leading '+', so it is removed here; "+-5" keeps its plus and fails
    // instead of reading as -5.
    if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                              std::chars_format::general);
    // Rejects an empty text, trailing characters ("4.5x" or a trailing blank), a value out of
    // float range such as "1e99", and NaN. An input like "3.5" gives 3.5.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        std::isnan(value))
        return std::nullopt;
    return value;
}

}  // namespace

std::expected<std::string, Error> menu_label(const package::PackageStore& store,
                                             std::string_view key) {
    // An empty text counts as missing, the same as an absent key.
    auto text = store.localize("PMMenu", "text", key);
    if (text.empty()) return fail(failure::MissingMenuLabel{std::string{key}});
    return text;
}

std::expected<std::string, Error> pickup_label(const package::PackageStore& store,
                                               std::string_view key) {
    auto text = store.localize("Pickup", "all", key);
    if (text.empty()) return fail(failure::MissingPickupLabel{std::string{key}});
    return text;
}

std::expected<Labels, Error> load_labels(const package::PackageStore& store) {
    return load_record(store, label_keys);
}

std::expected<OptionLabels, Error> load_option_labels(const package::PackageStore& store) {
    return load_record(store, option_label_keys);
}

std::string card_objective(const package::PackageStore& store) {
    // Returned unchecked, so an absent text yields whatever localize gives.
    return store.localize("Pickup2", "all", "pelloran_marrowby_card_objective");
}

std::optional<std::string> config_value(const package::PackageStore& store,
                                        std::string_view section, std::string_view key) {
    // Only the first of possibly several values is used.
    auto values = store.config_values(user_config, section, key);
    if (values.empty()) return std::nullopt;
    return std::move(values.front());
}

bool config_bool(const package::PackageStore& store, std::string_view section,
                 std::string_view key) {
    const auto value = config_value(store, section, key);
    // "1", "TRUE" and "True" give true; "yes", "0", "" and an absent key give false.
    return value && (*value == "1" || base::ascii_iequals(*value, "true"));
}

float sensitivity_slider(std::optional<std::string_view> stored) {
    const auto value = stored ? parse_f32(*stored) : std::nullopt;
    // 0.2..10.0 maps onto 0..1: a stored 5.1 gives 4.9 / 9.8 = 0.5, and 10.0 gives 1. Outside
    // values clamp, so 20 or infinity gives 1 and -1 gives 0. The 4.9 default lands at 0.5.
    const float sensitivity = value ? *value - 0.2f : 4.9f;
    return std::clamp(sensitivity / 9.8f, 0.0f, 1.0f);
}

PlayerSettings load_player_settings(const package::PackageStore& store) {
    // The string is kept in this variable so that the string_view handed to sensitivity_slider
    // stays valid.
    const auto stored = config_value(store, player_section, "MouseSensitivity");
    // Auto jump shares the PlayerPawn section, while broom pitch inversion is read from a
    // different section.
    return {
        .sensitivity = sensitivity_slider(stored ? std::optional<std::string_view>{*stored}
                                                 : std::nullopt),
        .auto_jump = config_bool(store, player_section, "bAutoJump"),
        .invert_broom_pitch = config_bool(store, "PMBase.basePelloran", "bInvertBroomPitch"),
    };
}

}  // namespace quorvel::game
