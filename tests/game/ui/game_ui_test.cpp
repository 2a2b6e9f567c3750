/*
 * Tests GameUi::load, which builds the menus' textures, labels, card names, story pages and
 * starting state from a game folder written by the menu fixture, and is_startup_map. A full
 * catalogue must load with the given volumes carried over. Removing any required asset must fail
 * the load with the message missing_message predicts, and must leave the registry as it was.
 * Optional story art and the card objective may be absent. The texture registry of test_gui is
 * shared by every test, so each measurement first drains pending uploads with take_uploads,
 * because the upload queue also holds textures.
 */
#include "game/app/ui/game_ui.h"

#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "menu_fixture.h"

namespace quorvel::game {
namespace {

using support::MenuAssetKind;
using support::MenuCatalogueWriter;
using test::MenuGame;
using test::test_gui;

// The message a missing asset of each kind fails the menus with.
std::string missing_message(const support::MenuAsset& asset) {
    // Each kind maps to the exact failure text the loader gives for it. Kinds without a case, such
    // as ObjectiveText, give an empty string; the walk below calls this only for assets whose
    // absence fails the load.
    switch (asset.kind) {
    case MenuAssetKind::Texture: return fmt::format("shipped UI texture {} is missing", asset.name);
    case MenuAssetKind::StorySound: return fmt::format("shipped story sound {} is missing", asset.name);
    case MenuAssetKind::MenuText: return fmt::format("PMMenu.int is missing [text] {}", asset.name);
    case MenuAssetKind::PickupText: return fmt::format("Pickup.int is missing [all] {}", asset.name);
    case MenuAssetKind::StoryText: return fmt::format("PMDialog.int is missing [all] {}", asset.name);
    default: return {};
    }
}

TEST(MenuLoad, BuildsTheWholeCatalogue) {
    const MenuGame& game = test::shared_menu_game();
    gui::TextureRegistry& registry = test_gui().textures();
    (void)registry.take_uploads();
    // Measured after draining the queue, so the difference below counts only the textures this
    // load registers.
    const std::size_t before = registry.size();
    MenuSettings settings;
    settings.music_volume = 0.25f;
    settings.sound_volume = 0.75f;
    // The two volumes are chosen to differ from each other and from any default, so the checks
    // further down show each one was carried over into the loaded state.
    auto ui = GameUi::load(test_gui(), game.paths(), settings);
    ASSERT_TRUE(ui) << ui.error().message();

    const UiTextures& t = ui->textures;
    // 74 singles, 8 series, 6 parchment tiles and 50 card pictures, and the new-game story's
    // art once per art name (8 names, 4 pieces each).
    EXPECT_EQ(registry.size() - before, 74u + 7 * 6 + 2 + 6 + 50 + 8 * 4);
    EXPECT_EQ(t.save_slot_empty.texture.name(), "PMMenu.Icons.SaveSlotEmptyTexture");
    EXPECT_EQ(t.tick_on.texture.name(), "PMMenu.Icons.FEOptionTickCheckedTex");
    // The league's order of teams is not the houses' alphabetical one.
    EXPECT_EQ(t.house_logos[1][0].texture.name(), "PMMenu.Icons.FECorvLogoMed");
    EXPECT_EQ(t.house_logos[2][2].texture.name(), "PMMenu.Icons.FEBramLogoTiny");
    EXPECT_EQ(t.buttons[2][1].texture.name(), "PMMenu.Icons.PurpleOverTexture");
    EXPECT_EQ(t.counter_icons[3].texture.name(), "PMMenu.Icons.beancounter");
    EXPECT_EQ(t.health_full.texture.name(), "PMBase.Icons.PelloranBarFull");
    ASSERT_EQ(t.main_background.size(), 6u);
    EXPECT_EQ(t.main_background[0].texture.name(), "MenuArt.MoonTitle1");
    EXPECT_EQ(t.folio_hero_background[5].texture.name(), "PMMenu.Icons.FEFolioPelloranTexture6");
    ASSERT_EQ(t.title_logo.size(), 2u);
    ASSERT_EQ(t.options_background.size(), 6u);
    // This name does not follow the package.group.name form of the others, and its width is
    // checked as 256.
    EXPECT_EQ(t.options_background[2].texture.name(), "Quorvel options background 3");
    EXPECT_EQ(t.options_background[2].width, 256.0f);
    // Keyed by card number, with a big and a small picture for each of the 25 cards: these are the
    // 50 card pictures counted above.
    ASSERT_EQ(t.card_pictures.size(), 25u);
    EXPECT_EQ(t.card_pictures.at(101).big.texture.name(), "PMMenu.Icons.WizCardThandrellBigTexture");
    EXPECT_EQ(t.card_pictures.at(11).small.texture.name(), "PMMenu.Icons.WizCardGrelmSmallTexture");
    EXPECT_EQ(t.save_slot_empty.texture.filter(), gui::TextureFilter::Nearest);

    EXPECT_EQ(ui->labels.main_menu_09, "Yes");
    EXPECT_EQ(ui->labels.report_buttons_05, "Return to the main menu?");
    EXPECT_EQ(ui->option_labels.video_text, "Video");
    EXPECT_EQ(ui->option_labels.brellball_16, "Champions!");
    ASSERT_EQ(ui->card_names.size(), 25u);
    EXPECT_EQ(ui->card_names.at(100), "Pelloran the Wanderer");
    EXPECT_FALSE(ui->card_objective.empty());
    EXPECT_EQ(ui->story.pages.size(), 14u);

    // MenuSettings sets no sensitivity here, so 0.5 comes from a default.
    EXPECT_EQ(ui->sensitivity, 0.5f);
    EXPECT_EQ(ui->music_volume, 0.25f);
    EXPECT_EQ(ui->sound_volume, 0.75f);
    EXPECT_EQ(ui->slot_exists, SaveSlotFlags{});
    EXPECT_EQ(ui->unlock_level, 0);
    EXPECT_FALSE(ui->menu_open);
    EXPECT_FALSE(ui->front_end);
    EXPECT_EQ(ui->page, Page::Main);
    EXPECT_FALSE(ui->pending_action);
    EXPECT_EQ(ui->league.generator, 1u);
    EXPECT_EQ(ui->game_root, game.root);

    // The same catalogue with the startup map as the level opens the menu on the front end.
    auto front = GameUi::load(test_gui(), game.paths("Maps/STARTUP.UNR"), settings);
    ASSERT_TRUE(front) << front.error().message();
    EXPECT_TRUE(front->menu_open);
    EXPECT_TRUE(front->front_end);
}

// One asset of each kind, taken out of a copy of the catalogue, is named by the failure, and
// the failed load leaves no texture behind.
TEST(MenuLoad, FailsNamingTheMissingAsset) {
    // The names span every MenuAssetKind that missing_message has a case for: package textures,
    // menu, pickup and dialog text keys, and story sounds.
    const std::string cases[] = {
        "PMMenu.Icons.FESmallVSTexture",       "PMMenu.Icons.FEOptionTickCheckedTex",
        "MenuArt.Logo2",                       "PMMenu.Icons.PMLevelInfoBackground4",
        "PMMenu.Icons.WizCardPipkellBigTexture", "PMBase.Icons.Glimmet",
        "main_menu_09",                        "videoText",
        "wizard_card_new_04b",                 "AllDialog.StoryBook52",
        "storybook_new_21",
    };
    gui::TextureRegistry& registry = test_gui().textures();
    // The whole catalogue is consulted only to find each name's kind; every iteration builds a
    // fresh game that lacks just that one name.
    const MenuCatalogueWriter whole;
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        const auto asset = std::ranges::find(whole.assets(), name, &support::MenuAsset::name);
        ASSERT_NE(asset, whole.assets().end());
        const MenuGame game{MenuCatalogueWriter{}.omit(name)};
        // Textures waiting for the painter are held by it; this test plays the painter.
        (void)registry.take_uploads();
        const std::size_t before = registry.size();
        const auto ui = GameUi::load(test_gui(), game.paths(), {});
        ASSERT_FALSE(ui);
        EXPECT_EQ(ui.error().message(), missing_message(*asset));
        (void)registry.take_uploads();
        EXPECT_EQ(registry.size(), before) << "a failed load releases what it uploaded";
    }
}

TEST(MenuLoad, AnEmptyLabelCountsAsMissing) {
    // The key is written with an empty value rather than left out, and the load still fails as if
    // it were absent.
    const MenuGame game{MenuCatalogueWriter{}.text("main_menu_09", "")};
    const auto ui = GameUi::load(test_gui(), game.paths(), {});
    ASSERT_FALSE(ui);
    EXPECT_EQ(ui.error().message(), "PMMenu.int is missing [text] main_menu_09");
}

// Every asset of the catalogue, taken out alone: a required one fails the load naming exactly
// it; an optional one of the new-game story, or the card objective, does not.
TEST(MenuCatalogueWalk, EveryRequiredAssetIsNamedWhenMissing) {
    const MenuCatalogueWriter whole;
    std::set<std::string> new_game_art;
    // Only piece 001 of each of the eight art names is optional.
    for (const std::string art : {"3_1_", "3_2_", "3_3_", "3_4_", "3_5_", "3_6_", "3_7_", "6_6_"})
        new_game_art.insert("StoryBookTest.Default." + art + "001");
    std::size_t required = 0;
    for (const support::MenuAsset& asset : whole.assets()) {
        // Optional assets are walked even though not needed_to_build, to prove their absence does
        // not fail the load.
        const bool optional_here = new_game_art.contains(asset.name) ||
                                   asset.kind == MenuAssetKind::ObjectiveText;
        // Assets neither required nor in the optional set are not omitted one by one.
        if (!asset.needed_to_build && !optional_here) continue;
        SCOPED_TRACE(asset.name);
        const MenuGame game{MenuCatalogueWriter{}.omit(asset.name)};
        const auto ui = GameUi::load(test_gui(), game.paths(), {});
        if (!asset.needed_to_build) {
            ASSERT_TRUE(ui) << ui.error().message();
            continue;
        }
        ++required;
        ASSERT_FALSE(ui);
        EXPECT_EQ(ui.error().message(), missing_message(asset));
    }
    // Textures, texts and the new-game story's narration: none escaped the walk.
    EXPECT_EQ(required, 74u + 44 + 12 + 50 + 16 + 35 + 25 + 2 + 2 * 14);
}

TEST(MenuLoad, AMissingObjectiveLeavesAnEmptyText) {
    const MenuGame game{MenuCatalogueWriter{}.omit("pelloran_marrowby_card_objective")};
    const auto ui = GameUi::load(test_gui(), game.paths(), {});
    ASSERT_TRUE(ui) << ui.error().message();
    // An absent objective gives an empty string, not a failure.
    EXPECT_EQ(ui->card_objective, "");
}

TEST(MenuLoad, FrontEndMapIsStartupWhateverItsCase) {
    const struct {
        const char* path;
        bool startup;
    } cases[] = {
        {"Maps/Startup.unr", true}, {"startup", true},           {"STARTUP.UNR", true},
        {"startup2.unr", false},    {"startup.bak.unr", false},  {"", false},
        {"Maps/..", false},         {"Maps/Gatehouse.unr", false},
    };
    // Matching ignores case, a directory and the .unr extension; a longer stem, a second
    // extension, an empty path or a directory reference are not the startup map.
    for (const auto& c : cases) EXPECT_EQ(is_startup_map(c.path), c.startup) << c.path;
}

}  // namespace
}  // namespace quorvel::game
