#pragma once

#include <array>
#include <cstdint>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "package/summary.h"

namespace quorvel::map {

// A bounding box with its valid flag and a bounding sphere. Boxes read on their own carry a
// zero sphere.
struct PrimitiveBounds {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
    bool valid = false;
    glm::vec3 sphere_center{0.0f};
    float sphere_radius = 0.0f;
};

// One node of a model's binary space partition. Indexes are as stored; a negative child,
// coplanar link, leaf or hull start means none. Nothing here is range-checked except
// `surface` and `vertex_pool_start`, which the model decoder validates.
struct BspNode {
    glm::vec4 plane{0.0f};  // p is in front when x*p.x + y*p.y + z*p.z - w >= 0
    std::uint64_t zone_mask = 0;
    std::uint8_t node_flags = 0;  // bit 0x04: the polygon lets light through
    std::int32_t vertex_pool_start = 0;
    std::int32_t surface = 0;
    std::int32_t back = -1;
    std::int32_t front = -1;
    std::int32_t coplanar = -1;
    std::int32_t collision_bound = -1;  // start of the node's hull in leaf_hulls
    std::int32_t render_bound = -1;
    std::array<std::int32_t, 2> zones{};   // [0] behind the plane, [1] in front
    std::uint8_t vertex_count = 0;
    std::array<std::int32_t, 2> leaves{};  // [0] behind the plane, [1] in front
};

inline constexpr std::uint8_t node_flag_light_passes = 0x04;
inline constexpr std::uint32_t poly_flag_not_solid = 0x08;

// The signed distance-like side value of a point against a node plane, evaluated in this
// order so that results match the data's own arithmetic bit for bit.
[[nodiscard]] inline float plane_side(const glm::vec4& plane, const glm::vec3& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z - plane.w;
}

// A polygon's surface: texture, flags, texture axes and lightmap.
struct BspSurface {
    package::ObjectReference texture;
    std::uint32_t poly_flags = 0;
    std::int32_t base_point = 0;  // into points
    std::int32_t normal = 0;      // into vectors
    std::int32_t texture_u = 0;   // into vectors
    std::int32_t texture_v = 0;   // into vectors
    std::int32_t lightmap = -1;   // into lightmaps, negative for none
    std::int32_t brush_poly = -1;
    std::int16_t pan_u = 0;
    std::int16_t pan_v = 0;
    package::ObjectReference actor;
};

// One entry of the vertex pool that node polygons are runs of.
struct BspVertex {
    std::int32_t point = 0;  // into points
    std::int32_t side = 0;
};

// A zone of the level: its zone actor and the stored connectivity and visibility masks.
struct Zone {
    package::ObjectReference actor;
    std::uint64_t connectivity = 0;
    std::uint64_t visibility = 0;
};

// One lightmap record: where its shadow masks and light run start, its size and texel scale.
struct LightMap {
    std::int32_t shadow_offset = -1;  // byte offset into light_bits, negative for none
    glm::vec3 pan{0.0f};              // x and y are the U and V pan
    std::int32_t width = 0;
    std::int32_t height = 0;
    float u_scale = 0.0f;  // world units per texel
    float v_scale = 0.0f;
    std::int32_t light_list_offset = -1;  // into lights, -1 for no lights
};

// A convex leaf of the partition.
struct ConvexLeaf {
    std::int32_t first_index = -1;
    std::int32_t light_list_start = -1;  // start of the leaf's light run in lights
    std::int32_t third_index = -1;
    std::uint64_t mask = 0;
};

}  // namespace quorvel::map
