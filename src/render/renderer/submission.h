#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "map/bsp.h"
#include "render/camera.h"
#include "scene/render.h"

namespace quorvel::render {

// The level's triangles of one BSP node: the surface of its first triangle and its indices.
struct NodeGeometry {
    std::optional<std::size_t> surface;
    std::vector<std::uint32_t> indices;
    bool operator==(const NodeGeometry&) const = default;
};

// The draws of one view. Every command draws [first_index, end_index) of its plan's index
// list; the renderer walks them in order with one switch.
struct OpaqueGeometry {
    std::uint32_t first_index = 0, end_index = 0;
    std::uint64_t binding = 0, pipeline = 0;
    bool no_smooth = false;
    bool operator==(const OpaqueGeometry&) const = default;
};
struct BlendedGeometry {
    std::uint32_t first_index = 0, end_index = 0;
    std::uint64_t node = 0, binding = 0, pipeline = 0;
    bool no_smooth = false;
    bool operator==(const BlendedGeometry&) const = default;
};
struct ActorGeometry {
    std::uint32_t first_index = 0, end_index = 0;
    std::uint64_t actor = 0, binding = 0, pipeline = 0;
    bool no_smooth = false;
    bool operator==(const ActorGeometry&) const = default;
};
// A warp portal's surface, showing its rendered view.
struct PortalSurface {
    std::uint32_t first_index = 0, end_index = 0;
    std::uint64_t surface = 0;
    bool operator==(const PortalSurface&) const = default;
};
// A mirror's surface, showing its reflection under the surface's material.
struct MirrorSurface {
    std::uint32_t first_index = 0, end_index = 0;
    std::uint64_t surface = 0;
    bool operator==(const MirrorSurface&) const = default;
};
// A fake-backdrop surface showing the sky-zone view.
struct SkySurface {
    std::uint32_t first_index = 0, end_index = 0;
    std::uint64_t surface = 0;
    bool two_sided = false, no_smooth = false;
    bool operator==(const SkySurface&) const = default;
};
using SubmissionCommand = std::variant<OpaqueGeometry, BlendedGeometry, ActorGeometry,
                                       PortalSurface, MirrorSurface, SkySurface>;

// One view's index list and its ordered draws: sky and portal surfaces, mirrors, opaque
// surfaces by binding, opaque actors, then blended surfaces back to front and blended actors.
struct SubmissionPlan {
    std::vector<std::uint32_t> indices;
    std::vector<SubmissionCommand> commands;
};

// The level's triangles grouped by BSP node (one entry per triangle without a tree); a
// triangle whose node index is out of range is dropped.
[[nodiscard]] std::vector<NodeGeometry> node_geometry(const scene::RenderScene& scene);

// The renderer's copy of the scene's triangles, BSP nodes, materials and actor submissions,
// from which it plans every view. Indices read from the scene are checked where they are
// used: a bad one drops its triangle, node or draw, never reads outside a list.
class SubmissionGeometry {
public:
    // `surface_bindings` holds each surface's material bind group (material_bindings).
    SubmissionGeometry(const scene::RenderScene& scene, std::vector<std::size_t> surface_bindings);

    // Takes a changed scene in place; false, keeping nothing new, when its structure changed
    // and the renderer must be rebuilt.
    [[nodiscard]] bool refresh(const scene::RenderScene& scene,
                               std::vector<std::size_t> surface_bindings);

    // The draws of the view from `camera` (only its position is read); `binding_count` is the
    // number of material bind groups, the bound of valid bindings.
    [[nodiscard]] SubmissionPlan plan(const Camera& camera, std::size_t binding_count) const;

    [[nodiscard]] std::span<const NodeGeometry> node_geometries() const { return m_geometries; }

private:
    void push_actors(bool blended, SubmissionPlan& plan, std::size_t binding_count) const;
    void push_geometry(SubmissionPlan& plan, std::size_t surface,
                       std::span<const std::uint32_t> indices, std::optional<std::size_t> node,
                       std::size_t binding_count) const;
    void take(const scene::RenderScene& scene);

    std::vector<std::uint32_t> m_indices;
    std::vector<std::size_t> m_triangle_surfaces;
    std::vector<std::size_t> m_triangle_nodes;
    std::vector<map::BspNode> m_nodes;
    std::vector<NodeGeometry> m_geometries;
    std::vector<scene::ActorSubmission> m_actor_submissions;
    std::vector<scene::SurfaceMaterial> m_materials;
    std::vector<std::size_t> m_surface_bindings;
    std::vector<std::size_t> m_warp_portal_surfaces;
    bool m_has_sky_zone = false;
};

// The order in which the BSP walk reaches the nodes from `eye` (the played game's axes):
// front to back from node 0, then every node the root does not reach, in index order. Walked
// with an explicit stack; a link outside the node list ends its branch or coplanar chain.
[[nodiscard]] std::vector<std::size_t> traversal_order(std::span<const map::BspNode> nodes,
                                                       const glm::vec3& eye);

}  // namespace quorvel::render
