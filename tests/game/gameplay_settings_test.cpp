/*
 * GameplaySettings reads four on/off switches from the Quorvel.Gameplay section through the
 * console a SettingsFixture builds, and writes them back there; each test loads, saves and reloads
 * to check both directions.
 */
#include "game/app/gameplay_settings.h"

#include <gtest/gtest.h>

#include "game/settings_fixture.h"

namespace quorvel::game {
namespace {

using test::SettingsFixture;

TEST(GameplaySettings, ReadsBooleanWordsAndNothingElse) {
    const SettingsFixture empty;
    EXPECT_EQ(GameplaySettings::load(*empty.console), GameplaySettings{});

    // ON and 1 read as true and off as false, but yes is not a boolean word, so JumpSkipsCutscenes
    // keeps its default and the record equals one with only two fields set.
    const SettingsFixture f{
        "[Quorvel.Gameplay]\nSkipIntro=ON\nJumpSkipsCutscenes=yes\nAutoLearnSpells=1\n"
        "InstantPickupWizardCards=off\n"};
    EXPECT_EQ(GameplaySettings::load(*f.console),
              (GameplaySettings{.skip_intro = true, .auto_learn_spells = true}));
}

TEST(GameplaySettings, SaveWritesTheFourSwitchesInOrderAndKeepsOtherKeys) {
    const SettingsFixture f{"[Quorvel.Gameplay]\nAutoLearnSpells=on\nFavourite=owl\n"};
    const GameplaySettings settings{.auto_learn_spells = true};
    ASSERT_TRUE(settings.save(*f.console));
    // AutoLearnSpells is rewritten where it stood and Favourite survives; the three missing
    // switches are appended after it in the fixed switch order.
    EXPECT_EQ(f.ini(),
              "[Quorvel.Gameplay]\nAutoLearnSpells=true\nFavourite=owl\nSkipIntro=false\n"
              "JumpSkipsCutscenes=false\nInstantPickupWizardCards=false\n");
    EXPECT_EQ(GameplaySettings::load(*f.console), settings);

    const SettingsFixture empty;
    ASSERT_TRUE(settings.save(*empty.console));
    EXPECT_EQ(empty.ini(),
              "[Quorvel.Gameplay]\nSkipIntro=false\nJumpSkipsCutscenes=false\n"
              "AutoLearnSpells=true\nInstantPickupWizardCards=false\n");

    const GameplaySettings all{true, true, true, true};
    ASSERT_TRUE(all.save(*f.console));
    EXPECT_EQ(GameplaySettings::load(*f.console), all);

    const SettingsFixture blocked{std::nullopt};
    std::filesystem::create_directories(blocked.ini_path() / "inside");
    EXPECT_FALSE(all.save(*blocked.console));
}

}  // namespace
}  // namespace quorvel::game
