#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "map/bsp.h"
#include "map/error.h"
#include "package/package.h"
#include "package/summary.h"

namespace quorvel::map {

struct AuthoredLightmap;
struct LightmapImage;
struct SkyZone;
struct TriangleMesh;
struct VertexLighting;

// The binary space partition of a level's (or a brush's) geometry, decoded from an export of
// class "Model": points, vectors, nodes, surfaces, vertex pool, zones, lightmap records,
// shadow-bit pool, collision hulls, leaves and light list. A plain value that owns all of it;
// references to other objects stay ObjectReference values.
//
// After decode every node's `surface` and `vertex_pool_start` and every surface's
// `base_point`, `normal`, `texture_u` and `texture_v` are in range. Nothing else is: children,
// coplanar links, zones, leaves, pool runs and lightmap data are checked where they are used,
// and every walk over the node graph is bounded, so a damaged tree cannot hang a caller.
struct Model {
    PrimitiveBounds bounds;
    std::vector<glm::vec3> vectors;  // normals and texture axes
    std::vector<glm::vec3> points;   // vertex positions and base points
    std::vector<BspNode> nodes;      // node 0 is the root
    std::vector<BspSurface> surfaces;
    std::vector<BspVertex> vertex_pool;
    std::int32_t shared_side_count = 0;
    std::vector<Zone> zones;
    package::ObjectReference polys;  // the brush polygon export
    std::vector<LightMap> lightmaps;
    std::vector<std::uint8_t> light_bits;  // one-bit shadow masks that lightmaps index
    std::vector<PrimitiveBounds> collision_bounds;
    std::vector<std::int32_t> leaf_hulls;  // hull stream that nodes' collision_bound index
    std::vector<ConvexLeaf> leaves;
    std::vector<package::ObjectReference> lights;  // runs of light actors, ended by None
    bool first_flag = false;
    bool second_flag = false;

    // Decodes export `export_index`, which must be of class "Model" in a package of version
    // 62 or later. Errors: Package, WrongClass, LegacyModelLayout, InvalidCount,
    // CountExceedsPayload, TrailingModelData, InvalidIndex (from validate_indices).
    [[nodiscard]] static std::expected<Model, Error> decode(const package::Package& package,
                                                            std::size_t export_index);

    // The index checks decode ends with: node surfaces and pool starts, surface base points,
    // normals and texture axes. Errors: InvalidIndex.
    [[nodiscard]] std::expected<void, Error> validate_indices() const;

    // The zone a point lies in, found by walking the tree from the root (points on a plane
    // count as in front). 0 without nodes, for an out-of-range zone and for a walk that leaves
    // the node list or runs longer than the tree is large.
    [[nodiscard]] std::size_t zone_at(const glm::vec3& point) const;

    // The first zone (lowest index) whose actor is an export of class "SkyZoneInfo", with that
    // actor's location and rotation; nothing when no zone qualifies. Errors: Package.
    [[nodiscard]] std::expected<std::optional<SkyZone>, Error> sky_zone(
        const package::Package& package) const;

    // Every node polygon of three or more vertices as triangle fans with per-vertex texture
    // and lightmap coordinates. Errors: InvalidIndex, InvalidVertexPool, MeshTooLarge,
    // InvalidLightmapScale; OutputTooLarge past max_world_vertices, before any is built.
    [[nodiscard]] std::expected<TriangleMesh, Error> triangulate() const;

    // The level's lights and ambient colours as actor vertex lighting uses them, read from the
    // package the model came from. Errors: Package, MissingLevel, and the level's own errors.
    [[nodiscard]] std::expected<VertexLighting, Error> vertex_lighting(
        const package::Package& package) const;

    // One image per lightmap record, in record order, lit by the lights' own brightness.
    // Errors: InvalidIndex, InvalidLightmapDimensions, InvalidLightmapScale, InvalidLightList,
    // InvalidLightBits, OutputTooLarge past max_lightmap_texels (images and masks counted),
    // MissingLevel, and the light and ambient decode errors.
    [[nodiscard]] std::expected<std::vector<LightmapImage>, Error> lightmap_images(
        const package::Package& package) const;

    // The images of exactly the lightmaps whose light list names light `light_export_index`,
    // in ascending lightmap order, with every brightness override applied. Errors: as
    // lightmap_images.
    [[nodiscard]] std::expected<std::vector<std::pair<std::size_t, LightmapImage>>, Error>
    relight_lightmaps(const package::Package& package, std::size_t light_export_index,
                      const std::unordered_map<std::size_t, std::uint8_t>& overrides) const;

    // Per lightmap record, its ambient colour and its lights with their blurred shadow masks,
    // unshaded. Errors: as lightmap_images, without the scale checks.
    [[nodiscard]] std::expected<std::vector<AuthoredLightmap>, Error> authored_lightmaps(
        const package::Package& package) const;

    // Whether a solid polygon of the tree blocks the segment from `origin` along the unit
    // `direction` for `length` units, starting at node `node`. A walk that leaves the node
    // list or runs longer than the tree is large reports not blocked.
    [[nodiscard]] bool trace_light_node(std::size_t node, const glm::vec3& origin,
                                        const glm::vec3& direction, float length) const;
};

}  // namespace quorvel::map
