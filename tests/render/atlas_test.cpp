/*
 * Tests for the lightmap atlas packer, which gathers lightmaps into one RGBA image. Each lightmap
 * gets a rectangle and a one-texel border that repeats its edges, and a 1x1 neutral cell is always
 * placed too. Maps go onto shelves, tallest first, with the width starting at 512 (or the device
 * limit if smaller) and doubling until everything fits. Overflowing the limit or passing a byte
 * count that does not match the size is reported as an error, not a crash. The tests also check
 * that a single map's bordered patch equals its block in the atlas.
 */
#include "render/renderer/atlas.h"

#include <gtest/gtest.h>

namespace quorvel::render {
namespace {

// A lightmap whose texel (c, r) is (c, r, id, 255).
map::LightmapImage lightmap(std::uint32_t width, std::uint32_t height, std::uint8_t id = 7) {
    // Rows are appended top to bottom, so the bytes are row-major. The casts wrap coordinates past
    // 255: in lightmap(600, 2), column 300 stores 44.
    map::LightmapImage image{.rgba = {}, .width = width, .height = height};
    for (std::uint32_t r = 0; r < height; ++r)
        for (std::uint32_t c = 0; c < width; ++c)
            image.rgba.insert(image.rgba.end(), {std::uint8_t(c), std::uint8_t(r), id, 255});
    return image;
}

std::array<std::uint8_t, 4> texel(const LightmapAtlas& atlas, std::uint32_t x, std::uint32_t y) {
    const auto& image = atlas.image;
    // y is widened to size_t before the multiply so a large atlas cannot overflow 32-bit index
    // arithmetic.
    const std::size_t at = (std::size_t{y} * image.width + x) * 4;
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

// The grey that the tests expect in unused atlas space and in the neutral cell.
constexpr std::array<std::uint8_t, 4> fill{128, 128, 128, 255};

TEST(LightmapAtlas, EmptyAtlasIsTheNeutralCellOnOneShelf) {
    // With no lightmaps only the neutral cell is packed, at (1, 1) inside its border, so the
    // height is 1 + 1 + 1 = 3.
    const auto atlas = build_lightmap_atlas({}, 8192).value();
    EXPECT_EQ(atlas.image.width, 512u);
    EXPECT_EQ(atlas.image.height, 3u);
    EXPECT_EQ(atlas.neutral, (AtlasRectangle{1, 1, 1, 1}));
    EXPECT_TRUE(atlas.rectangles.empty());
    for (std::uint32_t y = 0; y < atlas.image.height; ++y)
        for (std::uint32_t x = 0; x < atlas.image.width; ++x) ASSERT_EQ(texel(atlas, x, y), fill);
    // A device limit below 512 caps the first width.
    EXPECT_EQ(build_lightmap_atlas({}, 64).value().image.width, 64u);
}

TEST(LightmapAtlas, WidthDoublesForWideLightmaps) {
    // 600 plus two border texels is 602, more than 512, so the first width fails and the next try
    // is 1024.
    const std::vector lightmaps{lightmap(600, 2)};
    const auto atlas = build_lightmap_atlas(lightmaps, 8192).value();
    EXPECT_EQ(atlas.image.width, 1024u);
    // Too many rows at 512 wide: the pass at 512 fails and the width doubles.
    std::vector<map::LightmapImage> many(12, lightmap(300, 100));
    const auto doubled = build_lightmap_atlas(many, 1024).value();
    EXPECT_EQ(doubled.image.width, 1024u);
    EXPECT_LE(doubled.image.height, 1024u);
}

TEST(LightmapAtlas, ShelvesPackTallestFirstWithTouchingBorders) {
    // The ids 1 to 4 let texel checks tell the maps apart. Sorted by height they go 10, 10, 4, 2.
    const std::vector lightmaps{lightmap(100, 4, 1), lightmap(200, 10, 2), lightmap(300, 10, 3),
                                lightmap(50, 2, 4)};
    const auto atlas = build_lightmap_atlas(lightmaps, 512).value();
    ASSERT_EQ(atlas.image.width, 512u);
    // Shelf 1: the two 10-high maps side by side (200 + 2 + 300 + 2 = 504 <= 512).
    const auto& a = atlas.rectangles[1];
    const auto& b = atlas.rectangles[2];
    EXPECT_EQ(a.y, 1u);
    EXPECT_EQ(b.y, 1u);
    EXPECT_EQ(std::max(a.x, b.x), std::min(a.x, b.x) + (a.x < b.x ? a.width : b.width) + 2);
    // Shelf 2 starts at the first shelf's top plus its tallest item + 2.
    EXPECT_EQ(atlas.rectangles[0], (AtlasRectangle{1, 13, 100, 4}));
    EXPECT_EQ(atlas.rectangles[3], (AtlasRectangle{103, 13, 50, 2}));
    EXPECT_EQ(atlas.neutral, (AtlasRectangle{155, 13, 1, 1}));
    // The height is 13 + 4 (the tallest on the last shelf) + 1 for the bottom border = 18.
    EXPECT_EQ(atlas.image.height, 18u);

    // Texels, borders and corners repeat the lightmap's edges; the neutral cell is fill.
    const auto& r = atlas.rectangles[0];
    EXPECT_EQ(texel(atlas, r.x + 5, r.y + 2), (std::array<std::uint8_t, 4>{5, 2, 1, 255}));
    // The top-left border corner copies source texel (0, 0).
    EXPECT_EQ(texel(atlas, r.x - 1, r.y - 1), (std::array<std::uint8_t, 4>{0, 0, 1, 255}));
    // The bottom-right border corner copies source texel (99, 3).
    EXPECT_EQ(texel(atlas, r.x + r.width, r.y + r.height),
              (std::array<std::uint8_t, 4>{99, 3, 1, 255}));
    EXPECT_EQ(texel(atlas, r.x + 7, r.y - 1), (std::array<std::uint8_t, 4>{7, 0, 1, 255}));
    EXPECT_EQ(texel(atlas, atlas.neutral.x, atlas.neutral.y), fill);
    EXPECT_EQ(texel(atlas, 511, 0), fill);
}

TEST(LightmapAtlas, OverflowIsAnErrorNotAStop) {
    struct Case {
        const char* name;
        std::vector<map::LightmapImage> lightmaps;
    };
    // The limit is 64. 63 + 2 = 65 is too wide. Five 30x30 maps fit two per 32-row shelf, which
    // needs three shelves (96 rows). 63 + 2 = 65 is too tall.
    const Case cases[] = {
        {"wider than the limit minus the border", {lightmap(63, 1)}},
        {"too much area", std::vector<map::LightmapImage>(5, lightmap(30, 30))},
        {"taller than the limit", {lightmap(4, 63)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto atlas = build_lightmap_atlas(c.lightmaps, 64);
        ASSERT_FALSE(atlas);
        EXPECT_EQ(atlas.error().message(), "lightmaps exceed the GPU's 64px texture limit");
    }
    // 62 + 2 = 64 fills the limit exactly, which still succeeds.
    EXPECT_TRUE(build_lightmap_atlas(std::vector{lightmap(62, 1)}, 64));
}

TEST(LightmapAtlas, LightmapBytesMustMatchTheirSize) {
    auto bad = lightmap(4, 4);
    // Dropping one byte leaves 63 bytes where 4 * 4 * 4 = 64 are required.
    bad.rgba.pop_back();
    const auto atlas = build_lightmap_atlas(std::vector{lightmap(2, 2), bad}, 512);
    ASSERT_FALSE(atlas);
    const auto* failure = atlas.error().get_if<InvalidLightmap>();
    ASSERT_NE(failure, nullptr);
    // The error reports the bad lightmap's position in the input list.
    EXPECT_EQ(failure->index, 1u);
    EXPECT_FALSE(lightmap_patch(bad));
    // A zero-sized lightmap is placed but copies nothing.
    const auto empty = build_lightmap_atlas(std::vector{lightmap(0, 0)}, 512).value();
    EXPECT_EQ(empty.rectangles[0].width, 0u);
}

TEST(LightmapAtlas, PatchIsTheBorderedBlockOfTheAtlas) {
    const auto source = lightmap(3, 2);
    const auto atlas = build_lightmap_atlas(std::vector{source}, 512).value();
    // A 3x2 lightmap plus a one-texel border on every side gives a 5x4 patch.
    const auto patch = lightmap_patch(source).value();
    ASSERT_EQ(patch.width, 5u);
    ASSERT_EQ(patch.height, 4u);
    const auto& r = atlas.rectangles[0];
    for (std::uint32_t y = 0; y < patch.height; ++y)
        for (std::uint32_t x = 0; x < patch.width; ++x) {
            const std::size_t at = (std::size_t{y} * patch.width + x) * 4;
            const std::array<std::uint8_t, 4> got{patch.rgba[at], patch.rgba[at + 1],
                                                  patch.rgba[at + 2], patch.rgba[at + 3]};
            // The -1 offset puts patch (0, 0) on the top-left border texel of the rectangle.
            EXPECT_EQ(got, texel(atlas, r.x - 1 + x, r.y - 1 + y)) << x << "," << y;
        }
}

}  // namespace
}  // namespace quorvel::render
