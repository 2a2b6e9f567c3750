/*
 * Keeps the Brellball league's record, moves it through its screens, and reads and writes how far
 * the sport is unlocked. The page calls start for a new league, and next and back for its buttons.
 * On the next-match screen, next goes through start_match, which either returns a map to open or
 * decides the match at once through finish_match. finish_match, also reached when a match map
 * ends, writes the results row, feeds each score to record_result, draws simulated scores from the
 * xorshift state and sorts the standings again. The unlock level lives in the game's ini, is read
 * through a PackageStore and is only ever raised.
 */
#include "game/app/ui/league.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/try.h"

namespace quorvel::game {

namespace {

// The config, section and key that hold the unlock level; brellball_unlock reads and
// save_brellball_unlock writes this same triple.
constexpr std::string_view game_config = "PM";
constexpr std::string_view unlock_section = "PMMenu.FEBrellMatchPage";
constexpr std::string_view unlock_key = "unlocked";

// An unsigned 8-bit decimal with an optional leading "+"; nothing else.
std::optional<std::uint8_t> parse_u8(std::string_view text) {
    // A lone "+" leaves an empty text and fails below, as does an empty input.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // This is checked after each digit, so a long run of digits fails at the first prefix past
        // 255 and value cannot wrap: "256" fails at its third digit (25 * 10 + 6).
        if (value > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

// Points only grow by scores, which a match map's script reports: a sum past the 32-bit range
// stays at its edge.
std::int32_t add_points(std::int32_t points, std::int32_t score) {
    std::int32_t sum = 0;
    // On overflow the sign of score picks the edge, since only a negative score can carry the sum
    // below the minimum.
    if (__builtin_add_overflow(points, score, &sum))
        return score > 0 ? std::numeric_limits<std::int32_t>::max()
                         : std::numeric_limits<std::int32_t>::min();
    return sum;
}

}  // namespace

std::array<std::int32_t, 2> simulated_scores(std::uint64_t r1, std::uint64_t r2) {
    constexpr std::int32_t winner_bonus = 150;
    // Only the low three bits count, so each k is 0..7, and before the bonus the first team scores
    // 60..140 and the second 60..130.
    const auto k1 = static_cast<std::int32_t>(r1 & 7);
    const auto k2 = static_cast<std::int32_t>(r2 & 7);
    std::array<std::int32_t, 2> scores{60 + 10 * k1 + (k1 == k2 ? 10 : 0), 60 + 10 * k2};
    // Example: k1 = k2 = 3 gives 100 and 90, so the first team ends with 250; k1 = 2 and k2 = 5
    // give 80 and 110, so the second ends with 260.
    scores[scores[0] > scores[1] ? 0 : 1] += winner_bonus;
    return scores;
}

std::uint64_t league_seed(std::chrono::system_clock::time_point now) {
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    // A zero or negative count falls back to 1, because xorshift started at zero stays at zero.
    return nanoseconds > 0 ? static_cast<std::uint64_t>(nanoseconds) : 1;
}

void BrellballLeague::record_result(std::size_t a, std::size_t b, std::int32_t a_score,
                                    std::int32_t b_score) {
    // Equal scores leave a_wins false, so b takes the win and a the loss.
    const bool a_wins = a_score > b_score;
    ++teams[a_wins ? a : b].wins;
    ++teams[a_wins ? b : a].losses;
    // Both sides' points grow whether they won or lost, and saturate through add_points.
    teams[a].points = add_points(teams[a].points, a_score);
    teams[b].points = add_points(teams[b].points, b_score);
}

std::array<std::size_t, league_team_count> BrellballLeague::sort_teams() {
    // An index equal to the team count marks a slot still unfilled; no team has that index.
    constexpr std::size_t empty = league_team_count;
    std::array<std::size_t, league_team_count> slots;
    slots.fill(empty);
    for (std::size_t i = 0; i < league_team_count; ++i) {
        // ahead counts the teams placed above team i, and that count becomes its slot.
        std::size_t ahead = 0;
        for (std::size_t j = 0; j < league_team_count; ++j) {
            if (j == i) continue;
            const Team& mine = teams[i];
            const Team& other = teams[j];
            // Each exact tie seen from team i adds 10 to team i's stored points before later teams
            // compare with it. Example: with teams 1 and 2 both on one win and 100 points, team 1
            // goes to 110 when it meets team 2, so team 2 then counts team 1 ahead and takes the
            // next slot.
            if (other.wins > mine.wins || (other.wins == mine.wins && other.points > mine.points))
                ++ahead;
            else if (other.wins == mine.wins && other.points == mine.points)
                teams[i].points = add_points(teams[i].points, 10);
        }
        // A later team counted into an occupied slot pushes the earlier one out; it is placed
        // again below.
        slots[ahead] = i;
    }
    // Teams pushed out of their slot go, in index order, into the first slots left empty.
    for (std::size_t team = 0; team < league_team_count; ++team) {
        if (std::find(slots.begin(), slots.end(), team) != slots.end()) continue;
        *std::find(slots.begin(), slots.end(), empty) = team;
    }
    return slots;
}

void BrellballLeague::finish_match(std::int32_t player_score, std::int32_t opponent_score) {
    // A script that reports the final again (its map replayed) shows the result it has.
    if (final_played) {
        screen = LeagueScreen::Final;
        return;
    }
    // A count past the schedule is a league that is over: its match is the final.
    finished = league_over();
    const LeagueMatchday* day = coming_matchday();
    // Outside the schedule, the final's row and pairing serve both the player's match and the
    // simulated one; player_plays below decides which of them runs.
    const std::size_t row = day ? matchday : final_results_row;
    const auto player_pairing = day ? day->first : final_pairing;
    const auto other_pairing = day ? day->second : final_pairing;
    const bool player_plays = day || player_in_final();

    if (player_plays) {
        // Scores go in the pairing's order. On matchday 3 the pairing is {3, 0}, so the opponent's
        // score fills column 0 and the player's column 1.
        const bool player_first = player_pairing[0] == 0;
        const std::int32_t first = player_first ? player_score : opponent_score;
        const std::int32_t second = player_first ? opponent_score : player_score;
        results[row][0] = first;
        results[row][1] = second;
        record_result(player_pairing[0], player_pairing[1], first, second);
    }
    // The other pairing is simulated on every matchday, but in the final only when the player's
    // house is not in it, so the final is recorded once.
    if (!finished || !player_plays) {
        // This takes two successive xorshift steps and keeps the second as the new state, so the
        // next simulation continues the sequence instead of repeating these draws.
        const std::uint64_t r1 = xorshift(generator);
        const std::uint64_t r2 = xorshift(r1);
        generator = r2;
        const auto scores = simulated_scores(r1, r2);
        results[row][2] = scores[0];
        results[row][3] = scores[1];
        record_result(other_pairing[0], other_pairing[1], scores[0], scores[1]);
    }
    // Ties are broken once, here, so that the standings shown do not change from frame to
    // frame.
    standings = sort_teams();

    // The final leaves matchday at 6 and only sets final_played, which makes later calls return at
    // the top.
    if (finished) {
        final_played = true;
        screen = LeagueScreen::Final;
        return;
    }
    ++matchday;
    screen = LeagueScreen::Results;
    // The sixth matchday's increment fixes the final between the first and second places of the
    // standings just sorted.
    if (matchday == league_matchday_count) {
        finished = true;
        final_pairing = {standings[0], standings[1]};
    }
}

void BrellballLeague::start(std::uint64_t seed) {
    *this = BrellballLeague{};
    // The reset comes first, so no result, team record or final flag of an earlier league
    // survives; a seed of 0 would freeze the generator at zero, so it becomes 1.
    generator = seed != 0 ? seed : 1;
    screen = LeagueScreen::Intro;
}

std::optional<std::string_view> BrellballLeague::start_match() {
    // The map comes from the coming matchday, or in the final from final_maps indexed by the
    // player's opponent, the pairing member that is not 0. It stays empty when the league is over
    // and the player's house is not in the final.
    std::string_view map;
    if (const LeagueMatchday* day = coming_matchday())
        map = day->map;
    else if (player_in_final())
        map = final_maps[final_pairing[0] == 0 ? final_pairing[1] : final_pairing[0]];
    if (!map.empty()) return map;
    // Nothing for the player to play: the match is decided at once.
    finish_match(0, 0);
    return std::nullopt;
}

bool BrellballLeague::back() {
    switch (screen) {
    // Only the choice screen leaves the page; the results and final screens keep their screen and
    // also return false.
    case LeagueScreen::Choice: return true;
    case LeagueScreen::Intro: screen = LeagueScreen::Choice; break;
    case LeagueScreen::NextMatch:
        // Before any matchday, the next-match screen goes back to the choice screen; after one, it
        // goes back to the last matchday's results.
        screen = matchday > 0 ? LeagueScreen::Results : LeagueScreen::Choice;
        break;
    case LeagueScreen::Results:
    case LeagueScreen::Final: break;
    }
    return false;
}

std::optional<std::string_view> BrellballLeague::next() {
    switch (screen) {
    case LeagueScreen::Intro:
    case LeagueScreen::Results: screen = LeagueScreen::NextMatch; break;
    // Only this screen can return a map, which the caller opens.
    case LeagueScreen::NextMatch: return start_match();
    // After the final, the next button returns to the choice screen, where a new league can be
    // started.
    case LeagueScreen::Final: screen = LeagueScreen::Choice; break;
    case LeagueScreen::Choice: break;
    }
    return std::nullopt;
}

std::size_t BrellballLeague::final_winner() const {
    // The player's final fills the first two columns of its row, a simulated one the last two;
    // on equal scores the second team wins, as in the table.
    const std::size_t column = player_in_final() ? 0 : 2;
    const auto& row = results[final_results_row];
    // Example: a player's final stored as {120, 120, 0, 0} reads column 0, finds equal scores, and
    // so final_pairing[1] wins.
    return row[column] > row[column + 1] ? final_pairing[0] : final_pairing[1];
}

std::uint8_t brellball_unlock(const package::PackageStore& store) {
    const auto values = store.config_values(game_config, unlock_section, unlock_key);
    // Only the first value of the key is read. A missing key or an unparsable value counts as 0,
    // and the cap turns a stored 7 into 2.
    const auto level = values.empty() ? std::nullopt : parse_u8(values.front());
    return std::min(level.value_or(0), max_unlock_level);
}

std::expected<void, Error> save_brellball_unlock(const package::PackageStore& store,
                                                 std::uint8_t level) {
    // The level is stored as decimal text, which parse_u8 reads back.
    const package::ConfigEntry entry{std::string{unlock_section}, std::string{unlock_key},
                                     {std::to_string(level)}};
    auto saved = store.save_config(game_config, {&entry, 1});
    // The store's error is moved into UnlockNotSaved.
    if (!saved) return fail(failure::UnlockNotSaved{std::move(saved.error())});
    return {};
}

std::expected<std::uint8_t, Error> starting_unlock_level(const package::PackageStore& store,
                                                         const std::filesystem::path& game_root,
                                                         const std::filesystem::path& saves_dir) {
    const std::uint8_t own = brellball_unlock(store);
    std::uint8_t beside_saves = 0;
    {
        // This is a second store over the same game root, with the saves directory as its settings
        // directory; it lives only inside this block.
        auto second = package::PackageStore::scan_game_root_with_settings_dir(game_root, saves_dir);
        if (!second) return fail(failure::MenuPackages{std::move(second.error())});
        beside_saves = brellball_unlock(*second);
    }
    // The own level wins when it is equal or higher, and nothing is written. A higher level found
    // beside the saves is written to the own store before it is returned, and a failed write
    // returns the error instead.
    if (beside_saves <= own) return own;
    QUORVEL_TRY(save_brellball_unlock(store, beside_saves));
    return beside_saves;
}

std::expected<void, Error> raise_unlock_level(std::uint8_t& level, std::uint8_t to,
                                              const std::filesystem::path& game_root,
                                              const std::filesystem::path& settings_dir) {
    // The request is clamped first, so asking for 5 stores 2, and a level already at 2 writes
    // nothing.
    to = std::min(to, max_unlock_level);
    if (to <= level) return {};
    // A store is scanned here on each raise that changes the level.
    auto store = package::PackageStore::scan_game_root_with_settings_dir(game_root, settings_dir);
    if (!store) return fail(failure::MenuPackages{std::move(store.error())});
    QUORVEL_TRY(save_brellball_unlock(*store, to));
    // The level is set only after the write succeeds, so a failed raise leaves it as it was.
    level = to;
    return {};
}

}  // namespace quorvel::game
