#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "gpu/device.h"
#include "render/error.h"
#include "scene/render.h"

namespace quorvel::render {

// The scene shader of one look: the vertex stage and the fragment stage whose entry each
// pipeline picks (both labelled "shaders/scene"). The modern fragment stage also reads the
// realtime lights of bind group 2.
struct SceneShader {
    gpu::ShaderModule vertex;
    gpu::ShaderModule fragment;
    bool modern = false;
};

// Errors: Gpu.
[[nodiscard]] std::expected<SceneShader, Error> create_scene_shader(gpu::Device& device,
                                                                    bool modern);

// Attachment layers drawn over a surface, in drawing order.
enum class AttachmentLayer : std::uint32_t { Macro = 0, Light = 1, Detail0 = 2, Detail1 = 3, Detail2 = 4 };
inline constexpr std::uint64_t attachment_pipeline_count = 20;

// The attachment pipeline of a layer: layer + 5 x two-sided + 10 x reflected.
[[nodiscard]] constexpr std::size_t attachment_pipeline_index(AttachmentLayer layer,
                                                              bool two_sided, bool reflected) {
    return static_cast<std::size_t>(layer) + (two_sided ? 5 : 0) + (reflected ? 10 : 0);
}

// The material key of scene pipeline `index` (0..39): blend kind index / 8, unlit, masked and
// two-sided from its low bits, every other field neutral.
[[nodiscard]] scene::SurfaceMaterial pipeline_key(std::uint64_t index);

// A scene pipeline for a material key, of which blend kind, unlit, masked and two-sided are
// read; reflected pipelines flip the front face. A blend kind above depth-only has no scene
// pipeline and is a fault of the caller (it aborts). Errors: Gpu.
[[nodiscard]] std::expected<gpu::RenderPipeline, Error> create_pipeline(
    gpu::Device& device, gpu::TextureFormat format, const gpu::PipelineLayout& layout,
    const SceneShader& shader, const scene::SurfaceMaterial& key, bool reflected);

// A pipeline that multiplies a layer into what lies below (destination x source x 2).
// Errors: Gpu.
[[nodiscard]] std::expected<gpu::RenderPipeline, Error> create_attachment_pipeline(
    gpu::Device& device, gpu::TextureFormat format, const gpu::PipelineLayout& layout,
    const SceneShader& shader, AttachmentLayer layer, bool two_sided, bool reflected);

// A pipeline pasting an auxiliary view onto backdrop (sky) or mirror and portal surfaces.
// Errors: Gpu.
[[nodiscard]] std::expected<gpu::RenderPipeline, Error> create_screen_pipeline(
    gpu::Device& device, gpu::TextureFormat format, const gpu::PipelineLayout& layout,
    const SceneShader& shader, bool two_sided, bool mirror);

// Every pipeline the scene is drawn with. Reflected pipelines exist only for scenes with
// mirror geometry; the two-element tables are indexed by two-sidedness.
struct PipelineTables {
    std::vector<gpu::RenderPipeline> scene;                     // scene_pipeline_count
    std::vector<gpu::RenderPipeline> attachment;                // attachment_pipeline_count
    std::optional<std::vector<gpu::RenderPipeline>> reflected;  // scene_pipeline_count
    std::vector<gpu::RenderPipeline> backdrop;                  // 2
    std::vector<gpu::RenderPipeline> mirror;                    // 2
};

// Builds the scene table, the attachment table, the reflected table when asked, then the
// screen-projected pipelines. Errors: Gpu.
[[nodiscard]] std::expected<PipelineTables, Error> create_pipeline_tables(
    gpu::Device& device, gpu::TextureFormat format, const gpu::PipelineLayout& layout,
    const SceneShader& shader, bool reflected);

}  // namespace quorvel::render
