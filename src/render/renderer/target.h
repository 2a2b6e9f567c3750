#pragma once

#include <cstdint>
#include <expected>

#include "gpu/device.h"
#include "render/error.h"
#include "render/renderer/sampler.h"

namespace quorvel::render {

// A depth32float target ("Quorvel depth") cleared to 1 and compared less-or-equal; a zero side
// is raised to 1. Sampled targets may also be bound as textures.
class DepthTarget {
public:
    // Errors: Gpu.
    [[nodiscard]] static std::expected<DepthTarget, Error> create(gpu::Device& device,
                                                                  gpu::Extent3d size,
                                                                  bool sampled);

    [[nodiscard]] const gpu::Texture& texture() const { return m_texture; }
    [[nodiscard]] const gpu::TextureView& view() const { return m_view; }
    [[nodiscard]] gpu::Extent3d size() const { return m_texture.size(); }

private:
    DepthTarget(gpu::Texture texture, gpu::TextureView view)
        : m_texture{std::move(texture)}, m_view{std::move(view)} {}
    gpu::Texture m_texture;
    gpu::TextureView m_view;
};

// What every view target's bind groups share with surface textures: the "Quorvel texture
// layout", the lightmap atlas and its sampler. Borrowed; the renderer owns them.
struct TextureBindings {
    const gpu::BindGroupLayout* layout = nullptr;
    const gpu::TextureView* atlas = nullptr;
    const gpu::Sampler* lightmap_sampler = nullptr;
};

// An offscreen colour target ("Quorvel sampled scene target") with its own depth target, which
// the scene shader can paste onto surfaces (mirrors, portals, the sky zone) through bind group
// 0 (smoothed sampler) or 1 (unsmoothed) of the texture layout. A zero side is raised to 1.
class SampledTarget {
public:
    // Errors: Gpu.
    [[nodiscard]] static std::expected<SampledTarget, Error> create(
        gpu::Device& device, gpu::Extent3d size, gpu::TextureFormat format,
        const TextureBindings& bindings, const SamplerPair& samplers);

    [[nodiscard]] const gpu::Texture& texture() const { return m_texture; }
    [[nodiscard]] const gpu::TextureView& view() const { return m_view; }
    [[nodiscard]] const DepthTarget& depth() const { return m_depth; }
    [[nodiscard]] const gpu::BindGroup& bind_group(bool unsmoothed) const {
        return m_bind_groups[unsmoothed ? 1 : 0];
    }
    [[nodiscard]] gpu::Extent3d size() const { return m_texture.size(); }

private:
    SampledTarget(gpu::Texture texture, gpu::TextureView view, DepthTarget depth,
                  gpu::BindGroup smoothed, gpu::BindGroup unsmoothed)
        : m_texture{std::move(texture)},
          m_view{std::move(view)},
          m_depth{std::move(depth)},
          m_bind_groups{std::move(smoothed), std::move(unsmoothed)} {}
    gpu::Texture m_texture;
    gpu::TextureView m_view;
    DepthTarget m_depth;
    gpu::BindGroup m_bind_groups[2];
};

// The "Quorvel texture layout": fragment-stage filterable 2-D textures at bindings 0, 2, 4, 6
// and filtering samplers at 1, 3, 5, 7. Errors: Gpu.
[[nodiscard]] std::expected<gpu::BindGroupLayout, Error> create_texture_layout(
    gpu::Device& device);

// A bind group of the texture layout: `texture` with `sampler` in bindings 0/1, 4/5 and 6/7,
// the atlas and its sampler in 2/3. Errors: Gpu.
[[nodiscard]] std::expected<gpu::BindGroup, Error> texture_bind_group(
    gpu::Device& device, std::string_view label, const TextureBindings& bindings,
    const gpu::TextureView& texture, const gpu::Sampler& sampler);

// A texture view with the sampler it is read through.
struct SampledTexture {
    const gpu::TextureView* view = nullptr;
    const gpu::Sampler* sampler = nullptr;
};

// A bind group of the texture layout with a colour, a macro and a detail layer (bindings 0/1,
// 4/5 and 6/7) beside the atlas. Errors: Gpu.
[[nodiscard]] std::expected<gpu::BindGroup, Error> layered_bind_group(
    gpu::Device& device, std::string_view label, const TextureBindings& bindings,
    SampledTexture color, SampledTexture macro, SampledTexture detail);

}  // namespace quorvel::render
