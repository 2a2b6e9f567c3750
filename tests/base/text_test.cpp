/*
 * Tests UTF-8 and UTF-16 conversion, Unicode white space trimming and search, ASCII-only case
 * folding, and shortest float text.
 */
#include "base/text.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/ascii.h"
#include "base/float_text.h"

namespace quorvel::base {
namespace {

// Each maximal invalid subpart becomes one U+FFFD. A cut E2 82 is one part, while C0 can never
// begin a sequence, so C0 80 gives two marks.
TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82", "\xEF\xBF\xBD"},                  // cut three-byte sequence: one mark
        {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},      // overlong: two marks
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(std::string_view{c.in}), c.out) << c.in;
        // Valid input is exactly the input the lossy conversion leaves unchanged.
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
    }
}

TEST(Utf16Strict, DecodesPairsAndRejectsLoneSurrogates) {
    const std::vector<std::uint16_t> pair{'x', 0xD83D, 0xDE00};
    EXPECT_EQ(utf16_strict(pair).value(), "x\xF0\x9F\x98\x80");
    const std::vector<std::uint16_t> high{0xD800, 'a'};
    const auto lone = utf16_strict(high);
    ASSERT_FALSE(lone);
    // The position is the index of the lone surrogate unit: 0 for a high one at the start, 1 for
    // the trailing low one.
    EXPECT_EQ(lone.error().position, 0u);
    const std::vector<std::uint16_t> low{'a', 0xDC00};
    EXPECT_EQ(utf16_strict(low).error().position, 1u);
}

TEST(Trim, UsesUnicodeWhiteSpace) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"  a b \t\r\n", "a b"},
        {"\xC2\xA0x\xE3\x80\x80", "x"},           // no-break space, ideographic space
        {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},  // zero-width space is not White_Space
        {"\x1Fx", "\x1Fx"},                         // unit separator is not either
        {"\xC2\x85", ""},                           // next line
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode_white_space(c.in), c.out) << c.in;
}

// Returns a byte offset. The zero-width space takes three bytes, so the tab sits at 4; the invalid
// FF and C2 are skipped, so the space sits at 2.
TEST(Trim, FindsTheFirstWhiteSpaceCodePoint) {
    struct Case { std::string in; std::size_t at; };
    const Case cases[] = {
        {"fly now", 3},
        {"a\xC2\xA0" "b c", 1},            // no-break space
        {"\xE2\x80\x8B" "x\tb", 4},        // zero-width space is not White_Space
        {"\xFF\xC2 x", 2},                  // invalid bytes are skipped, never white space
        {"\xE3\x80", std::string::npos},    // a cut sequence at the end
        {"word", std::string::npos},
    };
    for (const auto& c : cases) EXPECT_EQ(find_unicode_white_space(c.in), c.at) << c.in;
}

TEST(Ascii, FoldsOnlyAsciiLetters) {
    EXPECT_TRUE(ascii_iequals("Engine.Actor", "ENGINE.actor"));
    // É and é differ only outside ASCII, so they do not fold together.
    EXPECT_FALSE(ascii_iequals("\xC3\xA9", "\xC3\x89"));
    EXPECT_FALSE(ascii_iequals("abc", "abcd"));
    EXPECT_EQ(ascii_lower("ÄbC"), "Äbc");
    EXPECT_EQ(AsciiCaseHash{}("Default.INI"), AsciiCaseHash{}("default.ini"));
    EXPECT_LT(ascii_icompare("apple", "Banana"), 0);
    EXPECT_EQ(ascii_icompare("Zed", "zED"), 0);
    EXPECT_TRUE(ascii_iends_with("Level.UNR", ".unr"));
}

// float_text writes fixed digits with no exponent. float_debug_text keeps ".0" on whole values and
// uses an exponent for very large or small ones. Both give the shortest digits that read back to
// the same float.
TEST(FloatText, ShortestFixedDigits) {
    struct Case { float in; const char* text; const char* debug; };
    const Case cases[] = {
        {1.0f, "1", "1.0"},
        {0.1f, "0.1", "0.1"},
        {-0.0f, "-0", "-0.0"},
        {1e20f, "100000000000000000000", "1e20"},
        {1.5e-5f, "0.000015", "1.5e-5"},
        {16777216.0f, "16777216", "16777216.0"},
        {3.4028235e38f, "340282350000000000000000000000000000000", "3.4028235e38"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN", "NaN"},
        {-std::numeric_limits<float>::infinity(), "-inf", "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(float_text(c.in), c.text);
        EXPECT_EQ(float_debug_text(c.in), c.debug);
    }
    // A double argument gives the same shortest text.
    EXPECT_EQ(float_text(0.1), "0.1");
}

}  // namespace
}  // namespace quorvel::base
