/*
 * Builds and drives a froxel fog volume: a 3D Rgba16Float texture with one cell per 8 x 8 pixel
 * tile and froxel_slices depth slices. A compute shader fills it, reading the sun shadow's portal
 * buffer, aperture layers and shadow array. A fullscreen fragment pass then blends it over an
 * Rgba16Float target using scene depth. State keeps the fixed pipelines and layouts, while bind
 * replaces the size-dependent texture and bind groups for both create and resize. Each frame,
 * prepare writes the settings and the visible portal count, compute dispatches only when portals
 * are visible, and draw_composite records into a pass the caller has opened.
 */
#include "render/renderer/modern/volumetric/froxel.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <glm/matrix.hpp>

#include "base/try.h"
#include "render/renderer/fullscreen.h"
#include "shaders/froxel_comp.h"
#include "shaders/froxel_composite_frag.h"

namespace quorvel::render {

namespace {

constexpr std::uint32_t tile = 8;

// Ceiling division with 0 counted as 1: 1920 gives 240, 1081 gives 136 and 0 gives 1.
std::uint32_t tiles(std::uint32_t pixels) { return (std::max(pixels, 1u) + tile - 1) / tile; }

}  // namespace

gpu::Extent3d froxel_grid(gpu::Extent3d size) {
    return {tiles(size.width), tiles(size.height), froxel_slices};
}

// Tiles the froxel grid again by 8 in x and y, with depth 1 so the slice count is not part of the
// dispatch. A 1920 x 1080 size gives a 240 x 135 grid and 30 x 17 workgroups.
gpu::Extent3d froxel_dispatch(gpu::Extent3d grid) {
    return {tiles(grid.width), tiles(grid.height), 1};
}

// The far plane is clamped to 500..3000 and halved, so the result stays within 250..1500. A far of
// 100 gives 250, 2000 gives 1000, and 10000 gives 1500.
float fog_distance(float camera_far) {
    return std::min(std::clamp(camera_far, 500.0f, 3000.0f) * 0.5f, 1500.0f);
}

// Rebuilds the view-projection with the caller's aspect and inverts it for the shader. The near
// value used is at least 0.1. Density is haze.y scaled by 0.00025, and anisotropy is clamped to
// 0..0.99. The grid's width, height and slice count travel with the visible portal count.
FroxelSettings froxel_settings(const Camera& camera, const VolumetricTuning& tuning,
                               const DirectionalShadow& shadow, gpu::Extent3d grid, float aspect,
                               float time) {
    const glm::mat4 view_projection =
        perspective(camera.fov_y, aspect, camera.near, camera.far) * camera.view();
    FroxelSettings out{
        .inverse_view_projection = glm::inverse(view_projection),
        .light_view_projections = {},
        .camera_position_time = {camera.position, time},
        .volume_size_portals = {grid.width, grid.height, grid.depth_or_array_layers,
                                shadow.visible_portals()},
        .distance_density = {std::max(camera.near, 0.1f), fog_distance(camera.far),
                             tuning.haze.y * 0.00025f, tuning.intensity},
        .haze = tuning.haze,
        .shaft = {std::clamp(tuning.anisotropy, 0.0f, 0.99f), tuning.saturation, 0.0f, 0.0f},
    };
    // Fills light_view_projections from the shadow's per-layer matrices.
    std::ranges::copy(shadow.light_matrices(), out.light_view_projections);
    return out;
}

// The optionals stay empty until bind succeeds; compute and draw_composite dereference them, so
// both need a successful create.
struct FroxelVolume::State {
    gpu::Buffer settings;
    gpu::Sampler sampler;
    gpu::BindGroupLayout compute_layout;
    gpu::BindGroupLayout composite_layout;
    gpu::BindGroup composite_settings_group;
    gpu::ComputePipeline compute_pipeline;
    gpu::RenderPipeline composite_pipeline;
    std::optional<gpu::Texture> volume;
    std::optional<gpu::TextureView> volume_view;
    std::optional<gpu::BindGroup> compute_group;
    std::optional<gpu::BindGroup> composite_group;
    gpu::Extent3d grid;
    std::uint32_t portal_count = 0;

