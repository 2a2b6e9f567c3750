/*
 * Drives Storybook's timers by hand with a fake clock, then drives the GameUi storybook page frame
 * by frame. start_page sets narration_at and advance_at from the given moment. Each step_storybook
 * call compares those timers with its `now` and returns a StoryStep, whose pending field says
 * whether to keep, set or clear the UI's pending action. A voiced page starts its narration at 1.9
 * s and turns 1 s after the narration ends; a silent page turns after 6 s. The GameUi tests start
 * interludes through start_storybook_interlude, draw with MenuDriver frames and read the results
 * back with take_action.
 */
#include "game/app/ui/storybook.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "menu_probe.h"

namespace quorvel::game {
namespace {

using namespace std::chrono_literals;
using Clock = Storybook::Clock;
using Pending = StoryStep::Pending;
using test::MenuDriver;

// An arbitrary moment of the fake clock.
const Clock::time_point t0 = Clock::time_point{} + 1000s;

// A page with silent_page_duration and no narration; the tests show it lasts 6 s and that its
// narration moment only clears the pending action.
StoryPage silent_page() {
    StoryPage page;
    page.duration = silent_page_duration;
    return page;
}

// The menus of the small catalogue during play, with the menu shut.
GameUi in_play() {
    // The shared test catalogue's menus; the menu is then shut, so a test can see a storybook
    // start open it or leave it shut.
    GameUi ui = test::menu_on(Page::Main, false);
    ui.menu_open = false;
    return ui;
}

// A voiced page of the small catalogue: its narration lasts 5 ms.
StoryPage voiced_page() {
    // The static reads the first story page of the book in_play() loads just once; each call
    // returns a copy of it.
    static const StoryPage page = in_play().story.pages.front();
    return page;
}

// One frame laid out at `now`.
test::DrawProbe frame_at(MenuDriver& driver, Clock::time_point now) {
    driver.now = now;
    return test::probe(driver);
}

template <typename Kind>
const Kind* pending(const StoryStep& step) {
    // Null when the step holds no action or holds an action of another kind, so one ASSERT_TRUE
    // checks both.
    return step.action ? std::get_if<Kind>(&step.action->kind) : nullptr;
}

// A voiced page, then a silent one: narration at t0 + 1900 ms and the turn at t0 + 3005 ms, then
// the silent page runs 6 s from the turn, to t0 + 9005 ms.
TEST(StorybookTimers, NarrationStartsAt1900MsAndThePageTurnsAfterItsNarration) {
    Storybook book;
    book.pages = {voiced_page(), silent_page()};
    book.start_page(0, t0);
    const world::PlayerUiState player;
    const auto step = [&](Clock::duration after) {
        return step_storybook(book, player, t0 + after);
    };

    EXPECT_EQ(step(1899ms).pending, Pending::Keep);
    const StoryStep narration = step(1900ms);
    ASSERT_EQ(narration.pending, Pending::Set);
    ASSERT_TRUE(pending<Action::PlayNarration>(narration));
    EXPECT_EQ(pending<Action::PlayNarration>(narration)->clip.duration(), 5ms);
    EXPECT_EQ(step(1950ms).pending, Pending::Keep) << "the narration starts once";

    // 2 s + 5 ms + 1 s.
    EXPECT_EQ(step(3005ms - 1ns).pending, Pending::Keep);
    // One nanosecond before the deadline the book is still on page 0; advance_at only counts once
    // it is reached.
    EXPECT_EQ(book.page, 0u);
    EXPECT_EQ(step(3005ms).pending, Pending::Keep);
    EXPECT_EQ(book.page, 1u);
    ASSERT_TRUE(book.narration_at && book.advance_at);
    // The next page's timers start at the turn: 3005 + 1900 = 4905 ms for narration, 3005 + 6000 =
    // 9005 ms for the turn.
    EXPECT_EQ(*book.narration_at, t0 + 3005ms + 1900ms);
    // A page without narration stays 6 s and its narration moment clears the pending action.
    EXPECT_EQ(*book.advance_at, t0 + 3005ms + 6s);
    EXPECT_EQ(step(3005ms + 1900ms).pending, Pending::Clear);

    // Past the last page with neither a new game nor an event: the last page stays shown.
    EXPECT_EQ(step(9005ms).pending, Pending::Keep);
    // At 9005 ms the index moves to 2, one past the last page, while shown_page keeps pointing at
    // the last page.
    EXPECT_EQ(book.page, 2u);
    EXPECT_EQ(book.shown_page(), &book.pages[1]);
    (void)step(9006ms);
    // With no ending configured the index keeps growing and advance_at stays set, unlike the
    // endings in the next test, which clear both timers.
    EXPECT_EQ(book.page, 3u);
    EXPECT_TRUE(book.advance_at);
}

// One silent page stepped to its 6 s end, with a new-game slot, an event, or both, and interlude 5
// set.
TEST(StorybookTimers, TheLastPageStartsTheGameOrRaisesTheEvent) {
    const struct {
        const char* name;
        std::optional<std::uint32_t> slot;
        std::optional<std::string> event;
        bool new_game;
    } cases[] = {
        {"new game", 4u, std::nullopt, true},
        {"interlude", std::nullopt, "StoryDone", false},
        {"a new game before an event", 4u, "StoryDone", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Storybook book;
        book.pages = {silent_page()};
        book.new_game_slot = c.slot;
        book.event = c.event;
        book.interlude = 5;
        book.start_page(0, t0);
        const StoryStep step = step_storybook(book, {}, t0 + 6s);
        ASSERT_EQ(step.pending, Pending::Set);
        EXPECT_FALSE(book.narration_at || book.advance_at);
        // A new game is chosen whenever a slot is set, even with an event; the slot is consumed
        // and the menu is left open for the level load.
        if (c.new_game) {
            ASSERT_TRUE(pending<Action::NewGame>(step));
            EXPECT_EQ(pending<Action::NewGame>(step)->slot, 4u);
            EXPECT_FALSE(step.close_menu) << "the level load replaces the menu";
            EXPECT_FALSE(book.new_game_slot);
        } else {
            // An event ending closes the menu and clears both the event and the interlude number.
            ASSERT_TRUE(pending<Action::TriggerEvent>(step));
            EXPECT_EQ(pending<Action::TriggerEvent>(step)->event, "StoryDone");
            EXPECT_TRUE(step.close_menu);
            EXPECT_FALSE(book.event);
            EXPECT_FALSE(book.interlude);
        }
    }
}

// Interlude 6 on its third page (index 2) gives card 100 and goes on to index 3 only with at least
// 24 wizard cards and 250 beans. With 23 cards or 249 beans it skips to index 6 with no action.
// Interlude 5 with nothing goes on to index 3 as usual.
TEST(StorybookTimers, InterludeSixRewardsAFullCollectionAtItsThirdPage) {
    const struct {
        std::int32_t interlude;
        std::uint8_t cards;
        std::int32_t beans;
        std::size_t next;
        bool card;
    } cases[] = {
        {6, 24, 250, 3, true}, {6, 25, 900, 3, true}, {6, 23, 250, 6, false},
        {6, 24, 249, 6, false}, {5, 0, 0, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            fmt::format("interlude {}, {} cards, {} beans", c.interlude, c.cards, c.beans));
        Storybook book;
        // Thirteen pages, so the skip target, index 6, is a real page.
        book.pages.assign(13, silent_page());
        book.interlude = c.interlude;
        book.start_page(2, t0);
        world::PlayerUiState player;
        player.wizard_card_count = c.cards;
        player.beans = c.beans;
        const StoryStep step = step_storybook(book, player, t0 + 6s);
        EXPECT_EQ(book.page, c.next);
        ASSERT_EQ(step.pending, c.card ? Pending::Set : Pending::Keep);
        if (c.card) {
            ASSERT_TRUE(pending<Action::AddCard>(step));
            EXPECT_EQ(pending<Action::AddCard>(step)->card, 100);
        }
    }
}

// With no pages, start_page still sets timers: shown_page is null, the narration moment only
// clears, and by 3 s the event fires and closes the menu.
TEST(StorybookTimers, AnEmptyBookIndexesNothing) {
    Storybook book;
    book.event = "Empty";
    book.start_page(0, t0);
    EXPECT_EQ(book.shown_page(), nullptr);
    EXPECT_EQ(step_storybook(book, {}, t0 + 1900ms).pending, Pending::Clear);
    const StoryStep end = step_storybook(book, {}, t0 + 3s);
    ASSERT_TRUE(pending<Action::TriggerEvent>(end));
    EXPECT_TRUE(end.close_menu);
}

// Interludes outside 0..16 are refused without touching the book or the pending action. Interlude
// 10 has no pages and ends at once by queuing its event. Interlude 0 opens the storybook page.
TEST(StorybookInterludes, TheRangeIsCheckedAndPageLessInterludesEndAtOnce) {
    GameUi ui = in_play();
    gui::TextureRegistry& registry = test::test_gui().textures();
    // A pending action that a refusal must leave in place and a page-less interlude must replace.
    ui.pending_action = Action{Action::Resume{}};

    for (const std::int32_t n : {17, -1}) {
        const auto refused = ui.start_storybook_interlude(n, "Never", registry, t0);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(),
                  fmt::format("story book interlude {} is outside the shipped 0..16 range", n));
        EXPECT_FALSE(ui.story.event) << "nothing changes";
        // The 14 pages in_play() loaded are still there after each refusal.
        EXPECT_EQ(ui.story.pages.size(), 14u);
        EXPECT_TRUE(ui.pending_action);
    }

    ui.menu_open = true;
    ASSERT_TRUE(ui.start_storybook_interlude(10, "AfterTen", registry, t0));
    EXPECT_FALSE(ui.menu_open);
    // Interlude 10 ends at once: its pages, number, event and timers are cleared, the menu is shut
    // and the event is handed over as the pending action.
    EXPECT_TRUE(ui.story.pages.empty());
    EXPECT_FALSE(ui.story.interlude);
    EXPECT_FALSE(ui.story.event);
    EXPECT_FALSE(ui.story.narration_at || ui.story.advance_at);
    ASSERT_TRUE(ui.pending_action);
    const auto* raised = std::get_if<Action::TriggerEvent>(&ui.pending_action->kind);
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->event, "AfterTen");

