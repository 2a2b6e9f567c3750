#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "map/mesh.h"

namespace quorvel::scene::detail {

// Appends one actor vertex to the scene geometry, keeping every per-vertex list in step: no
// lightmap, no node plane, no texture panning. Callers check that the vertex count fits the
// 32-bit index list first.
inline void append_actor_vertex(map::TriangleMesh& mesh, const glm::vec3& position,
                                const glm::vec3& normal, const glm::vec2& uv,
                                const glm::vec3& color, std::size_t material) {
    mesh.positions.push_back(position);
    mesh.normals.push_back(normal);
    mesh.plane_normals.emplace_back(0.0f);
    mesh.uvs.push_back(uv);
    mesh.lightmap_uvs.emplace_back(0.0f);
    mesh.lightmap_indices.emplace_back();
    mesh.colors.push_back(color);
    mesh.vertex_surfaces.push_back(material);
    mesh.pan_speeds.emplace_back(0.0f);
}

// Appends one actor triangle; actor triangles belong to no BSP node, so triangle_nodes keeps
// describing the BSP triangles alone.
inline void append_actor_triangle(map::TriangleMesh& mesh, std::size_t a, std::size_t b,
                                  std::size_t c, std::size_t material) {
    mesh.indices.push_back(static_cast<std::uint32_t>(a));
    mesh.indices.push_back(static_cast<std::uint32_t>(b));
    mesh.indices.push_back(static_cast<std::uint32_t>(c));
    mesh.triangle_surfaces.push_back(material);
}

// Whether the half-open range [first, end) lies inside a list of `size` entries.
[[nodiscard]] inline bool range_within(std::size_t first, std::size_t end, std::size_t size) {
    return first <= end && end <= size;
}

// Sets every position of [first, end) (checked by the caller) to the first one, so the range's
// triangles all degenerate to one point while they stay in the lists.
inline void collapse_positions(std::vector<glm::vec3>& positions, std::size_t first,
                               std::size_t end) {
    if (first == end) return;
    const glm::vec3 point = positions[first];
    std::fill(positions.begin() + static_cast<std::ptrdiff_t>(first),
              positions.begin() + static_cast<std::ptrdiff_t>(end), point);
}

// Whether `count` more vertices still have 32-bit indices.
[[nodiscard]] inline bool fits_index(const map::TriangleMesh& mesh, std::size_t count) {
    return count <= std::size_t{UINT32_MAX} && mesh.positions.size() <= UINT32_MAX - count;
}

}  // namespace quorvel::scene::detail
