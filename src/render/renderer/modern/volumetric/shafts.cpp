/*
 * Turns a scene's sky-showing triangles into shaft portals and chooses, each frame, which of them
 * to light. shaft_portals scans the triangles twice: first it gathers each sky surface's box and
 * texture-repeat range, then it emits one PortalTriangle per sky triangle with its light
 * direction, aperture layer, lightmap tint and those surface bounds. portal_candidates drops
 * portals facing the wrong way or off screen and sorts the rest nearest first.
 * group_visible_portals then drops occluded portals, caps the count and groups the survivors by
 * direction into shadow layers. prism_coordinates and inside_shaft treat each portal's shaft as a
 * prism that widens along the light direction.
 */
#include "render/renderer/modern/volumetric/shafts.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

#include "render/detail/math.h"

namespace quorvel::render {

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();
// How much wider a shaft is at its far end than at the window.
constexpr float shaft_widening = 1.5f;
// Below this the light runs (nearly) in the portal's plane.
constexpr float min_prism_determinant = 0.0001f;

// Starts inverted (min at +infinity, max at -infinity) so the first point replaces it; uv holds
// min u, min v, max u, max v.
struct SurfaceExtent {
    glm::vec3 min{infinity}, max{-infinity};
    glm::vec4 uv{infinity, infinity, -infinity, -infinity};
};

// The texture coordinate of vertex `i` in texture repeats; (0, 0) without one.
glm::vec2 repeats(const scene::RenderScene& scene, const scene::SurfaceMaterial& material,
                  std::uint32_t i) {
    const auto& uvs = scene.mesh.uvs;
    if (i >= uvs.size()) return glm::vec2{0.0f};
    // Dividing by the texture's logical size gives repeats, e.g. u 512 on a 256-wide texture is 2;
    // without a valid texture the size stays 1 and the coordinate passes through.
    glm::vec2 size{1.0f};
    if (material.texture && *material.texture < scene.textures.size()) {
        const auto& image = scene.textures[*material.texture];
        size = {static_cast<float>(image.logical_width), static_cast<float>(image.logical_height)};
    }
    return uvs[i] / size;
}

// The triangle's material and vertex indices when it belongs to a sky surface and all its
// indices are valid.
struct SkyTriangle {
    std::size_t surface;
    std::uint32_t index[3];
};
std::optional<SkyTriangle> sky_triangle(const scene::RenderScene& scene, std::size_t t) {
    const auto& mesh = scene.mesh;
    // Callers keep t below both indices.size() / 3 and triangle_surfaces.size(), so these reads
    // stay in range.
    const std::size_t s = mesh.triangle_surfaces[t];
    if (s >= scene.materials.size() || !shows_sky(scene.materials[s])) return std::nullopt;
    SkyTriangle out{s, {mesh.indices[3 * t], mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]}};
    for (const auto i : out.index)
        if (i >= mesh.positions.size()) return std::nullopt;
    return out;
}

}  // namespace

bool shows_sky(const scene::SurfaceMaterial& material) {
    return material.fake_backdrop || material.blend == scene::BlendKind::FakeBackdrop;
}

bool has_fake_backdrop(const scene::RenderScene& scene) {
    return std::ranges::any_of(scene.materials, shows_sky);
}

glm::vec3 portal_direction(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c,
                           float elevation) {
    // h is the horizontal part of the winding normal.
    const glm::vec3 n = detail::normalize_or_zero(glm::cross(b - a, c - a));
    const glm::vec3 h = detail::normalize_or_zero(glm::vec3{n.x, 0.0f, n.z});
    // A horizontal or degenerate triangle has no horizontal normal, so its light falls straight
    // down.
    if (h.x == 0.0f && h.z == 0.0f) return {0.0f, -1.0f, 0.0f};
    const float theta = elevation * 0.017453292f;
    // Light runs against the horizontal normal, tilted down by the elevation in degrees; a normal
    // along +x at 30 degrees gives (-0.866, -0.5, 0).
    return {-h.x * std::cos(theta), -std::sin(theta), -h.z * std::cos(theta)};
}

