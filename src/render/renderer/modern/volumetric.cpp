/*
 * Adds volumetric light to the HDR scene from a directional shadow with light shafts, a froxel fog
 * volume, point shadows and instanced light volumes. `create` works out texture colors and point
 * fixtures from the scene, builds those parts, then an additive instanced pipeline, an instance
 * buffer sized once to the scene's volume list and a shadowed buffer sized to the point shadow
 * slots. `prepare_frame` must run before `render` each frame: it writes the camera uniform,
 * prepares each part and splits the volumes into shadowed ones, supplied by the point shadows, and
 * unshadowed ones. `render` records the shadow, point shadow and fog work, then one additive pass
 * over the scene. `update` and `update_textures` keep the volume list in step with scene changes,
 * and a change in volume count asks the caller to rebuild.
 */
#include "render/renderer/modern/volumetric.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include <glm/matrix.hpp>

#include "base/try.h"
#include "shaders/volume_light_frag.h"
#include "shaders/volume_light_vert.h"

namespace quorvel::render {

namespace {

// The most shadowed volumes a frame draws: one per point shadow slot.
constexpr std::uint64_t shadowed_buffer_bytes = point_shadow_slots * sizeof(VolumetricInstance);

// One key per light that `for_each_volumetric_light` visits, in visiting order; `update` compares
// whole vectors, so a reorder also counts as a change.
std::vector<VolumetricLightKey> light_keys(const scene::RenderScene& scene) {
    std::vector<VolumetricLightKey> out;
    for_each_volumetric_light(
        scene, [&](const scene::RenderLight& light) { out.push_back(VolumetricLightKey::from(light)); });
    return out;
}

// Bindings match the layout made in `create`: 0 scene depth, 1 camera uniform, 2 point shadow cube
// array, 3 comparison sampler. Rebuilt by `resize` because the depth view changes.
std::expected<gpu::BindGroup, Error> lighting_bind_group(gpu::Device& device,
                                                         const gpu::BindGroupLayout& layout,
                                                         const gpu::TextureView& depth,
                                                         const gpu::Buffer& camera,
                                                         const PointShadowRenderer& shadows) {
    return from_gpu(device.create_bind_group(
        {.label = "Quorvel volumetric lighting bind group",
         .layout = &layout,
         .entries = {{0, &depth},
                     {1, gpu::BufferBinding{.buffer = &camera}},
                     {2, &shadows.cube_array_view()},
                     {3, &shadows.sampler()}}}));
}

// Always writes from offset 0, overwriting the start of the buffer.
template <typename T>
void write(gpu::Queue& queue, const gpu::Buffer& buffer, std::span<const T> data) {
    queue.write_buffer(buffer, 0, std::as_bytes(data));
}

// Width over height of the internal size; a height of 0 counts as 1.
float aspect_of(gpu::Extent3d size) {
    // Example: 1920x1080 gives about 1.78; a height of 0 gives the width itself.
    return static_cast<float>(size.width) / static_cast<float>(std::max(size.height, 1u));
}

}  // namespace

// Packs the camera for the shaders: the view mode rides in the w of the position, and `projection`
// holds the half-extents of the view at distance 1, the near plane and the time. Example: fov_y of
// pi/2 gives tan_half 1, so at 16:9 the first component is about 1.78.
VolumetricSettings volumetric_settings(const Camera& camera, gpu::Extent3d size, float time,
                                       const VolumetricTuning& tuning) {
    const float aspect = aspect_of(size);
    const glm::mat4 view_projection =
        perspective(camera.fov_y, aspect, camera.near, camera.far) * camera.view();
    const float tan_half = std::tan(camera.fov_y / 2.0f);
    return {
        .view_projection = view_projection,
        .inverse_view_projection = glm::inverse(view_projection),
        .camera_position = {camera.position, static_cast<float>(tuning.view_mode)},
        .camera_forward = {camera.forward(), 0.0f},
        .projection = {aspect * tan_half, tan_half, camera.near, time},
        .haze = tuning.haze,
    };
}

// Any difference in these fields between frames makes `update` rebuild the volume list.
VolumetricLightKey VolumetricLightKey::from(const scene::RenderLight& light) {
    return {.source_texture = light.sprite_texture,
            .owner = owner_key(light),
            .position = light.position,
            .effect = light.effect,
            .brightness = light.brightness,
            .hue = light.hue,
            .saturation = light.saturation,
            .volume_brightness = light.volume_brightness,
            .volume_fog = light.volume_fog,
            .volume_radius = light.volume_radius};
}

// Bundles what `create` builds so the private constructor can take it in one move.
struct VolumetricRenderer::Parts {
    DirectionalShadow shadow;
    FroxelVolume froxel;
    PointShadowRenderer point_shadows;
    LightVolumeList volumes;
    std::vector<VolumetricLightKey> light_keys;
    std::vector<scene::Corona> coronas;
    gpu::Buffer camera;
    gpu::BindGroupLayout layout;
    gpu::BindGroup bind_group;
    gpu::RenderPipeline pipeline;
    gpu::Buffer instance_buffer;
    gpu::Buffer shadowed_buffer;
    TextureColors texture_colors;
};

// The unshadowed count starts at the full list, so every instance uploaded at creation is drawn
// until `prepare_frame` sets it. With an empty list it is 0, so the zeroed placeholder is never
// drawn.
VolumetricRenderer::VolumetricRenderer(Parts parts)
    : m_shadow{std::move(parts.shadow)},
      m_froxel{std::move(parts.froxel)},
      m_point_shadows{std::move(parts.point_shadows)},
      m_owners{std::move(parts.volumes.owners)},
      m_instances{std::move(parts.volumes.instances)},
      m_light_keys{std::move(parts.light_keys)},
      m_coronas{std::move(parts.coronas)},
      m_camera{std::move(parts.camera)},
      m_layout{std::move(parts.layout)},
      m_bind_group{std::move(parts.bind_group)},
      m_pipeline{std::move(parts.pipeline)},
      m_instance_buffer{std::move(parts.instance_buffer)},
      m_shadowed_buffer{std::move(parts.shadowed_buffer)},
      m_texture_colors{std::move(parts.texture_colors)},
      m_unshadowed_count{static_cast<std::uint32_t>(m_instances.size())} {}

// Texture colors come first because the fixtures and volumes use them; the shadow precedes the
// froxel volume, which takes it.
std::expected<VolumetricRenderer, Error> VolumetricRenderer::create(
    gpu::Device& device, gpu::Extent3d size, const gpu::TextureView& depth,
    const scene::RenderScene& scene) {
    TextureColors colors;
    refresh_source_texture_colors(colors, scene);
    auto fixtures = point_fixtures(scene, colors);
    auto shadow = QUORVEL_TRY(DirectionalShadow::create(device, depth, scene));
    auto froxel = QUORVEL_TRY(FroxelVolume::create(device, size, depth, shadow));
    auto point_shadows =
        QUORVEL_TRY(PointShadowRenderer::create(device, fixtures, scene.corona_visibility));

    auto camera = QUORVEL_TRY(from_gpu(device.create_buffer(
        {.label = "Quorvel volumetric lighting camera",
         .size = sizeof(VolumetricSettings),
         .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst})));
    const auto fragment = gpu::ShaderStage::Fragment;
    auto layout = QUORVEL_TRY(from_gpu(device.create_bind_group_layout(
        {.label = "Quorvel volumetric lighting layout",
         .entries = {{0, fragment, gpu::TextureBindingLayout{gpu::TextureSampleType::Depth}},
                     {1, gpu::ShaderStage::Vertex | fragment, gpu::BufferBindingLayout{}},
                     {2, fragment,
                      gpu::TextureBindingLayout{gpu::TextureSampleType::Depth,
                                                gpu::TextureViewDimension::CubeArray}},
                     {3, fragment, gpu::SamplerBindingLayout{gpu::SamplerBindingType::Comparison}}}})));
    auto bind_group = QUORVEL_TRY(lighting_bind_group(device, layout, depth, camera, point_shadows));
    const auto vertex_shader = QUORVEL_TRY(from_gpu(device.create_shader_module(
        {.label = "Quorvel volumetric lighting shader", .spirv = volume_light_vert_spv})));
    const auto fragment_shader = QUORVEL_TRY(from_gpu(device.create_shader_module(
        {.label = "Quorvel volumetric lighting shader", .spirv = volume_light_frag_spv})));
    const auto pipeline_layout = QUORVEL_TRY(from_gpu(device.create_pipeline_layout(
        {.label = "Quorvel volumetric lighting pipeline layout", .bind_group_layouts = {&layout}})));
    // Stepped per instance: three float4 attributes at offsets 0, 16 and 32, at locations 0 to 2;
    // the six vertices of each draw come from the vertex shader alone.
    const gpu::VertexBufferLayout instances{
        .array_stride = sizeof(VolumetricInstance),
        .step_mode = gpu::VertexStepMode::Instance,
        .attributes = {{gpu::VertexFormat::Float32x4, 0, 0},
                       {gpu::VertexFormat::Float32x4, 16, 1},
                       {gpu::VertexFormat::Float32x4, 32, 2}}};
    // The light is added; its fog dims what lies behind by the output alpha.
    const gpu::BlendState additive{
        .color = {gpu::BlendOperation::Add, gpu::BlendFactor::One,
                  gpu::BlendFactor::OneMinusSrcAlpha},
        .alpha = {gpu::BlendOperation::Add, gpu::BlendFactor::Zero, gpu::BlendFactor::One}};
    auto pipeline = QUORVEL_TRY(from_gpu(device.create_render_pipeline(
        {.label = "Quorvel volumetric lighting pipeline",
         .layout = &pipeline_layout,
         .vertex = {.module = &vertex_shader, .buffers = {instances}},
         .primitive = {.front_face = gpu::FrontFace::Ccw, .cull_mode = gpu::CullMode::None},
         .fragment = gpu::FragmentState{
             .module = &fragment_shader,
             .targets = {{.format = gpu::TextureFormat::Rgba16Float, .blend = additive}}}})));

    // Its instance count fixes the size of the instance buffer, and `update` refuses any later
    // list of a different length.
    auto volumes = light_volumes(scene, colors, fixtures);
    // The instance count is fixed for the renderer's life; an empty list keeps one zeroed
    // instance so that the buffer exists.
    const VolumetricInstance empty{};
    const auto contents = volumes.instances.empty()
                              ? std::as_bytes(std::span{&empty, 1})
                              : std::as_bytes(std::span{volumes.instances});
    auto instance_buffer = QUORVEL_TRY(from_gpu(device.create_buffer_init(
        {.label = "Quorvel volumetric light instances",
         .contents = contents,
         .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst})));
    // Sized for point_shadow_slots instances, the most that the point shadows hand back per frame.
    auto shadowed_buffer = QUORVEL_TRY(from_gpu(device.create_buffer(
        {.label = "Quorvel shadowed point volume instances",
         .size = shadowed_buffer_bytes,
         .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst})));

    return VolumetricRenderer{Parts{
        .shadow = std::move(shadow),
        .froxel = std::move(froxel),
        .point_shadows = std::move(point_shadows),
        .volumes = std::move(volumes),
        .light_keys = light_keys(scene),
        .coronas = scene.coronas,
        .camera = std::move(camera),
        .layout = std::move(layout),
        .bind_group = std::move(bind_group),
        .pipeline = std::move(pipeline),
        .instance_buffer = std::move(instance_buffer),
        .shadowed_buffer = std::move(shadowed_buffer),
        .texture_colors = std::move(colors),
    }};
}

void VolumetricRenderer::prepare_frame(gpu::Queue& queue, const Camera& camera,
                                       gpu::Extent3d size, float time) {
    // The camera uniform is shared with the instanced pipeline through binding 1.
    const auto settings = volumetric_settings(camera, size, time, m_tuning);
    write(queue, m_camera, std::span{&settings, 1});
    m_shadow.prepare(queue, camera, size, aspect_of(size), time);
    // Prepared after the shadow, which it takes as input.
    m_froxel.prepare(queue, camera, m_tuning, m_shadow, aspect_of(size), time);

    // The volumes the point shadows take over this frame come back with their owners; those owners
    // are left out of the unshadowed list.
    auto shadowed = m_point_shadows.prepare(queue, camera, aspect_of(size));
    const std::unordered_set<std::uint64_t> shadowed_owners(shadowed.owners.begin(),
                                                            shadowed.owners.end());
    std::vector<VolumetricInstance> unshadowed;
    // `m_owners` runs parallel to `m_instances`, so owner i belongs to instance i.
    for (std::size_t i = 0; i < m_instances.size(); ++i)
        // A light switched off keeps its place in the list but is not drawn.
        if (!shadowed_owners.contains(m_owners[i]) && m_instances[i].position_radius.w > 0.0f)
            unshadowed.push_back(m_instances[i]);
    // The compacted list overwrites the front of the buffer and never exceeds its creation size;
    // the full list stays in `m_instances` for the next frame.
    if (!unshadowed.empty()) write(queue, m_instance_buffer, std::span{std::as_const(unshadowed)});
    m_unshadowed_count = static_cast<std::uint32_t>(unshadowed.size());
    if (!shadowed.instances.empty())
        write(queue, m_shadowed_buffer, std::span{std::as_const(shadowed.instances)});
    m_shadowed_count = static_cast<std::uint32_t>(shadowed.instances.size());
}

std::uint32_t VolumetricRenderer::render(gpu::CommandEncoder& encoder,
                                         const gpu::TextureView& scene_view,
                                         const gpu::TextureView& depth) {
    // Counts one pass when the occlusion step reports that it recorded one.
    std::uint32_t passes = m_shadow.render_occlusion(encoder, depth) ? 1 : 0;
    passes += m_shadow.render(encoder);
    passes += m_point_shadows.render(encoder, m_shadow.vertex_buffer(), m_shadow.vertex_count());
    const bool fog = m_froxel.compute(encoder);
    passes += fog ? 1 : 0;
    const bool shafts = m_shadow.has_shafts();
    // No additive pass is opened when there is neither fog, shafts nor any volume to draw.
    if (!fog && !shafts && m_unshadowed_count == 0 && m_shadowed_count == 0) return passes;

    auto pass = encoder.begin_render_pass(
        {.label = "Quorvel additive volumetric lighting pass",
         .color_attachments = {{.view = &scene_view, .load_op = gpu::LoadOp::Load}}});
    if (fog) m_froxel.draw_composite(pass);
    m_shadow.draw_shafts(pass);
    // The instanced pipeline is set after the fog and shafts, which draw first in the same pass.
    if (m_unshadowed_count > 0 || m_shadowed_count > 0) {
        pass.set_pipeline(m_pipeline);
        pass.set_bind_group(0, m_bind_group);
    }
    if (m_unshadowed_count > 0) {
        pass.set_vertex_buffer(0, m_instance_buffer);
        // Six vertices per volume, drawn once per unshadowed instance.
        pass.draw(6, m_unshadowed_count);
    }
    if (m_shadowed_count > 0) {
        pass.set_vertex_buffer(0, m_shadowed_buffer);
        pass.draw(6, m_shadowed_count);
    }
    pass.end();
    // The extra one counts the additive pass.
    return passes + 1;
}

bool VolumetricRenderer::update(gpu::Queue& queue, const scene::RenderScene& scene) {
    std::optional<std::vector<PointFixture>> new_fixtures;
    const auto keys = light_keys(scene);
    // `m_refresh`, set by `update_textures`, forces a rebuild even when lights and coronas match.
    const bool unchanged = !m_refresh && scene.coronas == m_coronas && keys == m_light_keys;
    if (!unchanged) {
        refresh_source_texture_colors(m_texture_colors, scene);
        auto fixtures = point_fixtures(scene, m_texture_colors);
        auto volumes = light_volumes(scene, m_texture_colors, fixtures);
        // The instance buffer cannot grow in place.
        if (volumes.instances.size() != m_instances.size()) return false;
        m_owners = std::move(volumes.owners);
        m_instances = std::move(volumes.instances);
        m_light_keys = keys;
        m_coronas = scene.coronas;
        m_refresh = false;
        new_fixtures = std::move(fixtures);
    }
    // Runs even when nothing changed; a missing result also asks for a rebuild.
    auto bounds = m_shadow.update(queue, scene);
    if (!bounds) return false;
    // The fixtures are empty when the lights are unchanged.
    m_point_shadows.update(std::move(new_fixtures), std::move(*bounds));
    return true;
}

// Only textures already in the color table matter. Example: changed {3, 7} with only 7 in the
// table sets `m_refresh` and recomputes entry 7 from textures[7], so the next `update` rebuilds
// the volumes.
bool VolumetricRenderer::update_textures(std::span<const scene::TextureImage> textures,
                                         std::span<const std::size_t> changed) {
    if (changed.empty()) return true;
    if (std::ranges::any_of(changed, [&](std::size_t i) { return m_texture_colors.contains(i); }))
        m_refresh = true;
    for (const auto index : changed) {
        const auto entry = m_texture_colors.find(index);
        if (entry == m_texture_colors.end()) continue;
        // Entries handled earlier in the loop stay updated, and `m_refresh` stays set.
        if (index >= textures.size()) return false;
        entry->second = texture_color(textures[index]);
    }
    return true;
}

// Only views bound to depth are rebuilt; the instance buffers keep their contents. The shadow is
// resized before the froxel volume, which takes it.
std::expected<void, Error> VolumetricRenderer::resize(gpu::Device& device, gpu::Extent3d size,
                                                      const gpu::TextureView& depth) {
    m_bind_group = QUORVEL_TRY(lighting_bind_group(device, m_layout, depth, m_camera, m_point_shadows));
    QUORVEL_TRY(m_shadow.resize(device, depth));
    return m_froxel.resize(device, size, depth, m_shadow);
}

}  // namespace quorvel::render