    ASSERT_TRUE(ui.start_storybook_interlude(0, "AfterZero", registry, t0));
    EXPECT_TRUE(ui.menu_open);
    EXPECT_EQ(ui.page, Page::Storybook);
    ASSERT_EQ(ui.story.pages.size(), 2u);
    EXPECT_EQ(ui.story.interlude, 0);
    // These are the timers of a voiced page with 5 ms of narration: 1.9 s, and 2 s + 5 ms + 1 s =
    // 3005 ms.
    EXPECT_EQ(ui.story.narration_at, t0 + 1900ms);
    EXPECT_EQ(ui.story.advance_at, t0 + 3005ms);

    // A failing load keeps the book's pages; the request itself is noted.
    ui.game_root = test::shared_menu_game().root / "missing";
    // Page 1 is set so the test shows the failing call resets the index to 0 even though it loads
    // nothing.
    ui.story.page = 1;
    const auto failed = ui.start_storybook_interlude(2, "AfterTwo", registry, t0 + 10s);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<failure::MenuPackages>()) << failed.error().message();
    EXPECT_EQ(ui.story.pages.size(), 2u);
    EXPECT_EQ(ui.story.interlude, 2);
    EXPECT_EQ(ui.story.event, "AfterTwo");
    EXPECT_EQ(ui.story.page, 0u);
    EXPECT_EQ(ui.story.advance_at, t0 + 3005ms) << "the timers run on";
}

