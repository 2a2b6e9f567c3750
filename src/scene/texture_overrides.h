#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvel::scene::texture_overrides {

// One step of the replacement-file search: `directory/name` when it exists (links followed)
// and is a directory exactly when `want_directory`; otherwise the first entry of the listing
// whose own type agrees (a link is no directory here) and whose UTF-8 name equals `name`
// ignoring ASCII case. Nothing for a name that is empty, "." or "..", or holds "/", "\" or
// NUL: the names come from package data and must not lead out of `directory`.
[[nodiscard]] std::optional<std::filesystem::path> find_child(const std::filesystem::path& directory,
                                                              std::string_view name,
                                                              bool want_directory);

}  // namespace quorvel::scene::texture_overrides
