#pragma once

#include "physics/bsp.h"
#include "physics/detail/float_math.h"

#include <optional>

namespace quorvel::physics::detail {

// The state of one shape clipped against the planes of one convex hull: the latest entry and
// earliest exit along start → end (times as fractions, entry from −1, exit from 2), the plane
// that set the entry and whether the segment was found to miss.
struct SweepCursor {
    SweepCursor(const SweepShape& shape, glm::vec3 start, glm::vec3 end)
        : shape{shape}, start{start}, end{end} {}

    const SweepShape& shape;
    glm::vec3 start;
    glm::vec3 end;
    float entry = -1.0f;
    float exit = 2.0f;
    std::optional<std::uint32_t> entry_plane;  // set only by hull planes
    glm::vec3 normal{0.0f};
    bool miss = false;

    // Clips by the plane pushed out by the shape's support; `hull_node` is the node of a hull
    // plane and none for the clip box and bevels. False once the segment cannot hit.
    bool clip_plane(glm::vec3 n, float w, std::optional<std::uint32_t> hull_node) {
        const float c = shape.support(n);
        const float ds = dot(n, start) - w;
        const float de = dot(n, end) - w;
        const float d = ds - de;
        float t = 0.0f;
        if (std::abs(d) > tiny) {
            // A start in front of the plane but inside the pushed-out skin enters at once.
            const float numerator = ds > de && 0.0f <= ds ? std::max(ds - c, 0.0f) : ds - c;
            t = numerator / d;
        }
        if (d > 1e-5f) {
            if (t > entry || (t == entry && hull_node && !entry_plane)) {
                entry = t;
                normal = n;
                entry_plane = hull_node;
            }
        } else if (d < -1e-5f) {
            if (t < exit) exit = t;
        } else if (ds > c && de > c) {
            miss = true;
            return false;
        }
        if (!(exit > entry)) {
            miss = true;
            return false;
        }
        return true;
    }

    bool clip_box(glm::vec3 min, glm::vec3 max) {
        return clip_plane({1.0f, 0.0f, 0.0f}, max.x, std::nullopt) &&
               clip_plane({-1.0f, 0.0f, 0.0f}, -min.x, std::nullopt) &&
               clip_plane({0.0f, 1.0f, 0.0f}, max.y, std::nullopt) &&
               clip_plane({0.0f, -1.0f, 0.0f}, -min.y, std::nullopt) &&
               clip_plane({0.0f, 0.0f, 1.0f}, max.z, std::nullopt) &&
               clip_plane({0.0f, 0.0f, -1.0f}, -min.z, std::nullopt);
    }

    // The bevel along `axis` of the edge where planes a and b meet: keeps boxes and cylinders
    // from sliding past a sharp edge that the two planes alone leave open.
    void clip_bevel(const HullPlane& a, const HullPlane& b, glm::vec3 axis) {
        if (dot(cross(axis, a.normal), cross(axis, b.normal)) <= 1e-5f) return;
        const glm::vec3 u = cross(a.normal, b.normal);
        const float u_squared = dot(u, u);
        if (u_squared < 1e-6f) return;
        const glm::vec3 point =
            (a.w * cross(b.normal, u) + b.w * cross(u, a.normal)) / u_squared;
        glm::vec3 m = cross(axis, u / std::sqrt(u_squared));
        m = m / length(m);
        if (dot(m, a.normal) < 0.0f) m = -m;
        clip_plane(m, dot(m, point), std::nullopt);
    }
};

// The clip box of a hull: its bounds grown 0.1 below on every axis and above on z, but
// shrunk 0.1 at max x and max y.
inline glm::vec3 clip_box_min(const ConvexHull& hull) { return hull.min - 0.1f; }
inline glm::vec3 clip_box_max(const ConvexHull& hull) {
    return {hull.max.x - 0.1f, hull.max.y - 0.1f, hull.max.z + 0.1f};
}

// Clips the cursor by every plane of a hull after its clip box, then by the bevels of every
// pair of planes that face opposite ways along an axis. False when the cursor misses.
inline bool clip_hull(SweepCursor& cursor, const ConvexHull& hull,
                      std::span<const HullPlane> planes) {
    if (!cursor.clip_box(clip_box_min(hull), clip_box_max(hull))) return false;
    for (const HullPlane& plane : planes)
        if (!cursor.clip_plane(plane.normal, plane.w, plane.node)) return false;
    for (std::size_t i = 1; i < planes.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            for (int axis = 0; axis < 3; ++axis) {
                const float a = planes[i].normal[axis];
                const float b = planes[j].normal[axis];
                if ((a > 0.0f && b < 0.0f) || (a < 0.0f && b > 0.0f)) {
                    glm::vec3 direction{0.0f};
                    direction[axis] = 1.0f;
                    cursor.clip_bevel(planes[i], planes[j], direction);
                }
            }
        }
    }
    return !cursor.miss;
}

}  // namespace quorvel::physics::detail