glm::vec3 shaft_lightmap_tint(const scene::RenderScene& scene, std::uint32_t i0,
                              std::uint32_t i1, std::uint32_t i2) {
    const glm::vec3 white{1.0f};
    const auto& mesh = scene.mesh;
    // Reads the lightmap texel under the centroid of the three lightmap coordinates; any missing
    // map, index or coordinate yields white.
    if (i0 >= mesh.lightmap_indices.size() || !mesh.lightmap_indices[i0]) return white;
    const std::size_t map = *mesh.lightmap_indices[i0];
    if (map >= scene.lightmap_images.size()) return white;
    for (const auto i : {i0, i1, i2})
        if (i >= mesh.lightmap_uvs.size()) return white;
    const auto& image = scene.lightmap_images[map];
    const glm::vec2 c = (mesh.lightmap_uvs[i0] + mesh.lightmap_uvs[i1] + mesh.lightmap_uvs[i2]) / 3.0f;
    // Clamps to 0 .. size - 1 and truncates; a zero size reads texel 0.
    const auto texel = [](float value, std::uint32_t size) -> std::uint64_t {
        const float last = size == 0 ? 0.0f : static_cast<float>(size - 1);
        const float v = std::min(std::max(value, 0.0f), last);
        return v > 0.0f ? static_cast<std::uint64_t>(v) : 0;  // NaN reads texel 0
    };
    // Four bytes per texel, rows of width texels.
    const std::uint64_t offset =
        (texel(c.x, image.width) + texel(c.y, image.height) * std::uint64_t{image.width}) * 4;
    if (offset + 3 > image.rgba.size()) return white;
    const glm::vec3 rgb{image.rgba[offset], image.rgba[offset + 1], image.rgba[offset + 2]};
    // Scales the brightest channel to 1, so (100, 50, 0) becomes (1, 0.5, 0); a black texel gives
    // white.
    const float m = std::max({rgb.r, rgb.g, rgb.b});
    return m > 0.0f ? rgb / m : white;
}

std::vector<PortalTriangle> shaft_portals(
    const scene::RenderScene& scene, const std::map<std::size_t, std::uint32_t>& aperture_layers,
    float elevation) {
    const auto& mesh = scene.mesh;
    const std::size_t triangles = std::min(mesh.indices.size() / 3, mesh.triangle_surfaces.size());
    // First pass: each sky surface's box and texture-repeat range, shared by all its triangles
    // below.
    std::map<std::size_t, SurfaceExtent> extents;
    for (std::size_t t = 0; t < triangles; ++t) {
        const auto tri = sky_triangle(scene, t);
        if (!tri) continue;
        auto& e = extents[tri->surface];
        const auto& material = scene.materials[tri->surface];
        for (const auto i : tri->index) {
            const glm::vec3 p = scene::to_render_axes(mesh.positions[i]);
            e.min = glm::min(e.min, p);
            e.max = glm::max(e.max, p);
            // Vertices without a texture coordinate still widen the box but not the uv range.
            if (i >= mesh.uvs.size()) continue;
            const glm::vec2 uv = repeats(scene, material, i);
            e.uv = {std::min(e.uv.x, uv.x), std::min(e.uv.y, uv.y), std::max(e.uv.z, uv.x),
                    std::max(e.uv.w, uv.y)};
        }
    }
    std::vector<PortalTriangle> out;
    for (std::size_t t = 0; t < triangles; ++t) {
        const auto tri = sky_triangle(scene, t);
        if (!tri) continue;
        const auto& material = scene.materials[tri->surface];
        const auto& e = extents[tri->surface];
        glm::vec3 p[3];
        glm::vec2 uv[3];
        for (int k = 0; k < 3; ++k) {
            p[k] = scene::to_render_axes(mesh.positions[tri->index[k]]);
            uv[k] = repeats(scene, material, tri->index[k]);
        }
        // Visible sky gets colour w 0 and layer 0; other sky surfaces take their texture's
        // aperture layer when it is in the map, else 0.
        const bool visible_sky = material.blend == scene::BlendKind::FakeBackdrop;
        std::uint32_t layer = 0;
        if (!visible_sky && material.texture)
            if (const auto found = aperture_layers.find(*material.texture);
                found != aperture_layers.end())
                layer = found->second;
        const glm::vec3 tint =
            shaft_lightmap_tint(scene, tri->index[0], tri->index[1], tri->index[2]);
        // direction.w carries the aperture layer; uv_a.z is overwritten later with the shadow
        // layer by group_visible_portals.
        out.push_back({
            .a = {p[0], 1.0f},
            .b = {p[1], 1.0f},
            .c = {p[2], 1.0f},
            .color = {tint, visible_sky ? 0.0f : 1.0f},
            .direction = {portal_direction(p[0], p[1], p[2], elevation),
                          static_cast<float>(layer)},
            .uv_a = {uv[0], 0.0f, 1.0f},
            .uv_b = {uv[1], 0.0f, 0.0f},
            .uv_c = {uv[2], 0.0f, 0.0f},
            .center_scale = {(e.min + e.max) * 0.5f, shaft_widening},
            .uv_bounds = e.uv,
        });
    }
    return out;
}

