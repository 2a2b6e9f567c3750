/*
 * Maps a language code to the label the language list shows. It searches a fixed table of known
 * codes in order, comparing without regard to ASCII case.
 */
#include "launcher/language.h"

#include <fmt/format.h>

#include "base/ascii.h"

namespace quorvel::launcher {

namespace {

struct LanguageName {
    std::string_view code;
    std::string_view name;
};

// Both int and eng give English. The search returns on the first match, so table order only
// matters for duplicate codes.
constexpr LanguageName language_names[] = {
    {"int", "English"}, {"eng", "English"},    {"fre", "French"},  {"ger", "German"},
    {"spa", "Spanish"}, {"ita", "Italian"},    {"dut", "Dutch"},   {"por", "Portuguese"},
    {"pol", "Polish"},  {"rus", "Russian"},    {"hun", "Hungarian"}, {"cze", "Czech"},
};

}  // namespace

std::string language_label(std::string_view code) {
    for (const auto& language : language_names)
        if (base::ascii_iequals(code, language.code))
            return fmt::format("{} ({})", language.name, code);
    return base::ascii_upper(code);
}

}  // namespace quorvel::launcher
