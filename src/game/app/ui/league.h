#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "game/error.h"
#include "package/resolver.h"

namespace quorvel::game {

// The league's four teams, always in this order: 0 Aldermark (the player's house),
// 1 Corvethorn, 2 Bramblecote, 3 Dunmire.
inline constexpr std::size_t league_team_count = 4;
inline constexpr std::size_t league_matchday_count = 6;
// The results row of the final, after the six matchdays' rows.
inline constexpr std::size_t final_results_row = 6;

// One matchday of the fixed schedule: the map of the player's match and its two pairings; the
// player's house always plays in the first.
struct LeagueMatchday {
    std::string_view map;
    std::array<std::size_t, 2> first;
    std::array<std::size_t, 2> second;
};
inline constexpr std::array<LeagueMatchday, league_matchday_count> league_schedule{{
    {"Brell_DunmiA.unr", {0, 3}, {1, 2}},
    {"Brell_CorveA.unr", {0, 1}, {2, 3}},
    {"Brell_BrambA.unr", {0, 2}, {1, 3}},
    {"Brell_DunmiB.unr", {3, 0}, {2, 1}},
    {"Brell_CorveB.unr", {1, 0}, {3, 2}},
    {"Brell_BrambB.unr", {2, 0}, {3, 1}},
}};
// The final's map, by the team the player's house meets there.
inline constexpr std::array<std::string_view, league_team_count> final_maps{
    "", "Brell_CorveC.unr", "Brell_BrambC.unr", "Brell_DunmiC.unr"};

// The screens of the league page, in the order of their stored numbers.
enum class LeagueScreen : std::uint8_t { Choice, Intro, NextMatch, Results, Final };

// One step of the league's generator, xorshift (13, 7, 17) on 64 bits: it maps every nonzero
// state to a nonzero one.
[[nodiscard]] constexpr std::uint64_t xorshift(std::uint64_t x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

// The scores of a simulated match from two successive generator values: with k1 and k2 their
// low three bits, the first team scores 60 + 10 k1 (10 more when k1 = k2) and the second
// 60 + 10 k2, so the two never draw; the winner gains 150 more.
[[nodiscard]] std::array<std::int32_t, 2> simulated_scores(std::uint64_t r1, std::uint64_t r2);

// The seed of a new league: the wall-clock time in nanoseconds since the Unix epoch, or 1 when
// that is 0 or the clock is before the epoch (the generator must not start at 0).
[[nodiscard]] std::uint64_t league_seed(std::chrono::system_clock::time_point now);

// The Brellball league the menu keeps between the four houses while the program runs: the
// player's house meets each other house twice in six scripted matches, the other pairing of
// each matchday is simulated, and the two best teams meet in a final. Never saved; carried
// from one level to the next.
struct BrellballLeague {
    struct Team {
        std::int32_t wins = 0;
        std::int32_t losses = 0;
        std::int32_t points = 0;
        friend bool operator==(const Team&, const Team&) = default;
    };
    std::array<std::size_t, 2> final_pairing{0, 1};
    // Rows 0..5 the league matchdays, row 6 the final; columns 0-1 the first pairing's scores,
    // 2-3 the second's.
    std::array<std::array<std::int32_t, 4>, 7> results{};
    std::array<Team, league_team_count> teams{};
    std::size_t matchday = 0;     // matchdays played, 0..6
    std::uint64_t generator = 1;  // xorshift state, never 0
    LeagueScreen screen = LeagueScreen::Choice;
    bool finished = false;      // the six matchdays are played; the final is next
    bool final_played = false;  // the final has its result
    // The teams in place order as the last recorded match left them, which the standings show.
    std::array<std::size_t, league_team_count> standings{0, 1, 2, 3};

    // Records one match between teams a and b: the higher score wins; on equal scores the
    // second team wins. Both teams' points grow by their scores.
    void record_result(std::size_t a, std::size_t b, std::int32_t a_score, std::int32_t b_score);

    // The teams in place order, first place first: more wins, then more points. A team that
    // ties another on both gains 10 points at once (kept in the table) and the other is not
    // counted ahead of it, so among tied teams the lower index places higher; a three-way tie
    // needs a second call to come apart.
    std::array<std::size_t, league_team_count> sort_teams();

    // Records the player's match of the current matchday with the player's house scoring
    // `player_score` and its opponent `opponent_score`, simulates the other pairing and moves
    // to the results screen, fixing the final's pairing after the sixth matchday. Once the
    // league is finished this is the final: played by the player's house, or simulated when
    // it did not reach it. A final that has its result is not recorded again: the final
    // screen shows it.
    void finish_match(std::int32_t player_score, std::int32_t opponent_score);

    // Starts a new league from the league intro, discarding any running one.
    void start(std::uint64_t seed);

    // The next-match screen's way on: the map of the player's coming match, or none when the
    // final is played without the player's house and was simulated at once.
    [[nodiscard]] std::optional<std::string_view> start_match();

    // The back button of the current screen: true when it leaves the league page.
    bool back();
    // The next button of the current screen: the map to open when it starts a match.
    [[nodiscard]] std::optional<std::string_view> next();

    // Whether the six matchdays are played: the flag, or a count that has run past the
    // schedule (the record travels between levels; the schedule is never read past its end).
    [[nodiscard]] bool league_over() const {
        return finished || matchday >= league_matchday_count;
    }
    // The schedule's row of the coming matchday; none once the league is over.
    [[nodiscard]] const LeagueMatchday* coming_matchday() const {
        return league_over() ? nullptr : &league_schedule[matchday];
    }
    // The schedule's row of the matchday played last, which the results screen shows: the
    // first before any, the sixth after all six.
    [[nodiscard]] std::size_t last_played_row() const {
        return std::clamp<std::size_t>(matchday, 1, league_matchday_count) - 1;
    }

    // Whether the player's house plays in the final.
    [[nodiscard]] bool player_in_final() const {
        return final_pairing[0] == 0 || final_pairing[1] == 0;
    }
    // The team that won the final (meaningful once it is played).
    [[nodiscard]] std::size_t final_winner() const;

    friend bool operator==(const BrellballLeague&, const BrellballLeague&) = default;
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

// Raises `level` to `to` (at most 2) and stores it in the game's ini as the installation at
// `game_root` with `settings_dir` keeps it. A level that is not higher changes and writes
// nothing; on a failure the level stays. Errors: MenuPackages, UnlockNotSaved.
[[nodiscard]] std::expected<void, Error> raise_unlock_level(
    std::uint8_t& level, std::uint8_t to, const std::filesystem::path& game_root,
    const std::filesystem::path& settings_dir);

}  // namespace quorvel::game
