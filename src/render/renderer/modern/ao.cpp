/*
 * Computes screen-space ambient occlusion and darkens the HDR image with it. `create` makes the
 * settings uniform, the layouts and the pipelines once. `build` makes the size-dependent textures
 * (an `r32` view-depth pyramid and three `r8` targets) plus every bind group; it runs from
 * `create` and from `resize` when the size changes. `render` first writes per-frame settings from
 * the camera and method. It then linearizes depth into pyramid level 0, downsamples further levels
 * for XeGTAO only, and runs the main pass into raw AO and edges. Two denoise passes then take raw
 * to filtered and back to raw, and an apply pass multiplies the HDR target by the result.
 */
#include "render/renderer/modern/ao.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>

#include "base/try.h"
#include "shaders/ao_apply_frag.h"
#include "shaders/ao_denoise_final_frag.h"
#include "shaders/ao_denoise_first_frag.h"
#include "shaders/ao_downsample_frag.h"
#include "shaders/ao_linearize_frag.h"
#include "shaders/ao_main_frag.h"

namespace quorvel::render {
namespace {

// Caps the pyramid mip count. `depth_pyramid_levels` returns `min(bit_width(longest side), 5)`, so
// 1920x1080 gives 11 clamped to 5, while a 3x2 target gives 2.
constexpr std::uint32_t max_pyramid_levels = 5;
constexpr auto r8 = gpu::TextureFormat::R8Unorm;
constexpr auto r32 = gpu::TextureFormat::R32Float;
// Depth-derived and AO textures are bound as unfilterable float.
constexpr auto unfilterable = gpu::TextureSampleType::UnfilterableFloat;

// Turns a zero side into 1 so that textures can be created and `1/w` stays finite; {0, 720}
// becomes {1, 720}. Depth is always forced to 1.
gpu::Extent3d raised(gpu::Extent3d size) {
    return {std::max(size.width, 1u), std::max(size.height, 1u), 1};
}

std::expected<gpu::BindGroupLayout, Error> layout(
    gpu::Device& device, std::string_view label,
    std::vector<gpu::BindGroupLayoutEntry> entries) {
    return from_gpu(device.create_bind_group_layout({.label = label, .entries = entries}));
}

std::expected<gpu::BindGroup, Error> group(gpu::Device& device, std::string_view label,
                                           const gpu::BindGroupLayout& layout,
                                           std::vector<gpu::BindGroupEntry> entries) {
    return from_gpu(
        device.create_bind_group({.label = label, .layout = &layout, .entries = entries}));
}

// Records one pass into one or two targets, each cleared to white first.
std::uint32_t draw(gpu::CommandEncoder& encoder,
                   std::initializer_list<const gpu::TextureView*> targets,
                   const FullscreenPipeline& pipeline, const gpu::BindGroup& bind_group,
                   std::string_view label) {
    // Every listed target is cleared to 1.0 before the pass draws. The three vertices are drawn
    // with no vertex buffer bound, and the return of 1 feeds the pass count.
    gpu::RenderPassDescriptor descriptor{.label = label};
    for (const auto* target : targets)
        descriptor.color_attachments.push_back(
            {.view = target, .clear_value = {1.0, 1.0, 1.0, 1.0}});
    auto pass = encoder.begin_render_pass(descriptor);
    pass.set_pipeline(pipeline.pipeline);
    pass.set_bind_group(0, bind_group);
    pass.draw(3);
    pass.end();
    return 1;
}

}  // namespace

// The `1u` in the max keeps a 0x0 size at one level, since `bit_width(1)` is 1.
std::uint32_t depth_pyramid_levels(gpu::Extent3d size) {
    const auto side = std::max({size.width, size.height, 1u});
    return std::min<std::uint32_t>(std::bit_width(side), max_pyramid_levels);
}

// `ao_settings` and `build` share `depth_pyramid_levels` on the raised size, so `depth_mip_count`
// always equals the pyramid's real mip count.
AoSettings ao_settings(gpu::Extent3d size, const Camera& camera, AmbientOcclusion method) {
    // Raising the size here keeps `inverse_viewport` and the aspect ratio free of division by
    // zero.
    size = raised(size);
    const bool gtao = method == AmbientOcclusion::XeGtao;
    // The horizontal tangent is the vertical one scaled by aspect. At 1920x1080 with a 90-degree
    // `fov_y`, the result is {1.778, 1.0}.
    const float tan_half = std::tan(camera.fov_y / 2.0f);
    const float w = float(size.width);
    const float h = float(size.height);
    return {
        .viewport_size = {size.width, size.height},
        .inverse_viewport = {1.0f / w, 1.0f / h},
        .near_far = {camera.near, camera.far},
        .tan_half_fov = {tan_half * w / h, tan_half},
        .effect_radius = gtao ? 66.0f : 96.0f,
        .visibility_scale = gtao ? 1.5f : 1.0f,
        .depth_mip_count = depth_pyramid_levels(size),
        .padding = 0,
    };
}

// The settings buffer is sized for one `AoSettings` and is rewritten by `render` on every enabled
// frame.
std::expected<AoRenderer, Error> AoRenderer::create(gpu::Device& device, gpu::Extent3d size,
                                                    const gpu::TextureView& depth,
                                                    const gpu::TextureView& scene) {
    auto settings = QUORVEL_TRY(from_gpu(device.create_buffer(
        {.label = "Quorvel ambient occlusion settings",
         .size = sizeof(AoSettings),
         .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst})));

    // The scene depth is bound as a depth texture at binding 0 of both the linearize and the main
    // layouts.
    const auto depth_entry = fragment_texture(0, gpu::TextureSampleType::Depth);
    // The apply pass reuses the denoise layout (two unfilterable textures plus the uniform), so no
    // separate apply layout exists.
    Layouts layouts{
        .linearize = QUORVEL_TRY(layout(device, "Quorvel AO depth-linearize layout",
                                        {depth_entry, fragment_uniform(1)})),
        .downsample = QUORVEL_TRY(
            layout(device, "Quorvel AO depth-downsample layout",
                   {fragment_texture(0, unfilterable), fragment_uniform(1)})),
        .main = QUORVEL_TRY(layout(device, "Quorvel AO main layout",
                                   {depth_entry, fragment_texture(1, unfilterable),
                                    fragment_uniform(2)})),
        .denoise = QUORVEL_TRY(layout(device, "Quorvel AO denoise layout",
                                      {fragment_texture(0, unfilterable),
                                       fragment_texture(1, unfilterable), fragment_uniform(2)})),
        .final_denoise = QUORVEL_TRY(layout(
            device, "Quorvel AO final denoise layout",
            {fragment_texture(0, unfilterable), fragment_texture(1, unfilterable),
             fragment_uniform(2), fragment_texture(3, unfilterable)})),
    };

    // One vertex module and six fragment modules are shared by all seven pipelines. The lambda
    // below captures them and `device` by reference, so it must not outlive this function.
    const auto vertex = QUORVEL_TRY(fullscreen_vertex_shader(device));
    const auto linearize_shader = QUORVEL_TRY(
        shader_module(device, "Quorvel AO depth linearize shader", ao_linearize_frag_spv));
    const auto downsample_shader = QUORVEL_TRY(
        shader_module(device, "Quorvel AO depth downsample shader", ao_downsample_frag_spv));
    const auto main_shader =
        QUORVEL_TRY(shader_module(device, "Quorvel AO main shader", ao_main_frag_spv));
    const auto first_shader = QUORVEL_TRY(
        shader_module(device, "Quorvel AO first denoise shader", ao_denoise_first_frag_spv));
    const auto final_shader = QUORVEL_TRY(
        shader_module(device, "Quorvel AO final denoise shader", ao_denoise_final_frag_spv));
    const auto apply_shader =
        QUORVEL_TRY(shader_module(device, "Quorvel AO apply shader", ao_apply_frag_spv));

    const auto pipeline = [&](std::string_view label, const gpu::BindGroupLayout& layout,
                              const gpu::ShaderModule& fragment,
                              std::vector<gpu::ColorTargetState> targets,
                              std::vector<gpu::ConstantEntry> constants = {}) {
        return fullscreen_pipeline(device, {.label = label,
                                            .layout = &layout,
                                            .vertex = &vertex,
                                            .fragment = &fragment,
                                            .constants = std::move(constants),
                                            .targets = std::move(targets)});
    };
    // The apply pass multiplies the HDR colour by the visibility and keeps its alpha.
    const gpu::ColorTargetState multiply{
        .format = gpu::TextureFormat::Rgba16Float,
        .blend = gpu::BlendState{
            .color = {.src_factor = gpu::BlendFactor::Zero, .dst_factor = gpu::BlendFactor::Src},
            .alpha = {.src_factor = gpu::BlendFactor::Zero, .dst_factor = gpu::BlendFactor::One}},
    };
    // SSAO and XeGTAO share the main shader and layout and differ only in override constant 0.
    // Both write two `r8` targets, in the order raw AO then edges that `render` passes. The apply
    // pipeline's blend gives colour = dst × src and alpha = dst, so an HDR 0.8 with visibility 0.5
    // becomes 0.4 and alpha is untouched.
    Pipelines pipelines{
        .linearize = QUORVEL_TRY(pipeline("Quorvel AO depth linearize pipeline",
                                          layouts.linearize, linearize_shader,
                                          {opaque_target(r32)})),
        .downsample = QUORVEL_TRY(pipeline("Quorvel AO depth downsample pipeline",
                                           layouts.downsample, downsample_shader,
                                           {opaque_target(r32)})),
        .ssao = QUORVEL_TRY(pipeline("Quorvel SSAO pipeline", layouts.main, main_shader,
                                     {opaque_target(r8), opaque_target(r8)},
                                     {{.id = 0, .value = 0u}})),
        .xegtao = QUORVEL_TRY(pipeline("Quorvel XeGTAO pipeline", layouts.main, main_shader,
                                       {opaque_target(r8), opaque_target(r8)},
                                       {{.id = 0, .value = 1u}})),
        .first_denoise = QUORVEL_TRY(pipeline("Quorvel AO first denoise pipeline",
                                              layouts.denoise, first_shader,
                                              {opaque_target(r8)})),
        .final_denoise = QUORVEL_TRY(pipeline("Quorvel AO final denoise pipeline",
                                              layouts.final_denoise, final_shader,
                                              {opaque_target(r8)})),
        .apply = QUORVEL_TRY(
            pipeline("Quorvel AO apply pipeline", layouts.denoise, apply_shader, {multiply})),
    };

    // Size-dependent resources are left to `build`, which needs the settings buffer and layouts
    // already stored in `out`.
    AoRenderer out{std::move(settings), std::move(layouts), std::move(pipelines)};
    QUORVEL_TRY(out.build(device, size, depth, scene));
    return out;
}

// Everything is built into locals and stored in members only at the end. A failing step therefore
// returns early and leaves the previous resources and groups in place.
std::expected<void, Error> AoRenderer::build(gpu::Device& device, gpu::Extent3d size,
                                             const gpu::TextureView& depth,
                                             const gpu::TextureView& scene) {
    size = raised(size);
    const auto levels = depth_pyramid_levels(size);
    // Each mip is rendered into and then sampled, hence the render-attachment and texture-binding
    // usages.
    auto pyramid = QUORVEL_TRY(from_gpu(device.create_texture(
        {.label = "Quorvel XeGTAO view-depth pyramid",
         .size = size,
         .mip_level_count = levels,
         .format = r32,
         .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment})));
    auto pyramid_view = pyramid.create_view({.label = "Quorvel XeGTAO view-depth pyramid"});
    std::vector<gpu::TextureView> level_views;
    // One single-mip view per level, because a render pass attachment must name exactly one mip.
    for (std::uint32_t i = 0; i < levels; ++i)
        level_views.push_back(pyramid.create_view(
            {.label = "Quorvel XeGTAO view-depth mip", .base_mip_level = i, .mip_level_count = 1}));
    Resources resources{
        .pyramid = std::move(pyramid),
        .pyramid_view = std::move(pyramid_view),
        .pyramid_levels = std::move(level_views),
        .raw = QUORVEL_TRY(TextureTarget::create(device, "Quorvel raw AO", size, r8)),
        .filtered = QUORVEL_TRY(TextureTarget::create(device, "Quorvel filtered AO", size, r8)),
        .edges = QUORVEL_TRY(TextureTarget::create(device, "Quorvel AO edges", size, r8)),
    };

    // The uniform entry is written once at binding 0; `at` returns a copy moved to another
    // binding.
    const gpu::BindGroupEntry settings{.binding = 0, .resource = gpu::BufferBinding{&m_settings}};
    const auto at = [&](std::uint32_t binding, gpu::BindGroupEntry entry) {
        entry.binding = binding;
        return entry;
    };
    const auto view = [](std::uint32_t binding, const gpu::TextureView& v) {
        return gpu::BindGroupEntry{.binding = binding, .resource = &v};
    };
    // Group `i` reads level `i`, and `render` draws it into level `i + 1`, giving `levels - 1`
    // groups. Five levels give four groups, and a single level gives none.
    std::vector<gpu::BindGroup> downsample;
    for (std::uint32_t i = 0; i + 1 < levels; ++i)
        downsample.push_back(QUORVEL_TRY(
            group(device, "Quorvel AO depth-downsample bind group", m_layouts.downsample,
                  {view(0, resources.pyramid_levels[i]), at(1, settings)})));
    // The main group reads raw depth together with the whole pyramid. The denoise groups chain raw
    // to filtered through the first pass and filtered back to raw through the final pass, with the
    // final pass also reading `scene`.
    BindGroups groups{
        .linearize = QUORVEL_TRY(group(device, "Quorvel AO depth-linearize bind group",
                                       m_layouts.linearize, {view(0, depth), at(1, settings)})),
        .downsample = std::move(downsample),
        .main = QUORVEL_TRY(group(device, "Quorvel AO main bind group", m_layouts.main,
                                  {view(0, depth), view(1, resources.pyramid_view),
                                   at(2, settings)})),
        .first_denoise = QUORVEL_TRY(group(device, "Quorvel AO first denoise bind group",
                                           m_layouts.denoise,
                                           {view(0, resources.raw.view),
                                            view(1, resources.edges.view), at(2, settings)})),
        .final_denoise = QUORVEL_TRY(group(
            device, "Quorvel AO final denoise bind group", m_layouts.final_denoise,
            {view(0, resources.filtered.view), view(1, resources.edges.view), at(2, settings),
             view(3, scene)})),
        // The apply pass reads linear depth where the denoisers read edges.
        .apply = QUORVEL_TRY(group(device, "Quorvel AO apply bind group", m_layouts.denoise,
                                   {view(0, resources.raw.view),
                                    view(1, resources.pyramid_levels[0]), at(2, settings)})),
    };
    // Commits the new set only after every creation above has succeeded.
    m_resources = std::move(resources);
    m_groups = std::move(groups);
    m_size = size;
    m_levels = levels;
    return {};
}

// The comparison uses raised sizes. When the size is unchanged, nothing is rebuilt and the passed
// `depth` and `scene` views are not used.
std::expected<void, Error> AoRenderer::resize(gpu::Device& device, gpu::Extent3d size,
                                              const gpu::TextureView& depth,
                                              const gpu::TextureView& scene) {
    size = raised(size);
    if (size.width == m_size.width && size.height == m_size.height) return {};
    return build(device, size, depth, scene);
}

// Returns the number of passes recorded. XeGTAO with five levels gives 1 + 4 + 1 + 1 + 1 + 1 = 9,
// SSAO gives 5, and `Off` gives 0.
std::uint32_t AoRenderer::render(gpu::Queue& queue, gpu::CommandEncoder& encoder,
                                 const Camera& camera, AmbientOcclusion method,
                                 const gpu::TextureView& hdr) const {
    if (method == AmbientOcclusion::Off) return 0;
    // Recomputed on every call, so camera changes and a switch between SSAO and XeGTAO reach the
    // shaders without a rebuild.
    const auto settings = ao_settings(m_size, camera, method);
    queue.write_buffer(m_settings, 0, std::as_bytes(std::span{&settings, 1}));
    // Both are set by `build`, which `create` always runs before returning a renderer.
    const auto& r = *m_resources;
    const auto& g = *m_groups;
    // Both methods fill level 0, and only XeGTAO fills the higher levels.
    std::uint32_t passes = draw(encoder, {&r.pyramid_levels[0]}, m_pipelines.linearize,
                                g.linearize, "Quorvel AO depth linearize pass");
    if (method == AmbientOcclusion::XeGtao)
        for (std::size_t i = 0; i < g.downsample.size(); ++i)
            passes += draw(encoder, {&r.pyramid_levels[i + 1]}, m_pipelines.downsample,
                           g.downsample[i], "Quorvel AO depth downsample pass");
    // The main pass writes raw AO and edges together as two colour attachments.
    passes += draw(encoder, {&r.raw.view, &r.edges.view},
                   method == AmbientOcclusion::XeGtao ? m_pipelines.xegtao : m_pipelines.ssao,
                   g.main, "Quorvel ambient occlusion pass");
    passes += draw(encoder, {&r.filtered.view}, m_pipelines.first_denoise, g.first_denoise,
                   "Quorvel AO first denoise pass");
    // Raw can be the target again here because the final denoise reads filtered, edges and scene,
    // not raw.
    passes += draw(encoder, {&r.raw.view}, m_pipelines.final_denoise, g.final_denoise,
                   "Quorvel AO final denoise pass");

    // Loads the HDR target instead of clearing it, so the multiply blend darkens the colour
    // already there.
    auto pass = encoder.begin_render_pass(
        {.label = "Quorvel AO apply pass",
         .color_attachments = {{.view = &hdr, .load_op = gpu::LoadOp::Load}}});
    pass.set_pipeline(m_pipelines.apply.pipeline);
    pass.set_bind_group(0, g.apply);
    pass.draw(3);
    pass.end();
    return passes + 1;
}

}  // namespace quorvel::render
