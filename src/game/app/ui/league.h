#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "game/error.h"
#include "package/resolver.h"

namespace quorvel::game {

// The Brellball league the menu keeps between the four houses while the program runs: never
// saved, carried from one level to the next.
struct BrellballLeague {
    struct Team {
        std::int32_t wins = 0;
        std::int32_t losses = 0;
        std::int32_t points = 0;
    };
    std::array<std::size_t, 2> final_pairing{0, 1};
    // Rows 0..5 the league matchdays, row 6 the final; columns 0-1 the first pairing's scores,
    // 2-3 the second's.
    std::array<std::array<std::int32_t, 4>, 7> results{};
    std::array<Team, 4> teams{};
    std::size_t matchday = 0;
    std::uint64_t generator = 1;  // xorshift state, never 0
    std::uint8_t screen = 0;
    bool finished = false;
};

// How far the played game's scripts have unlocked the sport: 0 nothing, 1 broom practice,
// 2 broom practice and the league.
inline constexpr std::uint8_t max_unlock_level = 2;

// The stored level: key "unlocked" of section "PMMenu.FEBrellMatchPage" of the played game's
// own ini (user copy first), an unsigned decimal with an optional "+". Anything else is 0; a
// value above 2 is 2. Never fails.
[[nodiscard]] std::uint8_t brellball_unlock(const package::PackageStore& store);

// Writes the level into the user copy of the game's ini. Errors: UnlockNotSaved.
[[nodiscard]] std::expected<void, Error> save_brellball_unlock(const package::PackageStore& store,
                                                               std::uint8_t level);

// The level the menu starts at: the settings directory's, raised to the one stored beside the
// save games when that is higher, which is then written to the settings directory. Errors:
// MenuPackages (the second store cannot be scanned), UnlockNotSaved.
[[nodiscard]] std::expected<std::uint8_t, Error> starting_unlock_level(
    const package::PackageStore& store, const std::filesystem::path& game_root,
    const std::filesystem::path& saves_dir);

}  // namespace quorvel::game