    // The volume for `size` and the bind groups over it and `depth`.
    std::expected<void, Error> bind(gpu::Device& device, gpu::Extent3d size,
                                    const gpu::TextureView& depth,
                                    const DirectionalShadow& shadow) {
        // Everything new is created before any member changes. If a step fails, QUORVEL_TRY
        // returns early and the previous volume, view, groups and grid stay in use.
        const auto new_grid = froxel_grid(size);
        auto texture = QUORVEL_TRY(from_gpu(device.create_texture(
            {.label = "Quorvel integrated froxel volume",
             .size = new_grid,
             .dimension = gpu::TextureDimension::D3,
             .format = gpu::TextureFormat::Rgba16Float,
             .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::StorageBinding})));
        auto view = texture.create_view({.label = "Quorvel integrated froxel volume"});
        // Entries 0..6 must match compute_layout: settings, portals, aperture layers and sampler,
        // shadow array and comparison sampler, then the volume as a storage texture.
        auto compute = QUORVEL_TRY(from_gpu(device.create_bind_group(
            {.label = "Quorvel froxel compute bind group",
             .layout = &compute_layout,
             .entries = {{0, gpu::BufferBinding{.buffer = &settings}},
                         {1, gpu::BufferBinding{.buffer = &shadow.portal_buffer()}},
                         {2, &shadow.aperture_view()},
                         {3, &shadow.aperture_sampler()},
                         {4, &shadow.shadow_array_view()},
                         {5, &shadow.shadow_sampler()},
                         {6, &view}}})));
        auto composite = QUORVEL_TRY(from_gpu(device.create_bind_group(
            {.label = "Quorvel froxel composite bind group",
             .layout = &composite_layout,
             .entries = {{0, &depth}, {1, &view}, {2, &sampler}}})));
        // The grid is replaced only together with the texture it describes, so froxel_dispatch and
        // the settings never disagree with the bound volume.
        volume = std::move(texture);
        volume_view = std::move(view);
        compute_group = std::move(compute);
        composite_group = std::move(composite);
        grid = new_grid;
        return {};
    }
};

FroxelVolume::FroxelVolume(std::unique_ptr<State> state) : m{std::move(state)} {}
FroxelVolume::FroxelVolume(FroxelVolume&&) noexcept = default;
FroxelVolume& FroxelVolume::operator=(FroxelVolume&&) noexcept = default;
FroxelVolume::~FroxelVolume() = default;

std::expected<FroxelVolume, Error> FroxelVolume::create(gpu::Device& device, gpu::Extent3d size,
                                                        const gpu::TextureView& depth,
                                                        const DirectionalShadow& shadow) {
    // CopyDst is required because prepare updates this buffer each frame through
    // queue.write_buffer.
    auto settings = QUORVEL_TRY(from_gpu(device.create_buffer(
        {.label = "Quorvel froxel settings",
         .size = sizeof(FroxelSettings),
         .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst})));
    const auto compute = gpu::ShaderStage::Compute;
    auto compute_layout = QUORVEL_TRY(from_gpu(device.create_bind_group_layout(
        {.label = "Quorvel froxel compute layout",
         .entries = {{0, compute | gpu::ShaderStage::Fragment, gpu::BufferBindingLayout{}},
                     {1, compute, gpu::BufferBindingLayout{gpu::BufferBindingType::ReadOnlyStorage}},
                     {2, compute,
                      gpu::TextureBindingLayout{gpu::TextureSampleType::Float,
                                                gpu::TextureViewDimension::D2Array}},
                     {3, compute, gpu::SamplerBindingLayout{}},
                     {4, compute,
                      gpu::TextureBindingLayout{gpu::TextureSampleType::Depth,
                                                gpu::TextureViewDimension::D2Array}},
                     {5, compute, gpu::SamplerBindingLayout{gpu::SamplerBindingType::Comparison}},
                     {6, compute,
                      gpu::StorageTextureBindingLayout{gpu::TextureFormat::Rgba16Float,
                                                       gpu::TextureViewDimension::D3}}}})));
    auto settings_layout = QUORVEL_TRY(from_gpu(device.create_bind_group_layout(
        {.label = "Quorvel froxel composite settings layout", .entries = {fragment_uniform(0)}})));
    auto composite_layout = QUORVEL_TRY(from_gpu(device.create_bind_group_layout(
        {.label = "Quorvel froxel composite layout",
         .entries = {fragment_texture(0, gpu::TextureSampleType::Depth),
                     {1, gpu::ShaderStage::Fragment,
                      gpu::TextureBindingLayout{gpu::TextureSampleType::Float,
                                                gpu::TextureViewDimension::D3}},
                     fragment_sampler(2)}})));
    auto settings_group = QUORVEL_TRY(from_gpu(device.create_bind_group(
        {.label = "Quorvel froxel composite settings bind group",
         .layout = &settings_layout,
         .entries = {{0, gpu::BufferBinding{.buffer = &settings}}}})));
    auto sampler = QUORVEL_TRY(from_gpu(device.create_sampler(
        {.label = "Quorvel froxel sampler",
         .mag_filter = gpu::FilterMode::Linear,
         .min_filter = gpu::FilterMode::Linear})));
    const auto compute_shader = QUORVEL_TRY(from_gpu(device.create_shader_module(
        {.label = "Quorvel froxel volumetric shader", .spirv = froxel_comp_spv})));
    const auto composite_shader = QUORVEL_TRY(from_gpu(device.create_shader_module(
        {.label = "Quorvel froxel volumetric shader", .spirv = froxel_composite_frag_spv})));
    const auto vertex_shader = QUORVEL_TRY(fullscreen_vertex_shader(device));
    const auto compute_pipeline_layout = QUORVEL_TRY(from_gpu(device.create_pipeline_layout(
        {.label = "Quorvel froxel compute pipeline layout",
         .bind_group_layouts = {&compute_layout}})));
    // Composite group 0 is the settings group and group 1 the depth and volume group, the order
    // draw_composite sets them in.
    const auto composite_pipeline_layout = QUORVEL_TRY(from_gpu(device.create_pipeline_layout(
        {.label = "Quorvel froxel composite pipeline layout",
         .bind_group_layouts = {&settings_layout, &composite_layout}})));
    auto compute_pipeline = QUORVEL_TRY(from_gpu(device.create_compute_pipeline(
        {.label = "Quorvel froxel compute pipeline",
         .layout = &compute_pipeline_layout,
         .compute = {.module = &compute_shader}})));
    // Scene colour × transmittance + scattered light; the scene's alpha stays.
    const gpu::BlendState over{
        .color = {gpu::BlendOperation::Add, gpu::BlendFactor::One,
                  gpu::BlendFactor::OneMinusSrcAlpha},
        .alpha = {gpu::BlendOperation::Add, gpu::BlendFactor::Zero, gpu::BlendFactor::One}};
    // With this blend, a source of rgb 0.2 and alpha 0.25 over a destination of 1.0 gives 0.2 +
    // 0.75 x 1.0 = 0.95, while destination alpha is kept.
    auto composite_pipeline = QUORVEL_TRY(from_gpu(device.create_render_pipeline(
        {.label = "Quorvel froxel composite pipeline",
         .layout = &composite_pipeline_layout,
         .vertex = {.module = &vertex_shader},
         .primitive = {.front_face = gpu::FrontFace::Ccw, .cull_mode = gpu::CullMode::None},
         .fragment = gpu::FragmentState{
             .module = &composite_shader,
             .targets = {{.format = gpu::TextureFormat::Rgba16Float, .blend = over}}}})));
    // The size-dependent members start empty and are filled by the bind below; if that bind fails,
    // create returns its error.
    auto state = std::make_unique<State>(State{
        .settings = std::move(settings),
        .sampler = std::move(sampler),
        .compute_layout = std::move(compute_layout),
        .composite_layout = std::move(composite_layout),
        .composite_settings_group = std::move(settings_group),
        .compute_pipeline = std::move(compute_pipeline),
        .composite_pipeline = std::move(composite_pipeline),
        .volume = std::nullopt,
        .volume_view = std::nullopt,
        .compute_group = std::nullopt,
        .composite_group = std::nullopt,
        .grid = {},
    });
    QUORVEL_TRY(state->bind(device, size, depth, shadow));
    return FroxelVolume{std::move(state)};
}

void FroxelVolume::prepare(gpu::Queue& queue, const Camera& camera, const VolumetricTuning& tuning,
                           const DirectionalShadow& shadow, float aspect, float time) {
    // Stored so compute can skip its dispatch; the grid written to the settings is the one from
    // the last successful bind.
    m->portal_count = shadow.visible_portals();
    const auto settings = froxel_settings(camera, tuning, shadow, m->grid, aspect, time);
    queue.write_buffer(m->settings, 0, std::as_bytes(std::span{&settings, 1}));
}

bool FroxelVolume::compute(gpu::CommandEncoder& encoder) {
    // With no visible portal, no pass is recorded and false tells the caller not to count one.
    if (m->portal_count == 0) return false;
    const auto groups = froxel_dispatch(m->grid);
    auto pass = encoder.begin_compute_pass({.label = "Quorvel froxel lighting pass"});
    pass.set_pipeline(m->compute_pipeline);
    pass.set_bind_group(0, *m->compute_group);
    pass.dispatch_workgroups(groups.width, groups.height, 1);
    pass.end();
    return true;
}

// A single fullscreen triangle of 3 vertices; the caller's pass must target an Rgba16Float
// attachment to match the pipeline.
void FroxelVolume::draw_composite(gpu::RenderPass& pass) const {
    pass.set_pipeline(m->composite_pipeline);
    pass.set_bind_group(0, m->composite_settings_group);
    pass.set_bind_group(1, *m->composite_group);
    pass.draw(3);
}

std::expected<void, Error> FroxelVolume::resize(gpu::Device& device, gpu::Extent3d size,
                                                const gpu::TextureView& depth,
                                                const DirectionalShadow& shadow) {
    // The composite group captures `depth`, so a resize must pass the new scene depth view. On
    // failure the previous volume remains bound.
    return m->bind(device, size, depth, shadow);
}

gpu::Extent3d FroxelVolume::grid() const { return m->grid; }
// The count from the most recent prepare, not the current shadow state.
std::uint32_t FroxelVolume::portal_count() const { return m->portal_count; }

}  // namespace quorvel::render
