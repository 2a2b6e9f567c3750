#include "runtime/console/link.h"

#include <array>

#include "base/ascii.h"

namespace quorvel::console {

namespace {

constexpr std::string_view web_prefix = "www.";
constexpr std::array<std::string_view, 4> link_prefixes{"http://", "https://", "mailto:",
                                                        web_prefix};

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Unreserved, reserved and '%' characters: the only bytes a URI is written with.
bool is_uri_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    constexpr std::string_view others = "-._~:/?#[]@!$&'()*+,;=%";
    return others.find(c) != std::string_view::npos;
}

bool is_uri_text(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_uri_char(text[i])) return false;
        // Needs two more bytes after the '%': in "a%4" the '%' sits at index 1, and 1 + 2 reaches
        // the size 3, so the text is refused.
        if (text[i] == '%' &&
            (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])))
            return false;
    }
    return true;
}

}  // namespace

bool is_external_url(std::string_view text) {
    bool prefixed = false;
    for (const auto prefix : link_prefixes)
        prefixed = prefixed || base::ascii_istarts_with(text, prefix);
    return prefixed && is_uri_text(text);
}

std::optional<std::string> openable_link(std::string_view text) {
    if (!is_external_url(text)) return std::nullopt;
    if (base::ascii_istarts_with(text, web_prefix)) return "http://" + std::string{text};
    return std::string{text};
}

}  // namespace quorvel::console
