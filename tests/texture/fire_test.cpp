#include "texture/fire.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "texture/texture.h"

namespace quorvel::texture {
namespace {

constexpr std::uint32_t seed = 12345;

// Reseeds the process-wide generator for one test and puts the old state back afterwards,
// so no test sees the draws of another.
class ScopedFireRng {
public:
    explicit ScopedFireRng(std::uint32_t s) : m_saved{*fire_rng()} { fire_rng()->reseed(s); }
    ~ScopedFireRng() { *fire_rng() = m_saved; }
    ScopedFireRng(const ScopedFireRng&) = delete;
    ScopedFireRng& operator=(const ScopedFireRng&) = delete;

private:
    FireRng m_saved;
};

class FireTest : public ::testing::Test {
protected:
    ScopedFireRng m_shared{seed};
};

FireTexture settings_with(std::vector<FireSpark> sparks, std::size_t limit = 16) {
    FireTexture s;
    s.spark_limit = limit;
    s.active_sparks = sparks.size();
    s.sparks = std::move(sparks);
    s.sparks.resize(limit);
    return s;
}

FireAnimation unprimed(const FireTexture& s, std::uint32_t w = 8, std::uint32_t h = 8) {
    auto a = s.animate_unprimed(w, h, 0, 0.0f, 0.0f);
    if (!a) ADD_FAILURE() << a.error().message();
    return std::move(a.value());
}

// The heat field after moving up and cooling, written out from the rule: each texel takes the
// ramp of its own column and right neighbour in row p and its left neighbour and own column
// in row p + 1, where p is the texel's row, or the row below it when rising.
std::vector<std::uint8_t> propagated(const std::vector<std::uint8_t>& old, std::size_t w,
                                     std::size_t h, const std::array<std::uint8_t, 1024>& ramp,
                                     bool rising) {
    std::vector<std::uint8_t> out(old.size());
    for (std::size_t y = 0; y < h; ++y) {
        const std::size_t p = (y + (rising ? 1 : 0)) % h;
        const std::size_t q = (p + 1) % h;
        for (std::size_t x = 0; x < w; ++x)
            out[y * w + x] = ramp[old[p * w + x] + old[p * w + (x + 1) % w] +
                                  old[q * w + (x + w - 1) % w] + old[q * w + x]];
    }
    return out;
}

std::vector<std::uint8_t> field(const FireAnimation& a) {
    return {a.heat().begin(), a.heat().end()};
}

TEST(FireRng, TableAndDrawsForAFixedSeed) {
    FireRng rng{seed};
    const auto t = rng.table();
    EXPECT_EQ((std::vector<int>{t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]}),
              (std::vector<int>{160, 220, 195, 109, 196, 109, 85, 37}));
    EXPECT_EQ(t[255], 76);
    EXPECT_EQ(t[511], 59);

    std::vector<std::uint32_t> draws;
    for (int i = 0; i < 70; ++i) draws.push_back(rng.draw());
    EXPECT_EQ(draws[0], 0x392a9d85u);
    EXPECT_EQ(draws[1], 0x3630bd5au);
    EXPECT_EQ(draws[2], 0x39636977u);
    EXPECT_EQ(draws[3], 0x975635dbu);
    EXPECT_EQ(draws[63], 0xc0fc4fa4u);
    EXPECT_EQ(draws[64], 0x753eac29u);  // after one lap the scrambled words come round
    EXPECT_EQ(draws[69], 0x1998cc82u);
    EXPECT_EQ(rng.draw_count(), 70u);
    EXPECT_EQ(rng.index(), 70u * 4 % 256);
    EXPECT_EQ((std::vector<int>{rng.table()[0], rng.table()[1], rng.table()[128]}),
              (std::vector<int>{4, 147, 41}));

