#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "gpu/device.h"
#include "render/camera.h"
#include "render/error.h"
#include "render/renderer/modern/aa.h"
#include "render/renderer/modern/ao.h"
#include "render/renderer/modern/volumetric.h"
#include "render/renderer/fullscreen.h"
#include "render/settings.h"

namespace quorvel::render {

// The composite's 16-byte uniform, written once per frame.
struct ModernSettings {
    float brightness_gamma;
    float bloom_strength;
    float contrast;
    std::uint32_t tone_mapper;  // 0 AgX, 1 Reinhard, anything else ACES
};
static_assert(sizeof(ModernSettings) == 16);

// The uniform of one frame: the display brightness becomes the exponent applied last,
// 1 / clamp(2 x brightness, 0.05, 2.99).
[[nodiscard]] ModernSettings modern_settings(float brightness, float contrast, bool bloom,
                                             ToneMapper tone_mapper);

// The size of the bloom targets: a quarter of each side, at least 1.
[[nodiscard]] gpu::Extent3d bloom_size(gpu::Extent3d size);

// "Quorvel modern HDR scene" (rgba16float) at `size`: the modern look's BSP passes draw
// here. Unlike other targets it may also be copied from. Errors: Gpu.
[[nodiscard]] std::expected<TextureTarget, Error> scene_target(gpu::Device& device,
                                                               gpu::Extent3d size);

// The modern look's frame finisher: it owns the HDR scene target the renderer draws the level
// into, and turns it into the display image with ambient occlusion, bloom, the tone-mapped
// composite and the anti-aliasing stage the settings ask for. The settings never change during
// its life: a change rebuilds the renderer.
class ModernRenderer {
public:
    // `output_format` is the format of the frame `render` finishes; `size` the internal
    // resolution (sides of 0 become 1); `depth` the renderer's sampled depth view; `scene`
    // the level the volumetric light is built for (when the settings turn it on).
    // Errors: Gpu.
    [[nodiscard]] static std::expected<ModernRenderer, Error> create(
        gpu::Device& device, gpu::TextureFormat output_format, gpu::Extent3d size,
        const RendererSettings& settings, const gpu::TextureView& depth,
        const scene::RenderScene& scene);

    // Before any view pass of a frame: the volumetric light's uniforms and shadow choices.
    // `time` is in seconds.
    void prepare_frame(gpu::Queue& queue, const Camera& camera, gpu::Extent3d size, float time);

    // Finishes the frame into `output`: AO, volumetric light, bloom, composite,
    // anti-aliasing. `depth` is the frame's scene depth (the one given at creation or resize),
    // which the shaft occlusion queries test against. Returns the number of passes recorded.
    std::uint32_t render(gpu::Queue& queue, gpu::CommandEncoder& encoder,
                         const gpu::TextureView& output, float brightness, float contrast,
                         const Camera& camera, const gpu::TextureView& depth);

    // Scene and texture changes reach the volumetric light in place; false when they do not
    // fit and the renderer must be rebuilt. True without volumetric light.
    [[nodiscard]] bool update(gpu::Queue& queue, const scene::RenderScene& scene);
    [[nodiscard]] bool update_textures(std::span<const scene::TextureImage> textures,
                                       std::span<const std::size_t> changed);

    // New targets and bind groups at `size` (with the renderer's new depth view); nothing when
    // the raised size is the current one. Errors: Gpu.
    [[nodiscard]] std::expected<void, Error> resize(gpu::Device& device, gpu::Extent3d size,
                                                    const gpu::TextureView& depth);

    // The HDR target the renderer's modern-look BSP pass draws into.
    [[nodiscard]] const TextureTarget& scene() const { return *m_scene; }
    [[nodiscard]] const TextureTarget& bloom_a() const { return *m_bloom_a; }
    [[nodiscard]] gpu::Extent3d size() const { return m_size; }
    [[nodiscard]] const AaRenderer* antialiasing() const {
        return m_aa ? &*m_aa : nullptr;
    }
    [[nodiscard]] const AoRenderer& ambient_occlusion() const { return m_ao; }
    [[nodiscard]] const VolumetricRenderer* volumetric() const {
        return m_volumetric ? &*m_volumetric : nullptr;
    }

private:
    struct Targets {
        TextureTarget scene;
        TextureTarget bloom_a;
        TextureTarget bloom_b;
    };
    ModernRenderer(AoRenderer ao, std::optional<AaRenderer> aa, gpu::Sampler sampler,
                   gpu::Buffer settings_buffer, gpu::BindGroupLayout composite_layout,
                   gpu::BindGroupLayout bloom_layout, FullscreenPipeline composite,
                   FullscreenPipeline extract, FullscreenPipeline horizontal,
                   FullscreenPipeline vertical, const RendererSettings& settings);
    // The HDR scene target and the two bloom targets at `size`.
    [[nodiscard]] static std::expected<Targets, Error> make_targets(gpu::Device& device,
                                                                    gpu::Extent3d size);
    [[nodiscard]] std::expected<void, Error> bind(gpu::Device& device, Targets targets);

    AoRenderer m_ao;
    std::optional<AaRenderer> m_aa;
    std::optional<VolumetricRenderer> m_volumetric;
    gpu::Sampler m_sampler;
    gpu::Buffer m_settings;
    gpu::BindGroupLayout m_composite_layout;
    gpu::BindGroupLayout m_bloom_layout;
    FullscreenPipeline m_composite;
    FullscreenPipeline m_extract;
    FullscreenPipeline m_horizontal;
    FullscreenPipeline m_vertical;
    std::optional<TextureTarget> m_scene;
    std::optional<TextureTarget> m_bloom_a;
    std::optional<TextureTarget> m_bloom_b;
    std::optional<gpu::BindGroup> m_composite_group;
    std::optional<gpu::BindGroup> m_bloom_groups[3];  // reading scene, bloom A, bloom B
    gpu::Extent3d m_size{0, 0, 1};
    bool m_bloom;
    ToneMapper m_tone_mapper;
    AmbientOcclusion m_ao_method;
};

}  // namespace quorvel::render
