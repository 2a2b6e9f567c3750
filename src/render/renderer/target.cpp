/*
 * Creates depth and offscreen colour targets and the eight-slot bind groups of the texture layout.
 * Both create functions pass the caller's size through at_least_one, so a sampled target and the
 * depth target made inside it always have equal extents. Every bind group here fills the slots
 * create_texture_layout declares, so that layout must already exist and be passed in
 * TextureBindings. texture_bind_group is layered_bind_group with one texture repeated in the
 * colour, macro and detail slots.
 */
#include "render/renderer/target.h"

#include <algorithm>

#include "base/try.h"

namespace quorvel::render {

namespace {

// Zero width or height becomes 1 and the third dimension is always 1, so {0, 720, 4} becomes {1,
// 720, 1}.
gpu::Extent3d at_least_one(gpu::Extent3d size) {
    return {std::max(size.width, 1u), std::max(size.height, 1u), 1};
}

}  // namespace

std::expected<DepthTarget, Error> DepthTarget::create(gpu::Device& device, gpu::Extent3d size,
                                                      bool sampled) {
    // A sampled depth target can also be bound as a texture; an unsampled one is only a render
    // attachment.
    const auto usage = sampled ? gpu::TextureUsage::RenderAttachment |
                                     gpu::TextureUsage::TextureBinding
                               : gpu::TextureUsage::RenderAttachment;
    auto texture = QUORVEL_TRY(from_gpu(device.create_texture({.label = "Quorvel depth",
                                                           .size = at_least_one(size),
                                                           .format = gpu::TextureFormat::Depth32Float,
                                                           .usage = usage})));
    auto view = texture.create_view();
    return DepthTarget{std::move(texture), std::move(view)};
}

std::expected<SampledTarget, Error> SampledTarget::create(gpu::Device& device, gpu::Extent3d size,
                                                          gpu::TextureFormat format,
                                                          const TextureBindings& bindings,
                                                          const SamplerPair& samplers) {
    auto texture = QUORVEL_TRY(from_gpu(device.create_texture(
        {.label = "Quorvel sampled scene target",
         .size = at_least_one(size),
         .format = format,
         .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment})));
    auto view = texture.create_view();
    // Both bind groups read the same view and differ only in the sampler: samplers[0] backs
    // bind_group(false) and samplers[1] backs bind_group(true).
    auto smoothed = QUORVEL_TRY(texture_bind_group(device, "Quorvel sampled scene target bind group",
                                                   bindings, view, samplers[0]));
    auto unsmoothed = QUORVEL_TRY(texture_bind_group(
        device, "Quorvel sampled scene target bind group", bindings, view, samplers[1]));
    // Made from the caller's unraised size; DepthTarget::create raises it the same way, so colour
    // and depth extents match. It is not sampled.
    auto depth = QUORVEL_TRY(DepthTarget::create(device, size, false));
    return SampledTarget{std::move(texture), std::move(view), std::move(depth),
                         std::move(smoothed), std::move(unsmoothed)};
}

std::expected<gpu::BindGroupLayout, Error> create_texture_layout(gpu::Device& device) {
    std::vector<gpu::BindGroupLayoutEntry> entries;
    // Four passes add eight entries: a texture at 0 and a sampler at 1, then 2/3, 4/5 and 6/7, the
    // slot numbers layered_bind_group fills.
    for (std::uint32_t binding = 0; binding < 8; binding += 2) {
        entries.push_back({.binding = binding,
                           .visibility = gpu::ShaderStage::Fragment,
                           .type = gpu::TextureBindingLayout{}});
        entries.push_back({.binding = binding + 1,
                           .visibility = gpu::ShaderStage::Fragment,
                           .type = gpu::SamplerBindingLayout{}});
    }
    return from_gpu(device.create_bind_group_layout(
        {.label = "Quorvel texture layout", .entries = std::move(entries)}));
}

std::expected<gpu::BindGroup, Error> texture_bind_group(gpu::Device& device,
                                                        std::string_view label,
                                                        const TextureBindings& bindings,
                                                        const gpu::TextureView& texture,
                                                        const gpu::Sampler& sampler) {
    // One texture and sampler fill all three layer slots, so a shader reading the macro or detail
    // layer of a plain texture sees the colour texture again.
    return layered_bind_group(device, label, bindings, {&texture, &sampler},
                              {&texture, &sampler}, {&texture, &sampler});
}

std::expected<gpu::BindGroup, Error> layered_bind_group(gpu::Device& device,
                                                        std::string_view label,
                                                        const TextureBindings& bindings,
                                                        SampledTexture color,
                                                        SampledTexture macro,
                                                        SampledTexture detail) {
    // Slots 2 and 3 always come from bindings, whatever the layer arguments are; bindings.layout
    // must be the create_texture_layout layout for these eight entries to match it.
    return from_gpu(device.create_bind_group({.label = label,
                                              .layout = bindings.layout,
                                              .entries = {{0, color.view},
                                                          {1, color.sampler},
                                                          {2, bindings.atlas},
                                                          {3, bindings.lightmap_sampler},
                                                          {4, macro.view},
                                                          {5, macro.sampler},
                                                          {6, detail.view},
                                                          {7, detail.sampler}}}));
}

}  // namespace quorvel::render
