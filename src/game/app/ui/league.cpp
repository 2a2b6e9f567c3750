#include "game/app/ui/league.h"

#include <algorithm>
#include <string>

#include "base/try.h"

namespace quorvel::game {

namespace {

constexpr std::string_view game_config = "PM";
constexpr std::string_view unlock_section = "PMMenu.FEBrellMatchPage";
constexpr std::string_view unlock_key = "unlocked";

// An unsigned 8-bit decimal with an optional leading "+"; nothing else.
std::optional<std::uint8_t> parse_u8(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace

std::uint8_t brellball_unlock(const package::PackageStore& store) {
    const auto values = store.config_values(game_config, unlock_section, unlock_key);
    const auto level = values.empty() ? std::nullopt : parse_u8(values.front());
    return std::min(level.value_or(0), max_unlock_level);
}

std::expected<void, Error> save_brellball_unlock(const package::PackageStore& store,
                                                 std::uint8_t level) {
    const package::ConfigEntry entry{std::string{unlock_section}, std::string{unlock_key},
                                     {std::to_string(level)}};
    auto saved = store.save_config(game_config, {&entry, 1});
    if (!saved) return fail(failure::UnlockNotSaved{std::move(saved.error())});
    return {};
}

std::expected<std::uint8_t, Error> starting_unlock_level(const package::PackageStore& store,
                                                         const std::filesystem::path& game_root,
                                                         const std::filesystem::path& saves_dir) {
    const std::uint8_t own = brellball_unlock(store);
    std::uint8_t beside_saves = 0;
    {
        auto second = package::PackageStore::scan_game_root_with_settings_dir(game_root, saves_dir);
        if (!second) return fail(failure::MenuPackages{std::move(second.error())});
        beside_saves = brellball_unlock(*second);
    }
    if (beside_saves <= own) return own;
    QUORVEL_TRY(save_brellball_unlock(store, beside_saves));
    return beside_saves;
}

}  // namespace quorvel::game
