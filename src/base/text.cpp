/*
 * Decodes and checks UTF-8 with one shared validator, utf8_sequence, which gives either the length
 * of a well-formed sequence or the length of the invalid bytes to skip. Lossy conversion,
 * validation, trimming and white-space search all walk the text with it, and decode_at turns an
 * accepted sequence into a code point. UTF-16 input goes the other way: surrogate pairs are
 * combined into code points and written with append_utf8, and decoding stops at the first unpaired
 * surrogate. No state is shared between calls.
 */
#include "base/text.h"

#include <fmt/format.h>

namespace quorvel::base {

namespace {

// The bytes utf8_lossy writes in place of each invalid subpart.
constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at text[i], or 0 when the bytes there are invalid, in
// which case `bad` is set to the length of the maximal invalid subpart to replace.
std::size_t utf8_sequence(std::string_view text, std::size_t i, std::size_t& bad) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    bad = 1;
    // Lead bytes 0x80..0xC1 and 0xF5..0xFF reach the final else branch and are one-byte invalid
    // subparts, because bad is still 1.
    if (b0 < 0x80) return 1;
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        // The second-byte range narrows as UTF-8 requires: E0 needs A0..BF to exclude overlong
        // forms, ED stops at 9F to exclude surrogates, F0 needs at least 90 and F4 stops at 8F,
        // keeping four-byte results in U+10000..U+10FFFF.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // bad = k counts the lead byte and the k-1 good continuation bytes, so the byte that failed
    // starts the next scan. Example: E2 82 41 fails at k=2, bad=2, one replacement covers E2 82
    // and 41 is then read as ASCII; E2 82 at the end of the text also gives bad=2.
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= text.size()) {
            bad = k;
            return 0;
        }
        const unsigned char b = byte(i + k);
        const unsigned char low = k == 1 ? lo : 0x80;
        const unsigned char high = k == 1 ? hi : 0xBF;
        if (b < low || b > high) {
            bad = k;
            return 0;
        }
    }
    return len;
}

// Only called with a len that utf8_sequence accepted at i; it masks off the lead byte's marker
// bits and appends 6 bits per continuation byte. Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
char32_t decode_at(std::string_view text, std::size_t i, std::size_t len) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    switch (len) {
        case 1: return byte(0);
        case 2: return (char32_t{byte(0)} & 0x1F) << 6 | (byte(1) & 0x3F);
        case 3:
            return (char32_t{byte(0)} & 0x0F) << 12 | (char32_t{byte(1)} & 0x3F) << 6 |
                   (byte(2) & 0x3F);
        default:
            return (char32_t{byte(0)} & 0x07) << 18 | (char32_t{byte(1)} & 0x3F) << 12 |
                   (char32_t{byte(2)} & 0x3F) << 6 | (byte(3) & 0x3F);
    }
}

}  // namespace

// Valid input is copied byte for byte, so the reserve covers it.
std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        const std::size_t len = utf8_sequence(bytes, i, bad);
        if (len == 0) {
            out += replacement;
            i += bad;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string utf8_lossy(std::span<const std::byte> bytes) {
    return utf8_lossy(
        std::string_view{reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// Returns false at the first invalid subpart; empty input is valid.
bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        const std::size_t len = utf8_sequence(bytes, i, bad);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string Utf16Error::message() const {
    return fmt::format("unpaired surrogate {:#06x} at code unit {}", unit, position);
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Example: units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and i skips the low
// unit. A high surrogate at the end or before a non-low unit, or any lone low surrogate, returns
// its unit and index, and the output built so far is dropped.
std::expected<std::string, Utf16Error> utf16_strict(std::span<const std::uint16_t> units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                const char32_t cp = 0x10000 + ((char32_t{u} - 0xD800) << 10) +
                                    (char32_t{units[i + 1]} - 0xDC00);
                append_utf8(out, cp);
                ++i;
                continue;
            }
            return std::unexpected(Utf16Error{u, i});
        }
        if (u >= 0xDC00 && u <= 0xDFFF) return std::unexpected(Utf16Error{u, i});
        append_utf8(out, u);
    }
    return out;
}

// Besides the listed code points, the default branch accepts the range 0x2000..0x200A.
bool is_unicode_white_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85:
        case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Forward, trimming stops at the first non-white or invalid sequence. Backward, it steps over
// continuation bytes (10xxxxxx) to a candidate lead byte, never below begin, and trims only a
// valid sequence that ends exactly at end; a stray continuation or truncated sequence stops it.
// Example: text ending E3 80 80 gives start = end - 3, len 3, code point 0x3000, so those bytes
// are trimmed.
std::string_view trim_unicode_white_space(std::string_view text) {
    // Forward: skip leading white space code points.
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t bad = 0;
        const std::size_t len = utf8_sequence(text, begin, bad);
        if (len == 0 || !is_unicode_white_space(decode_at(text, begin, len))) break;
        begin += len;
    }
    // Backward: step to the start of each trailing code point.
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::size_t bad = 0;
        const std::size_t len = utf8_sequence(text, start, bad);
        if (len != end - start || !is_unicode_white_space(decode_at(text, start, len))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// Invalid bytes are skipped by their bad length and never match; the result is a byte offset.
std::size_t find_unicode_white_space(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t bad = 0;
        const std::size_t len = utf8_sequence(text, i, bad);
        if (len == 0) {
            i += bad;
            continue;
        }
        if (is_unicode_white_space(decode_at(text, i, len))) return i;
        i += len;
    }
    return std::string_view::npos;
}

}  // namespace quorvel::base
