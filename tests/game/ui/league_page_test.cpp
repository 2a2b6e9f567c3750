/*
 * Tests the Brellball league page by driving GameUi through MenuDriver and reading what DrawProbe
 * recorded: where logos and score text are drawn on each league screen, which pictures each unlock
 * level shows, and how clicks on the choice pictures and the arrows change ui.league and ui.page
 * or return an OpenMap action. league_page puts a menu on one screen with the pointer moved away,
 * so hover pictures do not alter the drawing. Tests that call start(269) rely on the match
 * outcomes their own comments give for that seed.
 */
#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "menu_probe.h"

namespace quorvel::game {
namespace {

using test::DrawProbe;
using test::menu_on;
using test::MenuDriver;
using test::middle;
using test::probe;

// The league page on `screen`, with the pointer away.
GameUi league_page(LeagueScreen screen) {
    test::pointer_away();
    GameUi ui = menu_on(Page::BrellballLeague);
    // The screen is set directly, without going through the league's own transitions.
    ui.league.screen = screen;
    return ui;
}

// The centre of the only picture of that name.
ImVec2 centre_of(const DrawProbe& shown, std::string_view name) {
    const auto drawn = shown.named(name);
    EXPECT_EQ(drawn.size(), 1u) << name;
    // A missing picture yields (-1, -1), so the position checks fail instead of reading an empty
    // result.
    if (drawn.empty()) return {-1, -1};
    return {(drawn[0].min.x + drawn[0].max.x) / 2, (drawn[0].min.y + drawn[0].max.y) / 2};
}

// Indexed by team number, so tiny_logos[team] is that team's logo.
const char* const tiny_logos[] = {"PMMenu.Icons.FEAldmLogoTiny", "PMMenu.Icons.FECorvLogoTiny",
                                  "PMMenu.Icons.FEBramLogoTiny", "PMMenu.Icons.FEDmirLogoTiny"};

TEST(LeaguePage, DrawingTheStandingsLeavesTheLeagueAsItIs) {
    GameUi ui = league_page(LeagueScreen::Choice);
    // A fixed seed, so the simulated match and the tie-break come out the same on every run.
    ui.league.start(269);
    // Matchday 1: a draw gives team 3 the win, and the simulated match goes 280 to 90 to
    // team 1; teams 0 and 2 are left without a win on 90 points each.
    ui.league.finish_match(90, 90);
    ASSERT_EQ(ui.league.screen, LeagueScreen::Results);
    const BrellballLeague recorded = ui.league;
    EXPECT_EQ(recorded.standings, (std::array<std::size_t, 4>{1, 3, 0, 2}));
    EXPECT_EQ(recorded.teams[0].points, 100) << "the tie was broken once, when recorded";
    EXPECT_EQ(recorded.teams[2].points, 90);

    MenuDriver driver{ui};
    DrawProbe shown;
    // A hundred frames are drawn; the league must still equal the recorded copy, so drawing
    // neither simulates again nor breaks ties again.
    for (int i = 0; i < 100; ++i) shown = probe(driver);
    EXPECT_EQ(ui.league, recorded);

    // The table in place order, with the raised points.
    for (std::size_t place = 0; place < 4; ++place) {
        const std::size_t team = recorded.standings[place];
        SCOPED_TRACE(tiny_logos[team]);
        const ImVec2 logo = centre_of(shown, tiny_logos[team]);
        EXPECT_EQ(logo.x, 192.0f);
        // Rows are 35 apart: first place at y 285, fourth at 285 + 105 = 390.
        EXPECT_EQ(logo.y, 285.0f + 35.0f * static_cast<float>(place));
        const auto points = shown.text(fmt::to_string(recorded.teams[team].points));
        EXPECT_TRUE(std::ranges::any_of(points, [&](const test::DrawnText& run) {
            // The points' left edge sits at x 450 and its top at 270 + 35 per place, with a small
            // tolerance for text metrics.
            return std::abs(run.min.x - 450.0f) < 2.0f &&
                   std::abs(run.min.y - (270.0f + 35.0f * static_cast<float>(place))) < 4.0f;
        }));
    }
    // The heading numbers the matchday to come, after the one whose results it shows.
    const auto heading = shown.text("Results. Up next: matchday 2");
    ASSERT_EQ(heading.size(), 1u);
    EXPECT_NEAR(heading[0].centre().x, 320.0f, 1.5f);
}

// The results screen shows each pairing's scores beside its teams: the player's match first
// (90 to 40 against Dunmire), the simulated one below it (280 to 90, Corvethorn against
// Bramblecote).
TEST(LeaguePage, TheResultsScreenShowsEachPairingsScores) {
    GameUi ui = league_page(LeagueScreen::Choice);
    ui.league.start(269);
    ui.league.finish_match(90, 40);
    // Each results entry holds four scores: the player's pairing, then the simulated pairing.
    ASSERT_EQ(ui.league.results[0], (std::array<std::int32_t, 4>{90, 40, 280, 90}));
    MenuDriver driver{ui};
    const DrawProbe shown = probe(driver);
    const struct {
        const char* score;
        float x, y;
    } scores[] = {{"90", 246, 140}, {"40", 394, 140}, {"280", 246, 200}, {"90", 394, 200}};
    for (const auto& s : scores) {
        SCOPED_TRACE(fmt::format("{} at ({}, {})", s.score, s.x, s.y));
        EXPECT_TRUE(std::ranges::any_of(shown.text(s.score), [&](const test::DrawnText& run) {
            return std::abs(run.centre().x - s.x) < 2.0f && std::abs(run.centre().y - s.y) < 3.0f;
        }));
    }
    const struct {
        const char* logo;
        float x, y;
    } logos[] = {{"PMMenu.Icons.FEAldmLogoSmall", 192, 140},
                 {"PMMenu.Icons.FEDmirLogoSmall", 448, 140},
                 {"PMMenu.Icons.FECorvLogoSmall", 192, 200},
                 {"PMMenu.Icons.FEBramLogoSmall", 448, 200}};
    for (const auto& l : logos) {
        const ImVec2 at = centre_of(shown, l.logo);
        EXPECT_EQ(at.x, l.x) << l.logo;
        EXPECT_EQ(at.y, l.y) << l.logo;
    }
}

TEST(LeaguePage, TheChoiceFollowsTheUnlockLevel) {
    const GameUi pictures = menu_on(Page::BrellballLeague);
    const UiTextures& t = pictures.textures;
    const struct {
        std::uint8_t level;
        bool broom_open;
        bool league_open;
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("level {}", c.level));
        GameUi ui = league_page(LeagueScreen::Choice);
        ui.unlock_level = c.level;
        MenuDriver driver{ui};
        const DrawProbe shown = probe(driver);
        EXPECT_EQ(shown.shows("PMMenu.Icons.BroomstickPracticeTexture"), c.broom_open);
        EXPECT_EQ(shown.shows("PMMenu.Icons.BroomstickPracticeLockedTexture"), !c.broom_open);
        EXPECT_EQ(shown.shows("PMMenu.Icons.BrellLeagueTexture"), c.league_open);
        EXPECT_EQ(shown.shows("PMMenu.Icons.BrellLeagueLockedTexture"), !c.league_open);

        const UiTexture& broom = c.broom_open ? t.broom : t.broom_locked;
        // Placed so the picture's centre is at x 192; the click lands in its middle.
        const ImVec2 at = middle(broom, 192 - broom.width / 2, 160);
        const auto action = driver.click(at.x, at.y);
        // A locked picture returns no action.
        EXPECT_EQ(action.has_value(), c.broom_open);
        if (action) {
            ASSERT_TRUE(std::holds_alternative<Action::OpenMap>(action->kind));
            EXPECT_EQ(std::get<Action::OpenMap>(action->kind).map, "Lev_Tut2.unr");
        }

        // A running league is thrown away by a new one.
        ui.league.matchday = 3;
        ui.league.teams[1].wins = 2;
        const UiTexture& cup = c.league_open ? t.league : t.league_locked;
        const ImVec2 cup_at = middle(cup, 448 - cup.width / 2, 160);
        (void)driver.click(cup_at.x, cup_at.y);
        if (c.league_open) {
            EXPECT_EQ(ui.league.screen, LeagueScreen::Intro);
            EXPECT_EQ(ui.league.matchday, 0u);
            EXPECT_EQ(ui.league.teams[1].wins, 0);
            EXPECT_GT(ui.league.generator, 1u) << "seeded from the clock";
        } else {
            EXPECT_EQ(ui.league.screen, LeagueScreen::Choice);
            EXPECT_EQ(ui.league.matchday, 3u);
        }
    }
}

TEST(LeaguePage, ArrowsWalkTheScreens) {
    const GameUi pictures = menu_on(Page::BrellballLeague);
    const UiTextures& t = pictures.textures;
    const ImVec2 back = middle(t.left_arrow_up, 4, 436);
    const ImVec2 next = middle(t.right_arrow_up, 572, 436);

    // Back from the choice leaves the page.
    GameUi ui = league_page(LeagueScreen::Choice);
    MenuDriver driver{ui};
    DrawProbe shown = probe(driver);
    // The choice screen draws no next arrow.
    EXPECT_FALSE(shown.shows("PMMenu.Icons.FERightArrowUpIcon"));
    (void)driver.click(back.x, back.y);
    EXPECT_EQ(ui.page, Page::Main);
    EXPECT_EQ(ui.league.screen, LeagueScreen::Choice);

    // The next match: its number in the heading, both pairings, and its map on the way on.
    ui = league_page(LeagueScreen::NextMatch);
    // Two matchdays played, so the heading numbers the next one as 3.
    ui.league.matchday = 2;
    MenuDriver match{ui};
    shown = probe(match);
    EXPECT_EQ(shown.text("Matchday 3").size(), 1u);
    EXPECT_EQ(centre_of(shown, "PMMenu.Icons.FEAldmLogoMed").x, 192.0f);
    EXPECT_EQ(centre_of(shown, "PMMenu.Icons.FEBramLogoMed").y, 185.0f);
    EXPECT_EQ(centre_of(shown, "PMMenu.Icons.FEDmirLogoMed").x, 448.0f);
    EXPECT_EQ(centre_of(shown, "PMMenu.Icons.FEDmirLogoMed").y, 335.0f);
    EXPECT_EQ(shown.named("PMMenu.Icons.FEVSTexture").size(), 2u);
    const auto action = match.click(next.x, next.y);
    ASSERT_TRUE(action && std::holds_alternative<Action::OpenMap>(action->kind));
    EXPECT_EQ(std::get<Action::OpenMap>(action->kind).map, "Brell_BrambA.unr");
    // Opening the match map does not move the matchday count on.
    EXPECT_EQ(ui.league.matchday, 2u);
    (void)match.click(back.x, back.y);
    EXPECT_EQ(ui.league.screen, LeagueScreen::Results) << "back to the last results";

    // A final without the player's house: the next arrow decides it at once.
    ui = league_page(LeagueScreen::NextMatch);
    ui.league.start(269);
    ui.league.screen = LeagueScreen::NextMatch;
    ui.league.matchday = 6;
    ui.league.finished = true;
    // Teams 3 and 1 meet in the final.
    ui.league.final_pairing = {3, 1};
    MenuDriver final_match{ui};
    shown = probe(final_match);
    EXPECT_EQ(shown.text("The Final").size(), 1u);
    EXPECT_EQ(shown.named("PMMenu.Icons.FEVSTexture").size(), 1u) << "one pairing";
    // No map opens; the final is played out at once and the screen moves to Final.
    EXPECT_FALSE(final_match.click(next.x, next.y));
    EXPECT_EQ(ui.league.screen, LeagueScreen::Final);
    shown = probe(final_match);
    // Draws 7 and 3: the first-placed team, Dunmire, wins 280 to 90.
    const ImVec2 winner = centre_of(shown, "PMMenu.Icons.FEDmirLogoMed");
    EXPECT_EQ(winner.x, 320.0f);
    EXPECT_EQ(winner.y, 175.0f);
    EXPECT_EQ(shown.text("Champions!").size(), 1u);
    // The final screen has no back arrow.
    EXPECT_FALSE(shown.shows("PMMenu.Icons.FELeftArrowUpIcon"));
    (void)final_match.click(next.x, next.y);
    // Next on the final screen returns to the choice.
    EXPECT_EQ(ui.league.screen, LeagueScreen::Choice);
}

// A count past the six matchdays shows the final as the next match, and the results of the
// sixth matchday.
TEST(LeaguePage, ACountPastTheScheduleShowsTheFinal) {
    GameUi ui = league_page(LeagueScreen::NextMatch);
    // Nine is past the six scheduled matchdays.
    ui.league.matchday = 9;
    ui.league.final_pairing = {2, 1};
    // Index 5 holds the sixth matchday's scores.
    ui.league.results[5] = {11, 22, 33, 44};
    MenuDriver driver{ui};
    DrawProbe shown = probe(driver);
    EXPECT_EQ(shown.text("The Final").size(), 1u);
    EXPECT_EQ(centre_of(shown, "PMMenu.Icons.FEBramLogoMed").x, 192.0f);
    EXPECT_EQ(centre_of(shown, "PMMenu.Icons.FECorvLogoMed").x, 448.0f);
    EXPECT_EQ(shown.named("PMMenu.Icons.FEVSTexture").size(), 1u) << "one pairing";

    ui.league.screen = LeagueScreen::Results;
    shown = probe(driver);
    for (const char* score : {"11", "22", "33", "44"}) EXPECT_EQ(shown.text(score).size(), 1u);
    // The sixth matchday: 2 against 0, and 3 against 1.
    EXPECT_EQ(centre_of(shown, "PMMenu.Icons.FEBramLogoSmall").y, 140.0f);
    EXPECT_EQ(centre_of(shown, "PMMenu.Icons.FEDmirLogoSmall").y, 200.0f);
}

}  // namespace
}  // namespace quorvel::game
