/*
 * Case-folds whole strings and compares, orders and hashes them with only A-Z folded, building on
 * the single-character ascii_lower and ascii_iequals.
 */
#include "base/ascii.h"

namespace quorvel::base {

std::string ascii_lower(std::string_view text) {
    std::string out{text};
    for (char& c : out) c = ascii_lower(c);
    return out;
}

std::string ascii_upper(std::string_view text) {
    std::string out{text};
    for (char& c : out) c = ascii_upper(c);
    return out;
}

bool ascii_istarts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

bool ascii_iends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           ascii_iequals(text.substr(text.size() - suffix.size()), suffix);
}

int ascii_icompare(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(ascii_lower(a[i]));
        const auto y = static_cast<unsigned char>(ascii_lower(b[i]));
        // Bytes are compared as unsigned, so bytes from 0x80 up sort after all ASCII: "abc"
        // against "ABD" gives -1.
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    // When one text is a folded prefix of the other, the shorter sorts first: "ab" against "ABC"
    // gives -1.
    return a.size() < b.size() ? -1 : 1;
}

std::size_t AsciiCaseHash::operator()(std::string_view text) const {
    // FNV-1a over the folded bytes.
    std::size_t hash = 14695981039346656037ull;
    for (char c : text) {
        // Hashing the folded bytes gives names that AsciiCaseEqual finds equal the same hash, as
        // an unordered container needs.
        hash ^= static_cast<unsigned char>(ascii_lower(c));
        hash *= 1099511628211ull;
    }
    return hash;
}

}  // namespace quorvel::base
