#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <variant>

#include "gpu/device.h"
#include "render/error.h"
#include "render/renderer/fullscreen.h"
#include "render/settings.h"

namespace quorvel::render {

// The anti-aliasing stage, last step of the modern look: the composite draws the
// display-encoded image into its input target, and `render` writes the anti-aliased image
// into the frame with one FXAA pass or three SMAA passes (1x, medium preset).
class AaRenderer {
public:
    // `method` is Fxaa or Smaa (Off builds FXAA: callers build no stage for Off);
    // `output_format` is the frame's format. Errors: Gpu.
    [[nodiscard]] static std::expected<AaRenderer, Error> create(gpu::Device& device,
                                                                 Antialiasing method,
                                                                 gpu::TextureFormat output_format,
                                                                 gpu::Extent3d size);

    // What the composite draws into: "Quorvel AA input" at the internal size.
    [[nodiscard]] const gpu::TextureView& input_view() const { return m_input.view; }
    [[nodiscard]] gpu::Extent3d size() const { return m_input.texture.size(); }
    [[nodiscard]] Antialiasing method() const;

    // New input (and, for SMAA, edges and weights) targets and bind groups at `size`; the
    // samplers, lookup tables and pipelines stay. Errors: Gpu.
    [[nodiscard]] std::expected<void, Error> resize(gpu::Device& device, gpu::Extent3d size);

    // Records the stage into `output`; returns the passes recorded (1 FXAA, 3 SMAA).
    std::uint32_t render(gpu::CommandEncoder& encoder, const gpu::TextureView& output) const;

private:
    struct Fxaa {
        gpu::BindGroupLayout layout;
        gpu::Sampler sampler;
        gpu::BindGroup bind_group;
        FullscreenPipeline pipeline;
    };
    struct Smaa;

    AaRenderer(TextureTarget input, gpu::TextureFormat format,
               std::variant<Fxaa, std::unique_ptr<Smaa>> pass);
    [[nodiscard]] std::expected<void, Error> bind(gpu::Device& device);

    TextureTarget m_input;
    gpu::TextureFormat m_format;
    std::variant<Fxaa, std::unique_ptr<Smaa>> m_pass;

public:
    AaRenderer(AaRenderer&&) noexcept;
    AaRenderer& operator=(AaRenderer&&) noexcept;
    ~AaRenderer();
};

}  // namespace quorvel::render
