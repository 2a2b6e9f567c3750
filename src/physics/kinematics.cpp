/*
 * Stateless helpers for moving actors: cubic Bezier points and tangents, weighted four-point
 * spline blends of vectors and rotators, shortest-way turning on a 65,536-unit circle, pawn roll
 * easing, and the per-step vector math of walking, braking, sliding along walls and mounting
 * ledges. Float products go through the fixed-order dot and cross of float_math. Rotator
 * arithmetic uses saturating casts and wrapping adds, so out-of-range floats clamp and integer
 * sums wrap instead of overflowing.
 */
#include "physics/kinematics.h"

#include "base/checked.h"
#include "physics/detail/float_math.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quorvel::physics {

using detail::cross;
using detail::dot;
using detail::length;

namespace {

std::int32_t to_int(float value) { return base::saturating_cast<std::int32_t>(value); }

// The weight (1 − u²/4)² of one interpolation point, written as the polynomial it expands to.
float spline_weight(float u) {
    // Worked values: u = 0 gives 1, u = ±1 gives 0.5625, u = ±2 gives 0.
    const float u2 = u * u;
    return 0.0625f * u2 * u2 - 0.5f * u2 + 1.0f;
}

std::array<float, 4> spline_weights(float t) {
    return {spline_weight(t + 1.0f), spline_weight(t), spline_weight(t - 1.0f),
            spline_weight(t - 2.0f)};
}

// 1/|v| when that is a positive finite number, else 0: a direction that has none becomes zero.
float inverse_length_or_zero(float length_value) {
    // A zero length gives an infinite inverse, and an infinite length gives 0; both become 0, as
    // does NaN.
    const float inverse = 1.0f / length_value;
    return std::isfinite(inverse) && inverse > 0.0f ? inverse : 0.0f;
}

}  // namespace

glm::vec3 bezier_vector(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 p3, float t) {
    const float s = 1.0f - t;
    return p0 * (s * s * s) + p1 * (3.0f * s * s * t) + p2 * (3.0f * s * t * t) +
           p3 * (t * t * t);
}

glm::vec3 bezier_tangent(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 p3, float t) {
    const float s = 1.0f - t;
    // This is the derivative of bezier_vector with respect to t.
    return (p1 - p0) * (3.0f * s * s) + (p2 - p1) * (6.0f * s * t) + (p3 - p2) * (3.0f * t * t);
}

glm::vec3 spline_vector(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 p3, float t) {
    const auto w = spline_weights(t);
    return (p0 * w[0] + p1 * w[1] + p2 * w[2] + p3 * w[3]) / (w[0] + w[1] + w[2] + w[3]);
}

Rotator spline_rotator(Rotator r0, Rotator r1, Rotator r2, Rotator r3, float t) {
    const auto w = spline_weights(t);
    const float inverse = 1.0f / (w[0] + w[1] + w[2] + w[3]);
    // Each component is weighted on its own, and the terms are summed with wrapping adds before
    // being scaled by the inverse weight sum.
    const auto blend = [&](std::int32_t Rotator::*component) {
        std::int32_t sum = 0;
        const std::array<Rotator, 4> points{r0, r1, r2, r3};
        for (std::size_t i = 0; i < points.size(); ++i)
            sum = base::wrapping_add(
                sum, to_int(static_cast<float>(points[i].*component) * w[i]));
        return to_int(static_cast<float>(sum) * inverse);
    };
    return {blend(&Rotator::pitch), blend(&Rotator::yaw), blend(&Rotator::roll)};
}

Rotator lerp_rotator(Rotator a, Rotator b, float t) {
    const auto blend = [&](std::int32_t Rotator::*component) {
        return base::wrapping_add(to_int(static_cast<float>(a.*component) * (1.0f - t)),
                                  to_int(static_cast<float>(b.*component) * t));
    };
    return {blend(&Rotator::pitch), blend(&Rotator::yaw), blend(&Rotator::roll)};
}

// Worked example: current 65000, desired 500, rate 1000. Here d < c and c − d ≥ 32768, so the
// change is +min(1036, 1000) = 1000, and the result is (65000 + 1000) & 0xFFFF = 464. The result
// always lies in 0..65535.
std::int32_t turn_to_shortest(std::int32_t current, std::int32_t desired, std::int32_t rate) {
    const std::int64_t c = current & 0xFFFF;
    const std::int64_t d = desired & 0xFFFF;
    std::int64_t change = 0;
    if (d >= c)
        change = d - c < 32768 ? std::min<std::int64_t>(d - c, rate)
                               : -std::min<std::int64_t>(c + 65536 - d, rate);
    else
        change = c - d < 32768 ? -std::min<std::int64_t>(c - d, rate)
                               : std::min<std::int64_t>(d + 65536 - c, rate);
    // c carries current's low 16 bits, so c + change agrees with current + change mod 65,536.
    return static_cast<std::int32_t>((c + change) & 0xFFFF);
}

