#pragma once

#include "map/bsp.h"
#include "map/model.h"
#include "package/summary.h"
#include "physics/error.h"

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quorvel::physics {

// One bounding plane of a convex hull, already flipped where the hull uses it that way.
// A point p lies in front when normal·p − w > 0.
struct HullPlane {
    glm::vec3 normal{0.0f};
    float w = 0.0f;
    std::uint32_t node = 0;  // the node the plane was taken from
};

// A convex solid region of the model: its planes (a run of the collision model's plane pool,
// read through BspCollision::planes) and the bounds stored with it.
struct ConvexHull {
    std::uint32_t first_plane = 0;
    std::uint32_t plane_count = 0;
    std::uint32_t node = 0;  // the node whose collision bound produced it
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

// What the queries read of the surface of one node.
struct NodeSurface {
    package::ObjectReference texture;
    std::uint32_t surface = 0;
    std::uint32_t poly_flags = 0;
};

// A surface with its base point and normal resolved.
struct SurfaceGeometry {
    package::ObjectReference texture;
    std::uint32_t surface = 0;
    std::uint32_t poly_flags = 0;
    glm::vec3 base_point{0.0f};
    glm::vec3 normal{0.0f};
};

// The nearest hit of a trace or sweep: the node whose plane or polygon was hit, the fraction
// of the segment before contact, and the normal facing back towards the mover.
struct BspHit {
    std::uint32_t node = 0;
    float time = 0.0f;
    glm::vec3 normal{0.0f};
};

// A shape swept through the hulls: an axis-aligned box, or an upright cylinder seen through a
// matrix that turns model-frame directions into the frame where the cylinder stands along z
// (the identity for a model that is not moved, rotated or scaled).
class SweepShape {
public:
    [[nodiscard]] static SweepShape box(glm::vec3 half_extents);
    [[nodiscard]] static SweepShape cylinder(float radius, float half_height,
                                             const glm::mat3& frame = glm::mat3{1.0f});

    [[nodiscard]] bool is_cylinder() const { return m_cylinder; }
    // How far a plane with normal n must be pushed out for the centre to touch it.
    [[nodiscard]] float support(glm::vec3 n) const;
    // The half size of the box that encloses the shape.
    [[nodiscard]] glm::vec3 half_extents() const;
    // (radius, half height) when the cylinder stands upright and round in the model frame.
    [[nodiscard]] std::optional<std::pair<float, float>> axis_aligned_cylinder() const;

private:
    bool m_cylinder = false;
    glm::vec3 m_half_extents{0.0f};
    float m_radius = 0.0f;
    float m_half_height = 0.0f;
    glm::mat3 m_frame{1.0f};
};

// The collision model of one BSP model: its convex hulls for sweeps and overlaps, its
// polygons for line traces, its zones. Built once and then shared read-only, typically as
// std::shared_ptr<const BspCollision>. Queries never fail and allocate nothing: invalid input
// (a non-finite coordinate, a negative size) gives no hit, no overlap or a clear line.
class BspCollision {
public:
    // The deepest child-link tree the fixed walk stacks of the queries accept.
    static constexpr std::size_t max_tree_depth = 1024;

    // Builds the collision model. Errors: the hull-stream failures (InvalidHullOffset,
    // UnterminatedHull, MissingHullBounds, NonFiniteHullBounds, InvertedHullBounds,
    // InvalidHullPlane, NonFiniteHullPlane) and the tree-shape failures (RepeatedTreeNode,
    // CyclicCoplanarChain, TreeTooDeep).
    [[nodiscard]] static std::expected<BspCollision, Error> from_model(const map::Model& model);

    [[nodiscard]] std::span<const ConvexHull> hulls() const { return m_hulls; }
    // The planes of one hull of this model, in stream order.
    [[nodiscard]] std::span<const HullPlane> planes(const ConvexHull& hull) const {
        return std::span<const HullPlane>{m_plane_pool}.subspan(hull.first_plane,
                                                                hull.plane_count);
    }
    [[nodiscard]] std::span<const std::optional<std::uint32_t>> node_hulls() const {
        return m_node_hulls;
    }
    [[nodiscard]] std::span<const map::BspNode> nodes() const { return m_nodes; }
    [[nodiscard]] std::span<const glm::vec3> points() const { return m_points; }
    [[nodiscard]] std::span<const map::BspVertex> vertex_pool() const { return m_vertex_pool; }
    [[nodiscard]] std::span<const std::optional<std::size_t>> zone_actors() const {
        return m_zone_actors;
    }
    [[nodiscard]] std::span<const std::optional<NodeSurface>> node_surfaces() const {
        return m_node_surfaces;
    }
    [[nodiscard]] std::span<const std::optional<SurfaceGeometry>> surfaces() const {
        return m_surfaces;
    }
    // Whether the space at the root of the tree is empty.
    [[nodiscard]] bool root_outside() const { return m_root_outside; }

    // The zone a point lies in; none without nodes or at a leaf whose zone is out of range.
    [[nodiscard]] std::optional<std::size_t> zone_at(glm::vec3 point) const;

    // Traces and sweeps: the nearest hit along start → end, or none. line_trace tests the
    // two-sided polygons (skipping non-solid surfaces); the sweeps test the solid hulls.
    [[nodiscard]] std::optional<BspHit> line_trace(glm::vec3 start, glm::vec3 end) const;
    [[nodiscard]] std::optional<BspHit> sweep_point(glm::vec3 start, glm::vec3 end) const;
    [[nodiscard]] std::optional<BspHit> sweep_aabb(glm::vec3 start, glm::vec3 end,
                                                   glm::vec3 half_extents) const;
    // Unlike the others, takes its input unchecked: callers pass finite values.
    [[nodiscard]] std::optional<BspHit> sweep_shape(glm::vec3 start, glm::vec3 end,
                                                    const SweepShape& shape) const;
    // Sweeps against this model placed at `location` with rotation columns as its world axes,
    // `pre_pivot` and `scale`: world = location + R·(scale ∘ (local − pre_pivot)). The hit's
    // normal is in world space.
    [[nodiscard]] std::optional<BspHit> sweep_transformed_aabb(
        glm::vec3 start, glm::vec3 end, glm::vec3 half_extents, glm::vec3 location,
        const glm::mat3& rotation, glm::vec3 pre_pivot, glm::vec3 scale) const;
    [[nodiscard]] std::optional<BspHit> sweep_transformed_cylinder(
        glm::vec3 start, glm::vec3 end, glm::vec3 location, const glm::mat3& rotation,
        float radius, float half_height, glm::vec3 pre_pivot, glm::vec3 scale) const;

    // Whether a shape centred at `centre` overlaps solid space.
    [[nodiscard]] bool overlaps_aabb(glm::vec3 centre, glm::vec3 half_extents) const;
    [[nodiscard]] bool overlaps_cylinder(glm::vec3 centre, float radius, float half_height) const;
    [[nodiscard]] bool overlaps_shape(glm::vec3 centre, const SweepShape& shape) const;
    [[nodiscard]] bool overlaps_transformed_aabb(glm::vec3 centre, glm::vec3 half_extents,
                                                 glm::vec3 location, const glm::mat3& rotation,
                                                 glm::vec3 pre_pivot, glm::vec3 scale) const;

    // Whether the segment stays in empty space.
    [[nodiscard]] bool single_line_clear(glm::vec3 start, glm::vec3 end) const;

    // The nodes, ascending, of surface `surface` whose polygon lies under the quad (the prism
    // standing on the polygon meets it). Allocates only the returned list.
    [[nodiscard]] std::vector<std::uint32_t> clipped_surface_nodes(
        std::size_t surface, const std::array<glm::vec3, 4>& quad) const;

    // World (centre, half extents) of this model placed as for the transformed sweeps; none
    // without hulls or with a non-finite placement.
    [[nodiscard]] std::optional<std::pair<glm::vec3, glm::vec3>> transformed_bounds(
        glm::vec3 location, const glm::mat3& rotation, glm::vec3 pre_pivot,
        glm::vec3 scale) const;

private:
    BspCollision() = default;

    struct TraceBest;
    void line_trace_node(std::uint32_t node, glm::vec3 start, glm::vec3 dir, float length,
                         TraceBest& best) const;
    template <typename Visit>
    void visit_reached_hulls(glm::vec3 start, glm::vec3 end, glm::vec3 extents,
                             Visit&& visit) const;
    [[nodiscard]] bool single_line_clear_node(std::uint32_t node, glm::vec3 start,
                                              glm::vec3 end, bool outside) const;
    [[nodiscard]] bool node_overlaps_quad(const map::BspNode& node,
                                          const std::array<glm::vec3, 4>& quad) const;

    std::vector<ConvexHull> m_hulls;
    // One decoded plane per leaf-hull stream position, so that hulls sharing entries share
    // them here too: a stream whose hulls overlap costs no more memory than the stream.
    std::vector<HullPlane> m_plane_pool;
    std::vector<std::optional<std::uint32_t>> m_node_hulls;
    std::vector<map::BspNode> m_nodes;
    std::vector<glm::vec3> m_points;
    std::vector<map::BspVertex> m_vertex_pool;
    std::vector<std::optional<std::size_t>> m_zone_actors;
    std::vector<std::optional<NodeSurface>> m_node_surfaces;
    std::vector<std::optional<SurfaceGeometry>> m_surfaces;
    bool m_root_outside = false;
};

// Whether one hull's planes are exactly the six faces of an axis-aligned box (normals within
// 1e-5 per component of ±X, ±Y, ±Z, each present once).
[[nodiscard]] bool hull_is_axis_aligned_box(std::span<const HullPlane> planes);

}  // namespace quorvel::physics
