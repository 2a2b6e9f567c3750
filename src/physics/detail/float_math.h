#pragma once

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <cmath>

namespace quorvel::physics::detail {

// The smallest length and determinant the queries treat as non-zero (2^-23).
inline constexpr float tiny = 1.1920929e-7f;

// Every product below is written out in a fixed order: results must match 32-bit float
// arithmetic bit for bit, so no helper may regroup the terms.
[[nodiscard]] inline float dot(glm::vec3 a, glm::vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

[[nodiscard]] inline glm::vec3 cross(glm::vec3 a, glm::vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

[[nodiscard]] inline float length(glm::vec3 v) { return std::sqrt(dot(v, v)); }

[[nodiscard]] inline bool finite(float v) { return std::isfinite(v); }

[[nodiscard]] inline bool finite(glm::vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

[[nodiscard]] inline bool finite(const glm::mat3& m) {
    return finite(m[0]) && finite(m[1]) && finite(m[2]);
}

// A radius, half height or half extent: finite and not below zero (-0 passes).
[[nodiscard]] inline bool valid_size(float v) { return std::isfinite(v) && v >= 0.0f; }

[[nodiscard]] inline bool valid_size(glm::vec3 v) {
    return valid_size(v.x) && valid_size(v.y) && valid_size(v.z);
}

// The 1-unit pull-back of the actor shape sweeps: contact distance t along a movement of
// length l as a fraction of the movement.
[[nodiscard]] inline float pulled_back_time(float t, float l) {
    return std::min(std::max(t - 1.0f, 0.0f) / l, 1.0f);
}

}  // namespace quorvel::physics::detail
