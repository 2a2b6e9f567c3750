#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/value.h"
#include "runtime/world/object_id.h"

namespace quorvel::world {

// One piece of a decal on one level surface: the collision nodes whose polygons it touches,
// its texture, the decal actor, and its corners relative to the surface's base point.
struct BspDecalAttachment {
    std::vector<std::uint32_t> nodes;
    ObjectId texture;
    std::size_t actor = 0;
    std::size_t surface = 0;
    std::array<runtime::Vector, 4> corners;
};

// The pieces on each surface, by surface index; pieces of one texture stay together, newest
// first. A surface without pieces has no entry.
using DecalAttachments = std::unordered_map<std::size_t, std::vector<BspDecalAttachment>>;

// The decal's two half-diagonal axes on a surface of normal `normal`: the direction projected
// into the plane and its perpendicular, or, in diagonal mode, their sum and difference (so the
// square's sides run along the direction). None when either axis degenerates.
[[nodiscard]] std::optional<std::pair<runtime::Vector, runtime::Vector>> decal_basis(
    runtime::Vector normal, runtime::Vector direction, bool diagonal);

// The points that probe for neighbouring surfaces: a k × k grid over the quad (k = level,
// at most 4), stepping from the first corner towards the fourth and the second.
[[nodiscard]] std::vector<runtime::Vector> decal_probe_points(
    const std::array<runtime::Vector, 4>& corners, std::int32_t level);

// Whether a decal spreads onto a neighbour: not onto panning surfaces (flags 0x200, 0x400),
// and only when the two surfaces are within about 45 degrees of each other.
[[nodiscard]] bool decal_neighbor_allowed(runtime::Vector normal, runtime::Vector neighbor,
                                          std::uint32_t neighbor_poly_flags);

}  // namespace quorvel::world
