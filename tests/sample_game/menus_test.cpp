#include <algorithm>
#include <chrono>
#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "game/app/save_files.h"
#include "game/app/ui/game_ui.h"
#include "game/app/ui/world_actions.h"
#include "gui/context.h"
#include "package/resolver.h"
#include "sample_folder.h"
#include "support/draw_probe.h"
#include "support/menu_catalogue.h"
#include "support/save_file_writer.h"

namespace quorvel::sample_game::testing {
namespace {

// The sample game carries the whole menu catalogue: the menus build from it, with the start
// map's picture for a slot saved there.
TEST(SampleMenus, BuildFromTheSampleGame) {
    const SampleFolder& folder = SampleFolder::get();
    support::TempDir settings;
    const auto saves = settings.path() / "Saves";
    const auto save = support::SaveFileWriter{}
                          .header(fmt::format("Maps/{}.unr", support::sample_game::start_map))
                          .empty_lists(6)
                          .bytes();
    ASSERT_TRUE(game::write_save_file(game::save_file_path(saves, 2), save));

    auto gui = gui::GuiContext::create();
    ASSERT_TRUE(gui) << gui.error().message();
    const auto ui = game::GameUi::load(*gui, {folder.root(), folder.start_map(), settings.path(), saves},
                                       {});
    ASSERT_TRUE(ui) << ui.error().chain();
    EXPECT_EQ(ui->labels.main_menu_03, "Play");
    EXPECT_EQ(ui->story.pages.size(), 14u);
    EXPECT_GT(ui->story.pages[0].duration, std::chrono::seconds{1});
    // Background tiles and story pieces are drawn at their own size into cells of 256 units:
    // every tile fills its cell, and every page of the story shows a picture whose pieces do.
    const auto& t = ui->textures;
    for (const auto* tiles :
         {&t.main_background, &t.slot_background, &t.options_background, &t.league_background,
          &t.story_background, &t.report_background, &t.folio_background,
          &t.folio_hero_background}) {
        ASSERT_EQ(tiles->size(), 6u);
        for (const auto& tile : *tiles) {
            EXPECT_EQ(tile.width, 256.0f) << tile.texture.name();
            EXPECT_EQ(tile.height, 256.0f) << tile.texture.name();
        }
    }
    for (const auto& page : ui->story.pages) {
        ASSERT_TRUE(page.art[0]) << page.text;
        for (const auto& piece : page.art)
            if (piece) {
                EXPECT_EQ(piece->width, 256.0f) << piece->texture.name();
                EXPECT_EQ(piece->height, 256.0f) << piece->texture.name();
            }
    }
    ASSERT_TRUE(ui->save_thumbnails[2]);
    EXPECT_EQ(ui->save_thumbnails[2]->width, 128.0f);
    EXPECT_FALSE(ui->save_thumbnails[0]);
}

// The world asks for the storybook interlude that tells the story: the menu opens on it, shows
// each page with its pictures and text while its narration is asked for, and when the last
// page has run out closes and hands the interlude's event back for the world to raise.
TEST(SampleMenus, AWorldActionPlaysAnInterludeAndHandsItsEventBack) {
    const SampleFolder& folder = SampleFolder::get();
    support::TempDir settings;
    auto gui = gui::GuiContext::create({.fonts = game::menu_font_options()});
    ASSERT_TRUE(gui) << gui.error().message();
    auto ui = game::GameUi::load(*gui, {folder.root(), folder.start_map(), settings.path(),
                                        settings.path() / "Saves"},
                                 {});
    ASSERT_TRUE(ui) << ui.error().chain();
    ASSERT_FALSE(ui->menu_open) << "the start map is played, not the front end";

    using Clock = game::GameUi::Clock;
    Clock::time_point now = Clock::time_point{} + std::chrono::hours{1};
    const world::ActorAction action{
        world::ActorAction::StartStorybookInterlude{"StoryTold", 0, 3}};
    const auto applied = game::apply_menu_world_action(*ui, action, gui->textures(), now);
    ASSERT_TRUE(applied) << applied.error().chain();
    EXPECT_EQ(*applied, game::MenuWorldAction::OpenedPage);
    EXPECT_TRUE(ui->menu_open);
    EXPECT_EQ(ui->page, game::Page::Storybook);
    const std::size_t pages = ui->story.pages.size();
    ASSERT_EQ(pages, 14u);

    const auto frame = [&] {
        gui->begin_frame({.width = 1024.0f, .height = 768.0f});
        ui->ui(*gui, now);
        return support::DrawProbe::read(gui->end_frame(), gui->textures());
    };
    for (std::size_t page = 0; page < pages; ++page) {
        SCOPED_TRACE(page);
        ASSERT_EQ(ui->story.page, page);
        const game::StoryPage& shown = ui->story.pages[page];
        const support::DrawProbe drawn = frame();
        ASSERT_TRUE(shown.art[0]);
        EXPECT_TRUE(drawn.shows(shown.art[0]->texture.name()));
        EXPECT_TRUE(drawn.shows_text(shown.text)) << shown.text;
        EXPECT_FALSE(ui->take_action());

        now += std::chrono::milliseconds{1900};
        (void)frame();
        const auto narration = ui->take_action();
        ASSERT_TRUE(narration);
        EXPECT_TRUE(std::holds_alternative<game::Action::PlayNarration>(narration->kind));

        now = *ui->story.advance_at;
        (void)frame();
        if (page + 1 < pages) {
            EXPECT_FALSE(ui->take_action()) << "a page turns by itself";
        }
    }
    const auto end = ui->take_action();
    ASSERT_TRUE(end);
    ASSERT_TRUE(std::holds_alternative<game::Action::TriggerEvent>(end->kind));
    EXPECT_EQ(std::get<game::Action::TriggerEvent>(end->kind).event, "StoryTold");
    EXPECT_FALSE(ui->menu_open);
    EXPECT_FALSE(ui->story.interlude);
}

// Every interlude the scripts can ask for, 0 to 16, loads from the sample game: each page with
// the text and the clip of its own narration key and the pieces of its own art that the game
// ships; the five empty interludes end at once and hand their event back.
TEST(SampleMenus, EveryInterludeLoadsItsPagesAndNarration) {
    const SampleFolder& folder = SampleFolder::get();
    support::TempDir settings;
    auto gui = gui::GuiContext::create();
    ASSERT_TRUE(gui) << gui.error().message();
    auto ui = game::GameUi::load(*gui, {folder.root(), folder.start_map(), settings.path(),
                                        settings.path() / "Saves"},
                                 {});
    ASSERT_TRUE(ui) << ui.error().chain();
    auto store = package::PackageStore::scan_game_root_with_settings_dir(folder.root(),
                                                                         settings.path());
    ASSERT_TRUE(store) << store.error().message();
    const support::MenuCatalogueWriter catalogue{support::MenuDetail::Full};
    const auto shipped = [&](const std::string& piece) {
        return std::ranges::find(catalogue.assets(), piece, &support::MenuAsset::name) !=
               catalogue.assets().end();
    };

    for (std::int32_t number = 0; number <= 16; ++number) {
        SCOPED_TRACE(fmt::format("interlude {}", number));
        const auto lines = support::menu_story_interlude(static_cast<std::size_t>(number));
        ui->menu_open = false;
        const auto started = ui->start_storybook_interlude(number, fmt::format("Told{}", number),
                                                           gui->textures(),
                                                           game::GameUi::Clock::now());
        ASSERT_TRUE(started) << started.error().chain();
        if (lines.empty()) {
            EXPECT_FALSE(ui->menu_open);
            const auto end = ui->take_action();
            ASSERT_TRUE(end && std::holds_alternative<game::Action::TriggerEvent>(end->kind));
            EXPECT_EQ(std::get<game::Action::TriggerEvent>(end->kind).event,
                      fmt::format("Told{}", number));
            continue;
        }
        EXPECT_TRUE(ui->menu_open);
        EXPECT_EQ(ui->page, game::Page::Storybook);
        const auto& pages = ui->story.pages;
        ASSERT_EQ(pages.size(), lines.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(fmt::format("page {}: {} / {}", i, lines[i].art, lines[i].narration));
            const game::StoryPage& page = pages[i];
            for (std::size_t piece = 0; piece < 4; ++piece) {
                const auto name = fmt::format("StoryBookTest.Default.{}00{}", lines[i].art, piece + 1);
                EXPECT_EQ(page.art[piece].has_value(), shipped(name)) << name;
                if (page.art[piece]) {
                    EXPECT_EQ(page.art[piece]->texture.name(), name);
                }
            }
            if (lines[i].narration.empty()) {
                EXPECT_TRUE(page.text.empty());
                EXPECT_FALSE(page.narration);
                EXPECT_EQ(page.duration, std::chrono::seconds{3});
                continue;
            }
            const std::string text = store->localize("PMDialog", "all", lines[i].narration);
            EXPECT_FALSE(text.empty());
            EXPECT_EQ(page.text, text);
            auto clip = game::load_audio_clip(*store, "AllDialog." + lines[i].narration);
            ASSERT_TRUE(clip) << clip.error().message();
            ASSERT_TRUE(page.narration);
            EXPECT_TRUE(*page.narration == *clip);
            EXPECT_EQ(page.duration, clip->duration().value_or(std::chrono::nanoseconds{}));
        }
    }
}

}  // namespace
}  // namespace quorvel::sample_game::testing
