/*
 * Implements the classic display: a scene target the level is drawn into, and full-screen passes
 * that apply a brightness exponent into the output, optionally through a CRT chain. create builds
 * the display layout, sampler, uniform buffer, pipeline and scene target, and only when crt is set
 * the CRT layout, linear sampler, three pipelines and targets. render writes the exponent into the
 * uniform and records the passes in order: display, horizontal halation, vertical halation,
 * composite. resize rebuilds a target, and the bind groups that read its view, only when its size
 * has changed.
 */
#include "render/renderer/classic.h"

#include <algorithm>
#include <array>

#include "base/try.h"
#include "shaders/classic_display_frag.h"
#include "shaders/crt_composite_frag.h"
#include "shaders/crt_halation_horizontal_frag.h"
#include "shaders/crt_halation_vertical_frag.h"
#include "shaders/fullscreen_vert.h"

namespace quorvel::render {

namespace {

// Zero sides become 1 and depth is forced to 1; Impl and CrtTargets record their sizes in this
// form.
gpu::Extent3d at_least_one(gpu::Extent3d size) {
    return {std::max(size.width, 1u), std::max(size.height, 1u), 1};
}

// Depth is ignored, so sizes compare by their two sides alone.
bool same_size(gpu::Extent3d a, gpu::Extent3d b) {
    return a.width == b.width && a.height == b.height;
}

// A pipeline with one colour target in `format`; this file passes the same vertex module to every
// one of them.
std::expected<gpu::RenderPipeline, Error> fullscreen_pipeline(
    gpu::Device& device, std::string_view label, const gpu::PipelineLayout& layout,
    const gpu::ShaderModule& vertex, const gpu::ShaderModule& fragment,
    gpu::TextureFormat format) {
    return from_gpu(device.create_render_pipeline(
        {.label = label,
         .layout = &layout,
         .vertex = {.module = &vertex},
         .fragment = gpu::FragmentState{.module = &fragment, .targets = {{.format = format}}}}));
}

}  // namespace

// The CRT model's three intermediate targets and the bind groups that read them.
struct CrtTargets {
    // signal receives the display pass, blurred the horizontal halation of signal, and glow the
    // vertical halation of blurred.
    TextureTarget signal, blurred, glow;
    std::array<gpu::BindGroup, 3> bind_groups;  // horizontal, vertical, composite
    // The clamped size these targets were made for, which resize compares against.
    gpu::Extent3d size;
};

// The CRT model's pipelines and targets.
struct CrtChain {
    gpu::BindGroupLayout layout;
    gpu::Sampler sampler;
    gpu::RenderPipeline horizontal, vertical, composite;
    CrtTargets targets;
};

struct ClassicDisplay::Impl {
    // Kept so resize can recreate the scene and CRT targets in the output format.
    gpu::TextureFormat format;
    gpu::BindGroupLayout layout;
    gpu::Sampler sampler;
    // Holds four floats; render writes the exponent into the first on every call.
    gpu::Buffer uniform;
    gpu::RenderPipeline pipeline;
    TextureTarget scene;
    // Reads scene's view, so it has to be rebuilt whenever scene is replaced.
    gpu::BindGroup bind_group;
    // The clamped size of scene, compared by resize.
    gpu::Extent3d size;
    // Present only when created with the CRT effect; render and resize both check it.
    std::optional<CrtChain> crt;
};

namespace {

std::expected<gpu::BindGroup, Error> display_bind_group(gpu::Device& device,
                                                        const gpu::BindGroupLayout& layout,
                                                        const gpu::TextureView& scene,
                                                        const gpu::Sampler& sampler,
                                                        const gpu::Buffer& uniform) {
    // Binding numbers match the display layout in create: 0 the scene texture, 1 the sampler, 2
    // the uniform.
    return from_gpu(device.create_bind_group({.label = "Quorvel Classic display bind group",
                                              .layout = &layout,
                                              .entries = {{0, &scene},
                                                          {1, &sampler},
                                                          {2, gpu::BufferBinding{&uniform}}}}));
}

std::expected<CrtTargets, Error> crt_targets(gpu::Device& device, gpu::TextureFormat format,
                                             const gpu::BindGroupLayout& layout,
                                             const gpu::Sampler& sampler, gpu::Extent3d size) {
    auto signal =
        QUORVEL_TRY(TextureTarget::create(device, "Quorvel Classic CRT signal", size, format));
    auto blurred =
        QUORVEL_TRY(TextureTarget::create(device, "Quorvel Classic CRT horizontal blur", size,
                                          format));
    auto glow =
        QUORVEL_TRY(TextureTarget::create(device, "Quorvel Classic CRT glow", size, format));
    // Every CRT bind group binds two textures and the linear sampler; the blur passes read one
    // source, so they bind the same view in both slots.
    const auto group = [&](std::string_view label, const gpu::TextureView& source,
                           const gpu::TextureView& second) {
        return from_gpu(device.create_bind_group(
            {.label = label,
             .layout = &layout,
             .entries = {{0, &source}, {1, &second}, {2, &sampler}}}));
    };
    auto horizontal = QUORVEL_TRY(group("horizontal", signal.view, signal.view));
    auto vertical = QUORVEL_TRY(group("vertical", blurred.view, blurred.view));
    // The composite reads the unblurred signal together with the glow.
    auto composite = QUORVEL_TRY(group("composite", signal.view, glow.view));
    // The stored size is clamped, matching what resize compares against.
    return CrtTargets{std::move(signal), std::move(blurred), std::move(glow),
                      {std::move(horizontal), std::move(vertical), std::move(composite)},
                      at_least_one(size)};
}

}  // namespace

ClassicDisplay::ClassicDisplay(std::unique_ptr<Impl> impl) : m_impl{std::move(impl)} {}
// These are defined here, where Impl is complete, because destroying the unique_ptr needs the full
// type.
ClassicDisplay::ClassicDisplay(ClassicDisplay&&) noexcept = default;
ClassicDisplay& ClassicDisplay::operator=(ClassicDisplay&&) noexcept = default;
ClassicDisplay::~ClassicDisplay() = default;

const gpu::TextureView& ClassicDisplay::scene_view() const { return m_impl->scene.view; }
const gpu::Texture& ClassicDisplay::scene_texture() const { return m_impl->scene.texture; }

float ClassicDisplay::gamma(float brightness) {
    // Settings keep brightness within 0.2..1; anything else (0, NaN) would give a useless or
    // infinite exponent, so it is held to that range here.
    const float limited = brightness >= 0.2f ? std::min(brightness, 1.0f) : 0.2f;
    // Example: brightness 0.5 gives 1 / 1.25 = 0.8, brightness 1 gives 0.4, and 0 or NaN, held to
    // 0.2, gives 2.
    return 1.0f / (2.5f * limited);
}

std::expected<ClassicDisplay, Error> ClassicDisplay::create(gpu::Device& device,
                                                            gpu::TextureFormat format,
                                                            gpu::Extent3d size, bool crt) {
    const auto fragment = gpu::ShaderStage::Fragment;
    auto layout = QUORVEL_TRY(from_gpu(device.create_bind_group_layout(
        {.label = "Quorvel Classic display layout",
         .entries = {{0, fragment, gpu::TextureBindingLayout{}},
                     {1, fragment, gpu::SamplerBindingLayout{}},
                     {2, fragment, gpu::BufferBindingLayout{}}}})));
    auto sampler = QUORVEL_TRY(
        from_gpu(device.create_sampler({.label = "Quorvel Classic display sampler"})));
    // The uniform starts as four ones and is made a copy destination so render can overwrite it.
    const float initial[4] = {1, 1, 1, 1};
    auto uniform = QUORVEL_TRY(from_gpu(device.create_buffer_init(
        {.label = "Quorvel Classic display uniform",
         .contents = std::as_bytes(std::span{initial}),
         .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst})));
    // One vertex module serves the display pipeline and all three CRT pipelines.
    auto vertex = QUORVEL_TRY(from_gpu(device.create_shader_module(
        {.label = "Quorvel Classic display shader", .spirv = fullscreen_vert_spv})));
    auto display = QUORVEL_TRY(from_gpu(device.create_shader_module(
        {.label = "Quorvel Classic display shader", .spirv = classic_display_frag_spv})));
    auto pipeline_layout = QUORVEL_TRY(from_gpu(device.create_pipeline_layout(
        {.label = "Quorvel Classic display pipeline layout", .bind_group_layouts = {&layout}})));
    auto pipeline = QUORVEL_TRY(fullscreen_pipeline(device, "Quorvel Classic display pipeline",
                                                    pipeline_layout, vertex, display, format));
    // The scene target uses the output format at the requested size; Impl records the clamped
    // size.
    auto scene =
        QUORVEL_TRY(TextureTarget::create(device, "Quorvel Classic scene target", size, format));
    auto bind_group =
        QUORVEL_TRY(display_bind_group(device, layout, scene.view, sampler, uniform));
    auto impl = std::make_unique<Impl>(Impl{format, std::move(layout), std::move(sampler),
                                            std::move(uniform), std::move(pipeline),
                                            std::move(scene), std::move(bind_group),
                                            at_least_one(size), std::nullopt});
    // Without the CRT effect, crt stays empty and nothing CRT-related is created.
    if (!crt) return ClassicDisplay{std::move(impl)};

    // Two textures and a sampler, matching the entries of the bind groups that crt_targets builds.
    auto crt_layout = QUORVEL_TRY(from_gpu(device.create_bind_group_layout(
        {.label = "Quorvel Classic CRT layout",
         .entries = {{0, fragment, gpu::TextureBindingLayout{}},
                     {1, fragment, gpu::TextureBindingLayout{}},
                     {2, fragment, gpu::SamplerBindingLayout{}}}})));
    // The CRT passes sample with linear filtering for both magnification and minification.
    auto crt_sampler = QUORVEL_TRY(from_gpu(device.create_sampler(
        {.label = "Quorvel Classic CRT sampler",
         .mag_filter = gpu::FilterMode::Linear,
         .min_filter = gpu::FilterMode::Linear})));
    const auto module = [&](std::span<const std::uint32_t> spirv) {
        return from_gpu(
            device.create_shader_module({.label = "Quorvel Classic CRT shader", .spirv = spirv}));
    };
    auto horizontal_module = QUORVEL_TRY(module(crt_halation_horizontal_frag_spv));
    auto vertical_module = QUORVEL_TRY(module(crt_halation_vertical_frag_spv));
    auto composite_module = QUORVEL_TRY(module(crt_composite_frag_spv));
    auto crt_pipeline_layout = QUORVEL_TRY(from_gpu(device.create_pipeline_layout(
        {.label = "Quorvel Classic CRT pipeline layout", .bind_group_layouts = {&crt_layout}})));
    auto horizontal = QUORVEL_TRY(fullscreen_pipeline(
        device, "Quorvel Classic CRT horizontal halation pipeline", crt_pipeline_layout, vertex,
        horizontal_module, format));
    auto vertical = QUORVEL_TRY(fullscreen_pipeline(
        device, "Quorvel Classic CRT vertical halation pipeline", crt_pipeline_layout, vertex,
        vertical_module, format));
    auto composite =
        QUORVEL_TRY(fullscreen_pipeline(device, "Quorvel Classic CRT composite pipeline",
                                        crt_pipeline_layout, vertex, composite_module, format));
    // The targets come last because their bind groups need the CRT layout and sampler made above.
    auto targets = QUORVEL_TRY(crt_targets(device, format, crt_layout, crt_sampler, size));
    impl->crt.emplace(CrtChain{std::move(crt_layout), std::move(crt_sampler),
                               std::move(horizontal), std::move(vertical), std::move(composite),
                               std::move(targets)});
    return ClassicDisplay{std::move(impl)};
}

std::uint32_t ClassicDisplay::render(gpu::Queue& queue, gpu::CommandEncoder& encoder,
                                     const gpu::TextureView& output, float brightness) {
    auto& d = *m_impl;
    // The exponent goes into the first float and the rest are zero; it is written on every call,
    // so a new brightness applies to this frame's passes.
    const float uniform[4] = {gamma(brightness), 0, 0, 0};
    queue.write_buffer(d.uniform, 0, std::as_bytes(std::span{uniform}));
    // Without CRT the display pass writes straight to the output, a single pass.
    if (!d.crt) {
        draw_fullscreen(encoder, output, d.pipeline, d.bind_group, "Quorvel Classic display pass");
        return 1;
    }
    auto& crt = *d.crt;
    auto& t = crt.targets;
    // With CRT there are four passes, each reading what the previous ones wrote: display into
    // signal, horizontal halation into blurred, vertical halation into glow, then the composite of
    // signal and glow into the output.
    draw_fullscreen(encoder, t.signal.view, d.pipeline, d.bind_group,
                    "Quorvel Classic display signal pass");
    draw_fullscreen(encoder, t.blurred.view, crt.horizontal, t.bind_groups[0],
                    "Quorvel Classic CRT horizontal halation pass");
    draw_fullscreen(encoder, t.glow.view, crt.vertical, t.bind_groups[1],
                    "Quorvel Classic CRT vertical halation pass");
    draw_fullscreen(encoder, output, crt.composite, t.bind_groups[2],
                    "Quorvel Classic CRT composite pass");
    return 4;
}

std::expected<void, Error> ClassicDisplay::resize(gpu::Device& device, gpu::Extent3d size) {
    auto& d = *m_impl;
    const auto wanted = at_least_one(size);
    // The new scene target and bind group are both built before either is replaced, so a failure
    // leaves the old pair in use.
    if (!same_size(wanted, d.size)) {
        auto scene = QUORVEL_TRY(
            TextureTarget::create(device, "Quorvel Classic scene target", wanted, d.format));
        auto bind_group =
            QUORVEL_TRY(display_bind_group(device, d.layout, scene.view, d.sampler, d.uniform));
        d.scene = std::move(scene);
        // The old bind group read the replaced scene view, so it is swapped at the same time.
        d.bind_group = std::move(bind_group);
        d.size = wanted;
    }
    // The CRT targets follow their own recorded size. If this rebuild fails after the scene was
    // replaced, that size still differs, so the next resize tries again.
    if (d.crt && !same_size(wanted, d.crt->targets.size))
        d.crt->targets =
            QUORVEL_TRY(crt_targets(device, d.format, d.crt->layout, d.crt->sampler, wanted));
    return {};
}

}  // namespace quorvel::render
