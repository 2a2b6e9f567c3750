/*
 * Checks decode_texture, which reads a packaged texture with its palette, water or fire data and
 * DDS override file, and append_texture_image, which expands a decoded texture into a TextureImage
 * and registers any animation in TextureAnimations. TextureWriter builds the package and
 * TextureGame writes it and serves the store and objects. Each test decodes one texture, appends
 * one or more images to a shared vector and then inspects texels, mip lists and the animation
 * entries. The palette from ramp_colors maps index i to (i, 255 - i, i / 2, 255), which the fire
 * test relies on.
 */
#include "scene/loader/decoded_texture.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "scene/dds.h"
#include "scene/loader/texture_animations.h"
#include "support/dds_writer.h"
#include "support/log_capture.h"
#include "support/texture_writer.h"
#include "texture_game.h"

namespace quorvel::scene {
namespace {

using support::mip_of;
using support::TextureWriter;
using test::flat_mip;
using test::ramp_colors;
using test::TextureGame;
using texture_failure::BadTexture;
using texture_failure::TextureFault;

using Rgba = std::array<std::uint8_t, 4>;

// Reads the four bytes of texel index from a row-major RGBA buffer.
Rgba texel(const std::vector<std::uint8_t>& rgba, std::size_t index) {
    return {rgba[index * 4], rgba[index * 4 + 1], rgba[index * 4 + 2], rgba[index * 4 + 3]};
}

TEST(TextureImages, EveryMipIsExpandedAndMaskedIndexZeroIsClearInEach) {
    TextureWriter w;
    const auto palette = w.palette("Pal", ramp_colors());
    std::vector<support::MipSpec> mips;
    // Seven square mips, from 64 down to 1.
    for (std::uint32_t side = 64; side >= 1; side /= 2) mips.push_back(mip_of(side, side));
    auto props = w.properties();
    props.object_value("Palette", palette);
    const auto brick = w.texture("Brick", "Texture", props, {.mips = mips});
    TextureGame game;
    game.write("Tex", w);

    auto decoded = decode_texture(game.store(), game.object("Tex", brick), true);
    ASSERT_TRUE(decoded) << decoded.error().message();
    std::vector<TextureImage> textures;
    TextureAnimations animations;
    for (const bool masked : {true, false}) {
        SCOPED_TRACE(masked);
        // The same decoded texture is appended twice, once masked and once plain.
        const auto index = append_texture_image(textures, animations, *decoded, masked, true);
        ASSERT_TRUE(index) << index.error().message();
        const auto& image = textures[*index];
        EXPECT_EQ(image.width, 64u);
        EXPECT_EQ(image.logical_height, 64u);
        EXPECT_EQ(image.rgba.size(), 64u * 64 * 4);
        // The 64 x 64 top level sits in rgba, and the six smaller levels are in mips.
        ASSERT_EQ(image.mips.size(), 6u);
        EXPECT_EQ(image.mips.front().width, 32u);
        EXPECT_EQ(image.mips.back().width, 1u);
        // Masking clears palette index 0 to transparent black. Unmasked, index 0 shows its colour.
        const Rgba zero = masked ? Rgba{0, 0, 0, 0} : Rgba{0, 255, 0, 255};
        EXPECT_EQ(texel(image.rgba, 0), zero);
        EXPECT_EQ(texel(image.rgba, 1), (Rgba{1, 254, 0, 255}));
        for (const auto& mip : image.mips) {
            EXPECT_EQ(mip.rgba.size(), std::size_t{mip.width} * mip.height * 4);
            EXPECT_EQ(texel(mip.rgba, 0), zero);
        }
    }
    EXPECT_EQ(textures.size(), 2u);
    // Two appends of one texture register its runtime pixels only once.
    EXPECT_EQ(animations.runtime_pixels.size(), 1u);
}

TEST(TextureImages, RefusesTexturesThatCannotBeShown) {
    TextureWriter w;
    const auto palette = w.palette("Pal", ramp_colors());
    auto with_palette = w.properties();
    with_palette.object_value("Palette", palette);
    const auto no_mips = w.texture("NoMips", "Texture", with_palette, {});
    const auto zero_wide = w.texture("ZeroWide", "Texture", with_palette, {.mips = {mip_of(0, 4)}});
    auto none = w.properties();
    // A palette reference of 0 points at nothing.
    none.object_value("Palette", 0);
    const auto no_palette = w.texture("NoPalette", "Texture", none, {.mips = {mip_of(4, 4)}});
    TextureGame game;
    game.write("Tex", w);

    const std::pair<std::int32_t, TextureFault> cases[] = {
        {no_mips, TextureFault::NoMipLevels},
        {zero_wide, TextureFault::ZeroMipDimensions},
        {no_palette, TextureFault::NoPaletteReference},
    };
    for (const auto& [reference, fault] : cases) {
        const auto decoded = decode_texture(game.store(), game.object("Tex", reference), false);
        ASSERT_FALSE(decoded);
        const auto* bad = decoded.error().get_if<BadTexture>();
        ASSERT_NE(bad, nullptr) << decoded.error().message();
        EXPECT_EQ(bad->fault, fault) << decoded.error().message();
    }
}

TEST(TextureImages, AWetTextureShowsItsSourcesPalette) {
    TextureWriter w;
    const auto own = w.palette("Own", ramp_colors());
    auto reversed = ramp_colors();
    // The source palette is the reversed ramp, so its index 5 holds ramp colour 250, which is
    // (250, 5, 125, 255).
    std::reverse(reversed.begin(), reversed.end());
    const auto source_palette = w.palette("SourcePal", reversed);
    auto source_props = w.properties();
    source_props.object_value("Palette", source_palette);
    const auto source = w.texture("Pool", "Texture", source_props, {.mips = {flat_mip(8, 8, 5)}});
    auto wet_props = w.properties();
    wet_props.object_value("Palette", own).object_value("SourceTexture", source).int_value("NumDrops", 0);
    const auto wet = w.texture("Water", "WetTexture", wet_props, {.mips = {mip_of(8, 8)}});
    TextureGame game;
    game.write("Tex", w);

    auto decoded = decode_texture(game.store(), game.object("Tex", wet), true);
    ASSERT_TRUE(decoded) << decoded.error().message();
    ASSERT_TRUE(decoded->water);
    std::vector<TextureImage> textures;
    TextureAnimations animations;
    const auto index = append_texture_image(textures, animations, *decoded, false, true);
    ASSERT_TRUE(index) << index.error().message();
    // The water texel uses the source's palette, not the texture's own.
    EXPECT_EQ(texel(textures[*index].rgba, 0), (Rgba{250, 5, 125, 255}));
    // The water image is built with no mips.
    EXPECT_TRUE(textures[*index].mips.empty());
    ASSERT_EQ(animations.water.size(), 1u);
    EXPECT_EQ(animations.water.front().texture_index, index);
}

TEST(TextureImages, AFireShownTwiceRunsOnceForBothImages) {
    TextureWriter w;
    const auto palette = w.palette("Pal", ramp_colors());
    auto props = w.properties();
    props.object_value("Palette", palette).int_value("SparksLimit", 4).int_value("NumSparks", 1);
    const auto fire = w.texture("Flame", "FireTexture", props,
                                {.mips = {mip_of(16, 16)},
                                 .sparks = std::vector<std::array<std::uint8_t, 8>>{
                                     {0, 255, 8, 8, 1, 2, 3, 4}}});
    TextureGame game;
    game.write("Tex", w);

    auto decoded = decode_texture(game.store(), game.object("Tex", fire), true);
    ASSERT_TRUE(decoded) << decoded.error().message();
    std::vector<TextureImage> textures;
    TextureAnimations animations;
    const auto masked = append_texture_image(textures, animations, *decoded, true, true);
    const auto plain = append_texture_image(textures, animations, *decoded, false, true);
    ASSERT_TRUE(masked && plain);
    EXPECT_NE(*masked, *plain);
    ASSERT_EQ(animations.fire.size(), 1u);
    // Subscribers are listed in append order, each with the mask flag of its image.
    ASSERT_EQ(animations.fire.front().subscribers.size(), 2u);
    EXPECT_TRUE(animations.fire.front().subscribers[0].masked);
    EXPECT_FALSE(animations.fire.front().subscribers[1].masked);
    // Both images show the running fire, each with its own mask rule.
    const auto heat = animations.fire.front().animation.heat();
    for (std::size_t i = 0; i < heat.size(); ++i) {
        const std::uint8_t v = heat[i];
        // Plain texels are the ramp colour of each heat value, for example heat 10 gives (10, 245,
        // 5, 255).
        ASSERT_EQ(texel(textures[*plain].rgba, i), (Rgba{v, static_cast<std::uint8_t>(255 - v),
                                                          static_cast<std::uint8_t>(v / 2), 255}));
        if (v == 0) {
            // Only zero heat is checked on the masked image, where it must be transparent.
            ASSERT_EQ(texel(textures[*masked].rgba, i), (Rgba{0, 0, 0, 0}));
        }
    }
}

TEST(TextureImages, ReplacementFilesStandForPlainTexturesOnly) {
    TextureWriter w;
    const auto palette = w.palette("Pal", ramp_colors());
    const auto wall = w.group("Wall");
    auto next_props = w.properties();
    next_props.object_value("Palette", palette);
    const auto second = w.texture("Flick2", "Texture", next_props, {.mips = {mip_of(8, 8)}}, wall);
    auto props = w.properties();
    // AnimNext links Brick to Flick2, which has no DDS file.
    props.object_value("Palette", palette).object_value("AnimNext", second);
    const auto brick = w.texture("Brick", "Texture", props, {.mips = {mip_of(8, 8)}}, wall);
    auto broken_props = w.properties();
    broken_props.object_value("Palette", palette);
    const auto broken = w.texture("Broken", "Texture", broken_props, {.mips = {mip_of(8, 8)}}, wall);
    TextureGame game;
    game.write("Tex", w);
    // A 16 x 16 picture with its 8 x 8 mip replaces the 8 x 8 packaged brick.
    const auto dds = support::DdsWriter{16, 16}
                         .mip_count(2)
                         .levels(2, [](std::uint32_t, std::uint32_t, std::uint32_t) {
                             return support::bc1_block(0xffff, 0);
                         })
                         .bytes();
    // The path differs from the package, group and name in case, so the lookup ignores case.
    game.folder().file("textures/TEX/wall/brick.DDS", dds);
    // A 127-byte file too short for a DDS header.
    game.folder().file("textures/TEX/wall/BROKEN.dds", std::string(127, 'x'));

    // Decoded with true, the brick comes back as a generic animation chain with no replacement.
    // The chain gets no replacement images because one frame lacks a file.
    const auto with_chain = decode_texture(game.store(), game.object("Tex", brick), true);
    ASSERT_TRUE(with_chain) << with_chain.error().message();
    ASSERT_TRUE(with_chain->generic);
    EXPECT_FALSE(with_chain->replacement);
    EXPECT_FALSE(with_chain->generic->replacement_images) << "one frame has no file";

    const auto alone = decode_texture(game.store(), game.object("Tex", brick), false);
    ASSERT_TRUE(alone) << alone.error().message();
    ASSERT_TRUE(alone->replacement);
    EXPECT_EQ(alone->replacement->width, 16u);
    // The logical size stays the packaged 8 x 8, while the pixels come from the 16 x 16 file.
    EXPECT_EQ(alone->replacement->logical_width, 8u);
    EXPECT_EQ(alone->replacement->logical_height, 8u);
    // The DDS file's second level becomes the only extra mip.
    ASSERT_EQ(alone->replacement->mips.size(), 1u);
    std::vector<TextureImage> textures;
    TextureAnimations animations;
    const auto index = append_texture_image(textures, animations, *alone, false, true);
    ASSERT_TRUE(index);
    EXPECT_EQ(texel(textures[*index].rgba, 0), (Rgba{255, 255, 255, 255}));

    support::LogCapture log{"quorvel_scene::texture_overrides"};
    const auto damaged = decode_texture(game.store(), game.object("Tex", broken), false);
    ASSERT_TRUE(damaged) << damaged.error().message();
    EXPECT_FALSE(damaged->replacement);
    // An unreadable override is logged with its DDS error and dropped, and the packaged texture is
    // used instead.
    ASSERT_EQ(log.count("could not decode DDS texture override; using packaged texture"), 1u);
    EXPECT_NE(log.messages().front().find("DDS header is truncated"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::scene