// Interlude 2 draws its four picture pieces at their own 4-unit width, 256 units apart from (92,
// 42), with its text in white below them. Its narration and its end come at the same moments as in
// the timer test.
TEST(StorybookPage, ShowsThePageAndHandsTheEventBack) {
    GameUi ui = in_play();
    ASSERT_TRUE(ui.start_storybook_interlude(2, "StudyDone", test::test_gui().textures(), t0));
    MenuDriver driver{ui};

    const test::DrawProbe shown = frame_at(driver, t0);
    const ImVec2 corners[] = {{92, 42}, {348, 42}, {92, 298}, {348, 298}};
    for (int piece = 1; piece <= 4; ++piece) {
        const auto drawn =
            shown.named(fmt::format("StoryBookTest.Default.PelloranStudy00{}", piece));
        ASSERT_EQ(drawn.size(), 1u) << piece;
        EXPECT_EQ(drawn[0].min.x, corners[piece - 1].x);
        EXPECT_EQ(drawn[0].min.y, corners[piece - 1].y);
        EXPECT_EQ(drawn[0].max.x - drawn[0].min.x, 4.0f) << "at the piece's own size";
    }
    const auto text = shown.text(ui.story.pages[0].text);
    ASSERT_EQ(text.size(), 1u) << ui.story.pages[0].text;
    EXPECT_NEAR(text[0].min.x, 108.0f, 2.0f);
    EXPECT_NEAR(text[0].min.y, 381.0f, 5.0f);
    EXPECT_EQ(text[0].color, menu_color::white);
    EXPECT_FALSE(ui.take_action());

    (void)frame_at(driver, t0 + 1900ms);
    const auto narration = ui.take_action();
    ASSERT_TRUE(narration);
    EXPECT_TRUE(std::holds_alternative<Action::PlayNarration>(narration->kind));

    (void)frame_at(driver, t0 + 3005ms);
    // At 3005 ms the interlude ends: the menu shuts and the pending action carries the interlude's
    // event.
    EXPECT_FALSE(ui.menu_open);
    const auto end = ui.take_action();
    ASSERT_TRUE(end);
    ASSERT_TRUE(std::holds_alternative<Action::TriggerEvent>(end->kind));
    EXPECT_EQ(std::get<Action::TriggerEvent>(end->kind).event, "StudyDone");
}

