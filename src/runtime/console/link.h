#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel::console {

// Links that scripts may have the desktop open. A script's text decides what the link opener
// starts, so only web and mail links pass, and only in their plain URI form: no control
// characters, spaces, quotes or other bytes that are not URI characters, and every '%'
// followed by two hex digits.

// Whether "open" and "start" treat the text as a link: it begins, in any ASCII case, with
// "http://", "https://", "mailto:" or "www." and is made of URI characters only.
[[nodiscard]] bool is_external_url(std::string_view text);

// The link to hand to the desktop's link opener as its one argument: the text itself, with a
// leading "www." turned into "http://www."; nothing when `is_external_url` refuses it. The
// game shell passes every queued link through this before it starts the opener.
[[nodiscard]] std::optional<std::string> openable_link(std::string_view text);

}  // namespace quorvel::console
