/*
 * Tests the decoding of texture animations. It covers AnimNext chains followed from a root
 * texture, including their loops, size checks and length limit, and ice textures whose water
 * source they share. chain_of writes a package of linked textures and decodes the chain from the
 * first, so each case is just a list of links. IceGame writes water and ice textures over one
 * palette, and its tests decode them through decode_texture and append_texture_image into one
 * TextureAnimations.
 */
#include "scene/loader/texture_animations.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scene/loader/decoded_texture.h"
#include "support/texture_writer.h"
#include "texture_game.h"

namespace quorvel::scene {
namespace {

using support::mip_of;
using support::TextureWriter;
using test::ramp_colors;
using test::TextureGame;
using texture_failure::BadTexture;
using texture_failure::TextureFault;

using Next = std::vector<std::optional<std::size_t>>;

// Textures T0.. in one package whose AnimNext links follow `links` (an index into the same
// list, or -1 for none); returns the chain decoded from T0.
std::expected<std::optional<GenericTextureAnimation>, TextureError> chain_of(
    const std::vector<int>& links, std::uint32_t odd_size = 8) {
    // Writes a two-colour palette, then one texture per link. Each texture has MaxFrameRate 12 and
    // one mip tagged with its index, and every texture is 8 x 8 except the third, which takes
    // `odd_size`.
    TextureWriter w;
    const auto palette = w.palette("Pal", std::vector<std::array<std::uint8_t, 4>>(2));
    // Exports: the palette is 1, texture i is 2 + i.
    std::vector<std::int32_t> refs;
    for (std::size_t i = 0; i < links.size(); ++i) {
        auto props = w.properties();
        props.object_value("Palette", palette)
            .object_value("AnimNext", links[i] < 0 ? 0 : 2 + links[i])
            .float_value("MaxFrameRate", 12.0f);
        // Only the third texture can differ in size, so only a chain that reaches it exercises the
        // size check.
        const std::uint32_t side = i == 2 ? odd_size : 8;
        refs.push_back(w.texture(fmt::format("T{}", i), "Texture", props,
                                 {.mips = {mip_of(side, side, static_cast<std::uint8_t>(i))}}));
    }
    TextureGame game;
    game.write("Tex", w);
    const auto root = game.object("Tex", refs.front());
    auto texture = texture::Texture::decode(*root.package, root.export_index);
    EXPECT_TRUE(texture);
    texture::Palette colours{std::vector<texture::Color>(2)};
    // The palette passed here holds two colours, matching the one written into the package.
    return decode_generic_texture_animation(game.store(), root, *texture, colours);
}

// next_frames gives, for each frame, the index of its successor or none. A link back to an earlier
// texture closes the loop instead of adding frames, so A B C back to B keeps three frames. Each
// frame's first texel equals its position, showing that frames follow chain order, and a root with
// no AnimNext yields no animation at all.
TEST(TextureChains, FollowAnimNextUntilNoneOrALoop) {
    struct Case {
        const char* name;
        std::vector<int> links;
        Next next;
    };
    const Case cases[] = {
        {"a texture naming itself", {0}, {0}},
        {"A B C back to B", {1, 2, 1}, {1, 2, 1}},
        {"A B and no further", {1, -1}, {1, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chain = chain_of(c.links);
        ASSERT_TRUE(chain) << chain.error().message();
        ASSERT_TRUE(*chain);
        EXPECT_EQ((*chain)->next_frames, c.next);
        EXPECT_EQ((*chain)->frames.size(), c.next.size());
        EXPECT_EQ((*chain)->max_frame_rate, 12.0f);
        for (std::size_t i = 0; i < (*chain)->frames.size(); ++i)
            EXPECT_EQ((*chain)->frames[i].texture.mips.front().data.front(), i);
    }
    const auto none = chain_of({-1});
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST(TextureChains, RefuseFramesOfAnotherSizeAndOverlongChains) {
    // Texture 2 is 16 x 16 against the root's 8 x 8, so reaching it as the third frame refuses the
    // whole chain.
    const auto odd = chain_of({1, 2, -1}, 16);
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().message(), "texture animation frame dimensions differ from the root");

    // A straight chain of exactly max_chain_frames textures whose last links nowhere is accepted,
    // and linking the last to one more texture goes past the limit.
    std::vector<int> longest(max_chain_frames);
    for (std::size_t i = 0; i < longest.size(); ++i) longest[i] = static_cast<int>(i + 1);
    longest.back() = -1;
    const auto accepted = chain_of(longest);
    ASSERT_TRUE(accepted) << accepted.error().message();
    EXPECT_EQ((*accepted)->frames.size(), max_chain_frames);

    longest.back() = static_cast<int>(longest.size());
    longest.push_back(-1);
    const auto refused = chain_of(longest);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "texture animation chain is too long");
}

// A package of two ice textures over one water texture, and a third ice texture whose source
// is the first ice texture.
class IceGame : public ::testing::Test {
protected:
    // Pool and Glass are plain 16 x 16 textures, and Water is a wet texture over Pool with no
    // drops. IceA and IceB sit over Water with Glass, and IceC sits over IceA.
    void SetUp() override {
        TextureWriter w;
        const auto palette = w.palette("Pal", ramp_colors());
        auto plain = w.properties();
        plain.object_value("Palette", palette);
        const auto pool = w.texture("Pool", "Texture", plain, {.mips = {mip_of(16, 16)}});
        const auto glass = w.texture("Glass", "Texture", plain, {.mips = {mip_of(16, 16, 9)}});
        auto wet = w.properties();
        wet.object_value("Palette", palette)
            .object_value("SourceTexture", pool)
            .int_value("NumDrops", 0);
        const auto water = w.texture("Water", "WetTexture", wet, {.mips = {mip_of(16, 16)}});
        const auto ice = [&](const char* name, std::int32_t source) {
            auto props = w.properties();
            props.object_value("Palette", palette)
                .object_value("GlassTexture", glass)
                .object_value("SourceTexture", source);
            return w.texture(name, "IceTexture", props, {.mips = {mip_of(16, 16)}});
        };
        first = ice("IceA", water);
        second = ice("IceB", water);
        nested = ice("IceC", first);
        game.write("Tex", w);
    }

    TextureGame game;
    std::int32_t first = 0, second = 0, nested = 0;
};

// Appending both ice textures yields two images and two ice animations but only one water
// animation, which both ice textures use as their source. The water gets no image index, and
// runtime_pixels holds one entry each for IceA, IceB, Water and Glass.
TEST_F(IceGame, AWaterUnderTwoIceTexturesRunsOnce) {
    std::vector<TextureImage> textures;
    TextureAnimations animations;
    for (const auto reference : {first, second}) {
        auto decoded = decode_texture(game.store(), game.object("Tex", reference), true);
        ASSERT_TRUE(decoded) << decoded.error().message();
        ASSERT_TRUE(decoded->ice);
        const auto index = append_texture_image(textures, animations, *decoded, false, true);
        ASSERT_TRUE(index) << index.error().message();
    }
    EXPECT_EQ(textures.size(), 2u);
    EXPECT_EQ(animations.ice.size(), 2u);
    ASSERT_EQ(animations.water.size(), 1u);
    EXPECT_FALSE(animations.water.front().texture_index) << "the water feeds the ice only";
    EXPECT_EQ(animations.ice[0].source, animations.water.front().object);
    EXPECT_EQ(animations.ice[1].source, animations.ice[0].source);
    // Both ice textures, the water and the glass have their latest bytes.
    EXPECT_EQ(animations.runtime_pixels.size(), 4u);
}

// An ice texture whose source is itself an ice texture fails to decode with a BadTexture whose
// fault is RecursiveIce.
TEST_F(IceGame, IceOverIceIsRefused) {
    const auto decoded = decode_texture(game.store(), game.object("Tex", nested), true);
    ASSERT_FALSE(decoded);
    ASSERT_NE(decoded.error().get_if<BadTexture>(), nullptr) << decoded.error().message();
    EXPECT_EQ(decoded.error().get_if<BadTexture>()->fault, TextureFault::RecursiveIce);
}

}  // namespace
}  // namespace quorvel::scene
