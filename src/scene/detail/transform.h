#pragma once

#include <cmath>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "mesh/geometry.h"

namespace quorvel::scene::detail {

[[nodiscard]] inline glm::vec3 transform_point(const glm::mat4& m, const glm::vec3& p) {
    return glm::vec3{m * glm::vec4{p, 1.0f}};
}

// A normal carried through `n`, or zero when it cannot be made unit length.
[[nodiscard]] inline glm::vec3 unit_normal(const glm::mat3& n, const glm::vec3& normal) {
    return mesh::normalize_or_zero(n * normal);
}

[[nodiscard]] inline bool all_finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace quorvel::scene::detail
