#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "scene/render.h"

namespace quorvel::render {

// One sky-shaft portal: a triangle of a sky surface through which sunlight enters, with what
// the shaft shaders need of it. The same 160-byte record is the instance format of the shaft
// pipelines and the storage format of the fog's portal buffer.
struct PortalTriangle {
    glm::vec4 a{0.0f}, b{0.0f}, c{0.0f};  // corners (render axes), w = 1
    glm::vec4 color{0.0f};      // lightmap tint; alpha 0 for a visible sky, else 1
    glm::vec4 direction{0.0f};  // unit sun direction; w = aperture layer
    glm::vec4 uv_a{0.0f};       // aperture coordinate of a; z = shadow layer this frame, w = 1
    glm::vec4 uv_b{0.0f}, uv_c{0.0f};
    glm::vec4 center_scale{0.0f};  // centre of the surface's box; w = far-end widening
    glm::vec4 uv_bounds{0.0f};     // the surface's aperture coordinates: min u, min v, max u, max v

    // Exact: a NaN is never equal.
    friend bool operator==(const PortalTriangle&, const PortalTriangle&) = default;
};
static_assert(sizeof(PortalTriangle) == 160);

// A portal in view this frame, with its index in the level's portal list.
struct PortalCandidate {
    std::uint32_t index = 0;
    PortalTriangle portal;
};

// At most this many portals light a frame, and at most this many directions are shadowed.
inline constexpr std::size_t max_visible_portals = 128;
inline constexpr std::size_t sun_shadow_layers = 4;
// Degrees below the horizon of every shaft's sunlight.
inline constexpr float sun_elevation_degrees = 20.0f;

// Whether a surface lets the sun in: it shows the sky, or is flagged as a window onto it.
[[nodiscard]] bool shows_sky(const scene::SurfaceMaterial& material);
// Whether any surface material lets the sun in.
[[nodiscard]] bool has_fake_backdrop(const scene::RenderScene& scene);

// The sun's direction through a sky triangle (corners in render axes): down at `elevation`
// degrees, horizontally against the side the corner winding faces; straight down for a
// horizontal (or degenerate) triangle.
[[nodiscard]] glm::vec3 portal_direction(const glm::vec3& a, const glm::vec3& b,
                                         const glm::vec3& c, float elevation);

// The colour the lightmap gives a sky triangle (vertex indices into the scene mesh), scaled so
// its brightest channel is 1; white without a readable lightmap texel.
[[nodiscard]] glm::vec3 shaft_lightmap_tint(const scene::RenderScene& scene, std::uint32_t i0,
                                            std::uint32_t i1, std::uint32_t i2);

// One portal per triangle of the scene's sky surfaces, in triangle order. `aperture_layers`
// maps window texture indices to their aperture layer; triangles with bad indices are skipped.
[[nodiscard]] std::vector<PortalTriangle> shaft_portals(
    const scene::RenderScene& scene, const std::map<std::size_t, std::uint32_t>& aperture_layers,
    float elevation);

// The length of the shafts for a camera's far distance: half of it, at most 1500.
[[nodiscard]] float shaft_length(float camera_far);

// The prism a portal's light fills: its corners, then their far ends `length` along the light,
// widened about the surface centre.
[[nodiscard]] std::array<glm::vec3, 6> portal_volume_points(const PortalTriangle& portal,
                                                            float length);

// Where `point` lies in a portal's prism: barycentric along b - a and c - a after sliding it
// along the light onto the triangle, and its distance along the light; none when the light
// runs in the triangle's plane.
[[nodiscard]] std::optional<glm::vec3> prism_coordinates(const PortalTriangle& portal,
                                                         const glm::vec3& point);

// Whether `point` is inside the widening shaft of `length` behind the portal.
[[nodiscard]] bool inside_shaft(const PortalTriangle& portal, const glm::vec3& point,
                                float length);

// The portals whose prisms of `length` may be seen by a camera at `eye` behind them through
// `view_projection`, nearest first (ties keep list order).
[[nodiscard]] std::vector<PortalCandidate> portal_candidates(
    std::span<const PortalTriangle> portals, const glm::vec3& eye,
    const glm::mat4& view_projection, float length);

// The shadow layer of each direction, in order: a direction within about 2.56 degrees of a
// group's first (dot product above 0.999) joins that group, others open one of the four
// layers while any is free; none when all are taken.
[[nodiscard]] std::vector<std::optional<std::size_t>> direction_groups(
    const std::vector<glm::vec3>& directions);

// The portals that light a frame, grouped by direction into at most four shadow layers.
struct ShaftGroups {
    std::array<std::vector<PortalTriangle>, sun_shadow_layers> groups;
    std::vector<PortalTriangle> visible;  // the groups in order: what the fog marches
};

// Keeps at most 128 candidates, in order, that the occlusion queries have not found hidden
// twice in a row (`misses`, by portal index; missing entries count as 0) or whose shaft holds
// the camera, then groups them by direction; each kept portal's uv_a.z is its layer.
[[nodiscard]] ShaftGroups group_visible_portals(std::span<const PortalCandidate> candidates,
                                                std::span<const std::uint8_t> misses,
                                                const glm::vec3& eye, float length);

}  // namespace quorvel::render
