#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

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

// The sample game's menus on its hall, with the settings folder `settings` (and Saves in
// it).
std::expected<game::GameUi, game::Error> sample_menus(gui::GuiContext& gui,
                                                      const std::filesystem::path& settings) {
    const SampleFolder& folder = SampleFolder::get();
    return game::GameUi::load(
        gui, {folder.root(), folder.hall_map(), settings, settings / "Saves"}, {});
}

// The sample game carries the whole menu catalogue: the menus build from it, with the hall's
// picture for a slot saved there.
TEST(SampleMenus, BuildFromTheSampleGame) {
    support::TempDir settings;
    const auto saves = settings.path() / "Saves";
    const auto save = support::SaveFileWriter{}
                          .header(fmt::format("Maps/{}.unr", support::sample_game::hall_map))
                          .empty_lists(6)
                          .bytes();
    ASSERT_TRUE(game::write_save_file(game::save_file_path(saves, 2), save));

    auto gui = gui::GuiContext::create();
    ASSERT_TRUE(gui) << gui.error().message();
    const auto ui = sample_menus(*gui, settings.path());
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

// The contrast of two colours by their relative luminance (1 for equal, 21 for black on white).
double luminance_contrast(std::array<double, 3> a, std::array<double, 3> b) {
    const auto luminance = [](std::array<double, 3> c) {
        const auto linear = [](double v) {
            v /= 255.0;
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c[0]) + 0.7152 * linear(c[1]) + 0.0722 * linear(c[2]);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Six tiles of 256 x 256 pixels, three to a row, read as the 768 x 512 grid they make.
struct TileGrid {
    std::vector<gui::RgbaImage> tiles;
    [[nodiscard]] std::array<double, 3> at(int x, int y) const {
        const gui::RgbaImage& tile = tiles[static_cast<std::size_t>(x / 256 + 3 * (y / 256))];
        const std::size_t i = (static_cast<std::size_t>(y % 256) * tile.width + x % 256) * 4;
        return {static_cast<double>(tile.pixels[i]), static_cast<double>(tile.pixels[i + 1]),
                static_cast<double>(tile.pixels[i + 2])};
    }
    // The mean colour of the rectangle [x0, x1) x [y0, y1).
    [[nodiscard]] std::array<double, 3> mean(int x0, int y0, int x1, int y1) const {
        std::array<double, 3> sum{};
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                for (std::size_t c = 0; c < 3; ++c) sum[c] += at(x, y)[c];
        for (double& c : sum) c /= static_cast<double>((x1 - x0) * (y1 - y0));
        return sum;
    }
};

// The sample game's option pages lie on its options background as the pages lay themselves
// out: the two bands the menus fade to plain parchment hold plain parchment already, with
// nothing half painted over round them; the sliders' grooves show where the options page
// paints no track; and the titles of the options, graphics and gameplay pages read against
// the plate behind them.
TEST(SampleMenus, TheOptionsBackgroundFitsTheOptionPages) {
    const SampleFolder& folder = SampleFolder::get();
    support::TempDir settings;
    auto gui = gui::GuiContext::create({.fonts = game::menu_font_options()});
    ASSERT_TRUE(gui) << gui.error().message();
    auto ui = sample_menus(*gui, settings.path());
    ASSERT_TRUE(ui) << ui.error().chain();
    TileGrid shown{std::vector<gui::RgbaImage>(6)};
    for (const gui::TextureUpload& upload : gui->textures().take_uploads())
        for (std::size_t n = 1; n <= 6; ++n)
            if (upload.name() == fmt::format("Quorvel options background {}", n))
                shown.tiles[n - 1] = upload.image();

    auto store = package::PackageStore::scan_game_root_with_settings_dir(folder.root(),
                                                                         settings.path());
    ASSERT_TRUE(store) << store.error().message();
    TileGrid options, plain;
    for (const auto& [grid, prefix] : {std::pair{&options, "PMMenu.Icons.FEOptionsBackTexture"},
                                 std::pair{&plain, "PMMenu.Icons.PMLevelInfoBackground"}}) {
        auto series = game::load_color_image_series(*store, prefix, 1, 6, false);
        ASSERT_TRUE(series) << series.error().message();
        for (auto& tile : *series) {
            ASSERT_EQ(tile.image.width, 256u);
            grid->tiles.push_back(std::move(tile.image));
        }
    }
    // Inside a band the fade keeps some of the options tiles towards its edges: there they
    // must be the plain parchment already, or what they show there is half painted over.
    for (const auto& [first, end] : {std::pair{65, 115}, std::pair{193, 275}}) {
        int differing = 0;
        for (int y = first; y < end; ++y)
            for (int x = 132; x < 320; ++x) differing += options.at(x, y) != plain.at(x, y);
        EXPECT_EQ(differing, 0) << "the band of rows " << first << " to " << end;
    }

    for (const int slider : {271, 352, 389}) {
        SCOPED_TRACE(fmt::format("the slider at y = {}", slider));
        const auto groove = shown.mean(159, slider + 8, 293, slider + 17);
        const auto beside = plain.mean(159, slider + 8, 293, slider + 17);
        EXPECT_GT(luminance_contrast(groove, beside), 1.5);
    }

    const auto title_contrast = [&](game::Page page, std::string_view title,
                                    std::array<double, 3> colour) {
        ui->menu_open = true;
        ui->page = page;
        gui->begin_frame({.width = 640.0f, .height = 480.0f});
        ui->ui(*gui, game::GameUi::Clock::now());
        const auto drawn = support::DrawProbe::read(gui->end_frame(), gui->textures());
        const auto text = drawn.text(title);
        EXPECT_EQ(text.size(), 1u) << title;
        if (text.empty()) return 0.0;
        const auto& box = text.front();
        const auto behind = shown.mean(static_cast<int>(box.min.x), static_cast<int>(box.min.y),
                                       static_cast<int>(box.max.x), static_cast<int>(box.max.y));
        return luminance_contrast(behind, colour);
    };
    const std::array<double, 3> gold{221, 190, 91}, purple{96, 0, 96};
    EXPECT_GT(title_contrast(game::Page::Graphics, "Graphics Settings", gold), 2.2);
    EXPECT_GT(title_contrast(game::Page::Gameplay, "Gameplay Tweaks", gold), 2.2);
    EXPECT_GT(title_contrast(game::Page::Options, ui->option_labels.options_01, purple), 2.2);
}

// What a picture shows under a text drawn over it: the mean colour of its texels in the text's
// box, and how far the texel farthest from that mean lies (its three channels' distances
// summed).
struct Ground {
    std::array<double, 3> mean{};
    double spread = 0;
};
Ground ground_under(const gui::RgbaImage& picture, const support::DrawnPicture& drawn,
                    const support::DrawnText& text) {
    const auto along = [](float at, float min, float max, std::uint32_t size) {
        const float share = (at - min) / (max - min);
        return std::min(static_cast<std::size_t>(share * static_cast<float>(size)),
                        std::size_t{size} - 1);
    };
    std::vector<std::array<double, 3>> texels;
    for (float y = std::floor(text.min.y) + 0.5f; y < text.max.y; y += 1.0f)
        for (float x = std::floor(text.min.x) + 0.5f; x < text.max.x; x += 1.0f) {
            const std::size_t i = (along(y, drawn.min.y, drawn.max.y, picture.height) *
                                       picture.width +
                                   along(x, drawn.min.x, drawn.max.x, picture.width)) *
                                  4;
            texels.push_back({static_cast<double>(picture.pixels[i]),
                              static_cast<double>(picture.pixels[i + 1]),
                              static_cast<double>(picture.pixels[i + 2])});
        }
    Ground out;
    const auto count = static_cast<double>(texels.size());
    for (const auto& c : texels)
        for (std::size_t k = 0; k < 3; ++k) out.mean[k] += c[k] / count;
    for (const auto& c : texels)
        out.spread = std::max(out.spread, std::abs(c[0] - out.mean[0]) +
                                              std::abs(c[1] - out.mean[1]) +
                                              std::abs(c[2] - out.mean[2]));
    return out;
}

// The save-slot page writes each slot's caption across the middle of its picture, red, and
// white under the pointer. On every kind of picture the sample game gives a slot (the empty
// slot's, a level's and the default one) the caption lies on a plain ground, no lettering or
// shapes under it, dark enough for both colours to read.
TEST(SampleMenus, TheSlotCaptionsReadOnTheSlotPictures) {
    support::TempDir settings;
    const auto saves = settings.path() / "Saves";
    // Slot 1 holds a save of the hall, slot 2 one of a level that has no picture of its own.
    for (const auto& [slot, map] :
         {std::pair{0u, fmt::format("Maps/{}.unr", support::sample_game::hall_map)},
          std::pair{1u, std::string{"Maps/Elsewhere.unr"}}})
        ASSERT_TRUE(game::write_save_file(
            game::save_file_path(saves, slot),
            support::SaveFileWriter{}.header(map).empty_lists(6).bytes()));

    auto gui = gui::GuiContext::create({.fonts = game::menu_font_options()});
    ASSERT_TRUE(gui) << gui.error().message();
    auto ui = sample_menus(*gui, settings.path());
    ASSERT_TRUE(ui) << ui.error().chain();
    std::map<std::string, gui::RgbaImage, std::less<>> uploaded;
    for (const gui::TextureUpload& upload : gui->textures().take_uploads())
        uploaded.emplace(upload.name(), upload.image());
    ui->menu_open = true;
    ui->page = game::Page::SaveSlots;
    gui->begin_frame({.width = 640.0f, .height = 480.0f});
    ui->ui(*gui, game::GameUi::Clock::now());
    const auto drawn = support::DrawProbe::read(gui->end_frame(), gui->textures());

    const std::string empty_slot = "PMMenu.Icons.SaveSlotEmptyTexture";
    const std::array<double, 3> red{250, 4, 30}, white{255, 255, 255};
    std::set<std::string> shown;
    for (const auto& [caption, count] : {std::pair{ui->labels.select_game_03, 2u},
                                         std::pair{ui->labels.select_game_02, 4u}}) {
        const auto runs = drawn.text(caption);
        ASSERT_EQ(runs.size(), count) << caption;
        for (const support::DrawnText& run : runs) {
            const ImVec2 at = run.centre();
            const auto under = std::ranges::find_if(drawn.pictures, [&](const auto& p) {
                return (p.name == empty_slot || p.name.starts_with("save-thumbnail-")) &&
                       p.min.x <= at.x && at.x < p.max.x && p.min.y <= at.y && at.y < p.max.y;
            });
            ASSERT_NE(under, drawn.pictures.end()) << caption;
            SCOPED_TRACE(fmt::format("{} on {}", caption, under->name));
            shown.insert(under->name);
            const auto [mean, spread] = ground_under(uploaded.at(under->name), *under, run);
            EXPECT_LT(spread, 40.0) << "something is drawn under the caption";
            // 3 : 1 is enough for text this large.
            EXPECT_GT(luminance_contrast(mean, red), 3.0);
            EXPECT_GT(luminance_contrast(mean, white), 3.0);
        }
    }
    EXPECT_EQ(shown, (std::set<std::string>{empty_slot, "save-thumbnail-0", "save-thumbnail-1"}));
}

// The world asks for the storybook interlude that tells the story: the menu opens on it, shows
// each page with its pictures and text while its narration is asked for, and when the last
// page has run out closes and hands the interlude's event back for the world to raise.
TEST(SampleMenus, AWorldActionPlaysAnInterludeAndHandsItsEventBack) {
    support::TempDir settings;
    auto gui = gui::GuiContext::create({.fonts = game::menu_font_options()});
    ASSERT_TRUE(gui) << gui.error().message();
    auto ui = sample_menus(*gui, settings.path());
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
    auto ui = sample_menus(*gui, settings.path());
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