    rng.reseed(seed);
    EXPECT_EQ(rng.draw_count(), 0u);
    EXPECT_EQ(rng.draw(), draws[0]);
}

TEST(FireTables, SineAndRamp) {
    const auto& s = sine();
    const std::pair<int, int> entries[] = {{0, 127},   {1, 131},  {32, 218}, {64, 255}, {96, 218},
                                           {128, 127}, {160, 37}, {192, 0},  {224, 37}, {255, 124}};
    for (const auto& [i, v] : entries) EXPECT_EQ(s[i], v) << i;

    const FireAnimation a = unprimed(settings_with({}));
    const auto& ramp = a.ramp();
    for (int j = 0; j < 7; ++j) EXPECT_EQ(ramp[j], 0) << j;
    EXPECT_EQ(ramp[7], 1);
    EXPECT_EQ(ramp[255], 63);
    EXPECT_EQ(ramp[1020], 254);
    EXPECT_EQ(ramp[1023], 255);

    // With full render heat the ramp is j / 4 + 1, and halves round to even.
    FireTexture hot = settings_with({});
    hot.render_heat = 255;
    const FireAnimation hot_animation = unprimed(hot);
    const auto& even = hot_animation.ramp();
    EXPECT_EQ((std::vector<int>{even[0], even[2], even[6], even[10]}),
              (std::vector<int>{1, 2, 2, 4}));
}

TEST(FireCreate, ChecksSizesAndLiveSparks) {
    EXPECT_EQ(settings_with({}).animate_unprimed(12, 8, 0, 0, 0).error().message(),
              "fire texture dimensions must be nonzero powers of two, got 12x8");
    EXPECT_TRUE(
        settings_with({}).animate_unprimed(8, 0, 0, 0, 0).error().is<InvalidFireDimensions>());

    auto s = settings_with({{31, 0, 7, 3}, {31, 0, 8, 0}, {31, 0, 0, 9}});
    EXPECT_EQ(s.animate_unprimed(8, 8, 0, 0, 0).error().message(),
              "active fire spark 1 coordinate (8, 0) is outside texture dimensions 8x8");
    // Free slots are not checked.
    s.active_sparks = 1;
    EXPECT_TRUE(s.animate_unprimed(8, 8, 0, 0, 0));
    // A short spark list is padded; more live sparks than the limit are cut to it.
    FireTexture few;
    few.spark_limit = 6;
    few.active_sparks = 9;
    few.sparks = {FireSpark{31}};
    const auto a = few.animate_unprimed(8, 8, 0, 0, 0).value();
    EXPECT_EQ(a.sparks().size(), 6u);
    EXPECT_EQ(a.active_sparks(), 6u);
}

TEST_F(FireTest, PrimingStepsUnderTheSharedGenerator) {
    // A kind-0 spark draws once per step, so the draws count the priming steps.
    const auto spark0 = settings_with({FireSpark{0, 0, 1, 1}});
    const auto before = fire_rng()->draw_count();
    const auto a = spark0.animate(8, 8, 0, 0, 0).value();
    EXPECT_EQ(a.step_count(), 48u);
    EXPECT_EQ(a.primed(), 48);
    EXPECT_EQ(fire_rng()->draw_count() - before, 48u);

    EXPECT_EQ(spark0.animate(8, 8, 100, 0, 0).value().step_count(), 100u);

    // Below 8 x 8 nothing ever changes, however often it is stepped or ticked.
    auto tiny = spark0.animate(4, 4, 0, 0, 0).value();
    EXPECT_EQ(tiny.step_count(), 0u);
    EXPECT_FALSE(tiny.tick(0.5f));
    EXPECT_EQ(field(tiny), std::vector<std::uint8_t>(16, 0));
}

TEST_F(FireTest, TickPacing) {
    const auto s = settings_with({});
    const auto steps_over = [&](float max_rate, float min_rate, std::vector<float> ticks) {
        auto a = s.animate_unprimed(8, 8, 0, min_rate, max_rate).value();
        std::vector<bool> out;
        for (const float t : ticks) out.push_back(a.tick(t));
        return out;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(steps_over(0, 0, {0.0f, inf, nan, 1e-6f, -0.5f, 3.0f}),
              (std::vector<bool>{false, false, false, true, true, true}));
    EXPECT_EQ(steps_over(30, 0, {0.01f, 0.01f, 0.01f, 0.01f, 0.01f}),
              (std::vector<bool>{false, false, false, true, false}));
    // A rate above 100 counts as 100.
    EXPECT_EQ(steps_over(1000, 0, {0.005f, 0.005f}), (std::vector<bool>{false, true}));
    // Below 0.1 the period is 10 s.
    EXPECT_EQ(steps_over(0.05f, 0, {9.0f, 0.9f, 0.2f}), (std::vector<bool>{false, false, true}));

    // A late frame keeps at most one grace period of its lateness.
    auto a = s.animate_unprimed(8, 8, 0, 20, 10).value();
    EXPECT_TRUE(a.tick(0.12f));  // 0.12 - 0.05 = 0.07, capped to 0.05
    EXPECT_FLOAT_EQ(a.elapsed(), 0.05f);
    EXPECT_TRUE(a.tick(0.06f));  // 0.11 - 0.05, capped again
    EXPECT_FLOAT_EQ(a.elapsed(), 0.05f);
    EXPECT_FALSE(a.tick(0.03f));
    auto b = s.animate_unprimed(8, 8, 0, 5, 10).value();
    EXPECT_TRUE(b.tick(0.15f));  // below the 0.2 s grace: starts over
    EXPECT_EQ(b.elapsed(), 0.0f);
}

TEST(FireStep, PlacedSparkPlotsThenTheFieldMovesUp) {
    for (const bool rising : {false, true}) {
        SCOPED_TRACE(rising);
        auto s = settings_with({FireSpark{2, 200, 3, 5, 0, 0, 0, 7}});
        s.rising = rising;
        s.render_heat = 255;
        auto a = unprimed(s);
        FireRng rng{seed};
        ASSERT_TRUE(a.step(rng));
        std::vector<std::uint8_t> plotted(64, 0);
        plotted[5 * 8 + 3] = 200;
        EXPECT_EQ(field(a), propagated(plotted, 8, 8, a.ramp(), rising));
        EXPECT_EQ(a.sparks()[0].heat, 207);  // heat += d
        EXPECT_EQ(rng.draw_count(), 0u);

        // The next step starts from the moved field.
        auto next = field(a);
        next[5 * 8 + 3] = 207;
        ASSERT_TRUE(a.step(rng));
        EXPECT_EQ(field(a), propagated(next, 8, 8, a.ramp(), rising));
        EXPECT_EQ(a.step_count(), 2u);
    }
}

TEST(FireStep, DrawsComeFromTheLockedGeneratorInOrder) {
    // Kind 0 plots the low byte of one draw; kind 1 puts its heat at an offset scaled by two
    // draws, wrapped to a byte and then into the field.
    auto a = unprimed(settings_with({FireSpark{0, 0, 1, 2}, FireSpark{1, 99, 6, 6, 255, 128}}));
    FireRng rng{seed};
    FireRng probe = rng;
    const std::uint8_t r0 = probe.draw() & 0xFF;
    const std::uint32_t r1 = probe.draw() & 0xFF;
    const std::uint32_t r2 = probe.draw() & 0xFF;
    ASSERT_TRUE(a.step(rng));
    std::vector<std::uint8_t> plotted(64, 0);
    plotted[2 * 8 + 1] = r0;
    plotted[((6 + r2 * 128 / 256) % 256 % 8) * 8 + (6 + r1 * 255 / 256) % 256 % 8] = 99;
    EXPECT_EQ(field(a), propagated(plotted, 8, 8, a.ramp(), false));
    EXPECT_EQ(rng.draw_count(), 3u);
    EXPECT_EQ(rng.table()[0], probe.table()[0]);
}

TEST(FireStep, DeadSparkIsReplacedByTheLastWithoutRunningIt) {
    // Slot 0 burns out (kind 32 below 5 heat); the kind-2 spark from slot 2 moves into it and
    // waits: its heat is unchanged. Slot 1 runs normally.
    auto a = unprimed(settings_with({FireSpark{32, 4, 0, 0}, FireSpark{2, 10, 1, 1, 0, 0, 0, 1},
                                     FireSpark{2, 50, 2, 2, 0, 0, 0, 1}}));
    FireRng rng{seed};
    a.step(rng);
    ASSERT_EQ(a.active_sparks(), 2u);
    EXPECT_EQ(a.sparks()[0], (FireSpark{2, 50, 2, 2, 0, 0, 0, 1}));
    EXPECT_EQ(a.sparks()[1].heat, 11);
    EXPECT_EQ(rng.draw_count(), 0u);
}

TEST(FireStep, EmittedSparksRunInTheSameStepAndRespectTheLimit) {
    // Kind 26 emits a kind-39 spark every step: (heat, x, y, 0, a, b, d), then a += c.
    auto a = unprimed(settings_with({FireSpark{26, 90, 4, 4, 10, 64, 3, 2}}, 4));
    FireRng rng{seed};
    a.step(rng);
    ASSERT_EQ(a.active_sparks(), 2u);
    EXPECT_EQ(a.sparks()[0].byte_a, 13);
    const FireSpark child = a.sparks()[1];
    // It already ran: c 64 -> 63, two draws for its movement, and (a, b) moved on by 16 d.
    EXPECT_EQ(child.kind, 39);
    EXPECT_EQ(child.byte_c, 63);
    EXPECT_EQ(child.byte_a, 32);
    EXPECT_EQ(child.byte_b, 10);
    EXPECT_EQ(rng.draw_count(), 2u);

    for (int i = 0; i < 5; ++i) a.step(rng);
    EXPECT_EQ(a.active_sparks(), 4u);  // never above the limit
}

TEST(FireStep, FullSparkListStillDrawsWhereTheRuleSaysSo) {
    // With no free slot: emitters 4-8, 13, 14, 17, 21 draw nothing; 16 and 27 still draw r1;
    // 15, 18, 19, 20 and 27 still wander or jitter.
    struct Case {
        std::uint8_t kind;
        std::uint64_t min_draws, max_draws;
    };
    const Case cases[] = {
        {4, 0, 0},  {8, 0, 0},  {13, 0, 0}, {17, 0, 0}, {21, 0, 0}, {15, 4, 4},
        {20, 4, 4}, {27, 5, 5}, {16, 3, 5}, {18, 2, 4}, {19, 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const FireSpark placed{c.kind, 100, 3, 3, 1, 2, 3, 4};
        const FireSpark idle{31, 0, 0, 0};
        auto a = unprimed(settings_with({placed, idle, idle, idle}, 4));
        FireRng rng{seed};
        a.step(rng);
        EXPECT_EQ(a.active_sparks(), 4u);
        EXPECT_GE(rng.draw_count(), c.min_draws);
        EXPECT_LE(rng.draw_count(), c.max_draws);
    }
}

// The placed kinds that write one texel somewhere off their own position, each written out
// from its rule: where the texel lands, what it holds and how the spark's bytes move on.
TEST(FireStep, PlacedKindsWriteTheirTexelExactly) {
    const auto& sn = sine();
    const auto sin = [&](int v) { return int{sn[static_cast<std::size_t>(v & 255)]}; };
    const auto cos = [&](int v) { return sin(v + 64); };
    const auto wrap = [](int v) { return (v & 255) & 7; };  // X and Y of an 8 x 8 field
    const auto bright = [](int v) { return v < 224 ? v + 32 : 255; };
    struct Case {
        const char* name;
        FireSpark spark;
        int x, y, value;  // value -1: nothing written
        FireSpark after;  // compared on a, b and heat
    };
    // kind, heat, x, y, a, b, c, d
    const Case cases[] = {
        {"9 swings along x", {9, 100, 1, 2, 32, 40, 0, 5}, wrap(1 + 40 * sin(32) / 256), 2,
         std::min(cos(32) + 100, 255), {9, 100, 0, 0, 37, 40}},
        {"10 writes in its lit half", {10, 20, 1, 2, 32, 40, 0, 5}, wrap(1 + 40 * sin(32) / 256),
         2, std::min(cos(32) + 20, 255), {10, 20, 0, 0, 37, 40}},
        {"10 skips its dark half", {10, 20, 1, 2, 100, 40, 0, 5}, 0, 0, -1,
         {10, 20, 0, 0, 105, 40}},
        {"11 circles with its heat", {11, 60, 2, 3, 64, 0, 7, 9}, wrap(2 + sin(64) * 60 / 256),
         wrap(3 + sin(0) * 60 / 256), bright(cos(64)), {11, 60, 0, 0, 71, 9}},
        {"12 swings along y", {12, 10, 4, 1, 0, 100, 0, 3}, 4, wrap(1 + 100 * sin(0) / 256),
         std::min(cos(0) + 10, 255), {12, 10, 0, 0, 3, 100}},
        {"29 swings along x by heat", {29, 200, 0, 5, 160, 0, 4, 0},
         wrap(0 + 200 * sin(160) / 256), 5, bright(cos(160)), {29, 200, 0, 0, 164, 0}},
        {"30 swings along y by heat", {30, 50, 6, 6, 0, 192, 0, 8}, 6,
         wrap(6 + 50 * sin(192) / 256), bright(cos(192)), {30, 50, 0, 0, 0, 200}},
        {"3 plots above c and warms", {3, 90, 1, 1, 0, 0, 10, 20}, 1, 1, 90, {3, 110}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = unprimed(settings_with({c.spark}));
        FireRng rng{seed};
        ASSERT_TRUE(a.step(rng));
        std::vector<std::uint8_t> plotted(64, 0);
        if (c.value >= 0)
            plotted[static_cast<std::size_t>(c.y * 8 + c.x)] = static_cast<std::uint8_t>(c.value);
        EXPECT_EQ(field(a), propagated(plotted, 8, 8, a.ramp(), false));
        EXPECT_EQ(a.sparks()[0].heat, c.after.heat);
        EXPECT_EQ(a.sparks()[0].byte_a, c.after.byte_a);
        EXPECT_EQ(a.sparks()[0].byte_b, c.after.byte_b);
        EXPECT_EQ(rng.draw_count(), 0u);
    }

    // Kind 3 at or below c plots nothing; past 255 its heat is drawn afresh.
    auto cold = unprimed(settings_with({FireSpark{3, 90, 1, 1, 0, 0, 200, 200}}));
    FireRng rng{seed};
    FireRng probe = rng;
    ASSERT_TRUE(cold.step(rng));
    EXPECT_EQ(field(cold), propagated(std::vector<std::uint8_t>(64, 0), 8, 8, cold.ramp(), false));
    EXPECT_EQ(cold.sparks()[0].heat, probe.draw() & 0xFF);
    EXPECT_EQ(rng.draw_count(), 1u);
}

TEST(FireStep, MovingKindsLifeRules) {
    struct Case {
        const char* name;
        FireSpark spark;
        bool lives;
        FireSpark after;  // compared on heat and c when it lives
    };
    const Case cases[] = {
        {"32 cools", {32, 5, 0, 0}, true, {32, 0}},
        {"32 dies", {32, 4, 0, 0}, false, {}},
        {"33 lives above d", {33, 20, 0, 0, 0, 0, 0, 9}, true, {33, 11}},
        {"33 dies at d", {33, 20, 0, 0, 0, 0, 0, 10}, false, {}},
        {"34 dies at 1", {34, 9, 0, 0, 0, 0, 1}, false, {}},
        {"34 counts down", {34, 9, 0, 0, 0, 0, 0}, true, {34, 9, 0, 0, 0, 0, 255}},
        {"35 dies below 191", {35, 0, 0, 0, 0, 0, 193}, false, {}},
        {"35 wraps and lives", {35, 0, 0, 0, 0, 0, 1}, true, {35, 0, 0, 0, 0, 0, 254}},
        {"36 dies above 249", {36, 0, 0, 0, 0, 0, 246}, false, {}},
        {"37 lives", {37, 0, 0, 0, 0, 0, 245}, true, {37, 0, 0, 0, 0, 0, 249}},
        {"38 dies at 0", {38, 7, 0, 0}, false, {}},
        {"41 dies above 249", {41, 3, 0, 0, 0, 0, 5}, false, {}},
        {"41 lives", {41, 30, 0, 0, 0, 0, 5}, true, {41, 25, 0, 0, 0, 0, 5}},
        {"42 dies below 51", {42, 60, 0, 0, 0, 0, 0, 10}, false, {}},
        {"42 lives", {42, 61, 0, 0, 0, 0, 0, 10}, true, {42, 51}},
        {"43 dies at 0", {43, 1, 0, 0}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = unprimed(settings_with({c.spark}));
        FireRng rng{seed};
        a.step(rng);
        ASSERT_EQ(a.active_sparks(), c.lives ? 1u : 0u);
        if (!c.lives) continue;
        EXPECT_EQ(a.sparks()[0].heat, c.after.heat);
        EXPECT_EQ(a.sparks()[0].byte_c, c.after.byte_c);
    }
}

TEST(FireStep, Kind39CarriesIntoB) {
    auto a = unprimed(settings_with({FireSpark{39, 1, 0, 0, 0xF8, 0x01, 5, 1}}));
    FireRng rng{seed};
    a.step(rng);
    EXPECT_EQ(a.sparks()[0].byte_a, 0x08);
    EXPECT_EQ(a.sparks()[0].byte_b, 0x02);
    EXPECT_EQ(a.sparks()[0].byte_c, 4);
}

TEST(FireStep, Kind23BoltsWhileCountingDownThenRearms) {
    auto a = unprimed(settings_with({FireSpark{23, 100, 16, 16, 10, 0, 1, 0}}), 32, 32);
    FireRng rng{seed};
    a.step(rng);
    EXPECT_EQ(rng.draw_count(), 11u);  // one bolt of offset (10, 0)
    EXPECT_EQ(a.sparks()[0].byte_c, 0);

    FireRng probe = rng;
    probe.draw();  // r1, at least d = 0
    const int r2 = probe.draw() & 0xFF;
    a.step(rng);
    EXPECT_EQ(rng.draw_count(), 13u);
    EXPECT_EQ(a.sparks()[0].byte_c, (r2 + 1) & 5);

    // No heat, no action.
    auto cold = unprimed(settings_with({FireSpark{24, 0, 1, 1, 10, 0, 1, 0}}));
    FireRng quiet{seed};
    cold.step(quiet);
    EXPECT_EQ(quiet.draw_count(), 0u);
    EXPECT_EQ(cold.sparks()[0].byte_c, 1);
}

TEST(FireStep, Kind22KeepsItsTexelAlight) {
    auto a = unprimed(settings_with({FireSpark{22, 0, 2, 2, 200, 0}}));
    FireRng rng{seed};
    a.step(rng);
    // The texel cooled below 38 after moving up, so it is set back to a; b saw the cooled value.
    EXPECT_EQ(a.heat()[2 * 8 + 2], 200);
    EXPECT_EQ(a.sparks()[0].byte_b, a.ramp()[0]);
    EXPECT_TRUE(a.kind22_present());

    auto other = unprimed(settings_with({FireSpark{31, 0, 2, 2}}));
    other.step(rng);
    EXPECT_FALSE(other.kind22_present());
}

TEST(FireStep, UnknownKindsDoNothing) {
    for (const int kind : {31, 44, 100, 255}) {
        SCOPED_TRACE(kind);
        const FireSpark s{static_cast<std::uint8_t>(kind), 200, 1, 1, 1, 2, 3, 4};
        auto a = unprimed(settings_with({s}));
        FireRng rng{seed};
        EXPECT_TRUE(a.step(rng));
        EXPECT_EQ(a.sparks()[0], s);
        EXPECT_EQ(rng.draw_count(), 0u);
        EXPECT_EQ(field(a), std::vector<std::uint8_t>(64, a.ramp()[0]));
    }
}

TEST(FireStep, EveryKindStaysInsideTheField) {
    // Every kind on every corner with extreme bytes, stepped a while: nothing may escape the
    // field, and the list never outgrows its limit.
    for (int kind = 0; kind < 48; ++kind) {
        for (const std::uint8_t corner : {0, 7}) {
            SCOPED_TRACE(kind);
            const FireSpark s{
                static_cast<std::uint8_t>(kind), 255, corner, corner, 255, 128, 200, 255};
            auto a = unprimed(settings_with({s, s}, 8));
            FireRng rng{seed};
            for (int i = 0; i < 40; ++i) a.step(rng);
            ASSERT_LE(a.active_sparks(), 8u);
            for (std::size_t i = 0; i < a.active_sparks(); ++i) {
                EXPECT_LT(a.sparks()[i].x, 8);
                EXPECT_LT(a.sparks()[i].y, 8);
            }
        }
    }
}

TEST(FireBolt, ZeroOffsetDrawsNothing) {
    std::vector<std::uint8_t> heat(64, 0);
    FireRng rng{seed};
    draw_flash_ramp(heat, 8, 8, 3, 3, 0, 0, 100, 200, rng);
    EXPECT_EQ(rng.draw_count(), 1u);
    EXPECT_EQ(heat, std::vector<std::uint8_t>(64, 0));
}

// The columns (or rows) a bolt wrote, each with the heat it wrote there.
std::vector<std::pair<int, int>> written(const std::vector<std::uint8_t>& heat, std::size_t w,
                                         bool by_column) {
    std::vector<std::pair<int, int>> out;
    for (std::size_t i = 0; i < heat.size(); ++i)
        if (heat[i] != 0) out.emplace_back(static_cast<int>(by_column ? i % w : i / w), heat[i]);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(FireBolt, RampsAlongItsLongAxis) {
    struct Case {
        const char* name;
        std::int16_t dx, dy;
        bool by_column;
        std::vector<std::pair<int, int>> want;  // position along the axis, heat
        std::uint64_t draws;
    };
    std::vector<std::pair<int, int>> right, left, down;
    for (int k = 0; k < 10; ++k) {
        right.emplace_back(16 + k, 20 * (k + 1));
        left.emplace_back(5 + k, 200 - 20 * k);  // reversed: runs from 16 - 11 up, heats swapped
        down.emplace_back(16 + k, 20 * (k + 1));
    }
    const Case cases[] = {
        {"right", 10, 0, true, right, 11},
        {"left", -10, 0, true, left, 11},
        {"down", 0, 10, false, down, 11},
        {"up", 0, -10, false, left, 11},  // reversed like "left": rows 5 to 14
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> heat(32 * 32, 0);
        FireRng rng{seed};
        draw_flash_ramp(heat, 32, 32, 16, 16, c.dx, c.dy, 0, 220, rng);
        EXPECT_EQ(rng.draw_count(), c.draws);
        EXPECT_EQ(written(heat, 32, c.by_column), c.want);
    }

    // Sizes that do not describe the field are refused.
    std::vector<std::uint8_t> heat(10, 0);
    FireRng rng{seed};
    draw_flash_ramp(heat, 8, 8, 0, 0, 5, 0, 9, 9, rng);
    EXPECT_EQ(rng.draw_count(), 0u);
}

TEST(FireAnimationRgba, ConvertsHeat) {
    auto a = unprimed(settings_with({}));
    a.set_heat(1, 0, 1);
    const Palette p{{Color::from_rgba(1, 2, 3, 4), Color::from_rgba(5, 6, 7, 8)}};
    const auto out = a.rgba(p, true).value();
    ASSERT_EQ(out.size(), 64u * 4);
    EXPECT_EQ((std::vector<std::uint8_t>(out.begin(), out.begin() + 8)),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 5, 6, 7, 8}));
    a.set_heat(0, 0, 2);
    EXPECT_TRUE(a.rgba(p, false).error().is<PaletteIndexOutOfRange>());
}

}  // namespace
}  // namespace quorvel::texture