// The credits are laid out one line per line height from y = 50, inside a 350-unit area that ends
// at y = 400; lines that do not fit are not drawn.
TEST(StorybookPage, TheCreditsFillTheirAreaAndStop) {
    GameUi ui = in_play();
    ASSERT_TRUE(ui.start_storybook_interlude(16, "Credits", test::test_gui().textures(), t0));
    MenuDriver driver{ui};
    const test::DrawProbe shown = frame_at(driver, t0);

    const float line = test::test_gui().fonts().measure(gui::FontFamily::Proportional, 14.0f,
                                                        "Final Results").y;
    // With a line height of 17, for example, floor(350 / 17) = 20 lines fit.
    const auto fitting = static_cast<std::size_t>(std::floor(350.0f / line));
    ASSERT_LT(fitting, credit_lines().size()) << "the list is longer than its area";
    const auto lines = credit_lines();
    // Interlude 16's one page has no text: every text drawn is a credit line.
    EXPECT_EQ(shown.texts.size(),
              static_cast<std::size_t>(std::count_if(
                  lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(fitting),
                  [](std::string_view l) { return !l.empty(); })));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        // A line that repeats is drawn once for each time it is in the area.
        const auto before = static_cast<std::size_t>(
            std::count(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i), lines[i]));
        const auto drawn = shown.text(lines[i]);
        // Past the area, a repeated line may show no more copies than were drawn for its earlier
        // positions.
        if (i >= fitting) {
            EXPECT_LE(drawn.size(), before) << "line " << i << " lies past the area";
            continue;
        }
        ASSERT_GT(drawn.size(), before) << lines[i];
        const test::DrawnText& text = drawn[before];
        EXPECT_NEAR(text.centre().x, 320.0f, 1.5f) << credit_lines()[i];
        // Line i must lie within slot i, from 50 + i × line to 50 + (i + 1) × line.
        EXPECT_GE(text.min.y, 50.0f + line * static_cast<float>(i));
        EXPECT_LE(text.max.y, 50.0f + line * static_cast<float>(i + 1));
        EXPECT_LE(text.max.y, 400.0f);
    }
}

// Interlude 7's action is taken and dropped before the new game story starts. Started from the
// front end with the intro not skipped, the story opens the storybook page with a book that draws
// no story picture and no text, yet still queues NewGame for slot 3 by 3 s.
TEST(StorybookPage, AnEmptyBookDrawsNothingAndStillStartsTheGame) {
    GameUi ui = in_play();
    ASSERT_TRUE(ui.start_storybook_interlude(7, "Skipped", test::test_gui().textures(), t0));
    (void)ui.take_action();
    ui.menu_open = true;
    ui.front_end = true;
    ui.gameplay.skip_intro = false;
    ui.start_new_game_story(3, t0);
    ASSERT_EQ(ui.page, Page::Storybook);
    MenuDriver driver{ui};

    const test::DrawProbe shown = frame_at(driver, t0);
    for (const auto& picture : shown.pictures)
        EXPECT_FALSE(picture.name.starts_with("StoryBookTest.")) << picture.name;
    EXPECT_TRUE(shown.texts.empty());
    (void)frame_at(driver, t0 + 3s);
    const auto action = ui.take_action();
    ASSERT_TRUE(action);
    ASSERT_TRUE(std::holds_alternative<Action::NewGame>(action->kind));
    EXPECT_EQ(std::get<Action::NewGame>(action->kind).slot, 3u);
}

}  // namespace
}  // namespace quorvel::game
