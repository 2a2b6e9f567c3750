/*
 * Builds the records for mirror and warp-portal surfaces and supplies the geometry they are
 * hit-tested and clipped with. mirror_plane and surface_bounds walk one surface's triangles
 * through for_each_triangle to get a plane and a box. build_mirror and build_warp_portal need
 * both, then make the GPU buffers through PortalView::create and a sampled target. A surface
 * without a usable triangle yields an empty optional rather than an error. surface_hit and the
 * clip-plane functions only do arithmetic on those records, and take_scene_portal refreshes a
 * WarpPortal's run-time fields from the scene portal on the same surface.
 */
#include "render/renderer/views.h"

#include <algorithm>
#include <cmath>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vector_relational.hpp>

#include "base/try.h"
#include "render/camera.h"
#include "render/detail/math.h"

namespace quorvel::render {

namespace {

using detail::normalize_or_zero;

// Calls `take` with the three vertex indices of every triangle of `surface`, in triangle
// order, up to the end of the shorter of the index list and the per-triangle surface list.
template <typename Take>
void for_each_triangle(const scene::RenderScene& scene, std::size_t surface, Take&& take) {
    const auto& mesh = scene.mesh;
    // Triangles are whole index triples, so trailing indices are ignored; for example, 10 indices
    // give 3 triangles.
    const std::size_t count = std::min(mesh.indices.size() / 3, mesh.triangle_surfaces.size());
    for (std::size_t t = 0; t < count; ++t) {
        if (mesh.triangle_surfaces[t] != surface) continue;
        // A false return from `take` ends the walk. mirror_plane uses this to stop at its first
        // usable triangle, while surface_bounds always returns true so that every triangle is
        // visited.
        if (!take(mesh.indices[t * 3], mesh.indices[t * 3 + 1], mesh.indices[t * 3 + 2])) return;
    }
}

std::expected<gpu::Buffer, Error> view_buffer(gpu::Device& device, std::string_view label,
                                              std::uint64_t size, gpu::BufferUsage usage) {
    // Every view buffer is also made a copy destination, so its contents can be written after
    // creation.
    return from_gpu(device.create_buffer(
        {.label = label, .size = size, .usage = usage | gpu::BufferUsage::CopyDst}));
}

const scene::SurfaceMaterial* material_of(const scene::RenderScene& scene, std::size_t surface) {
    // Materials are indexed by surface number; a surface past the list gets null, which
    // build_warp_portal reads as neither two-sided nor no-smooth.
    return surface < scene.materials.size() ? &scene.materials[surface] : nullptr;
}

}  // namespace

std::optional<SurfacePlane> mirror_plane(const scene::RenderScene& scene,
                                         std::span<const Vertex> vertices, std::size_t surface) {
    std::optional<SurfacePlane> out;
    for_each_triangle(scene, surface, [&](std::uint32_t i, std::uint32_t j, std::uint32_t k) {
        // A triangle with any corner outside `vertices` is skipped whole and the search goes on.
        if (i >= vertices.size() || j >= vertices.size() || k >= vertices.size()) return true;
        const glm::vec3 a = vertices[i].position, b = vertices[j].position,
                        c = vertices[k].position;
        // The winding sets the normal's sign: a=(0,0,0), b=(1,0,0), c=(0,1,0) give (0,0,1).
        // Collinear or repeated corners give a zero cross product, which stays zero here.
        const glm::vec3 n = normalize_or_zero(glm::cross(b - a, c - a));
        // Written as a negated test so that a NaN length is rejected along with zero.
        if (!(glm::dot(n, n) > 0.0f)) return true;
        out = SurfacePlane{a, n};
        return false;
    });
    return out;
}

std::optional<SurfaceBox> surface_bounds(const scene::RenderScene& scene,
                                         std::span<const Vertex> vertices, std::size_t surface) {
    std::optional<SurfaceBox> out;
    for_each_triangle(scene, surface, [&](std::uint32_t i, std::uint32_t j, std::uint32_t k) {
        for (const std::uint32_t index : {i, j, k}) {
            // Unlike mirror_plane, an out-of-range corner is skipped alone and the triangle's
            // other corners still count.
            if (index >= vertices.size()) continue;
            const glm::vec3 p = vertices[index].position;
            if (!out)
                out = SurfaceBox{p, p};
            else
                out = SurfaceBox{glm::min(out->min, p), glm::max(out->max, p)};
        }
        return true;
    });
    return out;
}

std::optional<float> surface_hit(const SurfacePlane& plane, const SurfaceBox& box,
                                 const glm::vec3& origin, const glm::vec3& direction) {
    const float along = glm::dot(direction, plane.normal);
    // The negated test rejects NaN too; below this threshold the ray is treated as parallel to the
    // plane.
    if (!(std::abs(along) >= 0.00001f)) return std::nullopt;
    // Solves n·(origin + t·direction − point) = 0. With point (0,0,5), normal (0,0,1), origin 0
    // and direction (0,0,1), along is 1 and t is 5.
    const float t = glm::dot(plane.normal, plane.point - origin) / along;
    if (!(t > 0.001f)) return std::nullopt;
    const glm::vec3 hit = origin + t * direction;
    // Half a unit of slack on every axis, so a hit at box.max.x + 0.4 still counts.
    const glm::vec3 margin{0.5f};
    if (glm::any(glm::lessThan(hit, box.min - margin)) ||
        glm::any(glm::greaterThan(hit, box.max + margin)))
        return std::nullopt;
    return t;
}

glm::vec4 mirror_clip_plane(const SurfacePlane& plane, const glm::vec3& eye) {
    glm::vec3 n = normalize_or_zero(plane.normal);
    // The normal is turned toward the eye, so the kept side follows the viewer rather than the
    // triangle's winding.
    if (glm::dot(n, eye - plane.point) < 0.0f) n = -n;
    // For a point x this gives n·(x − point), which is positive on the eye's side. With point
    // (0,0,5), n (0,0,1) and eye (0,0,10), the result is (0,0,1,−5), and (0,0,7) scores 2.
    return {n, -glm::dot(n, plane.point)};
}

glm::vec4 warp_clip_plane(const SurfacePlane& plane, const scene::WarpCoordinates& source,
                          const scene::WarpCoordinates& destination,
                          const glm::vec3& warped_eye) {
    // Point and normal go through game axes because the warp frames work there; the normal uses
    // the vector transform.
    const glm::vec3 p = scene::to_render_axes(
        source.transform_to(destination, to_game_axes(plane.point)));
    glm::vec3 n = normalize_or_zero(scene::to_render_axes(
        source.transform_vector_to(destination, to_game_axes(plane.normal))));
    if (glm::dot(n, warped_eye - p) < 0.0f) n = -n;
    // After n is turned toward the carried eye, the negated plane scores −n·(x − p), so only the
    // far side is kept. With p (0,0,5) and the eye at the origin, (0,0,7) scores 2 and the eye
    // scores −5.
    return {-n, glm::dot(n, p)};
}

bool on_open_side(const glm::vec4& node_plane, bool zone_behind, const glm::vec3& eye) {
    // The node plane is stored as n·x = w in game axes, hence the conversion of the eye. With
    // plane (0,0,1,4) and a game-axes eye at (0,0,6), side is 2.
    const float side = glm::dot(glm::vec3{node_plane}, to_game_axes(eye)) - node_plane.w;
    // A side of exactly zero counts as open only when the zone lies behind.
    return zone_behind ? side >= 0.0f : side < 0.0f;
}

std::expected<PortalView, Error> PortalView::create(gpu::Device& device,
                                                    const gpu::BindGroupLayout& camera_layout,
                                                    std::uint64_t index_count, Kind kind) {
    const bool mirror = kind == Kind::Mirror;
    auto camera = QUORVEL_TRY(view_buffer(
        device, mirror ? "Quorvel mirror camera" : "Quorvel warp-portal camera", 176,
        gpu::BufferUsage::Uniform));
    auto group = QUORVEL_TRY(from_gpu(device.create_bind_group(
        {.label = mirror ? "Quorvel mirror camera bind group"
                         : "Quorvel warp-portal camera bind group",
         .layout = &camera_layout,
         .entries = {{0, gpu::BufferBinding{.buffer = &camera}}}})));
    auto indices = QUORVEL_TRY(view_buffer(
        device, mirror ? "Quorvel mirror blended indices" : "Quorvel warp-portal blended indices",
        std::max<std::uint64_t>(index_count * 4, 4), gpu::BufferUsage::Index));
    return PortalView{std::move(camera), std::move(group), std::move(indices)};
}

std::expected<std::optional<Mirror>, Error> build_mirror(
    const MirrorGeometry& geometry, const scene::RenderScene& scene,
    std::span<const Vertex> vertices, gpu::Device& device,
    const gpu::BindGroupLayout& camera_layout, const ViewTargetParameters& targets) {
    const auto plane = mirror_plane(scene, vertices, geometry.surface);
    const auto box = surface_bounds(scene, vertices, geometry.surface);
    // Only surfaces whose triangles are all degenerate or out of range end here; that case is not
    // an error.
    if (!plane || !box) return std::nullopt;
    const std::uint64_t index_count = scene.mesh.indices.size();
    auto view = QUORVEL_TRY(
        PortalView::create(device, camera_layout, index_count, PortalView::Kind::Mirror));
    // `targets.samplers` is dereferenced, so it must be set before any mirror or portal is built.
    auto target = QUORVEL_TRY(SampledTarget::create(device, targets.size, targets.format,
                                                    targets.bindings, *targets.samplers));
    return Mirror{.view = std::move(view),
                  .surface = geometry.surface,
                  .binding = geometry.binding,
                  .plane = *plane,
                  .bounds = *box,
                  .two_sided = geometry.two_sided,
                  .no_smooth = geometry.no_smooth != 0,
                  .target = std::move(target)};
}

std::expected<std::optional<WarpPortal>, Error> build_warp_portal(
    const scene::WarpPortal& portal, const scene::RenderScene& scene,
    std::span<const Vertex> vertices, gpu::Device& device,
    const gpu::BindGroupLayout& camera_layout, const ViewTargetParameters& targets) {
    const auto plane = mirror_plane(scene, vertices, portal.surface);
    const auto box = surface_bounds(scene, vertices, portal.surface);
    if (!plane || !box) return std::nullopt;
    const std::uint64_t index_count = scene.mesh.indices.size();
    // The three views are made alike with the Portal labels; their order fixes the auxiliary
    // slots, mirrored at 0 and nested at 1.
    auto view = QUORVEL_TRY(PortalView::create(device, camera_layout, index_count));
    auto mirrored = QUORVEL_TRY(PortalView::create(device, camera_layout, index_count));
    auto nested = QUORVEL_TRY(PortalView::create(device, camera_layout, index_count));
    auto target = QUORVEL_TRY(SampledTarget::create(device, targets.size, targets.format,
                                                    targets.bindings, *targets.samplers));
    const auto* material = material_of(scene, portal.surface);
    return WarpPortal{.view = std::move(view),
                      .auxiliary_views = {std::move(mirrored), std::move(nested)},
                      .target = std::move(target),
                      .surface = portal.surface,
                      .node_plane = portal.plane,
                      .coordinates = portal.coordinates,
                      .destination_coordinates = portal.destination_coordinates,
                      .plane = *plane,
                      .bounds = *box,
                      .two_sided = material && material->two_sided ? 1u : 0u,
                      .zone_behind = portal.zone_on_back,
                      .no_smooth = material && material->no_smooth};
}

bool take_scene_portal(WarpPortal& portal, const scene::RenderScene& scene) {
    const auto found = std::find_if(scene.warp_portals.begin(), scene.warp_portals.end(),
                                    [&](const scene::WarpPortal& p) {
                                        return p.surface == portal.surface;
                                    });
    // On no match the portal is left untouched; geometry, views, target and material flags are
    // never refreshed here.
    if (found == scene.warp_portals.end()) return false;
    portal.node_plane = found->plane;
    portal.zone_behind = found->zone_on_back;
    portal.coordinates = found->coordinates;
    portal.destination_coordinates = found->destination_coordinates;
    return true;
}

}  // namespace quorvel::render
