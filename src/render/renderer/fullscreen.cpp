/*
 * Shared building blocks for full-screen passes: sampled render targets, shader modules from
 * built-in SPIR-V, pipelines over a single bind group layout at group 0, common fragment layout
 * entries, and a pass that clears a target and draws one triangle. Creation failures come back as
 * Error, converted from the device's errors.
 */
#include "render/renderer/fullscreen.h"

#include <algorithm>

#include "shaders/fullscreen_vert.h"

namespace quorvel::render {

std::expected<TextureTarget, Error> TextureTarget::create(gpu::Device& device,
                                                          std::string_view label,
                                                          gpu::Extent3d size,
                                                          gpu::TextureFormat format) {
    // Each side of 0 is raised to 1, since a texture needs a non-zero size; depth is always one
    // layer.
    auto texture = device.create_texture(
        {.label = label,
         .size = {std::max(size.width, 1u), std::max(size.height, 1u), 1},
         .format = format,
         .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment});
    // wrap turns the device's error into this module's Error.
    if (!texture) return std::unexpected(wrap(std::move(texture.error())));
    auto view = texture->create_view({.label = label});
    return TextureTarget{std::move(*texture), std::move(view)};
}

std::expected<gpu::ShaderModule, Error> fullscreen_vertex_shader(gpu::Device& device) {
    return shader_module(device, "Quorvel full-screen vertex shader", fullscreen_vert_spv);
}

std::expected<gpu::ShaderModule, Error> shader_module(gpu::Device& device,
                                                      std::string_view label,
                                                      std::span<const std::uint32_t> spirv) {
    return from_gpu(device.create_shader_module({.label = label, .spirv = spirv}));
}

std::expected<FullscreenPipeline, Error> fullscreen_pipeline(
    gpu::Device& device, const FullscreenPipelineDescriptor& descriptor) {
    // The layout holds only the descriptor's one bind group layout, so every bind group the
    // pipeline uses sits at index 0.
    auto layout = device.create_pipeline_layout(
        {.label = descriptor.label, .bind_group_layouts = {descriptor.layout}});
    if (!layout) return std::unexpected(wrap(std::move(layout.error())));
    // No vertex buffers, primitive state or depth-stencil are given, so these take their defaults;
    // the vertex module supplies positions itself.
    auto pipeline = device.create_render_pipeline({
        .label = descriptor.label,
        .layout = &*layout,
        .vertex = {.module = descriptor.vertex},
        .fragment = gpu::FragmentState{.module = descriptor.fragment,
                                       .constants = descriptor.constants,
                                       .targets = descriptor.targets},
    });
    if (!pipeline) return std::unexpected(wrap(std::move(pipeline.error())));
    // The layout is kept beside the pipeline, so both live equally long.
    return FullscreenPipeline{std::move(*layout), std::move(*pipeline)};
}

gpu::ColorTargetState opaque_target(gpu::TextureFormat format) {
    // No blend state is set, so the output replaces the target's contents.
    return {.format = format, .write_mask = gpu::ColorWrites::All};
}

gpu::BindGroupLayoutEntry fragment_texture(std::uint32_t binding, gpu::TextureSampleType type) {
    return {.binding = binding,
            .visibility = gpu::ShaderStage::Fragment,
            .type = gpu::TextureBindingLayout{.sample_type = type}};
}

gpu::BindGroupLayoutEntry fragment_sampler(std::uint32_t binding) {
    return {.binding = binding,
            .visibility = gpu::ShaderStage::Fragment,
            .type = gpu::SamplerBindingLayout{}};
}

gpu::BindGroupLayoutEntry fragment_uniform(std::uint32_t binding) {
    return {.binding = binding,
            .visibility = gpu::ShaderStage::Fragment,
            .type = gpu::BufferBindingLayout{}};
}

std::uint32_t draw_fullscreen(gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                              const gpu::RenderPipeline& pipeline,
                              const gpu::BindGroup& bind_group, std::string_view label,
                              gpu::Color clear) {
    // Cleared and then stored, so a later pass can sample the result.
    auto pass = encoder.begin_render_pass(
        {.label = label,
         .color_attachments = {{.view = &target, .load_op = gpu::LoadOp::Clear,
                                .store_op = gpu::StoreOp::Store, .clear_value = clear}}});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, bind_group);
    // Three vertices with no vertex buffer: the vertex module must place one triangle covering the
    // target.
    pass.draw(3);
    pass.end();
    return 1;
}

}  // namespace quorvel::render
