#include "render/renderer/modern/volumetric/shadow.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include <glm/matrix.hpp>

#include "base/try.h"
#include "render/detail/math.h"

namespace quorvel::render {

namespace {

// The luminance (0..1) of the texel under the mean of three texture coordinates, or 0 when
// the texture cannot be read there.
float transmission(const scene::TextureImage& image, const glm::vec2& a, const glm::vec2& b,
                   const glm::vec2& c) {
    if (image.width == 0 || image.height == 0 || image.logical_width == 0 ||
        image.logical_height == 0)
        return 0.0f;
    const glm::vec2 centre = (a + b + c) / 3.0f;
    const auto wrap = [](float value, float size) {
        float v = std::fmod(value, size);
        if (v < 0.0f) v += size;
        return v;
    };
    const float uv_width = static_cast<float>(image.logical_width);
    const float uv_height = static_cast<float>(image.logical_height);
    const float u = wrap(centre.x, uv_width);
    const float v = wrap(centre.y, uv_height);
    // Truncation toward zero; negative and NaN become 0.
    const auto texel = [](float value) -> std::uint64_t {
        if (!(value > 0.0f)) return 0;
        return value >= 4294967295.0f ? 4294967295u : static_cast<std::uint64_t>(value);
    };
    const std::uint64_t column = texel(u * static_cast<float>(image.width) / uv_width);
    const std::uint64_t row = texel(v * static_cast<float>(image.height) / uv_height);
    const std::uint64_t offset = (column + std::uint64_t{image.width} * row) * 4;
    if (offset + 3 > image.rgba.size()) return 0.0f;
    return (0.2126f * image.rgba[offset] + 0.7152f * image.rgba[offset + 1] +
            0.0722f * image.rgba[offset + 2]) /
           255.0f;
}

std::expected<gpu::Buffer, Error> caster_buffer(gpu::Device& device,
                                                 const std::vector<ShadowVertex>& vertices) {
    const ShadowVertex empty{};
    const auto contents = vertices.empty() ? std::as_bytes(std::span{&empty, 1})
                                           : std::as_bytes(std::span{vertices});
    return from_gpu(device.create_buffer_init(
        {.label = "Quorvel volumetric shadow vertices",
         .contents = contents,
         .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst}));
}

}  // namespace

float sun_shadow_radius(float camera_far) {
    return std::min(std::max(camera_far, 500.0f), 3000.0f);
}

glm::mat4 sun_light_view_projection(const Camera& camera, const glm::vec3& direction) {
    const float r = sun_shadow_radius(camera.far);
    const float texel = 2.0f * r / static_cast<float>(sun_shadow_size);
    const glm::vec3 up{0.0f, 0.0f, 1.0f};
    const glm::vec3 focus = camera.position + camera.forward() * (0.35f * r);
    const glm::mat4 light_axes = look_along(glm::vec3{0.0f}, direction, up);
    glm::vec4 p = light_axes * glm::vec4{focus, 1.0f};
    // std::round takes halves away from zero.
    p.x = std::round(p.x / texel) * texel;
    p.y = std::round(p.y / texel) * texel;
    const glm::vec3 snapped{glm::inverse(light_axes) * p};
    const glm::mat4 view = look_along(snapped - 2.0f * r * direction, direction, up);
    const float depth = 1.0f / (1.0f - 4.0f * r);
    glm::mat4 projection{0.0f};
    projection[0] = {1.0f / r, 0.0f, 0.0f, 0.0f};
    projection[1] = {0.0f, 1.0f / r, 0.0f, 0.0f};
    projection[2] = {0.0f, 0.0f, depth, 0.0f};
    projection[3] = {0.0f, 0.0f, depth, 1.0f};
    return projection * view;
}

glm::vec3 portal_direction(const glm::vec3& a, const glm::vec3& b, const glm::vec3& c,
                           float elevation) {
    const glm::vec3 n = detail::normalize_or_zero(glm::cross(b - a, c - a));
    const glm::vec3 h = detail::normalize_or_zero(glm::vec3{n.x, 0.0f, n.z});
    if (h.x == 0.0f && h.z == 0.0f) return {0.0f, -1.0f, 0.0f};
    const float theta = elevation * 0.017453292f;
    return {-h.x * std::cos(theta), -std::sin(theta), -h.z * std::cos(theta)};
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

bool has_fake_backdrop(const scene::RenderScene& scene) {
    return std::ranges::any_of(scene.materials, [](const scene::SurfaceMaterial& m) {
        return m.blend == scene::BlendKind::FakeBackdrop;
    });
}

std::vector<ShadowVertex> shadow_vertices(const scene::RenderScene& scene) {
    const auto& mesh = scene.mesh;
    std::vector<ShadowVertex> out;
    const std::size_t triangles = std::min(mesh.indices.size() / 3, mesh.triangle_surfaces.size());
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::size_t s = mesh.triangle_surfaces[t];
        if (s >= scene.materials.size()) continue;
        const auto& material = scene.materials[s];
        if (material.blend != scene::BlendKind::Opaque || material.mirrored) continue;
        const std::uint32_t index[3] = {mesh.indices[3 * t], mesh.indices[3 * t + 1],
                                        mesh.indices[3 * t + 2]};
        if (std::ranges::any_of(index, [&](std::uint32_t i) { return i >= mesh.positions.size(); }))
            continue;
        float light = 0.0f;
        if (material.texture && *material.texture < scene.textures.size() &&
            std::ranges::all_of(index, [&](std::uint32_t i) { return i < mesh.uvs.size(); }))
            light = transmission(scene.textures[*material.texture], mesh.uvs[index[0]],
                                 mesh.uvs[index[1]], mesh.uvs[index[2]]);
        for (const auto i : index)
            out.push_back({scene::to_render_axes(mesh.positions[i]), light});
    }
    return out;
}

std::vector<ShadowChangeBounds> shadow_change_bounds(const std::vector<ShadowVertex>& before,
                                                     const std::vector<ShadowVertex>& after) {
    std::vector<ShadowChangeBounds> out;
    const std::size_t triangles = std::min(before.size(), after.size()) / 3;
    // Exact comparison, so that a NaN on either side counts as a change.
    const auto same = [](const ShadowVertex& a, const ShadowVertex& b) {
        return a.position.x == b.position.x && a.position.y == b.position.y &&
               a.position.z == b.position.z && a.transmission == b.transmission;
    };
    for (std::size_t t = 0; t < triangles; ++t) {
        bool changed = false;
        for (std::size_t k = 3 * t; k < 3 * t + 3; ++k) changed |= !same(before[k], after[k]);
        if (!changed) continue;
        ShadowChangeBounds box{glm::vec3{std::numeric_limits<float>::infinity()},
                               glm::vec3{-std::numeric_limits<float>::infinity()}};
        for (std::size_t k = 3 * t; k < 3 * t + 3; ++k)
            for (const auto& p : {before[k].position, after[k].position}) {
                box.min = glm::min(box.min, p);
                box.max = glm::max(box.max, p);
            }
        out.push_back(box);
    }
    return out;
}

std::expected<DirectionalShadow, Error> DirectionalShadow::create(gpu::Device& device,
                                                                  const scene::RenderScene& scene) {
    auto vertices = shadow_vertices(scene);
    auto buffer = QUORVEL_TRY(caster_buffer(device, vertices));
    return DirectionalShadow{has_fake_backdrop(scene), std::move(vertices), std::move(buffer)};
}

std::optional<std::vector<ShadowChangeBounds>> DirectionalShadow::update(
    gpu::Queue& queue, const scene::RenderScene& scene) {
    auto vertices = shadow_vertices(scene);
    if (vertices.size() != m_vertices.size() || has_fake_backdrop(scene) != m_enabled)
        return std::nullopt;
    auto bounds = shadow_change_bounds(m_vertices, vertices);
    if (!bounds.empty()) queue.write_buffer(m_vertex_buffer, 0, std::as_bytes(std::span{vertices}));
    m_vertices = std::move(vertices);
    return bounds;
}

}  // namespace quorvel::render