std::int32_t pawn_roll(std::int32_t roll, glm::vec3 velocity, glm::vec3 y_axis,
                       std::int32_t maximum_roll, float acceleration_rate, float delta) {
    std::int64_t target = 0;
    float rate = 8.0f;
    // Leaning applies only above 100 units of speed (squared speed over 10000). It eases at rate
    // 5; with no lean the roll returns to 0 at rate 8.
    if (acceleration_rate > 0.0f && dot(velocity, velocity) > 10000.0f) {
        const std::int32_t lean =
            base::saturating_round<std::int32_t>(dot(velocity, y_axis) * 28000.0f /
                                                 acceleration_rate);
        target = std::clamp<std::int64_t>(lean, -std::int64_t{maximum_roll}, maximum_roll);
        rate = 5.0f;
    }
    // Reading the low 16 bits as signed makes 65000 count as −536, so easing runs the short way to
    // the target.
    const auto current = static_cast<std::int16_t>(roll & 0xFFFF);
    // The factor is capped at 1 so that a long frame lands on the target instead of overshooting.
    // For example, rate 5 with delta 0.1 gives 0.5, moving roll 0 halfway to a target of 1000,
    // which is 500.
    const float factor = std::min(rate * delta, 1.0f);
    return base::saturating_round<std::int32_t>(
        static_cast<float>(current) + factor * static_cast<float>(target - current));
}

std::optional<glm::vec3> move_to_direction(bool walking, glm::vec3 to_target,
                                           glm::vec3 velocity, float remaining) {
    if (remaining < 0.0f) return std::nullopt;
    // Walking ignores height and stops within 16 horizontal units. Flying stops within 1 unit, or
    // once the distance is below about 0.22 of the speed.
    if (walking) {
        const float flat = to_target.x * to_target.x + to_target.y * to_target.y;
        if (flat < 256.0f) return std::nullopt;
        return glm::vec3{to_target.x, to_target.y, 0.0f} / std::sqrt(flat);
    }
    const float squared = dot(to_target, to_target);
    if (squared < 1.0f || squared < 0.05f * dot(velocity, velocity)) return std::nullopt;
    return to_target / std::sqrt(squared);
}

glm::vec3 brake_ground_velocity(glm::vec3 velocity, float friction, float delta) {
    const float speed = length(velocity);
    if (speed > 0.0f) {
        // Speed shrinks by a factor of 1 − 2·friction·delta, floored at 0. For example, speed 100,
        // friction 2 and delta 0.1 give 60. Anything under 10 units then snaps to zero.
        const float slowed = std::max(speed - 2.0f * friction * speed * delta, 0.0f);
        velocity = velocity * (slowed / speed);
    }
    if (dot(velocity, velocity) < 100.0f) return glm::vec3{0.0f};
    return velocity;
}

std::optional<glm::vec3> smooth_remaining_delta(glm::vec3 delta, glm::vec3 normal, float time) {
    if (time >= 1.0f) return std::nullopt;
    // The slide is delta projected onto the wall plane and scaled by the unused fraction of the
    // move. The negated test also rejects NaN.
    const glm::vec3 slide = (delta - normal * dot(delta, normal)) * (1.0f - time);
    if (!(dot(slide, delta) >= 0.0f)) return std::nullopt;
    return slide;
}

glm::vec3 two_wall_adjust(glm::vec3 delta, glm::vec3 normal, glm::vec3 previous_normal,
                          glm::vec3 desired, float time) {
    // Walls meeting at 90° or less trap the mover in their crease, so it slides along the crease
    // line, oriented toward desired. Opposite parallel normals give a zero crease and therefore a
    // zero slide.
    if (dot(previous_normal, normal) <= 0.0f) {
        const glm::vec3 crease = cross(normal, previous_normal);
        const glm::vec3 c = crease * inverse_length_or_zero(length(crease));
        const glm::vec3 slide = c * dot(delta, c) * (1.0f - time);
        return dot(slide, desired) < 0.0f ? -slide : slide;
    }
    const glm::vec3 slide = (delta - normal * dot(delta, normal)) * (1.0f - time);
    return dot(slide, desired) > 0.0f ? slide : glm::vec3{0.0f};
}

MountTrace mount_trace_points(glm::vec3 location, glm::vec3 wall_normal, float collision_radius,
                              float maximum_mount_height) {
    const glm::vec3 n = wall_normal;
    const glm::vec3 start = location + glm::vec3{0.0f, 0.0f, maximum_mount_height};
    // For the normal (−1,0,0) with radius 20, height 30 and location 0, start is (0,0,30), into is
    // (1,0,0), middle is (40,0,30) and end is (40,0,0). A vertical normal makes into zero.
    const float inverse = inverse_length_or_zero(std::sqrt(n.x * n.x + n.y * n.y));
    const glm::vec3 into = -glm::vec3{n.x, n.y, 0.0f} * inverse;
    const glm::vec3 middle =
        start + into * (2.0f * collision_radius + maximum_mount_height * n.z);
    const glm::vec3 end =
        middle - maximum_mount_height * glm::vec3{into.x * n.z, into.y * n.z, 1.0f};
    return {start, middle, end};
}

}  // namespace quorvel::physics
