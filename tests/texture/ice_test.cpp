/*
 * Tests IceTexture::animate and the IceAnimation it returns. They cover the order in which input
 * checks fail, the first drawing, how panning style and speed set the offset, how tick advances,
 * primes and paces its master count, and how update_dependencies swaps inputs. Each test starts
 * from a default Inputs (a 4x4 canvas, a 4x4 gradient source and an all-zero glass) and changes
 * only the fields it is about. make passes every field to animate in argument order, and made also
 * records a failure when animate returns an error.
 */
#include "texture/ice.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel::texture {
namespace {

// A w x h image whose texel holds (col + 4 * row + first) mod 256.
std::vector<std::uint8_t> image(std::uint32_t w, std::uint32_t h, std::uint8_t first = 0) {
    // The size is multiplied in size_t, so w * h is not formed in 32 bits.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h);
    // Example: for w = 8, i = 9 is col 1, row 1, giving 1 + 4 + first, so only a 4-wide image
    // holds its own index (image(4, 4) is 0..15).
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(i % w + 4 * (i / w) + first);
    return out;
}

// The defaults form one consistent set: every size is 4x4, both buffers hold 16 indices, and the
// zero glass displaces nothing. made(s) with no Inputs relies on this set being accepted.
struct Inputs {
    std::uint32_t width = 4, height = 4;
    std::uint32_t source_width = 4, source_height = 4;
    std::vector<std::uint8_t> source = image(4, 4);
    std::uint32_t glass_width = 4, glass_height = 4;
    std::vector<std::uint8_t> glass = std::vector<std::uint8_t>(16, 0);
    float min_rate = 0.0f, max_rate = 0.0f;
    std::uint8_t prime_count = 0;
};

std::expected<IceAnimation, Error> make(const IceTexture& s, const Inputs& in) {
    return s.animate(in.width, in.height, in.source_width, in.source_height, in.min_rate,
                     in.max_rate, in.source, in.glass_width, in.glass_height, in.glass,
                     in.prime_count);
}

IceAnimation made(const IceTexture& s, const Inputs& in = {}) {
    auto a = make(s, in);
    // A nonfatal failure that carries animate's message, so a test expecting success shows why it
    // did not get one.
    if (!a) ADD_FAILURE() << a.error().message();
    return std::move(a.value());
}

std::vector<std::uint8_t> pixels(const IceAnimation& a) {
    return {a.pixels().begin(), a.pixels().end()};
}

// Each case breaks more than one rule where it can, and the expected message shows which check is
// reached first.
TEST(IceCreate, ChecksInOrder) {
    struct Case {
        const char* name;
        Inputs in;
        std::string message;
    };
    // Copies the default Inputs and applies one lambda, so a case lists only what it changes.
    const auto with = [](auto change) {
        Inputs in;
        change(in);
        return in;
    };
    const Case cases[] = {
        {"canvas", with([](Inputs& i) {
             // The source width 3 is also invalid, but the canvas check comes first.
             i.width = 6;
             i.source_width = 3;
         }),
         "ice texture dimensions must be nonzero powers of two, got 6x4"},
        {"source size", with([](Inputs& i) {
             // The glass width 3 is also invalid, so source dimensions are checked before glass
             // dimensions.
             i.source_height = 0;
             i.glass_width = 3;
         }),
         "ice source dimensions must be nonzero powers of two, got 4x0"},
        {"source length", with([](Inputs& i) {
             // 15 indices for a 4x4 source beat the invalid glass width, so the source length is
             // checked before the glass dimensions.
             i.source.pop_back();
             i.glass_width = 3;
         }),
         "ice source is 4x4 but contains 15 palette indices"},
        {"glass size", with([](Inputs& i) { i.glass_width = 3; }),
         "ice glass dimensions must be nonzero powers of two, got 3x4"},
        {"glass length", with([](Inputs& i) { i.glass.push_back(0); }),
         "ice glass is 4x4 but contains 17 palette indices"},
        {"source before glass", with([](Inputs& i) {
             // The glass is a complete 8x4 that differs from the 4x4 canvas, but the short 8x4
             // source is reported instead, so length checks come before matching against the
             // canvas.
             i.glass_width = 8;
             i.glass.resize(32);
             i.source_width = 8;
         }),
         "ice source is 8x4 but contains 16 palette indices"},
        {"glass mismatch", with([](Inputs& i) {
             // 4x2 with 8 indices is valid by itself and fails only on the comparison with the
             // canvas.
             i.glass_height = 2;
             i.glass.resize(8);
         }),
         "ice glass dimensions 4x2 do not match 4x4"},
        {"source larger", with([](Inputs& i) {
             // A complete 8x4 source is rejected for being larger than the canvas, while the 2x2
             // source in SmallSourceIsShownEnlargedAndStill is accepted.
             i.source_width = 8;
             i.source = image(8, 4);
         }),
         "ice source dimensions 8x4 do not match 4x4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = make(IceTexture{}, c.in);
        ASSERT_FALSE(a);
        EXPECT_EQ(a.error().message(), c.message);
    }
}

TEST(IceRender, DrawsOnceAtCreation) {
    // The glass shifts each source texel sideways within its row.
    Inputs in;
    in.glass = image(4, 4);  // texel (j, i) = j + 4 i
    const auto a = made(IceTexture{}, in);
    // Default settings give no offset at creation, so the picture is the glass applied to the
    // source alone.
    EXPECT_EQ(a.last_offset(), (std::pair{0, 0}));
    std::vector<std::uint8_t> want(16);
    // Expected texel (j, i) is source column (j + glass(j, i)) & 3 in the same row. Example: j =
    // 1, i = 1 gives (1 + 1 + 4) & 3 = 2, so texel 6 of the source.
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            want[i * 4 + j] = static_cast<std::uint8_t>(((j + j + 4 * i) & 3) + 4 * i);
    EXPECT_EQ(pixels(a), want);
}

TEST(IceRender, WobbleStylesRoundHalfAwayFromZero) {
    // At time 0 the wobble is (s, c) = (0, 1) times the amplitude + 1 (45 by default).
    const std::pair<int, std::pair<int, int>> cases[] = {
        {0, {0, 0}}, {1, {0, 45}}, {2, {0, 45}}, {3, {0, 0}}, {4, {0, 23}}};
    // Style 4 expects 23, which is 22.5 (half of 45) rounded away from zero; styles 0 and 3 expect
    // no offset at time 0.
    for (const auto& [style, offset] : cases) {
        SCOPED_TRACE(style);
        IceTexture s;
        s.panning_style = static_cast<std::uint8_t>(style);
        EXPECT_EQ(made(s).last_offset(), offset);
    }
}

TEST(IceTick, PanningMovesTheGlassOrTheSource) {
    IceTexture s;
    s.time_method = 1;        // ticks advance by their own length
    // Under time method 1 the master count grows 120 per second, so 0.25 s gives the 30 checked
    // below.
    s.horiz_pan_speed = 129;  // -2 texels of U per second
    Inputs in;
    // Only column 0 of each row displaces, by one texel.
    in.glass = std::vector<std::uint8_t>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    auto moving_glass = made(s, in);
    // tick returns whether the picture changed, and a rounded offset of 0 changes nothing.
    EXPECT_FALSE(moving_glass.tick(0.2f));  // -0.4 rounds to 0
    // The total is now 0.25 s × -2 = -0.5, and it rounds to -1.
    EXPECT_TRUE(moving_glass.tick(0.05f));  // -0.5 rounds away to -1
    EXPECT_EQ(moving_glass.last_offset(), (std::pair{-1, 0}));
    // u_displace keeps the unrounded total, while last_offset holds the rounded one.
    EXPECT_FLOAT_EQ(moving_glass.settings().u_displace, -0.5f);
    EXPECT_FLOAT_EQ(moving_glass.settings().master_count, 30.0f);
    // Output (j, i) = source(j + glass(j - 1, i), i): only column 1 sees the glass's 1.
    EXPECT_EQ(pixels(moving_glass),
              (std::vector<std::uint8_t>{0, 2, 2, 3, 4, 6, 6, 7, 8, 10, 10, 11, 12, 14, 14, 15}));

    // With the glass still, the same -1 offset shifts source columns instead, so column 0's glass
    // 1 cancels it there.
    s.move_ice = false;
    auto moving_source = made(s, in);
    moving_source.tick(0.25f);
    // Output (j, i) = source(j - 1 + glass(j, i), i).
    EXPECT_EQ(pixels(moving_source),
              (std::vector<std::uint8_t>{0, 0, 1, 2, 4, 4, 5, 6, 8, 8, 9, 10, 12, 12, 13, 14}));

    // Still pans and no wobble: nothing changes after the first drawing.
    IceTexture still;
    // Zero pan speeds and style 0 keep the offset at 0, so no tick redraws.
    auto a = made(still);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(a.tick(0.1f));
}

TEST(IceTick, TimeMethodPrimingAndPacing) {
    const auto master = [](const IceAnimation& a) { return a.settings().master_count; };
    IceTexture s;
    auto fixed = made(s);
    // Each tick adds exactly one step here, whatever its length.
    fixed.tick(0.5f);  // time method 0, no frame rate: 1/120 s whatever the frame
    EXPECT_FLOAT_EQ(master(fixed), 1.0f);
    // Ticks of zero, infinite or NaN length leave the count at 1.
    for (const float t :
         {0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        fixed.tick(t);
    EXPECT_FLOAT_EQ(master(fixed), 1.0f);

    s.time_method = 1;
    auto direct = made(s);
    direct.tick(0.5f);
    EXPECT_FLOAT_EQ(master(direct), 60.0f);
    // 0.5 s gave 60, then -0.25 s takes 30 away.
    direct.tick(-0.25f);  // a negative time is taken as it is
    EXPECT_FLOAT_EQ(master(direct), 30.0f);

    Inputs primed_in;
    primed_in.prime_count = 10;
    auto primed = made(IceTexture{}, primed_in);
    // Ten priming steps run, then the tick adds one: 11, then 12 after the next tick.
    primed.tick(0.001f);
    EXPECT_EQ(primed.primed(), 10);
    EXPECT_FLOAT_EQ(master(primed), 11.0f);
    primed.tick(0.001f);
    EXPECT_FLOAT_EQ(master(primed), 12.0f);

    Inputs paced_in;
    // Steps come every 1/10 s: the first 0.05 s adds none, and the second reaches 0.1 s and adds
    // one.
    paced_in.max_rate = 10.0f;
    auto paced = made(IceTexture{}, paced_in);
    paced.tick(0.05f);
    EXPECT_FLOAT_EQ(master(paced), 0.0f);
    paced.tick(0.05f);
    EXPECT_FLOAT_EQ(master(paced), 1.0f);
}

TEST(IceInputs, ReplacingInputs) {
    IceTexture s;
    Inputs in;
    auto a = made(s, in);
    const auto before = pixels(a);

    // The same bytes: no change, no forced redraw.
    EXPECT_FALSE(a.update_dependencies(4, 4, in.source, 4, 4, in.glass).value());
    EXPECT_FALSE(a.tick(0.1f));

    // A new source redraws on the next tick although the offset stands still.
    const auto other = image(4, 4, 100);
    EXPECT_TRUE(a.update_dependencies(4, 4, other, 4, 4, in.glass).value());
    // The flag set by the new source forces this redraw even though the offset is still 0.
    EXPECT_TRUE(a.tick(0.1f));
    EXPECT_EQ(pixels(a), other);

    // A failed replacement changes nothing.
    const auto failed = a.update_dependencies(8, 8, image(8, 8), 4, 4, in.glass);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "ice source dimensions 8x8 do not match 4x4");
    EXPECT_EQ(pixels(a), other);
    EXPECT_NE(pixels(a), before);

    // Paced: a change between steps is drawn at once.
    Inputs paced_in;
    paced_in.max_rate = 10.0f;
    auto paced = made(s, paced_in);
    ASSERT_TRUE(paced.update_dependencies(4, 4, other, 4, 4, in.glass).value());
    // 0.01 s is short of a paced step, yet the pending change is drawn anyway.
    EXPECT_TRUE(paced.tick(0.01f));
    EXPECT_EQ(pixels(paced), other);
}

TEST(IceInputs, SmallSourceIsShownEnlargedAndStill) {
    IceTexture s;
    s.time_method = 1;
    s.horiz_pan_speed = 255;
    Inputs in;
    in.source_width = 2;
    in.source_height = 2;
    in.source = {1, 2, 3, 4};
    // A 2x2 source on a 4x4 canvas sets expanded(): each texel is doubled in both directions, and
    // the glass is not applied.
    auto a = made(s, in);
    EXPECT_TRUE(a.expanded());
    const std::vector<std::uint8_t> enlarged{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4};
    EXPECT_EQ(pixels(a), enlarged);
    EXPECT_EQ(expand_ice_source(4, 4, 2, 2, in.source), enlarged);
    // Even at pan speed 255 for 1 s, an expanded picture does not change.
    EXPECT_FALSE(a.tick(1.0f));
    EXPECT_EQ(pixels(a), enlarged);

    // Back to a full-size source: visible change, drawn with the glass again.
    EXPECT_TRUE(a.update_dependencies(4, 4, image(4, 4), 4, 4, in.glass).value());
    EXPECT_FALSE(a.expanded());
    EXPECT_TRUE(a.tick(0.01f));

    const Palette p{std::vector<Color>(256, Color::from_rgba(9, 8, 7, 6))};
    // 16 texels at 4 bytes each give 64.
    EXPECT_EQ(a.rgba(p, false).value().size(), 64u);
}

}  // namespace
}  // namespace quorvel::texture
