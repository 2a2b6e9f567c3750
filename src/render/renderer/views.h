#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "gpu/device.h"
#include "render/error.h"
#include "render/renderer/batch.h"
#include "render/renderer/sampler.h"
#include "render/renderer/target.h"
#include "render/renderer/vertex.h"
#include "scene/render.h"

namespace quorvel::render {

// The plane of a surface through one of its corners; render axes, unit normal.
struct SurfacePlane {
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f};
};

// The box of a surface's vertices; render axes.
struct SurfaceBox {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

// The plane of the first triangle of `surface` (in triangle order) whose corners are all
// vertices and whose normal can be normalised; none when there is no such triangle.
[[nodiscard]] std::optional<SurfacePlane> mirror_plane(const scene::RenderScene& scene,
                                                       std::span<const Vertex> vertices,
                                                       std::size_t surface);

// The box of every vertex of the triangles of `surface`, degenerate ones included; none
// without a vertex.
[[nodiscard]] std::optional<SurfaceBox> surface_bounds(const scene::RenderScene& scene,
                                                       std::span<const Vertex> vertices,
                                                       std::size_t surface);

// How far along the ray from `origin` in `direction` it meets the surface: none when the ray
// runs along the plane, meets it behind (or within 0.001 of) the origin, or meets it outside
// the box grown by half a unit.
[[nodiscard]] std::optional<float> surface_hit(const SurfacePlane& plane, const SurfaceBox& box,
                                               const glm::vec3& origin,
                                               const glm::vec3& direction);

// The clip plane (n, -n.p) of a mirror for a view from `eye`: it keeps what lies on the eye's
// side of the mirror.
[[nodiscard]] glm::vec4 mirror_clip_plane(const SurfacePlane& plane, const glm::vec3& eye);

// The clip plane of a view carried through a warp portal whose surface is `plane`: the plane
// moved into the destination frame, keeping only what lies beyond it as seen from
// `warped_eye` (the carried eye).
[[nodiscard]] glm::vec4 warp_clip_plane(const SurfacePlane& plane,
                                        const scene::WarpCoordinates& source,
                                        const scene::WarpCoordinates& destination,
                                        const glm::vec3& warped_eye);

// Where the scene shader reads an extra view's image from: every view target is made at the
// output size in the scene format, sampled through the sky sampler pair.
struct ViewTargetParameters {
    gpu::Extent3d size{1, 1, 1};
    gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
    TextureBindings bindings;
    const SamplerPair* samplers = nullptr;
};

// The buffers one extra view draws with: its camera uniform and bind group (group 0) and the
// index buffer its plan is written into, which no other view of a frame writes.
struct PortalView {
    enum class Kind : std::uint8_t { Portal, Mirror };  // picks the labels

    gpu::Buffer camera;
    gpu::BindGroup camera_bind_group;
    gpu::Buffer indices;

    // `index_count` is the scene's index count, the largest plan. Errors: Gpu.
    [[nodiscard]] static std::expected<PortalView, Error> create(
        gpu::Device& device, const gpu::BindGroupLayout& camera_layout,
        std::uint64_t index_count, Kind kind = Kind::Portal);
};

// A mirror surface with the view that draws its reflection into `target`.
struct Mirror {
    PortalView view;
    std::uint64_t surface = 0;
    std::uint64_t binding = 0;
    SurfacePlane plane;
    SurfaceBox bounds;
    std::uint64_t two_sided = 0;
    bool no_smooth = false;
    SampledTarget target;
};

// A warp portal's surface with the view through it into `target`, and two more views for a
// mirror seen through it (0) and a portal seen in that mirror (1).
struct WarpPortal {
    PortalView view;
    PortalView auxiliary_views[2];
    SampledTarget target;
    std::uint64_t surface = 0;
    glm::vec4 node_plane{0.0f};  // of the scene portal's BSP node, the played game's axes
    scene::WarpCoordinates coordinates;
    // Set and cleared while the level runs; a portal without it is not drawn.
    std::optional<scene::WarpCoordinates> destination_coordinates;
    SurfacePlane plane;
    SurfaceBox bounds;
    std::uint64_t two_sided = 0;
    bool zone_behind = false;  // the warp zone lies behind the node plane
    bool no_smooth = false;
};

// Whether a render-axes eye lies on the side a portal opens to: in front of (or on) its node
// plane (the played game's axes) when its warp zone lies behind, behind it otherwise.
[[nodiscard]] bool on_open_side(const glm::vec4& node_plane, bool zone_behind,
                                const glm::vec3& eye);

// The mirror of one MirrorGeometry; none when its surface has no usable triangle.
// Errors: Gpu.
[[nodiscard]] std::expected<std::optional<Mirror>, Error> build_mirror(
    const MirrorGeometry& geometry, const scene::RenderScene& scene,
    std::span<const Vertex> vertices, gpu::Device& device,
    const gpu::BindGroupLayout& camera_layout, const ViewTargetParameters& targets);

// The renderer's record of a scene warp portal; none when its surface has no usable triangle
// (also when no triangle of the index list lies on it). Errors: Gpu.
[[nodiscard]] std::expected<std::optional<WarpPortal>, Error> build_warp_portal(
    const scene::WarpPortal& portal, const scene::RenderScene& scene,
    std::span<const Vertex> vertices, gpu::Device& device,
    const gpu::BindGroupLayout& camera_layout, const ViewTargetParameters& targets);

// Takes over what may change of a scene portal while the level runs (node plane, side,
// frames and destination). False when the scene has no portal on the same surface.
[[nodiscard]] bool take_scene_portal(WarpPortal& portal, const scene::RenderScene& scene);

}  // namespace quorvel::render
