#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "map/bsp.h"

namespace quorvel::map {

// The most vertices one triangulation builds: about 116 bytes each over all the lists below, so
// at most some 120 MiB. A large level of the game's era has tens of thousands of polygons of a
// handful of vertices, a few hundred thousand vertices at most; nodes of a damaged or crafted
// model can all name one long run of the vertex pool and ask for far more.
inline constexpr std::size_t max_world_vertices = std::size_t{1} << 20;

// The world geometry as one indexed triangle list with 32-bit indices, built by
// Model::triangulate. Per-vertex lists all have the same length; per-triangle lists have one
// entry per three indices.
struct TriangleMesh {
    std::vector<BspNode> nodes;  // a copy of the model's nodes

    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;        // unit surface normal, or zero
    std::vector<glm::vec3> plane_normals;  // the node plane's x, y, z as stored
    std::vector<glm::vec2> uvs;            // texture coordinates in texels
    std::vector<glm::vec2> lightmap_uvs;   // in lightmap texels; zero without a lightmap
    std::vector<std::optional<std::size_t>> lightmap_indices;
    std::vector<glm::vec3> colors;  // always white
    std::vector<std::size_t> vertex_surfaces;
    std::vector<glm::vec4> pan_speeds;  // left empty here; scene loading fills it

    std::vector<std::uint32_t> indices;
    std::vector<std::size_t> triangle_surfaces;
    std::vector<std::size_t> triangle_nodes;
};

}  // namespace quorvel::map
