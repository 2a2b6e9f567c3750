/*
 * Checks what the report card and folio menu pages draw and what clicks on them do. Each test
 * opens the menus on one page with `in_play`, sets the player state or folio fields on the
 * `GameUi`, and wraps it in a `MenuDriver`. `probe` records one drawn frame, and the test looks up
 * textures by name and text runs by string, checking their corners, centres and colours. Clicks
 * and pointer moves go through the driver, and the test then reads back the page, the folio fields
 * or the returned action.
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

// The menus open on one of the progress pages, in play, with the pointer away.
GameUi in_play(Page page) {
    // The pointer is moved away first, so no button starts the test lit up by hover.
    test::pointer_away();
    return menu_on(page, false);
}

// A column's height is its house's points over the maximum, scaled to 256 and capped there. For a
// maximum of 200, 100 points give 128, and 400 points give 256. Negative points draw no column,
// and a maximum of zero or below draws no columns at all.
TEST(ReportCard, SandColumnsRiseWithTheHousePoints) {
    const struct {
        const char* name;
        std::int32_t max;
        std::array<std::int32_t, 4> points;  // Corvethorn, Bramblecote, Dunmire, Aldermark
        std::array<float, 4> heights;        // 0: no column
    } cases[] = {
        {"within and beyond the maximum", 200, {100, 200, 400, -5}, {128, 256, 256, 0}},
        {"no maximum", 0, {100, 50, 0, 20}, {0, 0, 0, 0}},
        {"a negative maximum", -10, {100, 50, 0, 20}, {0, 0, 0, 0}},
    };
    // Index h lines up the sand texture, the column's left edge and the number's place with the
    // h-th entry of `points`.
    const char* sands[] = {"Blue", "Yellow", "Green", "Red"};
    const float lefts[] = {87, 151, 215, 280};
    const float numbers[] = {206, 270, 334, 399};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameUi ui = in_play(Page::ReportCard);
        ui.player_state.max_points_per_house = c.max;
        ui.player_state.corvethorn_house_points = c.points[0];
        ui.player_state.bramblecote_house_points = c.points[1];
        ui.player_state.dunmire_house_points = c.points[2];
        ui.player_state.aldermark_house_points = c.points[3];
        MenuDriver driver{ui};
        const DrawProbe shown = probe(driver);
        for (std::size_t h = 0; h < 4; ++h) {
            SCOPED_TRACE(sands[h]);
            const auto column = shown.named(fmt::format("PMMenu.Icons.BookReport{}Sand", sands[h]));
            // A height of 0 in the table means the texture must not be drawn at all, not that it
            // is drawn with no height.
            if (c.heights[h] == 0.0f) {
                EXPECT_TRUE(column.empty());
            } else {
                ASSERT_EQ(column.size(), 1u);
                EXPECT_EQ(column[0].min.x, lefts[h]);
                EXPECT_EQ(column[0].max.x, lefts[h] + 256.0f);
                EXPECT_EQ(column[0].max.y, 381.0f);
                // Every column stands on y 381 and grows upward. A height of 128 gives a top at y
                // 253.
                EXPECT_EQ(column[0].min.y, 381.0f - c.heights[h]);
                // The bottom part of the picture.
                EXPECT_FLOAT_EQ(column[0].uv_min.y, 1.0f - c.heights[h] / 256.0f);
                EXPECT_EQ(column[0].uv_max.y, 1.0f);
            }
            // The number shows in any case, black, with its top-left corner on its place.
            const auto runs = shown.text(fmt::to_string(c.points[h]));
            // `any_of` passes if any run with this text sits at the house's place, so the same
            // digits drawn elsewhere on the page do not break the check.
            EXPECT_TRUE(std::ranges::any_of(runs, [&](const test::DrawnText& run) {
                return std::abs(run.min.x - numbers[h]) < 2.0f &&
                       std::abs(run.min.y - 227.0f) < 4.0f && run.color == menu_color::black;
            }));
        }
    }
}

// Each badge's count is centred 65 to the right of the badge's left edge, at y 141. The card count
// is shown out of 25, so 7 cards read "7/25".
TEST(ReportCard, BadgesShowTheCounts) {
    GameUi ui = in_play(Page::ReportCard);
    ui.player_state.beans = 42;
    ui.player_state.wizard_card_count = 7;
    ui.player_state.player_house_points = 310;
    MenuDriver driver{ui};
    const DrawProbe shown = probe(driver);
    const struct {
        const char* badge;
        float x;
        const char* text;
    } badges[] = {{"Bean", 31, "42"}, {"Card", 246, "7/25"}, {"Point", 466, "310"}};
    for (const auto& b : badges) {
        SCOPED_TRACE(b.text);
        const auto badge = shown.named(fmt::format("PMMenu.Icons.{}BadgeTexture", b.badge));
        ASSERT_EQ(badge.size(), 1u);
        EXPECT_EQ(badge[0].min.x, b.x);
        EXPECT_EQ(badge[0].min.y, 62.0f);
        const auto text = shown.text(b.text);
        ASSERT_EQ(text.size(), 1u);
        EXPECT_NEAR(text[0].centre().x, b.x + 65.0f, 1.5f);
        EXPECT_NEAR(text[0].centre().y, 141.0f, 3.0f);
        EXPECT_EQ(text[0].color, menu_color::black);
    }
}

// Each case starts from a fresh page and makes one click. The blue button only raises the quit
// question and stays on the page. Resume closes the menu and is the only case that returns an
// action. A click beside every area changes nothing.
TEST(ReportCard, ButtonsAndAreasLeadOn) {
    const GameUi pictures = menu_on(Page::ReportCard, false);
    const UiTextures& t = pictures.textures;
    const struct {
        const char* name;
        ImVec2 at;
        Page page;
        bool menu_open;
        bool quit_question;
        bool resume;
    } cases[] = {
        {"blue: quit the game", middle(t.buttons[0][0], 107, 354), Page::ReportCard, true, true,
         false},
        {"green: the options", middle(t.buttons[1][0], 286, 354), Page::Options, true, false,
         false},
        {"purple: the folio", middle(t.buttons[2][0], 450, 354), Page::Folio, true, false, false},
        {"the card badge", {370, 186}, Page::Folio, true, false, false},
        {"resume", {580, 115}, Page::ReportCard, false, false, true},
        {"beside the areas", {480, 60}, Page::ReportCard, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameUi ui = in_play(Page::ReportCard);
        // These are set to non-default values so that the reset made on entering the folio can be
        // seen.
        ui.folio_index = 3;
        ui.folio_card = 17;
        MenuDriver driver{ui};
        const auto action = driver.click(c.at.x, c.at.y);
        EXPECT_EQ(ui.page, c.page);
        EXPECT_EQ(ui.menu_open, c.menu_open);
        EXPECT_EQ(ui.confirm_quit_game, c.quit_question);
        EXPECT_EQ(action.has_value(), c.resume);
        if (action) {
            EXPECT_TRUE(std::holds_alternative<Action::Resume>(action->kind));
        }
        if (c.page == Page::Folio) {
            EXPECT_EQ(ui.folio_index, 0u) << "the folio opens on its first page";
            EXPECT_FALSE(ui.folio_card);
        }
        if (c.page == Page::Options) {
            // Opening the options records the report card as the page to come back to.
            EXPECT_EQ(ui.options_return, Page::ReportCard);
        }
    }
}

TEST(ReportCard, TheResumeCaptionLightsUpUnderThePointer) {
    GameUi ui = in_play(Page::ReportCard);
    MenuDriver driver{ui};
    // When the caption is missing, this returns an empty run, so the later checks fail rather than
    // reading from an empty list.
    const auto caption = [&](const DrawProbe& shown) {
        const auto text = shown.text(ui.labels.report_buttons_03);
        EXPECT_EQ(text.size(), 1u);
        return text.empty() ? test::DrawnText{} : text[0];
    };
    const test::DrawnText away = caption(probe(driver));
    EXPECT_EQ(away.color, rgba(215, 0, 215));
    EXPECT_NEAR(away.centre().x, 535.0f, 1.5f);
    EXPECT_NEAR(away.centre().y, 60.0f, 3.0f);
    // This point is taken to lie over the resume area, which turns the caption from purple to
    // white.
    driver.move(500, 10);
    EXPECT_EQ(caption(probe(driver)).color, menu_color::white);
}

// The folio has seven pages, with indexes 0 to 6. The counter shows the page number, so index 1
// reads "2 / 7". The previous arrow is hidden on the first page and the next arrow on the last
// page, and a click past the end leaves the index at 6.
TEST(Folio, PagesFromOneToSeven) {
    GameUi ui = in_play(Page::Folio);
    ui.card_objective = "Find them all";
    MenuDriver driver{ui};
    const UiTextures& t = ui.textures;
    const ImVec2 next = middle(t.right_arrow_up, 485, 400);
    const ImVec2 previous = middle(t.left_arrow_up, 80, 400);

    DrawProbe shown = probe(driver);
    EXPECT_FALSE(shown.shows("PMMenu.Icons.FELeftArrowUpIcon")) << "no way back from page 1";
    for (std::size_t page = 2; page <= 7; ++page) {
        (void)driver.click(next.x, next.y);
        shown = probe(driver);
        EXPECT_EQ(ui.folio_index, page - 1);
        const auto counter = shown.text(fmt::format("{} / 7", page));
        ASSERT_EQ(counter.size(), 1u) << page;
        EXPECT_NEAR(counter[0].centre().x, 305.0f, 1.5f);
        EXPECT_EQ(counter[0].color, rgba(215, 0, 215));
    }
    (void)driver.click(next.x, next.y);
    EXPECT_EQ(ui.folio_index, 6u) << "no page after the seventh";
    shown = probe(driver);
    EXPECT_FALSE(shown.shows("PMMenu.Icons.FERightArrowUpIcon"));
    EXPECT_FALSE(shown.shows("PMMenu.Icons.FERightArrowOverIcon"));
    // The last page: the hero's own card, missing here, with the objective, on its own
    // background, and no small cards.
    EXPECT_TRUE(shown.shows("PMMenu.Icons.FEFolioPelloranTexture1"));
    const auto big = shown.named("PMMenu.Icons.WizCardMissingBigTexture");
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0].min.x, 182.0f);
    EXPECT_EQ(big[0].min.y, 31.0f);
    EXPECT_FALSE(shown.shows("PMMenu.Icons.WizCardMissingSmallTexture"));
    const auto objective = shown.text("Find them all");
    ASSERT_EQ(objective.size(), 1u);
    EXPECT_EQ(objective[0].color, menu_color::purple);
    EXPECT_NEAR(objective[0].min.x, 211.0f, 2.0f);

    (void)driver.click(previous.x, previous.y);
    EXPECT_EQ(ui.folio_index, 5u);
    // The return button leads back to the report card.
    const ImVec2 back = middle(t.return_up, 565, 431);
    (void)driver.click(back.x, back.y);
    EXPECT_EQ(ui.page, Page::ReportCard);
}

// Slot 0 holds card 101 and slot 24 holds card 11. Clicking a filled small card picks it and shows
// its big picture and name. Clicking an empty slot clears the pick.
TEST(Folio, ASlotShowsItsCardAndAnEmptySlotClearsIt) {
    GameUi ui = in_play(Page::Folio);
    ui.player_state.wizard_cards[0] = 101;  // Thandrell
    ui.player_state.wizard_cards[24] = 11;  // the last page's card
    MenuDriver driver{ui};
    const UiTextures& t = ui.textures;

    DrawProbe shown = probe(driver);
    const auto small = shown.named("PMMenu.Icons.WizCardThandrellSmallTexture");
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(small[0].min.x, 49.0f);
    EXPECT_EQ(small[0].min.y, 130.0f);
    // The first page draws four slots: the one filled slot and three missing ones.
    EXPECT_EQ(shown.named("PMMenu.Icons.WizCardMissingSmallTexture").size(), 3u);
    EXPECT_TRUE(shown.shows("PMMenu.Icons.WizCardMissingBigTexture")) << "nothing picked yet";

    const ImVec2 first = middle(t.card_pictures.at(101).small, 49, 130);
    (void)driver.click(first.x, first.y);
    EXPECT_EQ(ui.folio_card, 101);
    shown = probe(driver);
    const auto big = shown.named("PMMenu.Icons.WizCardThandrellBigTexture");
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0].min.x, 182.0f);
    const auto name = shown.text(ui.card_names.at(101));
    ASSERT_EQ(name.size(), 1u);
    EXPECT_NEAR(name[0].min.x, 211.0f, 2.0f);
    // The picked card's name is written below the big card, at x 211 and y 315.
    EXPECT_NEAR(name[0].min.y, 315.0f, 5.0f);

    const ImVec2 empty = middle(t.card_missing_small, 49, 268);
    (void)driver.click(empty.x, empty.y);
    EXPECT_FALSE(ui.folio_card);
    shown = probe(driver);
    EXPECT_FALSE(shown.shows("PMMenu.Icons.WizCardThandrellBigTexture"));
    EXPECT_TRUE(shown.text(ui.card_names.at(101)).empty());

    // The last page shows the 25th slot's card, whatever was picked before.
    ui.folio_index = 6;
    ui.folio_card = 101;
    shown = probe(driver);
    EXPECT_TRUE(shown.shows("PMMenu.Icons.WizCardGrelmBigTexture"));
    EXPECT_EQ(shown.text(ui.card_names.at(11)).size(), 1u);
}

}  // namespace
}  // namespace quorvel::game
