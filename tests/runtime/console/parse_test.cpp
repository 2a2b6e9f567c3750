/*
 * Table tests for the console's text parsers: unsigned numbers, save-slot file names, display
 * resolutions, links handed to the desktop, and key names by code. Each table pairs an input with
 * its exact optional result, so a nullopt row asserts that the input is rejected. Streaming the
 * input after each expectation names the failing row in the test output.
 */
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "runtime/console/key_names.h"
#include "runtime/console/link.h"
#include "runtime/console/parse.h"

namespace quorvel::console {
namespace {

// Numbers accept one optional leading plus followed by decimal digits, leading zeros included. Any
// other input yields nullopt: an empty string, a lone sign, a minus even on zero, whitespace, a
// decimal point or a trailing letter.
TEST(ConsoleNumbers, PlusAndDigitsOnly) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> u32;
        std::optional<std::uint8_t> u8;
    };
    // Both parsers reject values that overflow instead of wrapping them. 256 fits a u32 but not a
    // u8, and 4294967295 is the largest u32, so one more than that fails both parsers.
    const Case cases[] = {
        {"0", 0, 0},
        {"+255", 255, 255},
        {"007", 7, 7},
        {"256", 256, std::nullopt},
        {"4294967295", 4294967295u, std::nullopt},
        {"4294967296", std::nullopt, std::nullopt},
        {"99999999999999999999999", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"-0", std::nullopt, std::nullopt},
        {"++1", std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"1x", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_u32(c.text), c.u32) << c.text;
        EXPECT_EQ(parse_u8(c.text), c.u8) << c.text;
    }
}

// A save name is 'save', an unsigned slot number and '.usa', matched without regard to case, and
// the match must cover the whole name. Unlike parse_u32, a plus before the digits is refused here,
// and the slot keeps the u32 overflow limit.
TEST(ConsoleNumbers, SaveSlots) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> slot;
    };
    const Case cases[] = {
        {"save3.usa", 3},          {"SAVE3.USA", 3},     {"save03.usa", 3},
        {"Save99.Usa", 99},        {"save4294967295.usa", 4294967295u},
        {"save4294967296.usa", std::nullopt},            {"save.usa", std::nullopt},
        {"save+3.usa", std::nullopt}, {"save1.usa2", std::nullopt}, {"xsave1.usa", std::nullopt},
        {"save1a.usa", std::nullopt}, {"save", std::nullopt},      {".usa", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(save_slot(c.text), c.slot) << c.text;
}

// A resolution is a width, a lowercase x and a height, with an optional third part. Of the depths
// shown, 32 and 16 are accepted and 24 is not, and the depth is left out of the result. A leading
// plus is allowed on the width.
TEST(ConsoleNumbers, Resolutions) {
    struct Case {
        const char* text;
        std::optional<Resolution> size;
    };
    const Case cases[] = {
        {"800x600", Resolution{800, 600}},  {"800x600x32", Resolution{800, 600}},
        {"+800x600x16", Resolution{800, 600}}, {"800X600", std::nullopt},
        {"800x600x24", std::nullopt},       {"800x600x32x1", std::nullopt},
        {"800x600x", std::nullopt},         {"x600", std::nullopt},
        {"800x", std::nullopt},             {"800", std::nullopt},
        {"800x-600", std::nullopt},         {"xxxxxxxx", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(resolution(c.text), c.size) << c.text;
}

// Only web and mail links in plain URI characters reach the desktop's link opener, and a bare
// "www." link gets its scheme so the opener does not take it for a file.
TEST(ConsoleLinks, OnlyWebAndMailLinksInUriCharacters) {
    struct Case {
        std::string text;
        std::optional<std::string> link;
    };
    const Case cases[] = {
        {"http://example.com", "http://example.com"},
        {"HTTPS://example.com/a_b-c~d?e=f&g=h#i", "HTTPS://example.com/a_b-c~d?e=f&g=h#i"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"MAILTO:someone", "MAILTO:someone"},
        {"www.example.com/x", "http://www.example.com/x"},
        {"WWW.example.com", "http://WWW.example.com"},
        {"http://[::1]:80/%41%aF", "http://[::1]:80/%41%aF"},
        {"http://a/!$'()*+,;=", "http://a/!$'()*+,;="},
        // Schemes the desktop would hand to other programs, and non-links.
        {"ftp://example.com", std::nullopt},
        {"telnet://example.com", std::nullopt},
        {"gopher://example.com", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"-http://example.com", std::nullopt},
        {"example.com", std::nullopt},
        {"", std::nullopt},
        // Characters outside URIs: controls, quotes, spaces, non-ASCII, broken escapes.
        {"http://a b", std::nullopt},
        {"http://a\tb", std::nullopt},
        {std::string{"http://a\0b", 10}, std::nullopt},
        {"http://a\x7f", std::nullopt},
        {"http://a\"b", std::nullopt},
        {"http://a<b>", std::nullopt},
        {"http://a\\b", std::nullopt},
        {"http://a`b|c{d}^", std::nullopt},
        {"http://caf\xC3\xA9", std::nullopt},
        {"http://a%4", std::nullopt},
        {"http://a%zz", std::nullopt},
    };
    // The two link functions must agree: is_external_url holds exactly for the inputs that
    // openable_link returns a link for. A change to one of them has to keep the other in step.
    for (const auto& c : cases) {
        EXPECT_EQ(openable_link(c.text), c.link) << c.text;
        EXPECT_EQ(is_external_url(c.text), c.link.has_value()) << c.text;
    }
}

// Key names are first checked at fixed codes. Then every code below 0xFF must have a non-empty
// name that no other code shares, so a name copied onto a second code fails here. Only 0xFF maps
// to the empty string.
TEST(ConsoleKeyNames, KeepTheGamesOwnOddities) {
    struct Case {
        std::uint8_t code;
        const char* name;
    };
    const Case cases[] = {
        {0x00, "None"},      {0x05, "Unknown05"},    {0x0D, "Enter"},       {0x30, "0"},
        {0x41, "A"},         {0x5A, "Z"},            {0x6E, "NumPadPeriod"}, {0x87, "F24"},
        {0xBA, "Semicolon"}, {0xC0, "Tilde"},        {0xDE, "SingleQuote"}, {0xED, "MouseWheelDown"},
        {0xEE, "Unknown10E"}, {0xEF, "Unknown10F"},  {0xFE, "OEMClear"},    {0xFF, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(key_name(c.code), c.name) << int{c.code};
    // Every code but 0xFF has a name of its own.
    for (int a = 0; a < 0xFF; ++a) {
        EXPECT_FALSE(key_name(static_cast<std::uint8_t>(a)).empty()) << a;
        // Comparing each pair among the 255 named codes makes 255 times 254 over 2, which is 32385
        // checks.
        for (int b = a + 1; b < 0xFF; ++b)
            EXPECT_NE(key_name(static_cast<std::uint8_t>(a)),
                      key_name(static_cast<std::uint8_t>(b)));
    }
}

}  // namespace
}  // namespace quorvel::console