// Half the far distance, at most 1500: far 2000 gives 1000, far 4000 gives 1500.
float shaft_length(float camera_far) { return std::min(0.5f * camera_far, 1500.0f); }

// The three corners, then their far-end copies: scaled about the surface centre by the widening
// (at least 1) and pushed along direction times length.
std::array<glm::vec3, 6> portal_volume_points(const PortalTriangle& portal, float length) {
    const glm::vec3 centre{portal.center_scale};
    const float scale = std::max(portal.center_scale.w, 1.0f);
    const glm::vec3 along = glm::vec3{portal.direction} * length;
    std::array<glm::vec3, 6> out;
    const glm::vec3 corners[3] = {portal.a, portal.b, portal.c};
    for (int k = 0; k < 3; ++k) {
        out[k] = corners[k];
        out[k + 3] = centre + (corners[k] - centre) * scale + along;
    }
    return out;
}

// Solves a + x*ab + y*ac + z*d = point by Cramer's rule: x and y weight the edges, z is the
// distance along d.
std::optional<glm::vec3> prism_coordinates(const PortalTriangle& portal, const glm::vec3& point) {
    const glm::vec3 a{portal.a};
    const glm::vec3 ab = glm::vec3{portal.b} - a, ac = glm::vec3{portal.c} - a;
    const glm::vec3 d{portal.direction};
    const float det = glm::dot(ab, glm::cross(ac, d));
    // The negated comparison also rejects a NaN determinant.
    if (!(std::abs(det) >= min_prism_determinant)) return std::nullopt;
    const glm::vec3 v = point - a;
    return glm::vec3{glm::dot(v, glm::cross(ac, d)), glm::dot(ab, glm::cross(v, d)),
                     glm::dot(ab, glm::cross(ac, v))} /
           det;
}

bool inside_shaft(const PortalTriangle& portal, const glm::vec3& point, float length) {
    // A zero, negative or NaN length has no shaft.
    if (!(length > 0.0f)) return false;
    const auto q = prism_coordinates(portal, point);
    // The surface centre's own coordinates: at depth z the cross-section is the portal scaled
    // about that centre by 1 + g*z, so each edge test loosens by the centre's weight times g*z.
    const auto c = prism_coordinates(portal, glm::vec3{portal.center_scale});
    if (!q || !c) return false;
    // Scale 1.5 over length 1000 gives g 0.0005, so the section is 1.5 times wider at z 1000.
    const float g = (std::max(portal.center_scale.w, 1.0f) - 1.0f) / length;
    const float gz = g * q->z;
    return q->z >= 0.0f && q->z <= length && q->x + c->x * gz >= 0.0f &&
           q->y + c->y * gz >= 0.0f && (1.0f - q->x - q->y) + (1.0f - c->x - c->y) * gz >= 0.0f;
}

