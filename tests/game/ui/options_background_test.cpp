/*
 * Tests for the options background and the graphics combo list. normalize_options_tiles takes six
 * options tiles and six plain tiles and resamples all twelve to one square side: 256 times a scale
 * set by the widest or tallest tile, capped at 8. It refuses tiles whose logical size is not 256 x
 * 256, and sides beyond the given GPU limit, before any tile is resampled. restore_options_span
 * feathers bands of plain parchment into the options tiles, load_options_background names and
 * sizes the loaded textures, and graphics_combo_list lays out rows in points and reports which row
 * was clicked.
 */
#include "game/app/ui/options_background.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "menu_fixture.h"
#include "support/allocation_counter.h"
#include "support/dds_writer.h"

namespace quorvel::game {
namespace {

// A tile of one opaque colour; its logical size is the packaged 256 x 256 unless given.
LoadedColorImage tile(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> color,
                      std::uint32_t logical_h = 256) {
    // The image is w x h with no pixels yet; the logical width is always 256, and only the logical
    // height can vary, which the refusal test relies on.
    LoadedColorImage out{{w, h, {}}, 256, logical_h};
    out.image.pixels.resize(std::size_t{w} * h * 4);
    // i % 4 picks the channel, so every texel gets the colour's four bytes in order.
    for (std::size_t i = 0; i < out.image.pixels.size(); ++i) out.image.pixels[i] = color[i % 4];
    return out;
}

std::array<std::uint8_t, 4> pixel(const gui::RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * image.width + x) * 4;
    return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]};
}

// The two colours differ in red and blue, so the blend checks on channels 0 and 2 can tell how
// much of each a pixel holds.
constexpr std::array<std::uint8_t, 4> ink{200, 40, 40, 255}, paper{40, 40, 200, 255};

TEST(OptionsTiles, TheLargestTileSetsTheScale) {
    std::vector<LoadedColorImage> options(6, tile(256, 256, ink)), plain(6, tile(256, 256, paper));
    options[0] = tile(300, 256, ink);  // ceil(300 / 256) = 2
    options[1] = tile(2, 2, {0, 0, 0, 255});
    options[1].image.pixels[4] = 255;  // texel (1, 0) red
    // 8192 is the GPU's largest side; scale 2 gives 512, well under it.
    const auto side = normalize_options_tiles(options, plain, 8192);
    ASSERT_TRUE(side) << side.error().message();
    EXPECT_EQ(*side, 512u);
    for (const auto& t : options) EXPECT_EQ(t.image.width, 512u);
    for (const auto& t : plain) EXPECT_EQ(t.image.height, 512u);
    // Nearest texel: the right half of the 2 x 2 tile comes from its second column.
    EXPECT_EQ(pixel(options[1].image, 255, 0)[0], 0);
    EXPECT_EQ(pixel(options[1].image, 256, 0)[0], 255);
    // width here is the logical size, not the pixel width of the image.
    EXPECT_EQ(options[0].width, 256u) << "the logical size stays";
}

TEST(OptionsTiles, RefusesWrongLogicalSizesAndTilesLargerThanTheGpu) {
    std::vector<LoadedColorImage> options(6, tile(256, 256, ink)), plain(6, tile(256, 256, paper));
    // A logical height of 128 on a single plain tile is enough to refuse the whole set.
    plain[3] = tile(256, 256, paper, 128);
    const auto wrong = normalize_options_tiles(options, plain, 8192);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "shipped parchment background tiles must be 256x256");

    plain[3] = tile(256, 256, paper);
    options[5] = tile(1000, 8, ink);  // s = 4: 1024 a side
    const auto large = normalize_options_tiles(options, plain, 512);
    ASSERT_FALSE(large);
    EXPECT_TRUE(large.error().is<failure::UiPictureTooLarge>()) << large.error().message();
    // Plain tile 0 is still 256 pixels wide, so the size check runs before any tile is resampled.
    EXPECT_EQ(plain[0].image.width, 256u) << "nothing is resampled before the check";
}

