#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include <glm/vec3.hpp>

#include "map/error.h"
#include "package/package.h"
#include "package/summary.h"

namespace quorvel::map {

// One polygon of a brush, with the fields scene loading uses.
struct BrushPolygon {
    std::vector<glm::vec3> vertices;
    glm::vec3 base{0.0f};  // texture origin
    glm::vec3 normal{0.0f};
    glm::vec3 texture_u{0.0f};
    glm::vec3 texture_v{0.0f};
    std::uint32_t poly_flags = 0;
    package::ObjectReference texture;
    std::int16_t pan_u = 0;
    std::int16_t pan_v = 0;
};

// The polygon list of a brush, decoded from an export of class "Polys".
struct BrushPolys {
    std::vector<BrushPolygon> polygons;  // in file order

    // Errors: WrongClass, InvalidCount (negative polygon count, capacity or vertex count),
    // CountExceedsPayload (vertices), Package (reads, a bad item name index).
    [[nodiscard]] static std::expected<BrushPolys, Error> decode(const package::Package& package,
                                                                 std::size_t export_index);
};

}  // namespace quorvel::map
