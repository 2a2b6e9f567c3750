#pragma once

#include <cstddef>
#include <vector>

namespace quorvel::support::sample_level {

// Maps/Gatehouse.unr: the start map of the sample game, its geometry compiled by BoxLevel.
[[nodiscard]] std::vector<std::byte> map_package_bytes();

}  // namespace quorvel::support::sample_level
