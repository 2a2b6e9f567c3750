#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace quorvel::support::sample_level {

// The sample game's level (the hall and the court), its geometry compiled by BoxLevel, as the
// map `name` (its file name without ".unr", which the level's URL names too).
[[nodiscard]] std::vector<std::byte> map_package_bytes(std::string_view name);
// Maps/Startup.unr: the front-end map, one lit room with the player in it, which the main page
// hides.
[[nodiscard]] std::vector<std::byte> front_end_package_bytes();

}  // namespace quorvel::support::sample_level
