#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "gpu/device.h"
#include "render/error.h"
#include "render/renderer/atlas.h"
#include "scene/render.h"

namespace quorvel::render {

// One renderable vertex of the level, actors, sprites and particles as the scene shader reads
// it: 124 bytes, tightly packed, attribute locations 0 to 14 in field order.
struct Vertex {
    glm::vec3 position{0.0f};             // render axes
    glm::vec2 texture_coordinates{0.0f};  // normalised by the colour texture's size
    glm::vec4 texture_pan_speeds{0.0f};   // per 64th of a second, back face xy, front face zw
    glm::vec2 lightmap_coordinates{0.0f};  // in the atlas, normalised
    float has_lightmap = 0.0f;
    std::uint8_t vertex_color[4] = {255, 255, 255, 255};  // vertex light rgb, opacity
    glm::vec3 normal{0.0f};  // unit, render axes, or zero
    float environment_map = 0.0f;
    glm::vec2 lighting_coordinates{0.0f};  // inside the vertex's own lightmap, normalised
    std::uint32_t lighting_index = 0xFFFF'FFFFu;  // lightmap of the modern lighting, or none
    glm::vec2 uv_effect_scale{0.0f};              // environment or small-wavy scale
    glm::vec3 node_plane_normal{0.0f};            // render axes, as stored
    glm::vec2 macro_texture_coordinates{0.0f};    // macro texels
    glm::vec2 detail_texture_coordinates{0.0f};   // detail texels
    std::uint32_t attachment_flags[2] = {0, 0};   // macro layer drawn, detail layers drawn
};

static_assert(sizeof(Vertex) == 124);
static_assert(offsetof(Vertex, texture_coordinates) == 12);
static_assert(offsetof(Vertex, texture_pan_speeds) == 20);
static_assert(offsetof(Vertex, lightmap_coordinates) == 36);
static_assert(offsetof(Vertex, has_lightmap) == 44);
static_assert(offsetof(Vertex, vertex_color) == 48);
static_assert(offsetof(Vertex, normal) == 52);
static_assert(offsetof(Vertex, environment_map) == 64);
static_assert(offsetof(Vertex, lighting_coordinates) == 68);
static_assert(offsetof(Vertex, lighting_index) == 76);
static_assert(offsetof(Vertex, uv_effect_scale) == 80);
static_assert(offsetof(Vertex, node_plane_normal) == 88);
static_assert(offsetof(Vertex, macro_texture_coordinates) == 100);
static_assert(offsetof(Vertex, detail_texture_coordinates) == 108);
static_assert(offsetof(Vertex, attachment_flags) == 116);

// The vertex buffer layout of Vertex for pipelines.
[[nodiscard]] gpu::VertexBufferLayout vertex_buffer_layout();

// Builds every vertex of the scene against `atlas` (whose rectangles may be empty, as in the
// modern look). Errors: SceneListTooShort when the surface, texture coordinate or lightmap
// coordinate list does not cover every position.
[[nodiscard]] std::expected<std::vector<Vertex>, Error> build_vertices(
    const scene::RenderScene& scene, const LightmapAtlas& atlas, bool detail_textures);

// Rewrites what moves while the level runs (position, vertex colour, normal, environment map)
// from the current scene; false, changing nothing, when the vertex count changed or the surface
// list no longer covers every vertex.
[[nodiscard]] bool refresh_vertices(std::span<Vertex> vertices, const scene::RenderScene& scene);

// The CPU vertex list and its GPU copy "Quorvel BSP vertices" (vertex and copy-destination).
class SceneVertices {
public:
    // Errors: those of build_vertices; Gpu.
    [[nodiscard]] static std::expected<SceneVertices, Error> create(
        gpu::Device& device, const scene::RenderScene& scene, const LightmapAtlas& atlas,
        bool detail_textures);

    // refresh_vertices, then the whole list uploaded; false means the caller must rebuild.
    [[nodiscard]] bool update(gpu::Queue& queue, const scene::RenderScene& scene);

    [[nodiscard]] std::span<const Vertex> vertices() const { return m_vertices; }
    [[nodiscard]] const gpu::Buffer& buffer() const { return m_buffer; }

private:
    SceneVertices(std::vector<Vertex> vertices, gpu::Buffer buffer)
        : m_vertices{std::move(vertices)}, m_buffer{std::move(buffer)} {}
    std::vector<Vertex> m_vertices;
    gpu::Buffer m_buffer;
};

}  // namespace quorvel::render
