/*
 * Reads console arguments as unsigned decimal numbers, save slots and window sizes. Every form
 * ends in parse_digits, which rejects any non-digit and stops as soon as the value passes the
 * type's maximum.
 */
#include "runtime/console/parse.h"

#include <limits>
#include <vector>

#include "base/ascii.h"

namespace quorvel::console {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Unsigned digits only, at least one, at most `max`.
std::optional<std::uint64_t> parse_digits(std::string_view digits, std::uint64_t max) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Stops long before the 64-bit value could wrap: max is at most 2^32 - 1.
        if (value > max) return std::nullopt;
    }
    return value;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    // Strips one '+' only, so "++5" reaches parse_digits with a '+' and fails.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return parse_digits(text, max);
}

}  // namespace

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    const auto value = parse_unsigned(text, std::numeric_limits<std::uint32_t>::max());
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::uint8_t> parse_u8(std::string_view text) {
    const auto value = parse_unsigned(text, std::numeric_limits<std::uint8_t>::max());
    if (!value) return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

std::optional<std::uint32_t> save_slot(std::string_view text) {
    constexpr std::string_view prefix = "save";
    constexpr std::string_view suffix = ".usa";
    // Needs more than the eight bytes of "save" plus ".usa", so "save.usa" has no digits and is
    // refused.
    if (text.size() <= prefix.size() + suffix.size()) return std::nullopt;
    if (!base::ascii_istarts_with(text, prefix) || !base::ascii_iends_with(text, suffix))
        return std::nullopt;
    const auto digits = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    // Goes to parse_digits directly, so a '+' between prefix and suffix is refused, while "03"
    // reads as 3.
    const auto slot = parse_digits(digits, std::numeric_limits<std::uint32_t>::max());
    if (!slot) return std::nullopt;
    return static_cast<std::uint32_t>(*slot);
}

std::optional<Resolution> resolution(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto x = text.find('x');
        pieces.push_back(text.substr(0, x));
        // Stops after a fourth piece, so "1x2x3x4" yields four pieces and is refused below, while
        // "800x600x32" yields 800, 600 and 32.
        if (x == std::string_view::npos || pieces.size() > 3) break;
        text.remove_prefix(x + 1);
    }
    if (pieces.size() < 2 || pieces.size() > 3) return std::nullopt;
    // The depth is only checked, never stored; a trailing "x" leaves an empty third piece, which
    // fails here.
    if (pieces.size() == 3 && pieces[2] != "16" && pieces[2] != "32") return std::nullopt;
    const auto width = parse_u32(pieces[0]);
    const auto height = parse_u32(pieces[1]);
    if (!width || !height) return std::nullopt;
    return Resolution{*width, *height};
}

}  // namespace quorvel::console