std::vector<PortalCandidate> portal_candidates(std::span<const PortalTriangle> portals,
                                               const glm::vec3& eye,
                                               const glm::mat4& view_projection, float length) {
    struct Keyed {
        float distance;
        PortalCandidate candidate;
    };
    std::vector<Keyed> keyed;
    for (std::size_t i = 0; i < portals.size(); ++i) {
        const auto& portal = portals[i];
        const glm::vec3 a{portal.a};
        const glm::vec3 normal = glm::cross(glm::vec3{portal.b} - a, glm::vec3{portal.c} - a);
        // Keeps a portal only when the eye lies on the negative side of its winding normal; zero
        // or NaN skips it.
        if (!(glm::dot(eye - a, normal) < 0.0f)) continue;
        glm::vec3 low{infinity}, high{-infinity};
        bool any = false;
        for (const auto& p : portal_volume_points(portal, length)) {
            const glm::vec4 clip = view_projection * glm::vec4{p, 1.0f};
            // Points on or behind the camera plane are skipped; a portal with none left is
            // dropped.
            if (!(clip.w > 0.001f)) continue;
            any = true;
            const glm::vec3 ndc = glm::vec3{clip} / clip.w;
            low = glm::min(low, ndc);
            high = glm::max(high, ndc);
        }
        // Keeps the portal when its volume's screen box overlaps x and y in -1..1 and depth in
        // 0..1.
        if (!any || !(low.x <= 1.0f && high.x >= -1.0f && low.y <= 1.0f && high.y >= -1.0f &&
                      low.z <= 1.0f && high.z >= 0.0f))
            continue;
        const glm::vec3 centroid = (a + glm::vec3{portal.b} + glm::vec3{portal.c}) / 3.0f;
        const glm::vec3 to = centroid - eye;
        // Keyed by squared distance from the eye to the centroid.
        keyed.push_back({glm::dot(to, to), {static_cast<std::uint32_t>(i), portal}});
    }
    // Stable, so portals at equal distance keep their scene order.
    std::ranges::stable_sort(keyed, [](const Keyed& l, const Keyed& r) {
        // IEEE total order, so that a NaN distance sorts last instead of breaking the order.
        return std::strong_order(l.distance, r.distance) < 0;
    });
    std::vector<PortalCandidate> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(k.candidate);
    return out;
}

std::vector<std::optional<std::size_t>> direction_groups(const std::vector<glm::vec3>& directions) {
    std::vector<glm::vec3> firsts;
    std::vector<std::optional<std::size_t>> out;
    for (const auto& d : directions) {
        std::optional<std::size_t> group;
        for (std::size_t g = 0; g < firsts.size() && !group; ++g)
            if (glm::dot(d, firsts[g]) > 0.999f) group = g;
        if (!group && firsts.size() < sun_shadow_layers) {
            group = firsts.size();
            firsts.push_back(d);
        }
        out.push_back(group);
    }
    return out;
}

ShaftGroups group_visible_portals(std::span<const PortalCandidate> candidates,
                                  std::span<const std::uint8_t> misses, const glm::vec3& eye,
                                  float length) {
    std::vector<PortalTriangle> kept;
    for (const auto& candidate : candidates) {
        // Candidates arrive nearest first, so the cap keeps the nearest; it counts kept portals,
        // not candidates.
        if (kept.size() == max_visible_portals) break;
        // A candidate without a miss count counts as never missed.
        const std::uint8_t missed = candidate.index < misses.size() ? misses[candidate.index] : 0;
        // Two or more misses drop a portal unless the eye stands inside its shaft.
        if (missed < 2 || inside_shaft(candidate.portal, eye, length))
            kept.push_back(candidate.portal);
    }
    std::vector<glm::vec3> directions;
    for (const auto& p : kept) directions.emplace_back(p.direction);
    const auto layers = direction_groups(directions);
    ShaftGroups out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Portals whose direction found no layer are dropped.
        if (!layers[i]) continue;
        kept[i].uv_a.z = static_cast<float>(*layers[i]);
        out.groups[*layers[i]].push_back(kept[i]);
    }
    // visible holds layer 0's portals first, then layer 1's and so on, each layer contiguous.
    for (const auto& group : out.groups) out.visible.insert(out.visible.end(), group.begin(), group.end());
    return out;
}

}  // namespace quorvel::render
