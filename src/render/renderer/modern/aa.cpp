/*
 * Builds the anti-aliasing stage and records it each frame. `create` makes the input target that
 * the composite draws into, then either the FXAA resources (one layout, a linear sampler, a bind
 * group and a pipeline) or the SMAA resources: edges and blend-weight targets, point and linear
 * samplers, three layouts, the area and search lookup textures and three pipelines. Bind groups
 * hold the target views, so `bind` must run whenever targets are replaced; `create` and `resize`
 * both call it. `render` records either the single FXAA pass or the three SMAA passes, which pass
 * data to each other through the edges and weights targets.
 */
#include "render/renderer/modern/aa.h"

#include <span>
#include <string_view>

#include "base/try.h"
#include "render/smaa_lookup.h"
#include "shaders/aa_fxaa_frag.h"
#include "shaders/aa_smaa_edges_frag.h"
#include "shaders/aa_smaa_neighborhood_frag.h"
#include "shaders/aa_smaa_weights_frag.h"

namespace quorvel::render {

// Held behind a `unique_ptr` because the header only forward-declares it. The three bind groups
// start empty and are filled only by `bind`. `render` dereferences them, so a `Smaa` is usable
// only after `bind` has succeeded once.
struct AaRenderer::Smaa {
    gpu::Sampler point_sampler;
    gpu::Sampler linear_sampler;
    gpu::BindGroupLayout edges_layout;
    gpu::BindGroupLayout weights_layout;
    gpu::BindGroupLayout neighborhood_layout;
    std::optional<gpu::BindGroup> edges_group = {};
    std::optional<gpu::BindGroup> weights_group = {};
    std::optional<gpu::BindGroup> neighborhood_group = {};
    FullscreenPipeline edges_pipeline;
    FullscreenPipeline weights_pipeline;
    FullscreenPipeline neighborhood_pipeline;
    // Intermediate targets at the internal size, always `rgba8`. `resize` remakes them; the lookup
    // textures and their views stay for the renderer's lifetime.
    TextureTarget edges;
    TextureTarget weights;
    gpu::Texture area;
    gpu::TextureView area_view;
    gpu::Texture search;
    gpu::TextureView search_view;
};

namespace {

// Format of the SMAA edges and blend-weight targets and of the pipelines that write them.
constexpr auto rgba8 = gpu::TextureFormat::Rgba8Unorm;

// Uses the same filter for magnification and minification; every other sampler field keeps its
// descriptor default.
std::expected<gpu::Sampler, Error> clamped_sampler(gpu::Device& device, std::string_view label,
                                                   gpu::FilterMode filter) {
    return from_gpu(device.create_sampler(
        {.label = label, .mag_filter = filter, .min_filter = filter}));
}

// Bindings 0 .. n-1: filterable 2-D textures; binding n: a filtering sampler.
std::expected<gpu::BindGroupLayout, Error> texture_layout(gpu::Device& device,
                                                          std::string_view label,
                                                          std::uint32_t n) {
    // Texture bindings come first and the sampler comes last. This is the numbering that
    // `bind_group` produces, so a layout made with `n` must be paired with exactly `n` views.
    std::vector<gpu::BindGroupLayoutEntry> entries;
    for (std::uint32_t i = 0; i < n; ++i)
        entries.push_back(fragment_texture(i, gpu::TextureSampleType::Float));
    entries.push_back(fragment_sampler(n));
    return from_gpu(device.create_bind_group_layout({.label = label, .entries = entries}));
}

// Numbers the views from 0 in list order and gives the sampler the next binding. For the SMAA
// weights group, edges gets 0, area gets 1, search gets 2 and the linear sampler gets 3, which
// matches `texture_layout(..., 3)`.
std::expected<gpu::BindGroup, Error> bind_group(
    gpu::Device& device, const gpu::BindGroupLayout& layout,
    std::initializer_list<const gpu::TextureView*> views, const gpu::Sampler& sampler,
    std::string_view label) {
    std::vector<gpu::BindGroupEntry> entries;
    std::uint32_t binding = 0;
    for (const auto* view : views) entries.push_back({.binding = binding++, .resource = view});
    entries.push_back({.binding = binding, .resource = &sampler});
    return from_gpu(
        device.create_bind_group({.label = label, .layout = &layout, .entries = entries}));
}

// Builds a fresh fullscreen vertex module on every call and a fragment module from the given
// SPIR-V. The pipeline writes one opaque colour target of `format`: `rgba8` for the SMAA
// intermediates, the frame format for FXAA and the SMAA neighborhood pass.
std::expected<FullscreenPipeline, Error> create_pipeline(gpu::Device& device,
                                                         const gpu::BindGroupLayout& layout,
                                                         std::span<const std::uint32_t> spirv,
                                                         std::string_view shader_label,
                                                         std::string_view label,
                                                         gpu::TextureFormat format) {
    const auto vertex = QUORVEL_TRY(fullscreen_vertex_shader(device));
    const auto fragment = QUORVEL_TRY(shader_module(device, shader_label, spirv));
    return fullscreen_pipeline(device, {.label = label,
                                        .layout = &layout,
                                        .vertex = &vertex,
                                        .fragment = &fragment,
                                        .targets = {opaque_target(format)}});
}

// Uploads a fixed table once at creation. Usage is only sampling plus copy destination, so these
// textures can never be render targets.
std::expected<gpu::Texture, Error> lookup_texture(gpu::Device& device, std::string_view label,
                                                  gpu::TextureFormat format,
                                                  std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> texels) {
    return from_gpu(device.create_texture_with_data(
        {.label = label,
         .size = {width, height, 1},
         .format = format,
         .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst},
        std::as_bytes(texels)));
}

}  // namespace

// Private and used only by `create`; it moves the pieces in and builds no bind groups itself.
AaRenderer::AaRenderer(TextureTarget input, gpu::TextureFormat format,
                       std::variant<Fxaa, std::unique_ptr<Smaa>> pass)
    : m_input{std::move(input)}, m_format{format}, m_pass{std::move(pass)} {}
// Defaulted here rather than in the header because destroying or moving a `unique_ptr<Smaa>` needs
// the complete `Smaa` type, which exists only in this file.
AaRenderer::AaRenderer(AaRenderer&&) noexcept = default;
AaRenderer& AaRenderer::operator=(AaRenderer&&) noexcept = default;
AaRenderer::~AaRenderer() = default;

// Reports FXAA for any renderer built through the FXAA branch, including one created with `Off`.
Antialiasing AaRenderer::method() const {
    return std::holds_alternative<Fxaa>(m_pass) ? Antialiasing::Fxaa : Antialiasing::Smaa;
}

std::expected<AaRenderer, Error> AaRenderer::create(gpu::Device& device, Antialiasing method,
                                                    gpu::TextureFormat output_format,
                                                    gpu::Extent3d size) {
    auto input = QUORVEL_TRY(TextureTarget::create(device, "Quorvel AA input", size,
                                                   output_format));
    // Every method other than SMAA, `Off` included, takes this branch.
    if (method != Antialiasing::Smaa) {
        auto layout = QUORVEL_TRY(texture_layout(device, "Quorvel FXAA layout", 1));
        auto sampler = QUORVEL_TRY(
            clamped_sampler(device, "Quorvel FXAA sampler", gpu::FilterMode::Linear));
        // The FXAA group is built directly here from the new input view, without going through
        // `bind`.
        auto group = QUORVEL_TRY(
            bind_group(device, layout, {&input.view}, sampler, "Quorvel FXAA bind group"));
        auto pipeline =
            QUORVEL_TRY(create_pipeline(device, layout, aa_fxaa_frag_spv, "Quorvel FXAA shader",
                                        "Quorvel FXAA pipeline", output_format));
        return AaRenderer{std::move(input), output_format,
                          Fxaa{std::move(layout), std::move(sampler), std::move(group),
                               std::move(pipeline)}};
    }
    // Both intermediates have the same size as the input, so each SMAA pass covers the full
    // internal resolution.
    auto edges = QUORVEL_TRY(TextureTarget::create(device, "Quorvel SMAA edges", size, rgba8));
    auto weights =
        QUORVEL_TRY(TextureTarget::create(device, "Quorvel SMAA blend weights", size, rgba8));
    auto point = QUORVEL_TRY(
        clamped_sampler(device, "Quorvel SMAA point sampler", gpu::FilterMode::Nearest));
    auto linear = QUORVEL_TRY(
        clamped_sampler(device, "Quorvel SMAA linear sampler", gpu::FilterMode::Linear));
    auto edges_layout = QUORVEL_TRY(texture_layout(device, "Quorvel SMAA edges layout", 1));
    auto weights_layout = QUORVEL_TRY(texture_layout(device, "Quorvel SMAA weights layout", 3));
    auto neighborhood_layout =
        QUORVEL_TRY(texture_layout(device, "Quorvel SMAA neighborhood layout", 2));
    // The area table has two channels and the search table has one. Their dimensions and texels
    // come from `smaa`, and both are sampled in the weights pass.
    auto area = QUORVEL_TRY(lookup_texture(device, "Quorvel SMAA area lookup",
                                           gpu::TextureFormat::Rg8Unorm, smaa::area_width,
                                           smaa::area_height, smaa::area_texels));
    auto area_view = area.create_view({.label = "Quorvel SMAA area lookup"});
    auto search = QUORVEL_TRY(lookup_texture(device, "Quorvel SMAA search lookup",
                                             gpu::TextureFormat::R8Unorm, smaa::search_width,
                                             smaa::search_height, smaa::search_texels));
    auto search_view = search.create_view({.label = "Quorvel SMAA search lookup"});
    // Only the neighborhood pipeline writes `output_format`; the first two write the `rgba8`
    // intermediates.
    auto edges_pipeline = QUORVEL_TRY(
        create_pipeline(device, edges_layout, aa_smaa_edges_frag_spv,
                        "Quorvel SMAA edges shader", "Quorvel SMAA edges pipeline", rgba8));
    auto weights_pipeline = QUORVEL_TRY(
        create_pipeline(device, weights_layout, aa_smaa_weights_frag_spv,
                        "Quorvel SMAA weights shader", "Quorvel SMAA weights pipeline", rgba8));
    auto neighborhood_pipeline = QUORVEL_TRY(create_pipeline(
        device, neighborhood_layout, aa_smaa_neighborhood_frag_spv,
        "Quorvel SMAA neighborhood shader", "Quorvel SMAA neighborhood pipeline",
        output_format));
    // The bind-group fields are left at their empty defaults here and filled by `bind` below.
    auto smaa = std::make_unique<Smaa>(Smaa{
        .point_sampler = std::move(point),
        .linear_sampler = std::move(linear),
        .edges_layout = std::move(edges_layout),
        .weights_layout = std::move(weights_layout),
        .neighborhood_layout = std::move(neighborhood_layout),
        .edges_pipeline = std::move(edges_pipeline),
        .weights_pipeline = std::move(weights_pipeline),
        .neighborhood_pipeline = std::move(neighborhood_pipeline),
        .edges = std::move(edges),
        .weights = std::move(weights),
        .area = std::move(area),
        .area_view = std::move(area_view),
        .search = std::move(search),
        .search_view = std::move(search_view),
    });
    // `bind` reads `m_input` and the SMAA targets through `out`, so it runs only after they are
    // moved in. If it fails, the error is returned and `out` is discarded.
    AaRenderer out{std::move(input), output_format, std::move(smaa)};
    QUORVEL_TRY(out.bind(device));
    return out;
}

// The SMAA bind groups over the current targets.
std::expected<void, Error> AaRenderer::bind(gpu::Device& device) {
    // Replaces the FXAA group so that it samples the current input. After `resize`, the old group
    // would still point at the discarded view.
    if (auto* fxaa = std::get_if<Fxaa>(&m_pass)) {
        fxaa->bind_group = QUORVEL_TRY(bind_group(device, fxaa->layout, {&m_input.view},
                                                  fxaa->sampler, "Quorvel FXAA bind group"));
        return {};
    }
    auto& smaa = *std::get<std::unique_ptr<Smaa>>(m_pass);
    // Edge detection samples the input through the point sampler. The weights group reads edges,
    // area and search through the linear sampler. The neighborhood group reads the input and the
    // weights, also through the linear sampler.
    smaa.edges_group = QUORVEL_TRY(bind_group(device, smaa.edges_layout, {&m_input.view},
                                              smaa.point_sampler,
                                              "Quorvel SMAA edges bind group"));
    smaa.weights_group = QUORVEL_TRY(
        bind_group(device, smaa.weights_layout,
                   {&smaa.edges.view, &smaa.area_view, &smaa.search_view},
                   smaa.linear_sampler, "Quorvel SMAA weights bind group"));
    smaa.neighborhood_group = QUORVEL_TRY(bind_group(
        device, smaa.neighborhood_layout, {&m_input.view, &smaa.weights.view},
        smaa.linear_sampler, "Quorvel SMAA neighborhood bind group"));
    return {};
}

// Recreates the input with the remembered frame format `m_format`, not with a format passed in by
// the caller.
std::expected<void, Error> AaRenderer::resize(gpu::Device& device, gpu::Extent3d size) {
    m_input = QUORVEL_TRY(TextureTarget::create(device, "Quorvel AA input", size, m_format));
    if (auto* smaa = std::get_if<std::unique_ptr<Smaa>>(&m_pass)) {
        (*smaa)->edges =
            QUORVEL_TRY(TextureTarget::create(device, "Quorvel SMAA edges", size, rgba8));
        (*smaa)->weights = QUORVEL_TRY(
            TextureTarget::create(device, "Quorvel SMAA blend weights", size, rgba8));
    }
    // Required after the targets are replaced, because every existing bind group still refers to
    // the old views.
    return bind(device);
}

// The returned count comes from summing what each `draw_fullscreen` reports, so a normal frame
// gives 1 for FXAA and 3 for SMAA.
std::uint32_t AaRenderer::render(gpu::CommandEncoder& encoder,
                                 const gpu::TextureView& output) const {
    if (const auto* fxaa = std::get_if<Fxaa>(&m_pass))
        return draw_fullscreen(encoder, output, fxaa->pipeline.pipeline, fxaa->bind_group,
                               "Quorvel FXAA pass");
    // The FXAA case has already returned, so the SMAA alternative is held here. Its groups are set
    // because `create` ran `bind`.
    const auto& smaa = *std::get<std::unique_ptr<Smaa>>(m_pass);
    // Edge detection writes `edges` from the input, blend weights writes `weights` from edges and
    // the lookups, and the neighborhood pass blends the input using the weights into `output`.
    return draw_fullscreen(encoder, smaa.edges.view, smaa.edges_pipeline.pipeline,
                           *smaa.edges_group, "Quorvel SMAA edge detection pass") +
           draw_fullscreen(encoder, smaa.weights.view, smaa.weights_pipeline.pipeline,
                           *smaa.weights_group, "Quorvel SMAA blend weights pass") +
           draw_fullscreen(encoder, output, smaa.neighborhood_pipeline.pipeline,
                           *smaa.neighborhood_group, "Quorvel SMAA neighborhood pass");
}

}  // namespace quorvel::render
