/*
 * Overlap tests and swept contact queries for vertical cylinders and boxes. The cylinder sweeps
 * measure motion as a distance t along the unit direction, keep the nearest contact below a
 * sentinel of 1 + length, and pass it through pulled_back_time into a ShapeHit carrying the
 * obstacle's outward normal. sweep_box instead clips the movement fraction against the obstacle
 * grown by the mover's projected extents. A start that already overlaps gives no hit, so actors
 * can separate; sweep_cylinder_aabb alone reports time 0 when the move pushes further in.
 */
#include "physics/actor.h"

#include "physics/detail/float_math.h"

#include <cmath>

namespace quorvel::physics {

using detail::dot;
using detail::finite;
using detail::tiny;
using detail::valid_size;

namespace {

// The roots of a·t² + 2b·t + c = 0, the smaller first; nothing without a real root.
struct Roots {
    float first, second;
};

// b is half the linear coefficient, so the discriminant is b² − ac without a factor of 4. For
// example, a = 1, b = -3, c = 5 gives 4 and roots 1 and 5. first ≤ second holds because every
// caller passes a > tiny.
std::optional<Roots> solve_half_b(float a, float b, float c) {
    const float discriminant = b * b - a * c;
    // The negated form also returns nothing for a NaN discriminant.
    if (!(discriminant >= 0.0f)) return std::nullopt;
    const float root = std::sqrt(discriminant);
    return Roots{(-b - root) / a, (-b + root) / a};
}

// The running nearest contact of a sweep: distances along the unit direction, starting at a
// sentinel past the end of the movement.
struct Nearest {
    float t;
    glm::vec3 normal{0.0f};

