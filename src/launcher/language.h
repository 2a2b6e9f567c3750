#pragma once

#include <string>
#include <string_view>

namespace quorvel::launcher {

// The text the language list shows for a language code: "English (ENG)" for a code it knows
// (compared without regard to ASCII case, shown as given), the code in upper case for any
// other ("xyz" shows "XYZ"), and nothing for an empty code.
[[nodiscard]] std::string language_label(std::string_view code);

}  // namespace quorvel::launcher
