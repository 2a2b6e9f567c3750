#include "texture/water.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel::texture {
namespace {

constexpr float step_seconds = 1.0f / 30.0f;

// A w x h source whose texel holds its column number.
std::vector<std::uint8_t> columns(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i % w);
    return out;
}

WaterAnimation animated(std::vector<WaterDrop> drops, std::uint32_t w = 16, std::uint32_t h = 16) {
    const WetTexture settings{{}, std::move(drops)};
    auto a = settings.animate(w, h, w, h, columns(w, h));
    if (!a || !*a) ADD_FAILURE() << (a ? "no animation" : a.error().message());
    return std::move(**a);
}

// A flat, still surface disturbed at one cell by height v and then spread once leaves that
// cell level and moving at -0.998 v, while its neighbours rise: so the cell and the value of
// a drop can be read back.
struct Hit {
    std::size_t col, row;
    float value;
};
std::vector<Hit> hits(const WaterAnimation& a) {
    std::vector<Hit> out;
    const auto cells = a.cells();
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (cells[i].height == 0.0f && cells[i].velocity != 0.0f)
            out.push_back({i % a.width(), i / a.width(), cells[i].velocity / -0.998f});
    return out;
}

WetTexture with_drop(std::uint8_t kind) { return WetTexture{{}, {WaterDrop{kind}}}; }

TEST(WaterCreate, ChecksAndScaling) {
    const WetTexture plain{};
    const auto source = columns(4, 4);
    EXPECT_EQ(with_drop(4).animate(8, 8, 4, 4, source).error().message(),
              "unsupported water drop type 4");
    EXPECT_TRUE(with_drop(17).animate(8, 8, 4, 4, source).error().is<UnsupportedWaterDropType>());
    EXPECT_EQ(plain.animate(0, 8, 4, 4, source).error().message(),
              "water texture dimensions must be nonzero, got 0x8");
    EXPECT_EQ(plain.animate(8, 8, 4, 0, source).error().message(),
              "water texture dimensions must be nonzero, got 4x0");
    EXPECT_EQ(plain.animate(8, 8, 4, 2, source).error().message(),
              "water source is 4x2 but contains 16 palette indices");
    EXPECT_FALSE(plain.animate(2, 8, 4, 4, source).value());

    // Every accepted kind makes an animation.
    for (const int kind : {0, 1, 2, 3, 6, 7, 12, 16})
        EXPECT_TRUE(with_drop(static_cast<std::uint8_t>(kind)).animate(8, 8, 4, 4, source));

    // 4 x 4 on 8 x 8 doubles each texel; 3 x 2 on 8 x 4 takes col * 3 / 8, row * 2 / 4.
    const auto doubled = plain.animate(8, 8, 4, 4, columns(4, 4)).value().value();
    for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(doubled.source()[i], (i % 8) / 2) << i;
    EXPECT_TRUE(std::ranges::equal(doubled.pixels(), doubled.source()));
    const std::vector<std::uint8_t> six{1, 2, 3, 4, 5, 6};
    const auto odd = plain.animate(8, 4, 3, 2, six).value().value();
    EXPECT_EQ(std::vector<std::uint8_t>(odd.source().begin(), odd.source().begin() + 8),
              (std::vector<std::uint8_t>{1, 1, 1, 2, 2, 2, 3, 3}));
    EXPECT_EQ(odd.source()[3 * 8 + 7], 6);
}

TEST(WaterTick, PacesAtThirtyStepsWithATenthOfASecondCap) {
    // A rain drop with d = 255 falls every step, so the rain generator counts the steps.
    const auto steps = [](const WaterAnimation& a) {
        std::uint32_t seed = 0x6D2B79F5;
        for (int n = 0; n < 100; ++n) {
            if (seed == a.rain_seed()) return n;
            seed = seed * 1664525u + 1013904223u;
        }
        return -1;
    };
    auto a = animated({WaterDrop{16, 200, 0, 0, 0xFF000000}});
    for (const float t : {0.0f, -1.0f, std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()})
        EXPECT_FALSE(a.tick(t));
    // One second counts as 0.1 s, and 0.1 - 2/30 falls just short of 1/30 in single
    // precision: two steps, not three, with almost a whole step left over.
    EXPECT_TRUE(a.tick(1.0f));
    EXPECT_EQ(steps(a), 2);
    EXPECT_LT(a.elapsed(), step_seconds);
    EXPECT_GT(a.elapsed(), step_seconds - 1e-6f);
    EXPECT_TRUE(a.tick(1e-6f));
    EXPECT_EQ(steps(a), 3);

    auto b = animated({WaterDrop{16, 200, 0, 0, 0xFF000000}});
    EXPECT_FALSE(b.tick(0.02f));
    EXPECT_TRUE(b.tick(0.02f));
    EXPECT_EQ(steps(b), 1);
}

