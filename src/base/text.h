#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::base {

// Text helpers for bytes that come from files: decoding never fails where the data may be
// shown anyway (lossy UTF-8), and fails cleanly where the format demands strictness (UTF-16).

// Bytes as UTF-8 with every invalid sequence replaced by U+FFFD, one replacement per maximal
// invalid subpart (the WHATWG / Unicode "substitution of maximal subparts" practice).
[[nodiscard]] std::string utf8_lossy(std::span<const std::byte> bytes);
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Why strict UTF-16 decoding failed: the first unpaired surrogate and its unit position.
struct Utf16Error {
    std::uint16_t unit;
    std::size_t position;
    [[nodiscard]] std::string message() const;
};

// Little-endian UTF-16 code units to UTF-8; an unpaired surrogate is an error.
[[nodiscard]] std::expected<std::string, Utf16Error> utf16_strict(
    std::span<const std::uint16_t> units);

// Appends the UTF-8 form of one code point (U+0000..U+10FFFF, surrogates excluded).
void append_utf8(std::string& out, char32_t code_point);

// Unicode White_Space, the set trimming uses; `isspace` knows only ASCII and the locale.
[[nodiscard]] bool is_unicode_white_space(char32_t code_point);

// Removes leading and trailing Unicode White_Space from valid UTF-8 text.
[[nodiscard]] std::string_view trim_unicode_white_space(std::string_view text);

// Where the first Unicode White_Space code point of UTF-8 text starts (bytes that are not
// valid UTF-8 are never white space), or npos when there is none.
[[nodiscard]] std::size_t find_unicode_white_space(std::string_view text);

}  // namespace quorvel::base
