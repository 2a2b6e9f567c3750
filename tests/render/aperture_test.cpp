#include "render/renderer/modern/volumetric/aperture.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "scene/loader/surface_materials.h"
#include "scene/texture_game.h"
#include "scene_builder.h"
#include "support/texture_writer.h"

namespace quorvel::render {
namespace {

std::uint8_t at(const std::vector<std::uint8_t>& mask, std::uint32_t x, std::uint32_t y) {
    return mask[x + aperture_side * y];
}

TEST(ApertureBlur, KeepsAnEvenImageAndSoftensAnEdgeOverSixCells) {
    const auto white = blur_aperture_mask(std::vector<std::uint8_t>(aperture_cells, 255));
    EXPECT_TRUE(std::ranges::all_of(white, [](std::uint8_t v) { return v == 255; }));

    // Left half open, right half shut: the edge ramps down over the tent's reach.
    std::vector<std::uint8_t> half(aperture_cells, 0);
    for (std::uint32_t y = 0; y < aperture_side; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) half[x + aperture_side * y] = 255;
    const auto soft = blur_aperture_mask(half);
    EXPECT_EQ(at(soft, 57, 10), 255);
    EXPECT_EQ(at(soft, 63, 10), 255 * 28 / 49);  // weights 7..1 of the left side
    EXPECT_EQ(at(soft, 70, 10), 0);
    EXPECT_GT(at(soft, 60, 10), at(soft, 66, 10));
}

// A square texture of `side` texels: white border `border` texels wide around a grey inside.
scene::TextureImage framed(std::uint32_t side, std::uint32_t border, std::uint8_t grey) {
    auto image = testing::solid_texture(side, 255, 255, 255);
    for (std::uint32_t y = border; y < side - border; ++y)
        for (std::uint32_t x = border; x < side - border; ++x)
            for (int c = 0; c < 3; ++c) image.rgba[(x + side * y) * 4 + c] = grey;
    return image;
}

TEST(ApertureMask, BrightFrameJoinedToTheEdgeBlocksWhileMidGreyPasses) {
    scene::RenderScene scene;
    scene.textures.push_back(framed(128, 32, 80));
    const auto mask = aperture_mask(scene, 0);
    EXPECT_EQ(at(mask, 64, 64), 255);  // the grey window pane
    EXPECT_EQ(at(mask, 5, 5), 0);      // the white frame
    EXPECT_EQ(at(mask, 64, 5), 0);

    // A bright spot inside the pane, not joined to the edge, is too bright to pass but is not
    // part of the frame: it follows the luminance ramps.
    scene.textures[0] = framed(128, 32, 80);
    auto& rgba = scene.textures[0].rgba;
    for (std::uint32_t y = 60; y < 68; ++y)
        for (std::uint32_t x = 60; x < 68; ++x)
            for (int c = 0; c < 3; ++c) rgba[(x + 128 * y) * 4 + c] = 120;  // 136 - 120 = 16
    EXPECT_LT(aperture_mask(scene, 0)[64 + 128 * 64], 255);
}

TEST(ApertureMask, SingleTexelTexturesFillEveryCell) {
    struct Case {
        std::uint8_t grey;
        std::uint8_t want;
    };
    for (const auto& c : {Case{96, 0}, Case{255, 0}, Case{80, 255}, Case{10, 0}}) {
        SCOPED_TRACE(int(c.grey));
        scene::RenderScene scene;
        scene.textures.push_back(testing::solid_texture(1, c.grey, c.grey, c.grey));
        const auto mask = aperture_mask(scene, 0);
        EXPECT_TRUE(std::ranges::all_of(mask, [&](std::uint8_t v) { return v == c.want; }));
    }
}

TEST(ApertureMask, BuiltInWindowMasksWinOverTheTextureWhenUsable) {
    scene::RenderScene scene;
    scene.textures.push_back(testing::solid_texture(1, 255, 255, 255));  // would block
    // Two texels: left shut, right open; sampled nearest, then blurred.
    scene.transmission_masks[0] = {.luminance = {0, 255}, .width = 2, .height = 1};
    const auto mask = aperture_mask(scene, 0);
    EXPECT_EQ(at(mask, 10, 10), 0);
    EXPECT_EQ(at(mask, 120, 10), 255);
    // A mask whose bytes do not fill its size is ignored.
    scene.transmission_masks[0] = {.luminance = {0, 255}, .width = 2, .height = 2};
    EXPECT_EQ(at(aperture_mask(scene, 0), 120, 10), 0);
    // An empty image without a mask is fully open, unblurred.
    scene.transmission_masks.clear();
    scene.textures[0] = scene::TextureImage{};
    const auto open = aperture_mask(scene, 0);
    EXPECT_TRUE(std::ranges::all_of(open, [](std::uint8_t v) { return v == 255; }));
}

// A window the sun shines through may be an invisible sky surface: the level loader must keep
// its image, or the window gets no aperture layer and its light no shape.
TEST(ApertureImages, AnInvisibleSkyWindowOfALoadedLevelGetsItsLayer) {
    scene::test::TextureGame game;
    support::TextureWriter w;
    const auto palette = w.palette("Pal", scene::test::ramp_colors());
    auto props = w.properties();
    props.object_value("Palette", palette);
    const auto window =
        w.texture("Window", "Texture", props, {.mips = {scene::test::flat_mip(8, 8, 80)}});
    game.write("Tex", w);
    map::BspSurface sky;
    sky.texture = package::ObjectReference::export_at(static_cast<std::size_t>(window - 1));
    sky.poly_flags = 0x1 | 0x80 | 0x10000000;  // invisible, sky, kept invisible
    scene::TextureAnimations animations;
    auto loaded = scene::load_materials(game.store(), game.object("Tex", window),
                                        std::vector{sky}, std::nullopt, animations, {});
    ASSERT_EQ(loaded.materials.size(), 1u);
    ASSERT_EQ(loaded.materials[0].blend, scene::BlendKind::Invisible);

    scene::RenderScene scene;
    scene.materials = std::move(loaded.materials);
    scene.textures = std::move(loaded.textures);
    ASSERT_EQ(aperture_textures(scene), std::vector<std::size_t>{0});
    const auto images = aperture_images(scene, 8);
    EXPECT_EQ(images.layer_count, 2u);
    EXPECT_EQ(images.layers.at(0), 1u);
    // The layer carries the window's own colour (palette entry 80), not layer 0's white.
    EXPECT_EQ(images.texels[aperture_cells * 4], 80);
}

TEST(ApertureLayer, CarriesTheBlurredColoursWithTheMaskAsAlpha) {
    const std::vector<std::uint8_t> mask(aperture_cells, 77);
    const auto layer = aperture_layer(testing::solid_texture(4, 200, 100, 50), mask);
    ASSERT_EQ(layer.size(), aperture_cells * 4);
    EXPECT_EQ(layer[0], 200);
    EXPECT_EQ(layer[1], 100);
    EXPECT_EQ(layer[2], 50);
    EXPECT_EQ(layer[3], 77);
    const auto white = aperture_layer(scene::TextureImage{}, mask);
    EXPECT_EQ(white[4 * 100], 255);
    EXPECT_EQ(white[4 * 100 + 3], 77);
}

}  // namespace
}  // namespace quorvel::render
