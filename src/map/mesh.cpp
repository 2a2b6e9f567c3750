/*
 * Turns the model's BSP nodes into one triangle mesh, with per-vertex position, normal, plane
 * normal, texture and lightmap coordinates, and per-triangle surface and node tags. reserve_for
 * first sizes every list from the nodes whose vertex runs fit the pool, and refuses totals above
 * max_world_vertices. triangulate then walks the nodes in order, checks each index before use, and
 * emits each node's vertices followed by a triangle fan. The mesh also keeps a copy of the node
 * list.
 */
#include "map/mesh.h"

#include "base/try.h"
#include "map/model.h"

#include <cmath>
#include <limits>

namespace quorvel::map {

namespace {

// Accepts a stored signed index only in [0, length), reporting the field, value and length
// otherwise.
std::expected<std::size_t, Error> index_in(std::int32_t value, std::size_t length,
                                           std::string_view field) {
    if (value < 0 || static_cast<std::size_t>(value) >= length)
        return std::unexpected(Error{InvalidIndex{field, value, length}});
    return static_cast<std::size_t>(value);
}

float dot(const glm::vec3& a, const glm::vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A zero-length vector makes r infinite, and a NaN component makes it NaN; both give the zero
// vector.
glm::vec3 unit_or_zero(const glm::vec3& n) {
    const float r = 1.0f / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (std::isfinite(r) && r > 0.0f) return n * r;
    return glm::vec3{0.0f};
}

bool positive_finite(float v) { return std::isfinite(v) && v > 0.0f; }

// Sizes the mesh's lists for the polygons whose pool runs lie inside the pool, so the one
// pass below appends without regrowing. Nodes may all name one run of the pool, so the pool
// does not bound the output: the total is held to max_world_vertices before anything is taken.
std::expected<void, Error> reserve_for(TriangleMesh& mesh, const Model& model) {
    std::size_t vertices = 0;
    std::size_t triangles = 0;
    for (const BspNode& node : model.nodes) {
        // Nodes that are skipped or out of range are only left out of the estimate here;
        // triangulate itself reports the bad runs as errors.
        if (node.vertex_count < 3 || node.vertex_pool_start < 0) continue;
        if (static_cast<std::size_t>(node.vertex_pool_start) + node.vertex_count >
            model.vertex_pool.size())
            continue;
        vertices += node.vertex_count;
        triangles += node.vertex_count - 2u;
    }
    // Checked before any reserve, so many nodes sharing one pool run cannot force a huge
    // allocation.
    if (vertices > max_world_vertices)
        return std::unexpected(
            Error{OutputTooLarge{"world mesh vertices", vertices, max_world_vertices}});
    mesh.positions.reserve(vertices);
    mesh.normals.reserve(vertices);
    mesh.plane_normals.reserve(vertices);
    mesh.uvs.reserve(vertices);
    mesh.lightmap_uvs.reserve(vertices);
    mesh.lightmap_indices.reserve(vertices);
    mesh.colors.reserve(vertices);
    mesh.vertex_surfaces.reserve(vertices);
    mesh.indices.reserve(3 * triangles);
    mesh.triangle_surfaces.reserve(triangles);
    mesh.triangle_nodes.reserve(triangles);
    return {};
}

}  // namespace

std::expected<TriangleMesh, Error> Model::triangulate() const {
    TriangleMesh mesh;
    QUORVEL_TRY(reserve_for(mesh, *this));
    for (std::size_t node_index = 0; node_index < nodes.size(); ++node_index) {
        const BspNode& node = nodes[node_index];
        // Nodes with fewer than three vertices emit nothing, and their indices are never checked.
        if (node.vertex_count < 3) continue;
        const std::size_t surface_index =
            QUORVEL_TRY(index_in(node.surface, surfaces.size(), "node surface"));
        const std::size_t start =
            QUORVEL_TRY(index_in(node.vertex_pool_start, vertex_pool.size(), "node vertex pool"));
        if (start + node.vertex_count > vertex_pool.size())
            return std::unexpected(
                Error{InvalidVertexPool{start, node.vertex_count, vertex_pool.size()}});
        // Every index of this node's fan must fit in 32 bits, not only its first.
        const std::size_t b = mesh.positions.size();
        // With b = 4294967290 and 8 vertices, the last index would be 4294967297, past the 32-bit
        // maximum.
        if (b + node.vertex_count - 1 > std::numeric_limits<std::uint32_t>::max())
            return std::unexpected(Error{MeshTooLarge{b + node.vertex_count}});

        const BspSurface& surface = surfaces[surface_index];
        const glm::vec3 n = unit_or_zero(
            vectors[QUORVEL_TRY(index_in(surface.normal, vectors.size(), "surface normal"))]);
        const glm::vec3 base = points[QUORVEL_TRY(
            index_in(surface.base_point, points.size(), "surface base point"))];
        const glm::vec3 u_axis = vectors[QUORVEL_TRY(
            index_in(surface.texture_u, vectors.size(), "surface texture U"))];
        const glm::vec3 v_axis = vectors[QUORVEL_TRY(
            index_in(surface.texture_v, vectors.size(), "surface texture V"))];
        const LightMap* lightmap = nullptr;
        std::optional<std::size_t> lightmap_index;
        if (surface.lightmap >= 0) {
            lightmap_index =
                QUORVEL_TRY(index_in(surface.lightmap, lightmaps.size(), "surface lightmap"));
            lightmap = &lightmaps[*lightmap_index];
        }
        const float pan_u = static_cast<float>(surface.pan_u);
        const float pan_v = static_cast<float>(surface.pan_v);
        const glm::vec3 plane_normal{node.plane.x, node.plane.y, node.plane.z};

        for (std::size_t k = 0; k < node.vertex_count; ++k) {
            const glm::vec3 p = points[QUORVEL_TRY(
                index_in(vertex_pool[start + k].point, points.size(), "BSP vertex point"))];
            const glm::vec3 from_base = p - base;
            glm::vec2 lightmap_uv{0.0f};
            if (lightmap != nullptr) {
                const float su = lightmap->u_scale;
                const float sv = lightmap->v_scale;
                // Checked at each vertex, because the scales divide below.
                if (!positive_finite(su) || !positive_finite(sv))
                    return std::unexpected(Error{InvalidLightmapScale{*lightmap_index, su, sv}});
                // Same origin and scale as lightmap_locations, so these coordinates are in texels
                // of that lightmap's rebuilt image.
                const float u0 = lightmap->pan.x + dot(base, u_axis) - su * 0.5f;
                const float v0 = lightmap->pan.y + dot(base, v_axis) - sv * 0.5f;
                lightmap_uv = {(dot(p, u_axis) - u0) / su, (dot(p, v_axis) - v0) / sv};
            }
            mesh.positions.push_back(p);
            mesh.normals.push_back(n);
            mesh.plane_normals.push_back(plane_normal);
            // Texture coordinates are world distances from the base point along each axis, plus
            // the surface's integer pan.
            mesh.uvs.emplace_back(dot(from_base, u_axis) + pan_u, dot(from_base, v_axis) + pan_v);
            mesh.lightmap_uvs.push_back(lightmap_uv);
            mesh.lightmap_indices.push_back(lightmap_index);
            // Vertex colours start white.
            mesh.colors.emplace_back(1.0f);
            mesh.vertex_surfaces.push_back(surface_index);
        }
        const auto first = static_cast<std::uint32_t>(b);
        // Fans from the node's first vertex: 5 vertices starting at 10 give (10, 11, 12), (10, 12,
        // 13) and (10, 13, 14).
        for (std::uint32_t t = 0; t + 2 < node.vertex_count; ++t) {
            mesh.indices.insert(mesh.indices.end(), {first, first + 1 + t, first + 2 + t});
            mesh.triangle_surfaces.push_back(surface_index);
            mesh.triangle_nodes.push_back(node_index);
        }
    }
    mesh.nodes = nodes;
    return mesh;
}

}  // namespace quorvel::map
