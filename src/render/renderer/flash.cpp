/*
 * Tints the finished frame with a flash colour in one blended full-screen pass. create builds a
 * 16-byte uniform read by the fragment stage and a pipeline that adds the source and scales the
 * destination by the source alpha, writing only RGB. render quantises the flash, skips the neutral
 * value, uploads it and records a pass that loads the existing target.
 */
#include "render/renderer/flash.h"

#include <algorithm>
#include <cmath>

#include "base/try.h"
#include "shaders/fullscreen_vert.h"
#include "shaders/viewport_flash_frag.h"

namespace quorvel::render {

float quantise_flash(float value) {
    // Example: 0.5 gives 127.5, which rounds to even 128, so the result is 128/255 ≈ 0.502. 1.0
    // gives 255.5 → 256, which is clamped to 255.
    const float step = std::nearbyint(value * 256.0f - 0.5f);  // the default mode: to even
    if (!(step > 0.0f)) return 0.0f;  // NaN counts as 0
    return std::min(step, 255.0f) / 255.0f;
}

std::expected<FlashPass, Error> FlashPass::create(gpu::Device& device,
                                                  gpu::TextureFormat format) {
    // Exactly one vec4 of floats, the quantised flash.
    auto uniform = QUORVEL_TRY(from_gpu(device.create_buffer(
        {.label = "Quorvel viewport flash uniform",
         .size = 16,
         .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst})));
    auto layout = QUORVEL_TRY(from_gpu(device.create_bind_group_layout(
        {.label = "Quorvel viewport flash layout",
         .entries = {{0, gpu::ShaderStage::Fragment, gpu::BufferBindingLayout{}}}})));
    auto bind_group = QUORVEL_TRY(from_gpu(device.create_bind_group(
        {.label = "Quorvel viewport flash bind group",
         .layout = &layout,
         .entries = {{0, gpu::BufferBinding{.buffer = &uniform}}}})));
    auto vertex = QUORVEL_TRY(from_gpu(device.create_shader_module(
        {.label = "Quorvel viewport flash shader", .spirv = fullscreen_vert_spv})));
    auto fragment = QUORVEL_TRY(from_gpu(device.create_shader_module(
        {.label = "Quorvel viewport flash shader", .spirv = viewport_flash_frag_spv})));
    auto pipeline_layout = QUORVEL_TRY(from_gpu(device.create_pipeline_layout(
        {.label = "Quorvel viewport flash pipeline layout", .bind_group_layouts = {&layout}})));
    // The destination is multiplied by SrcAlpha and the source is added, for colour and alpha
    // alike.
    const gpu::BlendComponent add_scaled{.operation = gpu::BlendOperation::Add,
                                         .src_factor = gpu::BlendFactor::One,
                                         .dst_factor = gpu::BlendFactor::SrcAlpha};
    auto pipeline = QUORVEL_TRY(from_gpu(device.create_render_pipeline(
        {.label = "Quorvel viewport flash pipeline",
         .layout = &pipeline_layout,
         .vertex = {.module = &vertex},
         .fragment = gpu::FragmentState{
             .module = &fragment,
             .targets = {{.format = format,
                          .blend = gpu::BlendState{add_scaled, add_scaled},
                          .write_mask = gpu::ColorWrites::Rgb}}}})));
    return FlashPass{std::move(uniform), std::move(bind_group), std::move(pipeline)};
}

std::uint32_t FlashPass::render(gpu::Queue& queue, gpu::CommandEncoder& encoder,
                                const gpu::TextureView& target, const glm::vec4& flash) {
    const glm::vec4 quantised{quantise_flash(flash.r), quantise_flash(flash.g),
                              quantise_flash(flash.b), quantise_flash(flash.a)};
    // Adding 0 and scaling by 1 leaves the frame unchanged. After quantising, an alpha of 0.999
    // also counts as 1.
    if (quantised == glm::vec4{0.0f, 0.0f, 0.0f, 1.0f}) return 0;
    queue.write_buffer(m_uniform, 0, std::as_bytes(std::span{&quantised, 1}));
    // Load keeps the rendered frame so the flash blends over it.
    auto pass = encoder.begin_render_pass(
        {.label = "Quorvel viewport flash pass",
         .color_attachments = {{.view = &target, .load_op = gpu::LoadOp::Load}}});
    pass.set_pipeline(m_pipeline);
    pass.set_bind_group(0, m_bind_group);
    // Three vertices with no vertex buffer form the full-screen triangle.
    pass.draw(3);
    pass.end();
    return 1;
}

}  // namespace quorvel::render
