/*
 * Builds the render pipelines the scene is drawn with, all from one shader pair whose fragment
 * stage picks its path from an entry number set as a pipeline constant. create_scene_shader
 * compiles the vertex stage and either the classic or the modern fragment stage. pipeline_key
 * turns a table slot into a material key. The three create_* functions work out blending, depth
 * writing, culling and the entry, then hand them to build, which adds the shared vertex layout and
 * depth state. create_pipeline_tables fills every table in a fixed order and returns the first GPU
 * error it meets.
 */
#include "render/renderer/pipelines.h"

#include <cstdlib>

#include "base/log.h"
#include "base/try.h"
#include "render/renderer/batch.h"
#include "render/renderer/vertex.h"
#include "shaders/scene_frag.h"
#include "shaders/scene_modern_frag.h"
#include "shaders/scene_vert.h"

namespace quorvel::render {

namespace {

// Fragment entries, as numbered by the `entry` constant of the scene shader.
enum Entry : std::int32_t {
    // The first three values are bits that create_pipeline adds together, so entries 0 to 7 cover
    // every mix of blended, unlit and masked; for example a blended, masked surface is 4 + 1 = 5.
    // The values from 8 up are whole entries of their own.
    entry_masked = 1,
    entry_unlit = 2,
    entry_blended = 4,
    entry_backdrop = 8,
    entry_mirror = 9,
    entry_macro = 10,
    entry_attachment_light = 11,
    entry_detail = 12,
};

// Ids of the two pipeline constants that fragment() fills: the mip bias and the entry number.
constexpr std::uint32_t lod_bias_constant = 0;
constexpr std::uint32_t entry_constant = 1;

// Every pipeline goes through here, so all share the one fragment module and differ only in these
// two constants and in their single colour target.
gpu::FragmentState fragment(const SceneShader& shader, std::int32_t entry,
                            gpu::ColorTargetState target) {
    // Classic textures are sharpened by half a mip level, as the played game draws them.
    return {.module = &shader.fragment,
            .constants = {{lod_bias_constant, shader.modern ? 0.0f : -0.5f},
                          {entry_constant, entry}},
            .targets = {target}};
}

// LessEqual rather than Less lets attachment layers pass the depth test where their base surface
// left its depth; they are drawn afterwards over the same indices and write no depth themselves.
gpu::DepthStencilState depth(bool write) {
    return {.format = gpu::TextureFormat::Depth32Float,
            .depth_write_enabled = write,
            .depth_compare = gpu::CompareFunction::LessEqual};
}

// A reflected view mirrors the image, which turns clockwise triangles counter-clockwise on screen,
// so the front face flips with it; two-sided surfaces are not culled at all.
gpu::PrimitiveState primitive(bool two_sided, bool reflected) {
    return {.front_face = reflected ? gpu::FrontFace::Ccw : gpu::FrontFace::Cw,
            .cull_mode = two_sided ? gpu::CullMode::None : gpu::CullMode::Back};
}

std::expected<gpu::RenderPipeline, Error> build(gpu::Device& device, std::string_view label,
                                                const gpu::PipelineLayout& layout,
                                                const SceneShader& shader,
                                                gpu::PrimitiveState primitive_state,
                                                bool depth_write, gpu::FragmentState fragment_state) {
    return from_gpu(device.create_render_pipeline(
        {.label = label,
         .layout = &layout,
         .vertex = {.module = &shader.vertex, .buffers = {vertex_buffer_layout()}},
         .primitive = primitive_state,
         .depth_stencil = depth(depth_write),
         .fragment = std::move(fragment_state)}));
}

}  // namespace

// Both modules carry the same label and only the fragment SPIR-V differs between the two looks; a
// failure of either module is returned as it comes.
std::expected<SceneShader, Error> create_scene_shader(gpu::Device& device, bool modern) {
    auto vertex = QUORVEL_TRY(
        from_gpu(device.create_shader_module({.label = "shaders/scene", .spirv = scene_vert_spv})));
    auto fragment = QUORVEL_TRY(from_gpu(device.create_shader_module(
        {.label = "shaders/scene",
         .spirv = modern ? std::span<const std::uint32_t>{scene_modern_frag_spv}
                         : std::span<const std::uint32_t>{scene_frag_spv}})));
    return SceneShader{std::move(vertex), std::move(fragment), modern};
}

// The slot is laid out as blend kind x 8 + unlit x 4 + masked x 2 + two-sided; for example 13 = 8
// + 4 + 1 gives blend kind 1, unlit, not masked, two-sided. Fields not set here keep their
// defaults.
scene::SurfaceMaterial pipeline_key(std::uint64_t index) {
    scene::SurfaceMaterial key;
    key.blend = static_cast<scene::BlendKind>(index / 8);
    key.unlit = (index / 4) % 2 == 1;
    key.masked = (index / 2) % 2 == 1;
    key.two_sided = index % 2 == 1;
    return key;
}

std::expected<gpu::RenderPipeline, Error> create_pipeline(gpu::Device& device,
                                                          gpu::TextureFormat format,
                                                          const gpu::PipelineLayout& layout,
                                                          const SceneShader& shader,
                                                          const scene::SurfaceMaterial& key,
                                                          bool reflected) {
    const auto factor = [](gpu::BlendFactor source, gpu::BlendFactor destination) {
        const gpu::BlendComponent component{.operation = gpu::BlendOperation::Add,
                                            .src_factor = source,
                                            .dst_factor = destination};
        return gpu::BlendState{component, component};
    };
    using F = gpu::BlendFactor;
    gpu::ColorTargetState target{.format = format};
    bool depth_write = false;
    // Only the opaque and depth-only kinds write depth; the three blended kinds test against depth
    // but leave it alone, so what is drawn later behind them is not hidden by them. Translucent
    // adds the source to the destination scaled by one minus the source; modulated gives
    // destination x source twice over.
    switch (key.blend) {
    case scene::BlendKind::Opaque: depth_write = true; break;
    case scene::BlendKind::Translucent: target.blend = factor(F::One, F::OneMinusSrc); break;
    case scene::BlendKind::Modulated: target.blend = factor(F::Dst, F::Src); break;
    case scene::BlendKind::AlphaBlended:
        target.blend = factor(F::SrcAlpha, F::OneMinusSrcAlpha);
        break;
    case scene::BlendKind::DepthOnly:
        target.write_mask = gpu::ColorWrites::None;
        depth_write = true;
        break;
    // Any other kind has no scene pipeline: the log names it and the process stops.
    default:
        base::logger("quorvel_render::pipelines")->critical("scene pipeline for blend kind {}",
                                                            static_cast<int>(key.blend));
        std::abort();
    }
    // Only the blending kinds take the blended bit; for example a masked alpha-blended material
    // gets 4 + 1 = 5, and an opaque unlit one gets 2.
    const bool blended = key.blend == scene::BlendKind::Translucent ||
                         key.blend == scene::BlendKind::Modulated ||
                         key.blend == scene::BlendKind::AlphaBlended;
    const std::int32_t entry = (blended ? entry_blended : 0) + (key.unlit ? entry_unlit : 0) +
                               (key.masked ? entry_masked : 0);
    return build(device, "Quorvel BSP pipeline", layout, shader,
                 primitive(key.two_sided, reflected), depth_write, fragment(shader, entry, target));
}

// One pipeline per attachment layer. The entry is 10 for the macro layer, 11 for its light, and
// 12, 13, 14 for the three detail layers, since detail entries count up from the layer value 2. It
// never writes depth, and because it writes only RGB the destination's alpha stays as it was.
std::expected<gpu::RenderPipeline, Error> create_attachment_pipeline(
    gpu::Device& device, gpu::TextureFormat format, const gpu::PipelineLayout& layout,
    const SceneShader& shader, AttachmentLayer layer, bool two_sided, bool reflected) {
    // destination x source + source x destination: the layer's product with what lies below,
    // doubled, so mid grey leaves the surface as it is.
    const gpu::BlendComponent doubled{.operation = gpu::BlendOperation::Add,
                                      .src_factor = gpu::BlendFactor::Dst,
                                      .dst_factor = gpu::BlendFactor::Src};
    const std::int32_t entry = layer == AttachmentLayer::Macro   ? entry_macro
                               : layer == AttachmentLayer::Light ? entry_attachment_light
                                                                 : entry_detail +
                                                                       static_cast<std::int32_t>(layer) - 2;
    return build(device, "Quorvel BSP attachment pipeline", layout, shader,
                 primitive(two_sided, reflected), false,
                 fragment(shader, entry,
                          {.format = format,
                           .blend = gpu::BlendState{doubled, doubled},
                           .write_mask = gpu::ColorWrites::Rgb}));
}

// Screen-projected surfaces write depth, blend nothing and are never built with the reflected
// front face.
std::expected<gpu::RenderPipeline, Error> create_screen_pipeline(
    gpu::Device& device, gpu::TextureFormat format, const gpu::PipelineLayout& layout,
    const SceneShader& shader, bool two_sided, bool mirror) {
    return build(device, "Quorvel screen-projected surface pipeline", layout, shader,
                 primitive(two_sided, false), true,
                 fragment(shader, mirror ? entry_mirror : entry_backdrop, {.format = format}));
}

std::expected<PipelineTables, Error> create_pipeline_tables(gpu::Device& device,
                                                            gpu::TextureFormat format,
                                                            const gpu::PipelineLayout& layout,
                                                            const SceneShader& shader,
                                                            bool reflected) {
    // One pipeline per slot from pipeline_key, so slot i of a table is always the pipeline of key
    // i; flip makes the reflected copy.
    const auto scene_table = [&](bool flip) -> std::expected<std::vector<gpu::RenderPipeline>, Error> {
        std::vector<gpu::RenderPipeline> table;
        for (std::uint64_t i = 0; i < scene_pipeline_count; ++i)
            table.push_back(QUORVEL_TRY(
                create_pipeline(device, format, layout, shader, pipeline_key(i), flip)));
        return table;
    };
    PipelineTables out;
    out.scene = QUORVEL_TRY(scene_table(false));
    // Slot i is layer i % 5, two-sided when i / 5 is odd, and reflected from 10 on, which inverts
    // attachment_pipeline_index. For example slot 17 is Detail0, two-sided and reflected, and 2 +
    // 5 + 10 = 17.
    for (std::uint64_t i = 0; i < attachment_pipeline_count; ++i)
        out.attachment.push_back(QUORVEL_TRY(create_attachment_pipeline(
            device, format, layout, shader, static_cast<AttachmentLayer>(i % 5), (i / 5) % 2 == 1,
            i >= 10)));
    if (reflected) out.reflected = QUORVEL_TRY(scene_table(true));
    // The backdrop and mirror tables hold the one-sided pipeline at 0 and the two-sided one at 1,
    // matching the lookups by two-sidedness.
    for (const bool two_sided : {false, true})
        out.backdrop.push_back(
            QUORVEL_TRY(create_screen_pipeline(device, format, layout, shader, two_sided, false)));
    for (const bool two_sided : {false, true})
        out.mirror.push_back(
            QUORVEL_TRY(create_screen_pipeline(device, format, layout, shader, two_sided, true)));
    return out;
}

}  // namespace quorvel::render
