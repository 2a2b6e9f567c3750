/*
 * Turns the HDR scene the level is drawn into into the display image. `create` raises the size,
 * makes the scene target and two quarter-size bloom targets, the AO, optional AA and optional
 * volumetric renderers, and the composite and bloom pipelines, then `bind` attaches bind groups
 * over the targets. Each frame, `render` writes the uniform, lets AO darken the scene, adds
 * volumetric light, runs the extract, horizontal and vertical bloom passes between bloom A and B,
 * and composites into the output or the AA input before AA runs. `resize` makes new targets and
 * passes the new scene view and depth to every sub-renderer before rebinding.
 */
#include "render/renderer/modern/post.h"

#include <algorithm>
#include <span>

#include "base/try.h"
#include "shaders/post_bloom_frag.h"
#include "shaders/post_composite_frag.h"

namespace quorvel::render {
namespace {

// Shared by the scene target, both bloom targets and the output of all three bloom pipelines, so
// every bloom pass reads and writes the same format.
constexpr auto hdr_format = gpu::TextureFormat::Rgba16Float;
// Sent to the composite only when bloom is on; `modern_settings` sends 0 otherwise.
constexpr float bloom_strength = 1.5f;

// Passed as specialization constant 0 of the single bloom shader: Extract 0, Horizontal 1,
// Vertical 2.
enum class BloomStage : std::uint32_t { Extract, Horizontal, Vertical };

// Zero sides become 1 so no texture is empty, and depth is forced to 1: {0, 720, 4} gives {1, 720,
// 1}.
gpu::Extent3d raised(gpu::Extent3d size) {
    return {std::max(size.width, 1u), std::max(size.height, 1u), 1};
}

}  // namespace

ModernSettings modern_settings(float brightness, float contrast, bool bloom,
                               ToneMapper tone_mapper) {
    // Example: brightness 0.5 gives 2 x 0.5 = 1 and an exponent of 1; brightness 0 clamps to 0.05
    // and gives 20; brightness 2 clamps to 2.99 and gives about 0.334.
    return {
        .brightness_gamma = 1.0f / std::min(std::max(2.0f * brightness, 0.05f), 2.99f),
        .bloom_strength = bloom ? bloom_strength : 0.0f,
        .contrast = contrast,
        .tone_mapper = static_cast<std::uint32_t>(tone_mapper),
    };
}

// Integer division: 1920x1080 gives 480x270, and a 3x3 frame gives 0x0, which is raised to 1x1.
gpu::Extent3d bloom_size(gpu::Extent3d size) {
    return {std::max(size.width / 4, 1u), std::max(size.height / 4, 1u), 1};
}

std::expected<TextureTarget, Error> scene_target(gpu::Device& device, gpu::Extent3d size) {
    constexpr std::string_view label = "Quorvel modern HDR scene";
    // Copyable too, so the drawn scene can be read back before the post chain touches it.
    auto texture = QUORVEL_TRY(from_gpu(device.create_texture(
        {.label = label,
         .size = {std::max(size.width, 1u), std::max(size.height, 1u), 1},
         .format = hdr_format,
         .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment |
                  gpu::TextureUsage::CopySrc})));
    auto view = texture.create_view({.label = label});
    return TextureTarget{std::move(texture), std::move(view)};
}

// A failed target returns the error before the others are stored anywhere, so the renderer's
// current targets are untouched.
std::expected<ModernRenderer::Targets, Error> ModernRenderer::make_targets(gpu::Device& device,
                                                                          gpu::Extent3d size) {
    return Targets{
        .scene = QUORVEL_TRY(scene_target(device, size)),
        .bloom_a = QUORVEL_TRY(
            TextureTarget::create(device, "Quorvel bloom A", bloom_size(size), hdr_format)),
        .bloom_b = QUORVEL_TRY(
            TextureTarget::create(device, "Quorvel bloom B", bloom_size(size), hdr_format)),
    };
}

// The targets, their bind groups and the volumetric renderer start empty and are filled by `bind`
// and `create`; bloom, the tone mapper and the AO method are copied here and fixed for the
// renderer's life.
ModernRenderer::ModernRenderer(AoRenderer ao, std::optional<AaRenderer> aa,
                               gpu::Sampler sampler, gpu::Buffer settings_buffer,
                               gpu::BindGroupLayout composite_layout,
                               gpu::BindGroupLayout bloom_layout, FullscreenPipeline composite,
                               FullscreenPipeline extract, FullscreenPipeline horizontal,
                               FullscreenPipeline vertical, const RendererSettings& settings)
    : m_ao{std::move(ao)},
      m_aa{std::move(aa)},
      m_sampler{std::move(sampler)},
      m_settings{std::move(settings_buffer)},
      m_composite_layout{std::move(composite_layout)},
      m_bloom_layout{std::move(bloom_layout)},
      m_composite{std::move(composite)},
      m_extract{std::move(extract)},
      m_horizontal{std::move(horizontal)},
      m_vertical{std::move(vertical)},
      m_bloom{settings.bloom},
      m_tone_mapper{settings.tone_mapper},
      m_ao_method{settings.ambient_occlusion} {}

std::expected<ModernRenderer, Error> ModernRenderer::create(gpu::Device& device,
                                                            gpu::TextureFormat output_format,
                                                            gpu::Extent3d size,
                                                            const RendererSettings& settings,
                                                            const gpu::TextureView& depth,
                                                            const scene::RenderScene& scene) {
    // Raised once here so the targets, AO, AA and volumetric light all see the same non-zero size,
    // which `resize` compares against.
    size = raised(size);
    auto targets = QUORVEL_TRY(make_targets(device, size));
    auto sampler = QUORVEL_TRY(from_gpu(device.create_sampler(
        {.label = "Quorvel modern post-process sampler",
         .mag_filter = gpu::FilterMode::Linear,
         .min_filter = gpu::FilterMode::Linear})));
    auto settings_buffer = QUORVEL_TRY(from_gpu(device.create_buffer(
        {.label = "Quorvel modern post-process settings",
         .size = sizeof(ModernSettings),
         .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst})));
    // AO is bound to the new scene view, the same image `render` later hands it as `hdr`.
    auto ao = QUORVEL_TRY(AoRenderer::create(device, size, depth, targets.scene.view));
    std::optional<AaRenderer> aa;
    // With AA off there is no AA renderer, and the composite draws straight into the output.
    if (settings.antialiasing != Antialiasing::Off)
        aa = QUORVEL_TRY(AaRenderer::create(device, settings.antialiasing, output_format, size));

    // Both layouts take filterable float textures so the one linear sampler can read the scene and
    // the bloom targets.
    const auto filterable = gpu::TextureSampleType::Float;
    // Bindings: 0 the HDR scene, 1 the sampler, 2 bloom A (where the vertical pass leaves the
    // blurred result), 3 the uniform.
    auto composite_layout = QUORVEL_TRY(from_gpu(device.create_bind_group_layout(
        {.label = "Quorvel modern composite layout",
         .entries = {fragment_texture(0, filterable), fragment_sampler(1),
                     fragment_texture(2, filterable), fragment_uniform(3)}})));
    auto bloom_layout = QUORVEL_TRY(from_gpu(device.create_bind_group_layout(
        {.label = "Quorvel bloom layout",
         .entries = {fragment_texture(0, filterable), fragment_sampler(1)}})));
    const auto vertex = QUORVEL_TRY(fullscreen_vertex_shader(device));
    const auto composite_shader = QUORVEL_TRY(
        shader_module(device, "Quorvel modern composite shader", post_composite_frag_spv));
    const auto bloom_shader =
        QUORVEL_TRY(shader_module(device, "Quorvel bloom shader", post_bloom_frag_spv));
    auto composite = QUORVEL_TRY(
        fullscreen_pipeline(device, {.label = "Quorvel modern composite pipeline",
                                     .layout = &composite_layout,
                                     .vertex = &vertex,
                                     .fragment = &composite_shader,
                                     .targets = {opaque_target(output_format)}}));
    // The three bloom pipelines share one shader and layout and differ only in the stage constant.
    const auto bloom_pipeline = [&](std::string_view label, BloomStage stage) {
        return fullscreen_pipeline(
            device, {.label = label,
                     .layout = &bloom_layout,
                     .vertex = &vertex,
                     .fragment = &bloom_shader,
                     .constants = {{.id = 0, .value = static_cast<std::uint32_t>(stage)}},
                     .targets = {opaque_target(hdr_format)}});
    };
    auto extract =
        QUORVEL_TRY(bloom_pipeline("Quorvel bloom extract pipeline", BloomStage::Extract));
    auto horizontal = QUORVEL_TRY(
        bloom_pipeline("Quorvel bloom horizontal pipeline", BloomStage::Horizontal));
    auto vertical =
        QUORVEL_TRY(bloom_pipeline("Quorvel bloom vertical pipeline", BloomStage::Vertical));

    // Built before `bind`, which needs the sampler, uniform buffer and layouts already held as
    // members.
    ModernRenderer out{std::move(ao),         std::move(aa),         std::move(sampler),
                       std::move(settings_buffer), std::move(composite_layout),
                       std::move(bloom_layout),   std::move(composite), std::move(extract),
                       std::move(horizontal),     std::move(vertical),  settings};
    QUORVEL_TRY(out.bind(device, std::move(targets)));
    // Created last, with the raised size and the same depth view AO uses.
    if (settings.volumetric)
        out.m_volumetric = QUORVEL_TRY(VolumetricRenderer::create(device, size, depth, scene));
    return out;
}

// Builds the bind groups over `targets`, then takes them in place of the current ones.
std::expected<void, Error> ModernRenderer::bind(gpu::Device& device, Targets targets) {
    // A failure returns before any member is replaced, so the current targets and groups stay
    // usable.
    auto composite = QUORVEL_TRY(from_gpu(device.create_bind_group(
        {.label = "Quorvel modern composite bind group",
         .layout = &m_composite_layout,
         .entries = {{.binding = 0, .resource = &targets.scene.view},
                     {.binding = 1, .resource = &m_sampler},
                     {.binding = 2, .resource = &targets.bloom_a.view},
                     {.binding = 3, .resource = gpu::BufferBinding{&m_settings}}}})));
    // Group i reads the source of bloom stage i: extract reads the scene, horizontal reads bloom
    // A, vertical reads bloom B.
    const TextureTarget* sources[3] = {&targets.scene, &targets.bloom_a, &targets.bloom_b};
    std::optional<gpu::BindGroup> bloom[3];
    for (int i = 0; i < 3; ++i)
        bloom[i] = QUORVEL_TRY(from_gpu(device.create_bind_group(
            {.label = "Quorvel bloom bind group",
             .layout = &m_bloom_layout,
             .entries = {{.binding = 0, .resource = &sources[i]->view},
                         {.binding = 1, .resource = &m_sampler}}})));
    // Taken from the texture, so it is the raised size that `resize` compares with.
    m_size = targets.scene.texture.size();
    m_scene = std::move(targets.scene);
    m_bloom_a = std::move(targets.bloom_a);
    m_bloom_b = std::move(targets.bloom_b);
    m_composite_group = std::move(composite);
    for (int i = 0; i < 3; ++i) m_bloom_groups[i] = std::move(bloom[i]);
    return {};
}

std::expected<void, Error> ModernRenderer::resize(gpu::Device& device, gpu::Extent3d size,
                                                  const gpu::TextureView& depth) {
    size = raised(size);
    // Only width and height are compared; the raised depth is always 1.
    if (size.width == m_size.width && size.height == m_size.height) return {};
    // The new targets come first so AO can bind the new scene view before they are moved into
    // place by `bind`.
    auto targets = QUORVEL_TRY(make_targets(device, size));
    QUORVEL_TRY(m_ao.resize(device, size, depth, targets.scene.view));
    if (m_volumetric) QUORVEL_TRY(m_volumetric->resize(device, size, depth));
    if (m_aa) QUORVEL_TRY(m_aa->resize(device, size));
    return bind(device, std::move(targets));
}

std::uint32_t ModernRenderer::render(gpu::Queue& queue, gpu::CommandEncoder& encoder,
                                     const gpu::TextureView& output, float brightness,
                                     float contrast, const Camera& camera,
                                     const gpu::TextureView& depth) {
    // Rewritten every frame because brightness and contrast arrive per call.
    const auto settings = modern_settings(brightness, contrast, m_bloom, m_tone_mapper);
    queue.write_buffer(m_settings, 0, std::as_bytes(std::span{&settings, 1}));
    // AO runs first, so the volumetric light added next and the bloom extracted afterwards are not
    // darkened by it.
    std::uint32_t passes = m_ao.render(queue, encoder, camera, m_ao_method, m_scene->view);
    if (m_volumetric) passes += m_volumetric->render(encoder, m_scene->view, depth);
    // Ping-pong: extract scene into A, blur A horizontally into B, blur B vertically back into A,
    // which the composite samples.
    if (m_bloom) {
        passes += draw_fullscreen(encoder, m_bloom_a->view, m_extract.pipeline,
                                  *m_bloom_groups[0], "Quorvel bloom extract pass");
        passes += draw_fullscreen(encoder, m_bloom_b->view, m_horizontal.pipeline,
                                  *m_bloom_groups[1], "Quorvel bloom horizontal pass");
        passes += draw_fullscreen(encoder, m_bloom_a->view, m_vertical.pipeline,
                                  *m_bloom_groups[2], "Quorvel bloom vertical pass");
    }
    // With AA the composite fills the AA input, and the AA pass then writes `output`.
    passes += draw_fullscreen(encoder, m_aa ? m_aa->input_view() : output, m_composite.pipeline,
                              *m_composite_group, "Quorvel modern composite pass");
    if (m_aa) passes += m_aa->render(encoder, output);
    return passes;
}

void ModernRenderer::prepare_frame(gpu::Queue& queue, const Camera& camera, gpu::Extent3d size,
                                   float time) {
    // Does nothing when volumetric light is off.
    if (m_volumetric) m_volumetric->prepare_frame(queue, camera, size, time);
}

bool ModernRenderer::update(gpu::Queue& queue, const scene::RenderScene& scene) {
    // True without volumetric light; otherwise the volumetric renderer decides whether the change
    // fits in place.
    return !m_volumetric || m_volumetric->update(queue, scene);
}

bool ModernRenderer::update_textures(std::span<const scene::TextureImage> textures,
                                     std::span<const std::size_t> changed) {
    // True without volumetric light, as in `update`.
    return !m_volumetric || m_volumetric->update_textures(textures, changed);
}

}  // namespace quorvel::render