TEST(OptionsTiles, AThinTileDoesNotStretchEveryTileBeyondEightPixelsAUnit) {
    std::vector<LoadedColorImage> options(6, tile(256, 256, ink)), plain(6, tile(256, 256, paper));
    options[2] = tile(8192, 4, ink);  // s = 32 would make twelve 8192 x 8192 tiles, 3 GB
    std::expected<std::uint32_t, Error> side;
    const std::size_t peak = support::peak_allocated_bytes(
        [&] { side = normalize_options_tiles(options, plain, 16384); });
    ASSERT_TRUE(side) << side.error().message();
    EXPECT_EQ(*side, 2048u);
    // Twelve 2048 x 2048 RGBA tiles take 192 MiB; 1 MiB more is allowed for everything else.
    EXPECT_LE(peak, 12u * 2048 * 2048 * 4 + (1u << 20));
    EXPECT_EQ(options[2].image.width, 2048u);
    EXPECT_EQ(options[2].image.height, 2048u);
    EXPECT_EQ(pixel(options[2].image, 2047, 2047), ink);
}

// The band's weight at a grid pixel: 0 on its edge, growing inwards, at most the feather.
std::uint32_t weight(std::uint32_t x, std::uint32_t y, std::uint32_t a, std::uint32_t b,
                     std::uint32_t s) {
    // Callers pass only points inside the band, so no subtraction goes below zero. For example,
    // (136, 70) with a = 65, b = 115, s = 1 gives min(4, 183, 5, 44, 8) = 4.
    return std::min({x - 132 * s, 320 * s - 1 - x, y - a * s, b * s - 1 - y, 8 * s});
}

TEST(OptionsTiles, BandsFadeIntoThePlainParchment) {
    // The test runs at scale 1 and at scale 2, so the band edges and the feather are checked in
    // scaled pixels as well.
    for (const std::uint32_t s : {1u, 2u}) {
        SCOPED_TRACE(s);
        const std::uint32_t side = 256 * s;
        std::vector<gui::RgbaImage> options, plain;
        for (int i = 0; i < 6; ++i) {
            options.push_back(tile(side, side, ink).image);
            plain.push_back(tile(side, side, paper).image);
        }
        // Rows 65 to 115 and 193 to 275 are in grid units; the second span crosses from the top
        // row of tiles into the bottom row.
        restore_options_span(options, plain, 65, 115, side);
        restore_options_span(options, plain, 193, 275, side);
        const auto grid = [&](std::uint32_t x, std::uint32_t y) {
            // Three tiles per row: at s = 1, grid point (256, 260) is tile 1 + 3 = 4, texel (0,
            // 4).
            return pixel(options[x / side + 3 * (y / side)], x % side, y % side);
        };
        const struct {
            std::uint32_t x, y, a, b;
        } probes[] = {{132, 65, 65, 115}, {136, 70, 65, 115}, {200, 90, 65, 115},
                      {319, 114, 65, 115}, {255, 200, 193, 275}, {256, 260, 193, 275},
                      {300, 272, 193, 275}};
        for (const auto& p : probes) {
            const std::uint32_t x = p.x * s, y = p.y * s, k = weight(x, y, p.a, p.b, s);
            const std::uint32_t f = 8 * s;
            const auto got = grid(x, y);
            // The blend is linear: ink at weight 0, paper at the full feather. At (136, 70), s =
            // 1: k = 4, f = 8, so red is (200 * 4 + 40 * 4) / 8 = 120.
            EXPECT_EQ(got[0], (ink[0] * (f - k) + paper[0] * k) / f) << p.x << "," << p.y;
            EXPECT_EQ(got[2], (ink[2] * (f - k) + paper[2] * k) / f) << p.x << "," << p.y;
            EXPECT_EQ(got[3], 255);
        }
        EXPECT_EQ(grid(131 * s, 90 * s), ink) << "outside the band";
        EXPECT_EQ(grid(200 * s, 150 * s), ink) << "between the bands";
        // Here k = min(68, 119, 25, 24, 8) = 8, the full feather, so the pixel is pure paper.
        EXPECT_EQ(grid(200 * s, 90 * s), paper);
    }
}

