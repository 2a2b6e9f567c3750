/*
 * Feeds actor actions to apply_menu_world_action in turn on one GameUi, so each step starts from
 * the state the one before left. A storybook interlude opens the page, ends at once, or passes the
 * range error back. A finished match opens the league page with its result. An unlock is stored in
 * the UI and in the settings, and a travel request comes back as NotForMenus.
 */
#include "game/app/ui/world_actions.h"

#include <variant>

#include <gtest/gtest.h>

#include "menu_draw.h"

namespace quorvel::game {
namespace {

using world::ActorAction;

TEST(MenuWorldActions, TheMenusTakeTheirThreeActions) {
    gui::TextureRegistry& registry = test::test_gui().textures();
    const auto t0 = GameUi::Clock::time_point{} + std::chrono::seconds{50};
    GameUi ui = test::menu_on(Page::Main, false);
    const auto apply = [&](ActorAction action) {
        return apply_menu_world_action(ui, action, registry, t0);
    };

    // The third field is the interlude number: 14 has pages, 11 has none and 40 is out of range.
    auto result = apply(ActorAction::StartStorybookInterlude{"Read", 0, 14});
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(*result, MenuWorldAction::OpenedPage);
    EXPECT_EQ(ui.page, Page::Storybook);
    EXPECT_EQ(ui.story.event, "Read");

    result = apply(ActorAction::StartStorybookInterlude{"Skip", 0, 11});
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, MenuWorldAction::Done) << "a page-less interlude opens nothing";
    EXPECT_FALSE(ui.menu_open);

    result = apply(ActorAction::StartStorybookInterlude{"Late", 0, 40});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "story book interlude 40 is outside the shipped 0..16 range");

    result = apply(ActorAction::FinishBrellballMatch{0, 120, 80});
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, MenuWorldAction::OpenedPage);
    EXPECT_TRUE(ui.menu_open);
    EXPECT_EQ(ui.page, Page::BrellballLeague);
    EXPECT_EQ(ui.league.matchday, 1u);
    EXPECT_EQ(ui.league.results[0][0], 120);

    // The unlock is written to the settings store, so the GameUi is pointed at a test game's
    // folders first.
    const test::MenuGame game;
    ui.game_root = game.root;
    ui.settings_dir = game.settings;
    result = apply(ActorAction::UnlockBrellball{0, 2});
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(*result, MenuWorldAction::Done);
    EXPECT_EQ(ui.unlock_level, 2);
    EXPECT_EQ(brellball_unlock(game.store()), 2);

    result = apply(ActorAction::ClientTravel{"Other.unr", 0, false, 0});
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, MenuWorldAction::NotForMenus);
}

}  // namespace
}  // namespace quorvel::game
