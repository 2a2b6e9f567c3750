#pragma once

#include <cstdint>
#include <expected>

#include <glm/vec4.hpp>

#include "gpu/device.h"
#include "render/error.h"

namespace quorvel::render {

// Tints the whole frame with the world's view flash: rgb = flash.rgb + rgb x flash.a, alpha
// kept. The renderer owns one in either look.
class FlashPass {
public:
    // Errors: Gpu.
    [[nodiscard]] static std::expected<FlashPass, Error> create(gpu::Device& device,
                                                                gpu::TextureFormat format);

    // Records one pass over `target` unless the flash, quantised to 8-bit steps, is the neutral
    // (0, 0, 0, 1); returns the number of passes recorded.
    std::uint32_t render(gpu::Queue& queue, gpu::CommandEncoder& encoder,
                         const gpu::TextureView& target, const glm::vec4& flash);

private:
    FlashPass(gpu::Buffer uniform, gpu::BindGroup bind_group, gpu::RenderPipeline pipeline)
        : m_uniform{std::move(uniform)},
          m_bind_group{std::move(bind_group)},
          m_pipeline{std::move(pipeline)} {}
    gpu::Buffer m_uniform;
    gpu::BindGroup m_bind_group;
    gpu::RenderPipeline m_pipeline;
};

// A flash component on the 8-bit step the pass uses: round(v x 256 - 0.5) (halves to even),
// clamped to 0..255, over 255.
[[nodiscard]] float quantise_flash(float value);

}  // namespace quorvel::render
