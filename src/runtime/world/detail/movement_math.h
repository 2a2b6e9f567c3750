#pragma once

#include <cmath>

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include "runtime/frame/operations.h"
#include "runtime/value.h"

namespace quorvel::world::detail {

// The world keeps script vectors; the collision library works on glm vectors.
[[nodiscard]] inline glm::vec3 to_glm(const runtime::Vector& v) { return {v.x, v.y, v.z}; }
[[nodiscard]] inline runtime::Vector to_vector(const glm::vec3& v) { return {v.x, v.y, v.z}; }

// The rotation's axes as matrix columns, as script code computes them.
[[nodiscard]] inline glm::mat3 rotation_matrix(const runtime::Rotator& rotation) {
    const auto axes = runtime::operations::rotator_axes(rotation);
    glm::mat3 m{1.0f};
    for (int i = 0; i < 3; ++i) m[i] = to_glm(axes[static_cast<std::size_t>(i)]);
    return m;
}

[[nodiscard]] inline runtime::Vector add(runtime::Vector a, runtime::Vector b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
[[nodiscard]] inline runtime::Vector sub(runtime::Vector a, runtime::Vector b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
[[nodiscard]] inline runtime::Vector scale(runtime::Vector a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
[[nodiscard]] inline float dot(runtime::Vector a, runtime::Vector b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
[[nodiscard]] inline float length(runtime::Vector a) { return std::sqrt(dot(a, a)); }
// The vector divided by its length, or zero when the reciprocal of the length is not a
// positive finite number (a zero or an endless vector).
[[nodiscard]] inline runtime::Vector unit_or_zero(runtime::Vector a) {
    const float inverse = 1.0f / length(a);
    return std::isfinite(inverse) && inverse > 0 ? scale(a, inverse) : runtime::Vector{};
}
[[nodiscard]] inline bool finite(const runtime::Vector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace quorvel::world::detail
