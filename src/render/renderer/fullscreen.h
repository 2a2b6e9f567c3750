#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "gpu/device.h"
#include "render/error.h"

namespace quorvel::render {

// One 2-D texture of one mip level with its default view: the targets of the full-screen
// passes of both looks, sampled by a later pass. Sides of 0 are raised to 1.
struct TextureTarget {
    gpu::Texture texture;
    gpu::TextureView view;

    // Usage: texture binding and render attachment. Errors: Gpu.
    [[nodiscard]] static std::expected<TextureTarget, Error> create(gpu::Device& device,
                                                                    std::string_view label,
                                                                    gpu::Extent3d size,
                                                                    gpu::TextureFormat format);
};

// A render pipeline with the pipeline layout it was built over.
struct FullscreenPipeline {
    gpu::PipelineLayout layout;
    gpu::RenderPipeline pipeline;
};

// What a full-screen pipeline draws with: one bind group layout (group 0), the shared
// full-screen vertex stage, a fragment stage and its colour targets.
struct FullscreenPipelineDescriptor {
    std::string_view label;
    const gpu::BindGroupLayout* layout = nullptr;
    const gpu::ShaderModule* vertex = nullptr;
    const gpu::ShaderModule* fragment = nullptr;
    std::vector<gpu::ConstantEntry> constants = {};
    std::vector<gpu::ColorTargetState> targets;
};

// The full-screen triangle's vertex module ("Quorvel full-screen vertex shader"). Errors: Gpu.
[[nodiscard]] std::expected<gpu::ShaderModule, Error> fullscreen_vertex_shader(
    gpu::Device& device);

// A shader module from SPIR-V built into the program. Errors: Gpu.
[[nodiscard]] std::expected<gpu::ShaderModule, Error> shader_module(
    gpu::Device& device, std::string_view label, std::span<const std::uint32_t> spirv);

// A pipeline layout labelled like the pipeline, over the one layout; triangle list, no
// culling, no depth. Errors: Gpu.
[[nodiscard]] std::expected<FullscreenPipeline, Error> fullscreen_pipeline(
    gpu::Device& device, const FullscreenPipelineDescriptor& descriptor);

// One colour target of `format` without blending, writing every channel.
[[nodiscard]] gpu::ColorTargetState opaque_target(gpu::TextureFormat format);

// A bind group layout entry visible to the fragment stage.
[[nodiscard]] gpu::BindGroupLayoutEntry fragment_texture(std::uint32_t binding,
                                                         gpu::TextureSampleType type);
[[nodiscard]] gpu::BindGroupLayoutEntry fragment_sampler(std::uint32_t binding);
[[nodiscard]] gpu::BindGroupLayoutEntry fragment_uniform(std::uint32_t binding);

// Records one pass drawing the full-screen triangle into `target` with `pipeline` and
// `bind_group` at index 0, every attachment cleared to `clear` first (opaque black unless
// given). Returns the number of passes recorded (1).
std::uint32_t draw_fullscreen(gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                              const gpu::RenderPipeline& pipeline,
                              const gpu::BindGroup& bind_group, std::string_view label,
                              gpu::Color clear = {0.0, 0.0, 0.0, 1.0});

}  // namespace quorvel::render