TEST(WaterStep, DropKindsHitTheirCells) {
    const float pi = 3.14159274f;
    struct Case {
        const char* name;
        WaterDrop drop;
        std::size_t col, row;
        float value;
        std::uint8_t depth_after;
    };
    const Case cases[] = {
        {"0 at its cell", {0, 255, 64, 32, 0}, 8, 4, 127.0f / 255.0f, 255},
        {"0 clamped to the last column", {0, 0, 255, 255, 0}, 15, 15, -128.0f / 255.0f, 0},
        {"1 moves its phase", {1, 0, 0, 0, 0x40000000}, 0, 0, std::sin(64.0f * pi / 128.0f), 64},
        {"2 quarter", {2, 255, 8, 8, 0}, 1, 1, 127.0f / 255.0f * 0.25f, 255},
        {"3 half sine", {3, 32, 0, 0, 0x20000000}, 0, 0, 0.5f * std::sin(64.0f * pi / 128.0f), 64},
        // Kinds 6 and 7 circle the unclamped centre (0, 0) and wrap: at three quarters of a
        // turn the point is straight above it.
        {"6 wraps", {6, 192, 0, 0, 0}, 0, 12, -0.5f, 192},
        {"7 wraps", {7, 190, 0, 0, 0x02000000}, 0, 6, -1.0f, 192},
        {"16 falls when the seed's top byte is at most d",
         {16, 255, 0, 0, 0x03000000},
         0,
         8,
         127.0f / 255.0f,
         255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = animated({c.drop});
        ASSERT_TRUE(a.tick(step_seconds));
        const auto got = hits(a);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].col, c.col);
        EXPECT_EQ(got[0].row, c.row);
        EXPECT_NEAR(got[0].value, c.value, 1e-6f);
        EXPECT_EQ(a.drops()[0].depth, c.depth_after);
    }

    // One tick short of d: the rain misses its first step.
    auto dry = animated({WaterDrop{16, 255, 0, 0, 0x02000000}});
    dry.tick(step_seconds);
    EXPECT_TRUE(hits(dry).empty());

    // Kind 12 sets its whole row.
    auto row = animated({WaterDrop{12, 0, 0, 40, 0x40000000}});
    row.tick(step_seconds);
    const auto cells = row.cells();
    for (std::size_t col = 0; col < 16; ++col) {
        EXPECT_EQ(cells[5 * 16 + col].height, cells[5 * 16].height);
        EXPECT_NE(cells[5 * 16 + col].height, 0.0f);
        EXPECT_EQ(cells[9 * 16 + col].height, 0.0f);
    }
}

TEST(WaterStep, RedrawShiftsBySlopeAndClampsAtTheEdges) {
    // One drop at column 0 of row 4: after one step its row neighbours stand at
    // 0.25 v 0.999, so the texels two columns away see a slope of 3.98 texels on a 128-wide
    // canvas, truncated to 3, pointing away from the drop. Shifts clamp rather than wrap.
    auto a = animated({WaterDrop{0, 255, 0, 64, 0}}, 128, 8);
    a.tick(step_seconds);
    const auto pixels = a.pixels();
    const auto at = [&](std::size_t col, std::size_t row) { return pixels[row * 128 + col]; };
    EXPECT_EQ(at(2, 4), 0);      // 2 - 3, clamped to 0
    EXPECT_EQ(at(126, 4), 127);  // 126 + 3, clamped to 127
    EXPECT_EQ(at(0, 4), 0);      // level at the drop itself
    EXPECT_EQ(at(64, 4), 64);
    EXPECT_EQ(at(2, 0), 2);  // rows away from the drop are undisturbed
}

TEST(WaterStep, StillWaterKeepsTheSource) {
    auto a = animated({});
    for (int i = 0; i < 20; ++i) a.tick(0.05f);
    EXPECT_TRUE(std::ranges::equal(a.pixels(), a.source()));

    // A one-texel-wide canvas has no slope.
    auto thin = animated({WaterDrop{0, 255, 0, 0, 0}}, 1, 8);
    thin.tick(0.1f);
    EXPECT_TRUE(std::ranges::equal(thin.pixels(), thin.source()));

    const Palette p{{Color::from_rgba(1, 2, 3, 4)}};
    const auto rgba = thin.rgba(p, false).value();
    ASSERT_EQ(rgba.size(), 32u);
    EXPECT_EQ(std::vector<std::uint8_t>(rgba.begin(), rgba.begin() + 4),
              (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace quorvel::texture