    // A candidate counts only when it lies ahead of the start and before the nearest so far.
    bool offer(float candidate, glm::vec3 candidate_normal) {
        // The negated test also rejects NaN; a strict < keeps the contact offered first on a tie.
        if (!(candidate >= 0.0f && candidate < t)) return false;
        t = candidate;
        normal = candidate_normal;
        return true;
    }
};

// Squared horizontal distance from p to the rectangle [-hx, hx] × [-hy, hy].
float squared_distance_to_rectangle(float px, float py, float hx, float hy) {
    // Clamping gives the rectangle's nearest point, so the result is 0 for any point above or
    // inside the rectangle.
    const float qx = px - std::clamp(px, -hx, hx);
    const float qy = py - std::clamp(py, -hy, hy);
    return qx * qx + qy * qy;
}

}  // namespace

// Both tests are strict: cylinders whose centres are exactly radius_a + radius_b apart
// horizontally only touch and do not overlap.
bool cylinders_overlap(glm::vec3 a, glm::vec3 b, float half_height_a, float radius_a,
                       float half_height_b, float radius_b) {
    if (!finite(a) || !finite(b) || !valid_size(half_height_a) || !valid_size(radius_a) ||
        !valid_size(half_height_b) || !valid_size(radius_b))
        return false;
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float radii = radius_a + radius_b;
    return half_height_a + half_height_b > std::abs(a.z - b.z) &&
           radii * radii > dx * dx + dy * dy;
}

// Only b's three axes are tested, with box a taken as axis-aligned: a's reach along an axis is the
// sum of |axis component| × a's half extent.
bool boxes_overlap(glm::vec3 centre_a, glm::vec3 half_extents_a, glm::vec3 centre_b,
                   glm::vec3 half_extents_b, const glm::mat3& rotation_b) {
    if (!finite(centre_a) || !finite(centre_b) || !finite(rotation_b) ||
        !valid_size(half_extents_a) || !valid_size(half_extents_b))
        return false;
    const glm::vec3 d = centre_a - centre_b;
    for (int i = 0; i < 3; ++i) {
        const glm::vec3 axis = rotation_b[i];
        const float reach = std::abs(axis.x) * half_extents_a.x +
                            std::abs(axis.y) * half_extents_a.y +
                            std::abs(axis.z) * half_extents_a.z;
        if (!(std::abs(dot(d, axis)) < half_extents_b[i] + reach)) return false;
    }
    return true;
}

std::optional<ShapeHit> sweep_cylinder(glm::vec3 start, glm::vec3 end, glm::vec3 other,
                                       float half_height, float radius, float other_half_height,
                                       float other_radius) {
    if (!finite(start) || !finite(end) || !finite(other) || !valid_size(half_height) ||
        !valid_size(radius) || !valid_size(other_half_height) || !valid_size(other_radius))
        return std::nullopt;
    const glm::vec3 delta = end - start;
    const float length = detail::length(delta);
    if (length <= tiny) return std::nullopt;
    const float reach_z = half_height + other_half_height;
    const float reach_r = radius + other_radius;
    const float d0x = start.x - other.x;
    const float d0y = start.y - other.y;
    const float z0 = start.z - other.z;
    const float d0_squared = d0x * d0x + d0y * d0y;
    const float reach_r_squared = reach_r * reach_r;
    // Overlapping actors must be able to move apart.
    if (reach_z > std::abs(z0) && d0_squared < reach_r_squared) return std::nullopt;

    const glm::vec3 dir = delta / length;
    const float k = dir.z;
    // Only contacts closer than one unit past the movement's end are accepted.
    const float sentinel = 1.0f + length;
    float t_best = sentinel;

    // Side contact: the horizontal distance equals reach_r where a·t² + 2b·t + c = 0; a is the
    // squared horizontal part of the direction and is zero for vertical motion.
    const float a = dir.x * dir.x + dir.y * dir.y;
    if (a > tiny) {
        const float b = d0x * dir.x + d0y * dir.y;
        if (const auto roots = solve_half_b(a, b, d0_squared - reach_r_squared)) {
            const auto within_height = [&](float t) { return std::abs(k * t + z0) <= reach_z; };
            // The earlier root counts only where the heights overlap; otherwise the later root is
            // tried.
            if (roots->first >= 0.0f && roots->first < sentinel && within_height(roots->first))
                t_best = roots->first;
            else if (roots->second >= 0.0f && roots->second < sentinel &&
                     within_height(roots->second))
                t_best = roots->second;
        }
    }
    if (std::abs(k) > tiny) {
        const auto within_radius = [&](float g) {
            const float x = d0x + dir.x * g;
            const float y = d0y + dir.y * g;
            return x * x + y * y <= reach_r_squared;
        };
        // For example, z0 = 5, reach_z = 3 and k = -1 give bottom = 8 and top = 2, so a falling
        // mover meets the top cap first.
        const float bottom = (-reach_z - z0) / k;
        if (bottom >= 0.0f && bottom < t_best && within_radius(bottom)) t_best = bottom;
        const float top = (reach_z - z0) / k;
        if (top >= 0.0f && top < t_best && within_radius(top)) t_best = top;
    }
    if (!(t_best < sentinel)) return std::nullopt;

    const glm::vec3 m = start + dir * t_best - other;
    const float rho = std::sqrt(m.x * m.x + m.y * m.y);
    const float f = m.z;
    glm::vec3 normal;
    // At a contact, one of the two gaps is near zero; when the horizontal gap is no larger, the
    // cap was hit and the normal is vertical. Otherwise it points radially away from other.
    if (rho < 1e-6f || reach_r - rho >= reach_z - std::abs(f))
        normal = {0.0f, 0.0f, f >= 0.0f ? 1.0f : -1.0f};
    else
        normal = {m.x / rho, m.y / rho, 0.0f};
    return ShapeHit{detail::pulled_back_time(t_best, length), normal};
}

// Works relative to the box centre: the box's footprint is the rectangle [-hx, hx] × [-hy, hy],
// and the vertical reach is half_height plus the box's half height.
std::optional<ShapeHit> sweep_cylinder_aabb(glm::vec3 start, glm::vec3 end, glm::vec3 box_centre,
                                            glm::vec3 box_half_extents, float half_height,
                                            float radius) {
    const float hx = box_half_extents.x;
    const float hy = box_half_extents.y;
    const float reach_z = half_height + box_half_extents.z;
    const float z0 = start.z - box_centre.z;
    const float ex = start.x - box_centre.x;
    const float ey = start.y - box_centre.y;
    const glm::vec3 movement = end - start;
    const float radius_squared = radius * radius;

    const float start_distance_squared = squared_distance_to_rectangle(ex, ey, hx, hy);
    if (reach_z > std::abs(z0) && start_distance_squared < radius_squared) {
        glm::vec3 normal;
        float penetration;
        // Outside the rectangle, the normal points from its nearest point toward the centre. For
        // example, ex = hx + 0.5 with ey = 0 gives normal (1, 0, 0) and penetration radius − 0.5.
        if (start_distance_squared > tiny) {
            const float qx = ex - std::clamp(ex, -hx, hx);
            const float qy = ey - std::clamp(ey, -hy, hy);
            const float distance = std::sqrt(start_distance_squared);
            normal = {qx / distance, qy / distance, 0.0f};
            penetration = radius - distance;
        } else {
            // The centre stands over the rectangle: push out along the shallower side.
            const float px = radius + hx - std::abs(ex);
            const float py = radius + hy - std::abs(ey);
            if (py >= px) {
                normal = {ex >= 0.0f ? 1.0f : -1.0f, 0.0f, 0.0f};
                penetration = px;
            } else {
                normal = {0.0f, ey >= 0.0f ? 1.0f : -1.0f, 0.0f};
                penetration = py;
            }
        }
        if (penetration >= reach_z - std::abs(z0)) normal = {0.0f, 0.0f, z0 >= 0.0f ? 1.0f : -1.0f};
        // Time 0 is reported only when the movement has a component against the normal; moving
        // along it or away gives no hit, so the actor can leave.
        if (movement.z * normal.z + (movement.x * normal.x + movement.y * normal.y) < 0.0f)
            return ShapeHit{0.0f, normal};
        return std::nullopt;
    }

    const float length = detail::length(movement);
    if (length <= tiny) return std::nullopt;
    const glm::vec3 dir = movement / length;
    const float sentinel = 1.0f + length;
    Nearest nearest{sentinel};
    const auto within_height = [&](float t) { return std::abs(dir.z * t + z0) <= reach_z; };

    // Faces: the centre meets the box grown by the radius in x, and the contact counts only where
    // y stays within the face and the heights overlap.
    if (std::abs(dir.x) > tiny) {
        const float reach = radius + hx;
        for (const float side : {-1.0f, 1.0f}) {
            const float t = (side * reach - ex) / dir.x;
            if (within_height(t) && std::abs(ey + dir.y * t) <= hy)
                nearest.offer(t, {side, 0.0f, 0.0f});
        }
    }
    if (std::abs(dir.y) > tiny) {
        const float reach = radius + hy;
        for (const float side : {-1.0f, 1.0f}) {
            const float t = (side * reach - ey) / dir.y;
            if (within_height(t) && std::abs(ex + dir.x * t) <= hx)
                nearest.offer(t, {0.0f, side, 0.0f});
        }
    }
    // Corners: around each vertical edge, the centre meets a circle of the given radius; a root
    // counts only beyond both adjacent faces, so face and corner contacts are never counted twice.
    const float a = dir.x * dir.x + dir.y * dir.y;
    if (a > tiny) {
        for (const float sx : {-1.0f, 1.0f}) {
            for (const float sy : {-1.0f, 1.0f}) {
                const float cx = sx * hx;
                const float cy = sy * hy;
                const float wx = ex - cx;
                const float wy = ey - cy;
                const auto roots =
                    solve_half_b(a, wx * dir.x + wy * dir.y, wx * wx + wy * wy - radius_squared);
                if (!roots) continue;
                for (const float t : {roots->first, roots->second}) {
                    const float x = ex + dir.x * t;
                    const float y = ey + dir.y * t;
                    const bool beyond_x = sx < 0.0f ? x <= -hx : x >= hx;
                    const bool beyond_y = sy < 0.0f ? y <= -hy : y >= hy;
                    if (!beyond_x || !beyond_y || !within_height(t)) continue;
                    const float nx = x - cx;
                    const float ny = y - cy;
                    const float n = std::sqrt(nx * nx + ny * ny);
                    const glm::vec3 normal =
                        n > 0.0f ? glm::vec3{nx / n, ny / n, 0.0f} : glm::vec3{0.0f};
                    nearest.offer(t, normal);
                }
            }
        }
    }
    if (std::abs(dir.z) > tiny) {
        // The height at a cap contact is ±reach_z by construction; testing it again would let
        // rounding drop an exact landing on the box.
        for (const float side : {-1.0f, 1.0f}) {
            // For example, z0 = 10, reach_z = 4 and dir.z = -1 give t = 6 at the top cap and t =
            // 14 at the bottom; Nearest keeps 6.
            const float t = (side * reach_z - z0) / dir.z;
            const float x = ex + dir.x * t;
            const float y = ey + dir.y * t;
            if (std::sqrt(squared_distance_to_rectangle(x, y, hx, hy)) <= radius)
                nearest.offer(t, {0.0f, 0.0f, side});
        }
    }
    if (!(nearest.t < sentinel)) return std::nullopt;
    return ShapeHit{detail::pulled_back_time(nearest.t, length), nearest.normal};
}

std::optional<ShapeHit> sweep_box(glm::vec3 start, glm::vec3 end, glm::vec3 half_extents,
                                  glm::vec3 other_centre, glm::vec3 other_half_extents,
                                  const glm::mat3& other_rotation) {
    if (!finite(start) || !finite(end) || !finite(other_centre) || !finite(other_rotation) ||
        !valid_size(half_extents) || !valid_size(other_half_extents))
        return std::nullopt;
    // Moves into the obstacle's frame, where it sits at the origin aligned with the axes. grown
    // adds the mover's half extents projected onto each axis, treating the mover as axis-aligned
    // in world space, so the mover reduces to a point swept against the grown box.
    glm::vec3 p0{0.0f}, d{0.0f}, grown{0.0f};
    for (int i = 0; i < 3; ++i) {
        const glm::vec3 axis = other_rotation[i];
        p0[i] = dot(start - other_centre, axis);
        d[i] = dot(end - other_centre, axis) - p0[i];
        grown[i] = other_half_extents[i] + std::abs(axis.x) * half_extents.x +
                   std::abs(axis.y) * half_extents.y + std::abs(axis.z) * half_extents.z;
    }
    if (std::abs(p0.x) < grown.x && std::abs(p0.y) < grown.y && std::abs(p0.z) < grown.z)
        return std::nullopt;
    const float length = detail::length(d);
    if (length <= tiny) return std::nullopt;

    // Slab clipping over the fraction [0, 1]: entry is the latest slab entry and exit the earliest
    // slab exit; entry > exit means the segment misses.
    float entry = 0.0f;
    float exit = 1.0f;
    std::optional<glm::vec3> normal;
    for (int i = 0; i < 3; ++i) {
        if (std::abs(d[i]) <= tiny) {
            if (p0[i] < -grown[i] || p0[i] > grown[i]) return std::nullopt;
            continue;
        }
        const float to_low = (-grown[i] - p0[i]) / d[i];
        const float to_high = (grown[i] - p0[i]) / d[i];
        const float near = std::min(to_low, to_high);
        const float far = std::max(to_low, to_high);
        if (near > entry) {
            entry = near;
            normal = other_rotation[i] * (d[i] > 0.0f ? -1.0f : 1.0f);
        }
        exit = std::min(exit, far);
        if (entry > exit) return std::nullopt;
    }
    // No face set the entry: the start already touches the grown box.
    if (!normal || entry < 0.0f || entry > 1.0f) return std::nullopt;
    // entry × length is the distance; it is backed off by 1, clamped at 0, and made a fraction
    // again, capped at 1. For example, entry 0.5 and length 10 give 0.4.
    const float time = std::min(std::max(entry * length - 1.0f, 0.0f) / length, 1.0f);
    return ShapeHit{time, *normal};
}

}  // namespace quorvel::physics
