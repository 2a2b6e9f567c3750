#pragma once

#include <cstdint>
#include <optional>
#include <expected>
#include <vector>

#include <glm/vec4.hpp>

#include "gpu/device.h"
#include "render/error.h"
#include "render/renderer/atlas.h"
#include "scene/render.h"

namespace quorvel::render {

// One lightmap as the modern scene shader reads it: its ambient colour (a zero) and the range
// (first, count, 0, 0) of its lights in the light buffer.
struct GpuLightmap {
    glm::vec4 ambient{0.0f};
    glm::uvec4 light_range{0u};
};
static_assert(sizeof(GpuLightmap) == 32);

// One light: position and reach (world units), direction and outer cone cosine, colour, where
// its visibility mask sits in the atlas (uv x xy + zw) and (effect, subtractive, 0, 0).
struct GpuLight {
    glm::vec4 position_radius{0.0f};
    glm::vec4 direction_outer{0.0f};
    glm::vec4 color{0.0f};
    glm::vec4 visibility{0.0f};
    glm::uvec4 effect{0u};
};
static_assert(sizeof(GpuLight) == 80);

// The "Quorvel modern lighting layout": two read-only storage buffers, a filterable 2-D
// texture and a filtering sampler, all for the fragment stage. Errors: Gpu.
[[nodiscard]] std::expected<gpu::BindGroupLayout, Error> create_modern_lighting_layout(
    gpu::Device& device);

// The GPU data that lights the level per pixel in the modern look, from the lights the
// lightmaps were baked from: lightmap and light records, an atlas of every light's authored
// visibility mask, and the bind group (group 2 of the scene pipelines) that joins them.
class ModernLighting {
public:
    // Errors: AtlasOverflow when the masks do not fit the device's texture limit;
    // InvalidVisibilityMask when a mask's bytes are not its width x height; Gpu.
    [[nodiscard]] static std::expected<ModernLighting, Error> create(
        gpu::Device& device, const gpu::BindGroupLayout& layout, const scene::RenderScene& scene);

    // Writes the records of the scene's current lights in place; false, writing nothing, when
    // the lightmaps, the lights or their mask sizes changed (the caller rebuilds). Changed
    // masks of the same size keep their old texels until then.
    [[nodiscard]] bool update(gpu::Queue& queue, const scene::RenderScene& scene);

    [[nodiscard]] const gpu::BindGroup& bind_group() const { return m_bind_group; }
    [[nodiscard]] std::uint64_t gpu_bytes() const { return m_gpu_bytes; }
    [[nodiscard]] const gpu::Buffer& lightmap_buffer() const { return m_lightmaps; }
    [[nodiscard]] const gpu::Buffer& light_buffer() const { return m_lights; }
    [[nodiscard]] const gpu::Texture& visibility_atlas() const { return m_atlas; }

private:
    // Where each light's mask went, and the atlas size the records were made against.
    struct Placement {
        std::vector<AtlasRectangle> rectangles;  // one per light, in scene order
        std::uint32_t width = 0, height = 0;
    };
    ModernLighting(Placement placement, std::size_t lightmap_count, std::size_t light_count,
                   std::uint64_t gpu_bytes, gpu::Buffer lightmaps, gpu::Buffer lights,
                   gpu::Texture atlas, gpu::TextureView atlas_view, gpu::Sampler sampler,
                   gpu::BindGroup bind_group);

    Placement m_placement;
    std::size_t m_lightmap_count = 0, m_light_count = 0;
    std::uint64_t m_gpu_bytes = 0;
    gpu::Buffer m_lightmaps;
    gpu::Buffer m_lights;
    gpu::Texture m_atlas;
    gpu::TextureView m_atlas_view;
    gpu::Sampler m_sampler;
    gpu::BindGroup m_bind_group;
};

}  // namespace quorvel::render
