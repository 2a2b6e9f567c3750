/*
 * Tests tick_textures, which advances a scene's texture animations by one time step. It moves
 * frame chains, paced by their minimum and maximum frame rates, and the procedural water, fire and
 * ice textures. Each step writes new pixels into the matching TextureImage and into
 * animations.runtime_pixels. It returns the texture indices it changed, or an error that still
 * lists the indices replaced before the failure. The chain helper builds chains directly, while
 * the SteppedScene fixture writes a package, decodes its textures and appends them with
 * append_texture_image, so those tests start from the state a loaded scene holds.
 */
#include "scene/loader/texture_tick.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "scene/loader/decoded_texture.h"
#include "support/byte_writer.h"
#include "support/texture_writer.h"
#include "texture_game.h"

namespace quorvel::scene {
namespace {

using support::mip_of;
using support::TextureWriter;
using test::ramp_colors;
using test::TextureGame;

// A chain of `next.size()` one-texel frames shown by scene texture 0; frame i's image and
// bytes hold i.
AnimatedGenericTexture chain(std::vector<std::optional<std::size_t>> next, float min_rate,
                             float max_rate, std::uint8_t prime_count = 0) {
    // The object key is what animations.runtime_pixels is looked up by after a frame change.
    AnimatedGenericTexture out{.texture_index = 0, .object = {"Tex", 7}};
    for (std::size_t i = 0; i < next.size(); ++i) {
        // Every byte of frame i equals i, so a test reads the shown frame straight from the first
        // rgba byte; this holds for up to 256 frames.
        const auto v = static_cast<std::uint8_t>(i);
        out.images.push_back({.rgba = {v, v, v, v}, .mips = {}, .width = 1, .height = 1});
        out.frame_pixels.push_back({v});
    }
    // next_frames[i] is the frame after i; an empty entry sends the chain back to frame 0, as the
    // last case below shows.
    out.next_frames = std::move(next);
    out.min_frame_rate = min_rate;
    out.max_frame_rate = max_rate;
    out.prime_count = prime_count;
    return out;
}

TEST(TextureTick, ChainsKeepTheirPace) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        AnimatedGenericTexture chain;
        std::vector<float> steps;
        std::vector<std::size_t> frames;  // after each step
    };
    // From frame 0, priming three frames through this five-frame loop reaches 3, and the step's
    // own advance then shows 4, so the next step wraps to 0.
    const std::vector<std::optional<std::size_t>> loop5{1, 2, 3, 4, 0};
    // Rate 4 gives a 0.25 s period, so 0.125 s steps move the frame on every second step. A
    // maximum of 100 gives 0.01 s, which two 0.005 s steps fill. At 0.1 the period is 10 s: 9 s
    // leaves the frame, and one more second completes it. A 1.0 s step at rate 4 moves one frame,
    // not four, and keeps 0.25 s, so a following 0.001 s step moves again.
    const Case cases[] = {
        {"no maximum rate: one frame per step", chain({1, 2, 0}, 0, 0), {0.01f, 3.0f, 0.2f}, {1, 2, 0}},
        {"zero, infinite or NaN steps move nothing, priming included", chain({1, 2, 0}, 0, 0, 2),
         {0.0f, inf, nan, -inf}, {0, 0, 0, 0}},
        {"rates 4 at 1/8 s: every second step", chain({1, 2, 0}, 4, 4),
         {0.125f, 0.125f, 0.125f, 0.125f}, {0, 1, 1, 2}},
        {"a maximum of 1000 counts as 100", chain({1, 0}, 0, 1000), {0.005f, 0.005f}, {0, 1}},
        {"a maximum of 0.05 counts as 0.1", chain({1, 0}, 0, 0.05f), {9.0f, 1.0f}, {0, 1}},
        {"a negative maximum counts as 0.1", chain({1, 0}, 0, -3), {9.0f, 1.0f}, {0, 1}},
        {"priming three frames, then the step's own", chain(loop5, 0, 0, 3), {0.01f, 0.01f}, {4, 0}},
        {"a long step keeps one slow period", chain({1, 2, 0}, 4, 4), {1.0f, 0.001f}, {1, 2}},
        {"no next link goes back to frame 0", chain({1, std::nullopt}, 0, 0), {1, 1, 1}, {1, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh state for each case keeps the accumulator and priming of one case out of the next.
        TextureAnimations animations;
        animations.generic.push_back(c.chain);
        std::vector<TextureImage> textures(1);
        std::vector<SurfaceMaterial> materials;
        // The chain starts on frame 0, so a step that leaves it there must report no change.
        std::size_t shown = 0;
        for (std::size_t s = 0; s < c.steps.size(); ++s) {
            const auto step = tick_textures(animations, textures, materials, c.steps[s]);
            ASSERT_TRUE(step);
            const std::size_t frame = animations.generic[0].current_frame;
            EXPECT_EQ(frame, c.frames[s]) << "step " << s;
            // A texture is reported exactly when its frame changed, and then shows that frame.
            EXPECT_EQ(step->changed.size(), frame != shown ? 1u : 0u) << "step " << s;
            shown = frame;
            if (!step->changed.empty()) {
                // Frame i's bytes all hold i, so the first byte identifies the frame that was
                // written.
                EXPECT_EQ(textures[0].rgba.front(), frame);
                EXPECT_EQ(animations.runtime_pixels.at(c.chain.object).front(), frame);
            }
        }
    }
}

// At rate 4 the period is 0.25 s: two 0.125 s steps fill it exactly and leave 0. A 1.0 s step then
// keeps only one period, 0.25, not the 0.75 left after one frame.
TEST(TextureTick, TheAccumulatorEmptiesOrKeepsOneSlowPeriod) {
    TextureAnimations animations;
    animations.generic.push_back(chain({1, 2, 0}, 4, 4));
    std::vector<TextureImage> textures(1);
    std::vector<SurfaceMaterial> materials;
    ASSERT_TRUE(tick_textures(animations, textures, materials, 0.125f));
    ASSERT_TRUE(tick_textures(animations, textures, materials, 0.125f));
    EXPECT_EQ(animations.generic[0].accumulator, 0.0f);
    ASSERT_TRUE(tick_textures(animations, textures, materials, 1.0f));
    EXPECT_EQ(animations.generic[0].accumulator, 0.25f);
}

// With rate 1, a 0.01 s step moves nothing on its own, and priming three frames of a three-frame
// loop lands back on frame 0. No change is reported and no pixels are written, so rgba stays
// empty.
TEST(TextureTick, PrimingThroughAWholeLoopIsNoChange) {
    TextureAnimations animations;
    animations.generic.push_back(chain({1, 2, 0}, 1, 1, 3));
    std::vector<TextureImage> textures(1);
    std::vector<SurfaceMaterial> materials;
    const auto step = tick_textures(animations, textures, materials, 0.01f);
    ASSERT_TRUE(step);
    EXPECT_EQ(animations.generic[0].primed, 3);
    EXPECT_EQ(animations.generic[0].current_frame, 0u);
    EXPECT_TRUE(step->changed.empty());
    EXPECT_TRUE(textures[0].rgba.empty());
}

// One package with a rippling water (texture 0), a fire (1), a chain (2) and an ice texture
// over the water (3), appended in that order.
class SteppedScene : public ::testing::Test {
protected:
    void SetUp() override {
        TextureWriter w;
        const auto palette = w.palette("Pal", ramp_colors());
        auto plain = w.properties();
        plain.object_value("Palette", palette);
        // Pool is the wet texture's source and Glass is the ice texture's glass layer; neither is
        // appended itself.
        const auto pool = w.texture("Pool", "Texture", plain, {.mips = {mip_of(16, 16)}});
        const auto glass = w.texture("Glass", "Texture", plain, {.mips = {mip_of(16, 16, 9)}});
        auto wet = w.properties();
        wet.object_value("Palette", palette)
            .object_value("SourceTexture", pool)
            .int_value("NumDrops", 1)
            .struct_tag("Drops", "ADrop",
                        support::ByteWriter{}.u8(1).u8(200).u8(64).u8(64).u32(0x05000000).take());
        const auto water = w.texture("Water", "WetTexture", wet, {.mips = {mip_of(16, 16)}});
        auto fire = w.properties();
        fire.object_value("Palette", palette).int_value("SparksLimit", 4).int_value("NumSparks", 1);
        const auto flame = w.texture(
            "Flame", "FireTexture", fire,
            {.mips = {mip_of(16, 16)},
             .sparks = std::vector<std::array<std::uint8_t, 8>>{{0, 255, 8, 8, 1, 2, 3, 4}}});
        auto second_props = w.properties();
        second_props.object_value("Palette", palette);
        // Flick1 names Flick2 through AnimNext, which makes Flick1 a two-frame chain.
        const auto second =
            w.texture("Flick2", "Texture", second_props, {.mips = {mip_of(16, 16, 50)}});
        auto first_props = w.properties();
        first_props.object_value("Palette", palette).object_value("AnimNext", second);
        const auto flicker = w.texture("Flick1", "Texture", first_props, {.mips = {mip_of(16, 16)}});
        auto ice = w.properties();
        ice.object_value("Palette", palette)
            .object_value("GlassTexture", glass)
            .object_value("SourceTexture", water);
        const auto frost = w.texture("Frost", "IceTexture", ice, {.mips = {mip_of(16, 16)}});
        game.write("Tex", w);

        // Appending in this order fixes the indices 0 to 3 that the tests below refer to.
        for (const auto reference : {water, flame, flicker, frost}) {
            auto decoded = decode_texture(game.store(), game.object("Tex", reference), true);
            ASSERT_TRUE(decoded) << decoded.error().message();
            const auto index = append_texture_image(textures, animations, *decoded, false, true);
            ASSERT_TRUE(index) << index.error().message();
        }
        ASSERT_EQ(textures.size(), 4u);
        // Only Frost is an ice texture, so exactly one ice entry is recorded.
        ASSERT_EQ(animations.ice.size(), 1u);
    }

    TextureGame game;
    std::vector<TextureImage> textures;
    std::vector<SurfaceMaterial> materials;
    TextureAnimations animations;
};

// Ten 0.1 s steps must touch each of the four textures at least once and change the water's
// pixels.
TEST_F(SteppedScene, StepsMoveWaterFireChainsAndIceInThatOrder) {
    const auto water_before = textures[0].rgba;
    std::vector<bool> seen(4);
    for (int s = 0; s < 10; ++s) {
        const auto step = tick_textures(animations, textures, materials, 0.1f);
        ASSERT_TRUE(step) << step.error().error.message();
        EXPECT_FALSE(step->rebuild);
        // Textures were appended in stepping order, so each step lists them ascending.
        EXPECT_TRUE(std::is_sorted(step->changed.begin(), step->changed.end()));
        EXPECT_EQ(std::adjacent_find(step->changed.begin(), step->changed.end()),
                  step->changed.end());
        for (const auto index : step->changed) seen[index] = true;
        // The ice reads the water as it is after this step.
        const auto water = animations.water.front().animation.pixels();
        const auto& kept = animations.runtime_pixels.at(animations.ice.front().source);
        ASSERT_TRUE(std::equal(water.begin(), water.end(), kept.begin(), kept.end()));
    }
    EXPECT_EQ(seen, (std::vector<bool>{true, true, true, true}));
    EXPECT_NE(textures[0].rgba, water_before);
}

// A zero step leaves the chain on frame 0, as in ChainsKeepTheirPace, so index 2 is never listed;
// the procedural textures may still be.
TEST_F(SteppedScene, AZeroStepStillMovesProceduralTexturesButNoChain) {
    const auto step = tick_textures(animations, textures, materials, 0.0f);
    ASSERT_TRUE(step) << step.error().error.message();
    EXPECT_EQ(animations.generic.front().current_frame, 0u);
    for (const auto index : step->changed) EXPECT_NE(index, 2u);
}

// Removing the glass pixels makes the ice step fail after water, fire and chain have already
// replaced their textures. The error must still carry 0, 1 and 2 so a caller can upload what
// changed.
TEST_F(SteppedScene, AFailedStepStillReportsWhatItReplaced) {
    animations.runtime_pixels.erase(animations.ice.front().glass);
    const auto step = tick_textures(animations, textures, materials, 0.05f);
    ASSERT_FALSE(step);
    EXPECT_EQ(step.error().error.message(), "ice glass runtime pixels are missing");
    EXPECT_EQ(step.error().changed, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(TextureTick, AFireThatIsAlsoAChainEndsWithTheChainsImage) {
    TextureWriter w;
    const auto palette = w.palette("Pal", ramp_colors());
    auto second_props = w.properties();
    second_props.object_value("Palette", palette);
    const auto second = w.texture("Embers", "Texture", second_props, {.mips = {mip_of(16, 16, 3)}});
    auto fire = w.properties();
    fire.object_value("Palette", palette)
        .object_value("AnimNext", second)
        .int_value("SparksLimit", 4)
        .int_value("NumSparks", 1);
    const auto flame = w.texture(
        "Flame", "FireTexture", fire,
        {.mips = {mip_of(16, 16)},
         .sparks = std::vector<std::array<std::uint8_t, 8>>{{0, 255, 8, 8, 1, 2, 3, 4}}});
    TextureGame game;
    game.write("Tex", w);
    auto decoded = decode_texture(game.store(), game.object("Tex", flame), true);
    ASSERT_TRUE(decoded) << decoded.error().message();
    std::vector<TextureImage> textures;
    std::vector<SurfaceMaterial> materials;
    TextureAnimations animations;
    ASSERT_TRUE(append_texture_image(textures, animations, *decoded, false, true));
    ASSERT_EQ(animations.generic.size(), 1u);

    const auto step = tick_textures(animations, textures, materials, 0.05f);
    ASSERT_TRUE(step) << step.error().error.message();
    // Index 0 is listed twice, once for the fire and once for its chain; the chain is applied
    // last, so its image is what remains.
    EXPECT_EQ(step->changed, (std::vector<std::size_t>{0, 0}));
    EXPECT_EQ(textures[0].rgba, animations.generic.front().images[1].rgba);
    EXPECT_TRUE(textures[0].mips.empty()) << "a procedural chain keeps full-size pixels only";
}

}  // namespace
}  // namespace quorvel::scene
