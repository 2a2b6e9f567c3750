#pragma once

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

namespace quorvel::render::detail {

// Normalised, or zero when the length gives nothing finite and positive to divide by.
[[nodiscard]] inline glm::vec3 normalize_or_zero(const glm::vec3& v) {
    const float inverse = 1.0f / glm::length(v);
    if (!std::isfinite(inverse) || inverse <= 0.0f) return glm::vec3{0.0f};
    return v * inverse;
}

}  // namespace quorvel::render::detail
