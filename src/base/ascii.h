#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::base {

// ASCII-only case folding: A-Z map to a-z and every other byte stays as it is. Names of
// packages, classes, ini keys and files are compared this way, never through the locale.

[[nodiscard]] constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] constexpr char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

[[nodiscard]] std::string ascii_lower(std::string_view text);
[[nodiscard]] std::string ascii_upper(std::string_view text);

// Equal lengths and equal bytes after folding A-Z.
[[nodiscard]] constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

[[nodiscard]] bool ascii_istarts_with(std::string_view text, std::string_view prefix);
[[nodiscard]] bool ascii_iends_with(std::string_view text, std::string_view suffix);

// Byte-wise ordering of the folded texts.
[[nodiscard]] int ascii_icompare(std::string_view a, std::string_view b);

// Hash and equality for unordered containers keyed by case-insensitive names.
struct AsciiCaseHash {
    using is_transparent = void;
    [[nodiscard]] std::size_t operator()(std::string_view text) const;
};

struct AsciiCaseEqual {
    using is_transparent = void;
    [[nodiscard]] bool operator()(std::string_view a, std::string_view b) const {
        return ascii_iequals(a, b);
    }
};

}  // namespace quorvel::base
