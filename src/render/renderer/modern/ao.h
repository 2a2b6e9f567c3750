#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "gpu/device.h"
#include "render/camera.h"
#include "render/error.h"
#include "render/renderer/fullscreen.h"
#include "render/settings.h"

namespace quorvel::render {

// The 48-byte settings record of the ambient-occlusion shaders.
struct AoSettings {
    std::uint32_t viewport_size[2];
    float inverse_viewport[2];
    float near_far[2];
    float tan_half_fov[2];
    float effect_radius;
    float visibility_scale;
    std::uint32_t depth_mip_count;
    std::uint32_t padding;
};
static_assert(sizeof(AoSettings) == 48);

// The settings of one frame at `size` seen through `camera` with `method` (Ssao or XeGtao).
[[nodiscard]] AoSettings ao_settings(gpu::Extent3d size, const Camera& camera,
                                     AmbientOcclusion method);

// Levels of the view-depth pyramid at a size: floor(log2(max side)) + 1, at most 5.
[[nodiscard]] std::uint32_t depth_pyramid_levels(gpu::Extent3d size);

// Screen-space ambient occlusion of the modern look: darkens the HDR scene by SSAO or XeGTAO
// worked out from the scene depth, with an edge-aware denoiser. Every pipeline exists from the
// start, so the method may change per frame. Pixels whose HDR alpha is 0 (the sky, which the
// backdrop draws at real depth) are left untouched.
class AoRenderer {
public:
    // Borrows nothing: the bind groups keep `depth` (the scene's depth32float view) and
    // `scene` (the HDR scene view, read for its alpha) alive. Sides of 0 become 1.
    // Errors: Gpu.
    [[nodiscard]] static std::expected<AoRenderer, Error> create(gpu::Device& device,
                                                                 gpu::Extent3d size,
                                                                 const gpu::TextureView& depth,
                                                                 const gpu::TextureView& scene);

    // Records the chain and multiplies the result into `hdr` (the same image as `scene`).
    // Returns the passes recorded: 0 when off, 5 for SSAO, 5 + levels - 1 for XeGTAO.
    std::uint32_t render(gpu::Queue& queue, gpu::CommandEncoder& encoder, const Camera& camera,
                         AmbientOcclusion method, const gpu::TextureView& hdr) const;

    // New textures and bind groups over the given views when the (raised) size differs;
    // nothing otherwise. Errors: Gpu.
    [[nodiscard]] std::expected<void, Error> resize(gpu::Device& device, gpu::Extent3d size,
                                                    const gpu::TextureView& depth,
                                                    const gpu::TextureView& scene);

    [[nodiscard]] gpu::Extent3d size() const { return m_size; }
    [[nodiscard]] std::uint32_t pyramid_levels() const { return m_levels; }

private:
    struct Resources {
        gpu::Texture pyramid;
        gpu::TextureView pyramid_view;
        std::vector<gpu::TextureView> pyramid_levels;
        TextureTarget raw;
        TextureTarget filtered;
        TextureTarget edges;
    };
    struct BindGroups {
        gpu::BindGroup linearize;
        std::vector<gpu::BindGroup> downsample;
        gpu::BindGroup main;
        gpu::BindGroup first_denoise;
        gpu::BindGroup final_denoise;
        gpu::BindGroup apply;
    };
    struct Layouts {
        gpu::BindGroupLayout linearize;
        gpu::BindGroupLayout downsample;
        gpu::BindGroupLayout main;
        gpu::BindGroupLayout denoise;
        gpu::BindGroupLayout final_denoise;
    };
    struct Pipelines {
        FullscreenPipeline linearize;
        FullscreenPipeline downsample;
        FullscreenPipeline ssao;
        FullscreenPipeline xegtao;
        FullscreenPipeline first_denoise;
        FullscreenPipeline final_denoise;
        FullscreenPipeline apply;
    };

    AoRenderer(gpu::Buffer settings, Layouts layouts, Pipelines pipelines)
        : m_settings{std::move(settings)},
          m_layouts{std::move(layouts)},
          m_pipelines{std::move(pipelines)} {}
    [[nodiscard]] std::expected<void, Error> build(gpu::Device& device, gpu::Extent3d size,
                                                   const gpu::TextureView& depth,
                                                   const gpu::TextureView& scene);

    gpu::Buffer m_settings;
    Layouts m_layouts;
    Pipelines m_pipelines;
    std::optional<Resources> m_resources;
    std::optional<BindGroups> m_groups;
    gpu::Extent3d m_size{0, 0, 1};
    std::uint32_t m_levels = 1;
};

}  // namespace quorvel::render
