#include <fmt/format.h>
#include <gtest/gtest.h>

#include "game/app/save_files.h"
#include "game/app/ui/game_ui.h"
#include "gui/context.h"
#include "sample_folder.h"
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

}  // namespace
}  // namespace quorvel::sample_game::testing
