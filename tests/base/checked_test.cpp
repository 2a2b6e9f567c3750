/*
 * Tests the checked arithmetic helpers. Adding, subtracting, multiplying and casting return an
 * empty result when the value does not fit. Saturating conversion from float clamps to the
 * target's range and maps NaN to zero, rounding goes half to even, and the wrapping operations
 * wrap around.
 */
#include "base/checked.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace quorvel::base {
namespace {

TEST(Checked, AddAndMultiplyReportOverflow) {
    // 0xFFFFFFF0 + 0x0F is exactly the maximum, while adding 0x10 would pass it.
    EXPECT_EQ(checked_add<std::uint32_t>(0xFFFFFFF0u, 0x0Fu), 0xFFFFFFFFu);
    EXPECT_FALSE(checked_add<std::uint32_t>(0xFFFFFFF0u, 0x10u));
    EXPECT_FALSE(checked_add<std::int32_t>(INT32_MAX, 1));
    EXPECT_EQ(checked_mul<std::uint64_t>(1ull << 31, 4), 1ull << 33);
    // 2^62 × 4 is 2^64, one past the largest uint64.
    EXPECT_FALSE(checked_mul<std::uint64_t>(1ull << 62, 4));
    EXPECT_FALSE(checked_sub<std::size_t>(1, 2));
}

TEST(Checked, CastKeepsOnlyValuesThatFit) {
    EXPECT_EQ(checked_cast<std::uint8_t>(255), 255);
    EXPECT_FALSE(checked_cast<std::uint8_t>(256));
    EXPECT_FALSE(checked_cast<std::uint32_t>(-1));
    // 2^31 is one more than INT32_MAX.
    EXPECT_FALSE(checked_cast<std::int32_t>(std::uint64_t{1} << 31));
}

TEST(Checked, SaturatingCastFromFloat) {
    struct Case { float in; std::int32_t out; };
    // The cast truncates toward zero, so -1.9 becomes -1. 2147483648.0f is exactly 2^31 and clamps
    // to INT32_MAX.
    const Case cases[] = {
        {std::nanf(""), 0},
        {std::numeric_limits<float>::infinity(), INT32_MAX},
        {-std::numeric_limits<float>::infinity(), INT32_MIN},
        {3e9f, INT32_MAX},
        {-3e9f, INT32_MIN},
        {2147483520.0f, 2147483520},  // largest float below 2^31
        {2147483648.0f, INT32_MAX},
        {-1.9f, -1},
        {1.9f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(saturating_cast<std::int32_t>(c.in), c.out);
    }
    EXPECT_EQ(saturating_cast<std::uint8_t>(-5.0f), 0);
    EXPECT_EQ(saturating_cast<std::uint8_t>(300.0f), 255);
}

TEST(Checked, SaturatingRoundGoesToEven) {
    struct Case { float in; std::int32_t out; };
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -0.5 gives 0.
    const Case cases[] = {
        {2.5f, 2}, {3.5f, 4}, {-2.5f, -2}, {-0.5f, 0}, {0.5f, 0}, {1.4999999f, 1}, {2.6f, 3},
        {std::nanf(""), 0}, {3e9f, INT32_MAX}, {-3e9f, INT32_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(saturating_round<std::int32_t>(c.in), c.out);
    }
}

TEST(Checked, WrappingArithmetic) {
    // Negating INT32_MIN wraps back to itself. 0x10000 squared is 2^32, which wraps to 0.
    EXPECT_EQ(wrapping_neg(INT32_MIN), INT32_MIN);
    EXPECT_EQ(wrapping_neg(5), -5);
    EXPECT_EQ(wrapping_add(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(wrapping_mul(0x10000, 0x10000), 0);
}

}  // namespace
}  // namespace quorvel::base
