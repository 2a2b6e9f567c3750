#pragma once

#include <glm/common.hpp>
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

// R·v for rotation columns R: the local vector v in world space.
[[nodiscard]] inline glm::vec3 rotate(const glm::mat3& r, glm::vec3 v) {
    return r[0] * v.x + r[1] * v.y + r[2] * v.z;
}

// |R|·h: the half extents of the world-aligned box around a box of local half extents h.
[[nodiscard]] inline glm::vec3 rotated_extents(const glm::mat3& r, glm::vec3 h) {
    return glm::abs(r[0]) * h.x + glm::abs(r[1]) * h.y + glm::abs(r[2]) * h.z;
}

// The half extents a brush mover sweeps with: 0.51 smaller on each side, so that a brush
// resting against something can still slide along it; never below 0, and NaN gives 0.
[[nodiscard]] inline glm::vec3 brush_shrunk_extents(glm::vec3 half_extents) {
    glm::vec3 out{0.0f};
    for (glm::length_t i = 0; i < 3; ++i)
        out[i] = std::isnan(half_extents[i]) ? 0.0f : std::max(half_extents[i] - 0.51f, 0.0f);
    return out;
}

// The 1-unit pull-back of the actor shape sweeps: contact distance t along a movement of
// length l as a fraction of the movement.
[[nodiscard]] inline float pulled_back_time(float t, float l) {
    return std::min(std::max(t - 1.0f, 0.0f) / l, 1.0f);
}

}  // namespace quorvel::physics::detail