TEST(OptionsTiles, AWideReplacementDoublesEveryTile) {
    const test::MenuGame game;
    const auto red = support::rgb565(31, 0, 0);
    // The replacement has one mip level, and every BC1 block in it is solid red.
    const auto dds = support::DdsWriter{300, 256}
                         .mip_count(1)
                         .levels(1, [&](auto, auto, auto) { return support::bc1_block(red, red); })
                         .bytes();
    std::filesystem::create_directories(game.root / "Textures/PMMenu/Icons");
    std::ofstream{game.root / "Textures/PMMenu/Icons/FEOptionsBackTexture1.dds", std::ios::binary}
        .write(reinterpret_cast<const char*>(dds.data()), static_cast<std::streamsize>(dds.size()));
    auto store = game.store();
    gui::TextureRegistry registry;
    // One 300-pixel-wide replacement raises the scale to 2 for all six tiles, while their logical
    // size stays 256.
    const auto tiles = load_options_background(registry, store);
    ASSERT_TRUE(tiles) << tiles.error().message();
    ASSERT_EQ(tiles->size(), 6u);
    for (std::size_t i = 0; i < tiles->size(); ++i) {
        EXPECT_EQ((*tiles)[i].texture.name(), "Quorvel options background " + std::to_string(i + 1));
        EXPECT_EQ((*tiles)[i].texture.pixel_width(), 512u);
        EXPECT_EQ((*tiles)[i].width, 256.0f);
        EXPECT_EQ((*tiles)[i].height, 256.0f);
    }
}

TEST(OptionsTiles, ComboRowsFollowEachOtherBelowTheListTop) {
    auto& gui = test::test_gui();
    const std::vector<std::string> options{"a", "b", "c"};
    // Each call lays out one full-screen frame with no window decoration, and returns the rows
    // together with the ID of the last item.
    const auto frame = [&](ComboListGeometry geometry) {
        gui.begin_frame({.width = 640, .height = 480});
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({640, 480});
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        auto rows = graphics_combo_list(options, geometry);
        const ImGuiID id = ImGui::GetItemID();
        ImGui::End();
        gui.end_frame();
        return std::pair{rows, id};
    };
    // Rows begin 3 units below y, and row r covers y + 3 + r * row_height onwards; points are
    // origin + scale * units.
    const ComboListGeometry list{.scale = 2.0f, .origin = {10, 20}, .x = 50, .y = 100,
                                 .row_height = 20, .width = 80};
    const auto [rows, last_id] = frame(list);
    ASSERT_EQ(rows.size(), 3u);
    // Option 2 covers units 143 to 163.
    EXPECT_FLOAT_EQ(rows[2].min.y, 20 + 2 * 143.0f);
    EXPECT_FLOAT_EQ(rows[2].max.y, 20 + 2 * 163.0f);
    EXPECT_FLOAT_EQ(rows[2].min.x, 10 + 2 * 50.0f);
    EXPECT_FLOAT_EQ(rows[2].max.x, 10 + 2 * 130.0f);
    ComboListGeometry elsewhere = list;
    elsewhere.y = 200;
    // The item ID depends on where the list lies.
    EXPECT_NE(frame(elsewhere).second, last_id) << "lists in other places have other rows";

    // A click on the second row clicks it alone.
    const ImVec2 at{(rows[1].min.x + rows[1].max.x) / 2, (rows[1].min.y + rows[1].max.y) / 2};
    // The pointer arrives one frame ahead so the row is hovered; the press and the release come in
    // separate frames, and the click shows in the frame after the release.
    gui.handle_event(gui::PointerMoved{at.x, at.y});
    frame(list);
    gui.handle_event(gui::MouseButtonInput{.button = gui::MouseButton::Left, .pressed = true,
                                           .x = at.x, .y = at.y});
    frame(list);
    gui.handle_event(gui::MouseButtonInput{.button = gui::MouseButton::Left, .pressed = false,
                                           .x = at.x, .y = at.y});
    const auto clicked = frame(list).first;
    EXPECT_FALSE(clicked[0].clicked);
    EXPECT_TRUE(clicked[1].clicked);
    EXPECT_TRUE(clicked[1].hovered);
    EXPECT_FALSE(clicked[2].clicked);
}

}  // namespace
}  // namespace quorvel::game
