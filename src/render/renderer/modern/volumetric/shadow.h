#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "gpu/device.h"
#include "render/camera.h"
#include "render/error.h"
#include "scene/render.h"

namespace quorvel::render {

// One vertex of a shadow-casting triangle: its position (render axes) and how much light the
// surface lets through (the luminance of its texture at the triangle's centre, 0..1).
struct ShadowVertex {
    glm::vec3 position{0.0f};
    float transmission = 0.0f;

    friend bool operator==(const ShadowVertex&, const ShadowVertex&) = default;
};
static_assert(sizeof(ShadowVertex) == 16);

// A box (render axes) in which shadow casters changed.
struct ShadowChangeBounds {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

// The shadow casters of a scene, three vertices per triangle: the level's and the actors'
// opaque, non-mirror, non-sky triangles. Triangles with a bad surface or vertex index are
// skipped; a missing or unusable texture lets no light through.
[[nodiscard]] std::vector<ShadowVertex> shadow_vertices(const scene::RenderScene& scene);

// The boxes of the triangles that differ between two caster lists of one length, each covering
// the triangle's old and new place, in triangle order.
[[nodiscard]] std::vector<ShadowChangeBounds> shadow_change_bounds(
    const std::vector<ShadowVertex>& before, const std::vector<ShadowVertex>& after);

// The modern look's shadow casters on the GPU, shared by every shadow of the volumetric light,
// and whether the level has sky surfaces for sunlight to enter through.
class DirectionalShadow {
public:
    // Errors: Gpu.
    [[nodiscard]] static std::expected<DirectionalShadow, Error> create(
        gpu::Device& device, const scene::RenderScene& scene);

    // Follows a scene change: none when the casters or the sky surfaces changed in number or
    // presence (the caller rebuilds), else the boxes where casters moved (the new casters are
    // uploaded when there are any).
    [[nodiscard]] std::optional<std::vector<ShadowChangeBounds>> update(
        gpu::Queue& queue, const scene::RenderScene& scene);

    [[nodiscard]] bool enabled() const { return m_enabled; }
    [[nodiscard]] const gpu::Buffer& vertex_buffer() const { return m_vertex_buffer; }
    [[nodiscard]] std::uint32_t vertex_count() const {
        return static_cast<std::uint32_t>(m_vertices.size());
    }

private:
    DirectionalShadow(bool enabled, std::vector<ShadowVertex> vertices, gpu::Buffer buffer)
        : m_enabled{enabled}, m_vertices{std::move(vertices)}, m_vertex_buffer{std::move(buffer)} {}

    bool m_enabled;
    std::vector<ShadowVertex> m_vertices;
    gpu::Buffer m_vertex_buffer;
};

// Texels on a side of each sun shadow map layer.
inline constexpr std::uint32_t sun_shadow_size = 1024;

// Half the width of the square a sun shadow layer covers: the camera's far distance held to
// 500 .. 3000 world units.
[[nodiscard]] float sun_shadow_radius(float camera_far);

// The light view-projection of a sun shadow layer for light travelling along `direction`
// (unit, render axes): an orthographic box around a focus ahead of the camera, its position
// across the light snapped to whole shadow texels so that small camera moves leave the matrix,
// and so the layer, unchanged.
[[nodiscard]] glm::mat4 sun_light_view_projection(const Camera& camera, const glm::vec3& direction);

// The sun's direction through a sky triangle (corners in render axes): down at `elevation`
// degrees, horizontally against the side the corner winding faces; straight down for a
// horizontal (or degenerate) triangle.
[[nodiscard]] glm::vec3 portal_direction(const glm::vec3& a, const glm::vec3& b,
                                         const glm::vec3& c, float elevation);

// At most this many sun directions are shadowed in a frame, one shadow layer each.
inline constexpr std::size_t sun_shadow_layers = 4;

// The shadow layer of each direction, in order: a direction within about 2.56 degrees of a
// group's first (dot product above 0.999) joins that group, others open one of the four
// layers while any is free; none when all are taken.
[[nodiscard]] std::vector<std::optional<std::size_t>> direction_groups(
    const std::vector<glm::vec3>& directions);

// Whether any surface material shows the sky.
[[nodiscard]] bool has_fake_backdrop(const scene::RenderScene& scene);

}  // namespace quorvel::render
