#include "game/app/ui/league.h"

#include <limits>

#include <gtest/gtest.h>

namespace quorvel::game {
namespace {

using Team = BrellballLeague::Team;
using Teams = std::array<Team, 4>;
using Order = std::array<std::size_t, 4>;

TEST(LeagueRecord, TheHigherScoreWinsAndATieGoesToTheSecondTeam) {
    const struct {
        const char* name;
        std::int32_t a_score, b_score;
        Team a, b;
    } cases[] = {
        {"first higher", 120, 90, {1, 0, 120}, {0, 1, 90}},
        {"second higher", 60, 230, {0, 1, 60}, {1, 0, 230}},
        {"equal", 70, 70, {0, 1, 70}, {1, 0, 70}},
        {"negative scores lower the points", -10, -20, {1, 0, -10}, {0, 1, -20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrellballLeague league;
        league.record_result(2, 1, c.a_score, c.b_score);
        EXPECT_EQ(league.teams[2], c.a);
        EXPECT_EQ(league.teams[1], c.b);
        EXPECT_EQ(league.teams[0], Team{});
    }

    // Scores come from a match map's script: a sum past the 32-bit range stays at its edge.
    BrellballLeague league;
    league.teams[0].points = std::numeric_limits<std::int32_t>::max() - 5;
    league.teams[3].points = std::numeric_limits<std::int32_t>::min() + 5;
    league.record_result(0, 3, 100, -100);
    EXPECT_EQ(league.teams[0].points, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(league.teams[3].points, std::numeric_limits<std::int32_t>::min());
}

TEST(LeagueStandings, TiesPlaceTheLowerIndexFirstWithTenMorePoints) {
    const struct {
        const char* name;
        Teams before;
        Order order;
        std::array<std::int32_t, 4> points_after;
    } cases[] = {
        {"wins first, then points", {{{1, 1, 300}, {2, 0, 100}, {0, 2, 50}, {2, 0, 200}}},
         {3, 1, 0, 2}, {300, 100, 50, 200}},
        {"two tied teams", {{{1, 1, 300}, {2, 0, 100}, {1, 1, 300}, {0, 2, 10}}},
         {1, 0, 2, 3}, {310, 100, 300, 10}},
        {"a three-way tie keeps two tied", {{{1, 0, 80}, {1, 0, 80}, {1, 0, 80}, {0, 1, 10}}},
         {0, 1, 2, 3}, {90, 90, 80, 10}},
        {"an empty table", {}, {0, 1, 2, 3}, {10, 10, 10, 0}},
        // Team 0 gains 20 and team 1 then counts it ahead as well: both claim the second
        // place, team 1 takes it and team 0 goes to the first place left free.
        {"two teams claim one place", {{{0, 0, 0}, {0, 0, 10}, {0, 0, 0}, {0, 0, 10}}},
         {0, 1, 3, 2}, {20, 20, 0, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrellballLeague league;
        league.teams = c.before;
        EXPECT_EQ(league.sort_teams(), c.order);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(league.teams[i].points, c.points_after[i]);
    }

    // The three-way tie comes apart on a second placing.
    BrellballLeague league;
    league.teams = {{{1, 0, 80}, {1, 0, 80}, {1, 0, 80}, {0, 1, 10}}};
    (void)league.sort_teams();
    EXPECT_EQ(league.sort_teams(), (Order{0, 1, 2, 3}));
    EXPECT_EQ(league.teams[0].points, 100);
    EXPECT_EQ(league.teams[1].points, 90);
}

TEST(LeagueSimulation, GeneratorAndScores) {
    // The generator's known sequence from 1, and nonzero states stay nonzero.
    EXPECT_EQ(xorshift(1), 1082269761u);
    EXPECT_EQ(xorshift(1082269761u), 1152992998833853505u);
    for (const std::uint64_t x : {std::uint64_t{1} << 63, ~std::uint64_t{0}, std::uint64_t{7}})
        EXPECT_NE(xorshift(x), 0u) << x;

    const struct {
        std::uint64_t r1, r2;
        std::array<std::int32_t, 2> scores;
    } cases[] = {
        {7, 3, {280, 90}},       // the first team wins by its draw
        {3, 7, {90, 280}},       // the second team wins
        {5, 5, {270, 110}},      // equal draws: the first team scores 10 more and wins
        {8 + 1, 16 + 1, {230, 70}},  // only the low three bits count
        {0, 0, {220, 60}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(simulated_scores(c.r1, c.r2), c.scores) << c.r1 << " " << c.r2;

    using std::chrono::system_clock;
    EXPECT_EQ(league_seed(system_clock::time_point{}), 1u);
    EXPECT_EQ(league_seed(system_clock::time_point{} - std::chrono::seconds{1}), 1u);
    EXPECT_EQ(league_seed(system_clock::time_point{} + std::chrono::seconds{3} +
                          std::chrono::nanoseconds{7}),
              3'000'000'007u);
}

// Six matchdays of a league seeded with 269, whose first draws are 7 and 3.
TEST(LeagueSeason, FollowsTheScheduleAndPairsTheBestTwoForTheFinal) {
    BrellballLeague league;
    league.start(269);
    EXPECT_EQ(league.screen, LeagueScreen::Intro);

    league.finish_match(100, 50);  // matchday 1: 0 against 3, then 1 against 2 simulated
    EXPECT_EQ(league.results[0], (std::array<std::int32_t, 4>{100, 50, 280, 90}));
    EXPECT_EQ(league.teams[0], (Team{1, 0, 100}));
    EXPECT_EQ(league.teams[3], (Team{0, 1, 50}));
    EXPECT_EQ(league.teams[1], (Team{1, 0, 280}));
    EXPECT_EQ(league.teams[2], (Team{0, 1, 90}));
    EXPECT_EQ(league.matchday, 1u);
    EXPECT_EQ(league.screen, LeagueScreen::Results);
    EXPECT_EQ(league.standings, (Order{1, 0, 2, 3}));
    EXPECT_EQ(league.next(), std::nullopt);
    EXPECT_EQ(league.screen, LeagueScreen::NextMatch);
    EXPECT_EQ(league.next(), "Brell_CorveA.unr");

    league.finish_match(10, 20);  // 0 against 1
    league.finish_match(30, 30);  // 0 against 2: a draw goes to team 2
    EXPECT_EQ(league.teams[0], (Team{1, 2, 140}));
    EXPECT_EQ(league.teams[2], (Team{2, 1, 400}));
    // Matchday 4 puts the player's house second: its score goes into the second column.
    league.finish_match(500, 40);
    EXPECT_EQ(league.results[3], (std::array<std::int32_t, 4>{40, 500, 270, 90}));
    league.finish_match(500, 40);
    league.finish_match(500, 40);
    EXPECT_EQ(league.matchday, 6u);
    EXPECT_TRUE(league.finished);
    EXPECT_EQ(league.screen, LeagueScreen::Results);
    EXPECT_EQ(league.teams, (Teams{{{4, 2, 1640}, {3, 3, 760}, {3, 3, 800}, {2, 4, 720}}}));
    EXPECT_EQ(league.standings, (Order{0, 2, 1, 3}));
    EXPECT_EQ(league.final_pairing, (std::array<std::size_t, 2>{0, 2}));
    const std::size_t opponent = 2;

    league.screen = LeagueScreen::NextMatch;
    EXPECT_EQ(league.next(), "Brell_BrambC.unr");
    const Team opponent_before = league.teams[opponent];
    const std::uint64_t generator = league.generator;
    league.finish_match(90, 130);
    EXPECT_EQ(league.screen, LeagueScreen::Final);
    EXPECT_EQ(league.results[final_results_row][0], 90);
    EXPECT_EQ(league.results[final_results_row][1], 130);
    EXPECT_EQ(league.final_winner(), opponent);
    EXPECT_EQ(league.generator, generator) << "nothing simulated when the player plays the final";
    EXPECT_EQ(league.teams[opponent].wins, opponent_before.wins + 1);

    // The final reported again counts nothing twice.
    const BrellballLeague after_final = league;
    league.screen = LeagueScreen::Choice;
    league.finish_match(1000, 0);
    EXPECT_EQ(league.screen, LeagueScreen::Final);
    EXPECT_EQ(league.teams, after_final.teams);
    EXPECT_EQ(league.results, after_final.results);
    EXPECT_EQ(league.final_winner(), opponent);

    // A new league starts from the first matchday.
    league.start(269);
    EXPECT_EQ(league.matchday, 0u);
    EXPECT_FALSE(league.finished);
    EXPECT_FALSE(league.final_played);
    EXPECT_EQ(league.teams, Teams{});
}

TEST(LeagueSeason, AFinalWithoutThePlayersHouseIsSimulatedAtOnce) {
    BrellballLeague league;
    league.start(269);
    league.matchday = 6;
    league.finished = true;
    league.final_pairing = {2, 3};
    league.screen = LeagueScreen::NextMatch;
    EXPECT_EQ(league.next(), std::nullopt);
    EXPECT_EQ(league.screen, LeagueScreen::Final);
    EXPECT_TRUE(league.final_played);
    // Draws 7 and 3: the first-placed team scores 280 against 90 and wins.
    EXPECT_EQ(league.results[final_results_row], (std::array<std::int32_t, 4>{0, 0, 280, 90}));
    EXPECT_EQ(league.teams[2], (Team{1, 0, 280}));
    EXPECT_EQ(league.final_winner(), 2u);
    EXPECT_EQ(league.teams[0].wins + league.teams[0].losses, 0)
        << "the player's house played nothing";

    // A league never started records its first matchday all the same.
    BrellballLeague fresh;
    fresh.finish_match(0, 0);
    EXPECT_EQ(fresh.matchday, 1u);
    EXPECT_EQ(fresh.teams[3].wins, 1) << "the draw goes to the second team";
    EXPECT_EQ(fresh.screen, LeagueScreen::Results);
}

// The record travels from level to level in memory; a count past the six matchdays, however it
// came about, is a league whose final is next, and the schedule is never read past its end.
TEST(LeagueSeason, ACountPastTheScheduleCountsAsFinished) {
    for (const std::size_t matchday : {std::size_t{6}, std::size_t{7}, std::size_t{1000}}) {
        SCOPED_TRACE(matchday);
        BrellballLeague league;
        league.start(269);
        league.matchday = matchday;
        league.final_pairing = {3, 0};
        EXPECT_TRUE(league.league_over());
        EXPECT_EQ(league.coming_matchday(), nullptr);
        league.screen = LeagueScreen::NextMatch;
        EXPECT_EQ(league.next(), "Brell_DunmiC.unr") << "the final's map, not a matchday's";

        league.finish_match(90, 40);
        EXPECT_TRUE(league.finished);
        EXPECT_TRUE(league.final_played);
        EXPECT_EQ(league.screen, LeagueScreen::Final);
        EXPECT_EQ(league.matchday, matchday);
        EXPECT_EQ(league.results[final_results_row], (std::array<std::int32_t, 4>{40, 90, 0, 0}));
        EXPECT_EQ(league.final_winner(), 0u);
        EXPECT_EQ(league.generator, 269u) << "the player's final simulates nothing";
    }
}

TEST(LeagueScreens, BackAndNextByScreen) {
    const struct {
        const char* name;
        LeagueScreen screen;
        std::size_t matchday;
        bool leaves;           // back leaves the page
        LeagueScreen after_back;
        LeagueScreen after_next;
        std::optional<std::string_view> map;
    } cases[] = {
        {"choice", LeagueScreen::Choice, 0, true, LeagueScreen::Choice, LeagueScreen::Choice, {}},
        {"intro", LeagueScreen::Intro, 0, false, LeagueScreen::Choice, LeagueScreen::NextMatch, {}},
        {"next match before any", LeagueScreen::NextMatch, 0, false, LeagueScreen::Choice,
         LeagueScreen::NextMatch, "Brell_DunmiA.unr"},
        {"next match later", LeagueScreen::NextMatch, 4, false, LeagueScreen::Results,
         LeagueScreen::NextMatch, "Brell_CorveB.unr"},
        {"results", LeagueScreen::Results, 2, false, LeagueScreen::Results,
         LeagueScreen::NextMatch, {}},
        {"final", LeagueScreen::Final, 6, false, LeagueScreen::Final, LeagueScreen::Choice, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrellballLeague league;
        league.screen = c.screen;
        league.matchday = c.matchday;
        league.finished = c.matchday == 6;
        BrellballLeague forward = league;
        EXPECT_EQ(league.back(), c.leaves);
        EXPECT_EQ(league.screen, c.after_back);
        EXPECT_EQ(forward.next(), c.map);
        EXPECT_EQ(forward.screen, c.after_next);
        EXPECT_EQ(forward.matchday, c.matchday) << "opening a match map plays nothing yet";
    }
}

}  // namespace
}  // namespace quorvel::game
