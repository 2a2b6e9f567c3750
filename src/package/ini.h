#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/resolve_error.h"

namespace quorvel::package {

// The ini dialect of the played game's configuration files and of our own settings, as
// operations on text in memory; none of them touches a file. Sections and keys match ignoring
// ASCII case only; lines are trimmed of Unicode White_Space; ";" starts a comment when reading.

// One setting to write: every value becomes one `key=value` line, in order. An empty `values`
// removes every line of the key in the section.
struct ConfigEntry {
    std::string section;
    std::string key;
    std::vector<std::string> values;
};

// Every value of `key` in every block of `section`, in text order; one pair of surrounding
// double quotes is removed from each. Lines before the first header are never read.
[[nodiscard]] std::vector<std::string> ini_values(std::string_view text, std::string_view section,
                                                  std::string_view key);

// Rewrites `text` so that each entry's key carries exactly the entry's values: the first line
// of the key is replaced, later ones dropped, missing keys appended to the end of the
// section's first block, missing sections appended at the end. Lines end with LF afterwards.
// Fails with `InvalidConfigEntry`, and returns no text, when an entry would write anything but
// its own lines (a line break in any part, "=" in the key, "]" in the section, or a line that
// reads as a section header).
[[nodiscard]] std::expected<std::string, ResolveError> update_ini(
    std::string_view text, std::span<const ConfigEntry> entries);

// The text without any block of `section` (header, lines, blank lines and comments), and
// whether a header of that section was met; when not, the caller has nothing to write.
struct IniSectionRemoval {
    std::string text;
    bool found = false;
};
[[nodiscard]] IniSectionRemoval remove_ini_section(std::string_view text,
                                                   std::string_view section);

}  // namespace quorvel::package
