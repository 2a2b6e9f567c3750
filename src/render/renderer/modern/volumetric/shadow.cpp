/*
 * Builds the sun's shadows and the sky shafts. `shadow_vertices` flattens opaque scene triangles,
 * each with a texture-derived transmission value. `shadow_change_bounds` diffs two such lists into
 * boxes, which drive re-rendering here and in the point shadows. `DirectionalShadow` keeps its GPU
 * objects in a heap-held State. `create` builds all of them. Each frame, `prepare` groups the
 * visible window portals and gives each group a depth slice and a matrix. `render_occlusion` and
 * `render` record the depth passes, and `draw_shafts` adds window light and dust motes into a
 * colour pass. `update` patches caster changes in place, and `resize` rebinds the scene depth.
 * `prepare`, `render`, `render_occlusion`, `has_shafts` and `draw_shafts` do nothing unless the
 * scene has a fake backdrop.
 */
#include "render/renderer/modern/volumetric/shadow.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include <glm/matrix.hpp>

#include <fmt/format.h>

#include "base/try.h"
#include "render/renderer/modern/volumetric/aperture.h"
#include "render/renderer/modern/volumetric/tuning.h"
#include "shaders/sky_shaft_mote_frag.h"
#include "shaders/sky_shaft_mote_vert.h"
#include "shaders/sky_shaft_window_frag.h"
#include "shaders/sky_shaft_window_vert.h"
#include "shaders/sun_shadow_vert.h"
#include "render/detail/math.h"

namespace quorvel::render {

namespace {

// The extrusion of the occlusion prisms until the first frame sets the camera's.
constexpr float initial_shaft_length = 1500.0f;
// Caps the tuned mote count. `draw_shafts` issues six vertices per mote, so at most 768 vertices
// per slice.
constexpr std::uint32_t max_motes = 128;

// Exact and NaN-aware: a matrix with a NaN never equals another.
bool same_matrix(const glm::mat4& a, const glm::mat4& b) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!(a[c][r] == b[c][r])) return false;
    return true;
}

// When the list is empty, this returns the bytes of one `empty` element instead of zero bytes. A
// buffer created from it is therefore never zero-sized.
template <typename T>
std::span<const std::byte> bytes_or(std::span<const T> values, const T& empty) {
    return values.empty() ? std::as_bytes(std::span{&empty, 1}) : std::as_bytes(values);
}

// The luminance (0..1) of the texel under the mean of three texture coordinates, or 0 when
// the texture cannot be read there.
float transmission(const scene::TextureImage& image, const glm::vec2& a, const glm::vec2& b,
                   const glm::vec2& c) {
    // The guard also keeps the divisions by logical size below from dividing by zero.
    if (image.width == 0 || image.height == 0 || image.logical_width == 0 ||
        image.logical_height == 0)
        return 0.0f;
    const glm::vec2 centre = (a + b + c) / 3.0f;
    const auto wrap = [](float value, float size) {
        // std::fmod keeps the sign of its input, so negative coordinates are shifted up one
        // period. With size 1, -0.25 becomes 0.75, which repeats the texture.
        float v = std::fmod(value, size);
        if (v < 0.0f) v += size;
        return v;
    };
    const float uv_width = static_cast<float>(image.logical_width);
    const float uv_height = static_cast<float>(image.logical_height);
    const float u = wrap(centre.x, uv_width);
    const float v = wrap(centre.y, uv_height);
    // Truncation toward zero; negative and NaN become 0.
    const auto texel = [](float value) -> std::uint64_t {
        if (!(value > 0.0f)) return 0;
        return value >= 4294967295.0f ? 4294967295u : static_cast<std::uint64_t>(value);
    };
    // Coordinates are in logical units and are scaled to stored pixels. With logical width 64 and
    // stored width 128, u = 80 wraps to 16, which maps to column 32.
    const std::uint64_t column = texel(u * static_cast<float>(image.width) / uv_width);
    const std::uint64_t row = texel(v * static_cast<float>(image.height) / uv_height);
    const std::uint64_t offset = (column + std::uint64_t{image.width} * row) * 4;
    // Reading three channels needs offset + 3 bytes. A row that lands past the image also gives 0
    // here.
    if (offset + 3 > image.rgba.size()) return 0.0f;
    // Rec. 709 luma weights over 8-bit channels, divided by 255 to give 0..1.
    return (0.2126f * image.rgba[offset] + 0.7152f * image.rgba[offset + 1] +
            0.0722f * image.rgba[offset + 2]) /
           255.0f;
}

}  // namespace

float sun_shadow_radius(float camera_far) {
    // The far plane is clamped to 500..3000. A far plane of 200 gives 500, and one of 10000 gives
    // 3000.
    return std::min(std::max(camera_far, 500.0f), 3000.0f);
}

glm::mat4 sun_light_view_projection(const Camera& camera, const glm::vec3& direction) {
    const float r = sun_shadow_radius(camera.far);
    // The size, in world units, of one shadow texel across the 2r-wide box.
    const float texel = 2.0f * r / static_cast<float>(sun_shadow_size);
    const glm::vec3 up{0.0f, 0.0f, 1.0f};
    // The box is centred 0.35r ahead of the camera along its view, so more of the map covers what
    // lies in front.
    const glm::vec3 focus = camera.position + camera.forward() * (0.35f * r);
    const glm::mat4 light_axes = look_along(glm::vec3{0.0f}, direction, up);
    glm::vec4 p = light_axes * glm::vec4{focus, 1.0f};
    // std::round takes halves away from zero.
    p.x = std::round(p.x / texel) * texel;
    p.y = std::round(p.y / texel) * texel;
    const glm::vec3 snapped{glm::inverse(light_axes) * p};
    // The eye sits 2r behind the snapped focus, against the light direction.
    const glm::mat4 view = look_along(snapped - 2.0f * r * direction, direction, up);
    // An orthographic depth from distance 1 to 4r, so the box reaches 2r past the focus. z_clip =
    // depth·(ze + 1) is 0 at ze = -1 and 1 at ze = -4r. For r = 500, depth = 1/(-1999).
    const float depth = 1.0f / (1.0f - 4.0f * r);
    glm::mat4 projection{0.0f};
    projection[0] = {1.0f / r, 0.0f, 0.0f, 0.0f};
    projection[1] = {0.0f, 1.0f / r, 0.0f, 0.0f};
    projection[2] = {0.0f, 0.0f, depth, 0.0f};
    projection[3] = {0.0f, 0.0f, depth, 1.0f};
    return projection * view;
}

std::vector<ShadowVertex> shadow_vertices(const scene::RenderScene& scene) {
    const auto& mesh = scene.mesh;
    std::vector<ShadowVertex> out;
    // Triangles beyond either the index list or the surface list are ignored.
    const std::size_t triangles = std::min(mesh.indices.size() / 3, mesh.triangle_surfaces.size());
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::size_t s = mesh.triangle_surfaces[t];
        if (s >= scene.materials.size()) continue;
        const auto& material = scene.materials[s];
        // Only opaque triangles cast sun shadows. Mirrored and fake-backdrop surfaces are left
        // out.
        if (material.blend != scene::BlendKind::Opaque || material.mirrored || material.fake_backdrop)
            continue;
        const std::uint32_t index[3] = {mesh.indices[3 * t], mesh.indices[3 * t + 1],
                                        mesh.indices[3 * t + 2]};
        // A triangle with any out-of-range index is dropped whole, so the output keeps exact
        // groups of three.
        if (std::ranges::any_of(index, [&](std::uint32_t i) { return i >= mesh.positions.size(); }))
            continue;
        float light = 0.0f;
        // Transmission is read only when the material has an in-range texture and all three
        // vertices have UVs. Otherwise it stays 0.
        if (material.texture && *material.texture < scene.textures.size() &&
            std::ranges::all_of(index, [&](std::uint32_t i) { return i < mesh.uvs.size(); }))
            light = transmission(scene.textures[*material.texture], mesh.uvs[index[0]],
                                 mesh.uvs[index[1]], mesh.uvs[index[2]]);
        // The output is an unindexed triangle list in render axes, in mesh order.
        // `shadow_change_bounds` relies on that order when it compares lists position by position.
        for (const auto i : index)
            out.push_back({scene::to_render_axes(mesh.positions[i]), light});
    }
    return out;
}

std::vector<ShadowChangeBounds> shadow_change_bounds(const std::vector<ShadowVertex>& before,
                                                     const std::vector<ShadowVertex>& after) {
    std::vector<ShadowChangeBounds> out;
    // Triangles are compared index by index, and any extra triangles in the longer list are
    // ignored. `update` never calls this with lists of different sizes.
    const std::size_t triangles = std::min(before.size(), after.size()) / 3;
    // Exact comparison, so that a NaN on either side counts as a change.
    const auto same = [](const ShadowVertex& a, const ShadowVertex& b) {
        return a.position.x == b.position.x && a.position.y == b.position.y &&
               a.position.z == b.position.z && a.transmission == b.transmission;
    };
    for (std::size_t t = 0; t < triangles; ++t) {
        bool changed = false;
        for (std::size_t k = 3 * t; k < 3 * t + 3; ++k) changed |= !same(before[k], after[k]);
        if (!changed) continue;
        // The box starts inverted, at +inf min and -inf max, so the first point sets both corners.
        ShadowChangeBounds box{glm::vec3{std::numeric_limits<float>::infinity()},
                               glm::vec3{-std::numeric_limits<float>::infinity()}};
        for (std::size_t k = 3 * t; k < 3 * t + 3; ++k)
            for (const auto& p : {before[k].position, after[k].position}) {
                box.min = glm::min(box.min, p);
                box.max = glm::max(box.max, p);
            }
        out.push_back(box);
    }
    return out;
}

// One Slice per sun shadow layer. A slice holds its depth layer, its uniforms, the portals drawn
// with it and whether its layer must be redrawn.
struct DirectionalShadow::State {
    struct Slice {
        gpu::TextureView layer_view;
        gpu::Buffer settings;
        gpu::BindGroup shadow_group;
        std::optional<gpu::BindGroup> shaft_group;  // over the scene depth: remade on resize
        gpu::Buffer instances;
        std::uint32_t instance_count = 0;
        // Empty until the first `prepare` that uses the slice, so that the first comparison always
        // marks the slice dirty.
        std::optional<glm::mat4> light_matrix;
        bool dirty = true;
    };

    ShaftOcclusion occlusion;
    std::vector<Slice> slices;
    std::vector<PortalTriangle> portals;
    std::vector<ShadowVertex> vertices;
    gpu::Texture shadow_texture;
    gpu::TextureView shadow_array;
    gpu::Sampler shadow_sampler;
    gpu::Texture aperture_texture;
    gpu::TextureView aperture_view;
    gpu::Sampler aperture_sampler;
    ApertureImages apertures;
    gpu::RenderPipeline shadow_pipeline;
    gpu::BindGroupLayout shaft_layout;
    gpu::RenderPipeline window_pipeline;
    gpu::RenderPipeline mote_pipeline;
    gpu::Buffer vertex_buffer;
    gpu::Buffer portal_buffer;
    std::uint32_t visible_portals = 0;
    std::array<glm::mat4, 4> light_matrices{glm::mat4{0.0f}, glm::mat4{0.0f}, glm::mat4{0.0f},
                                            glm::mat4{0.0f}};
    VolumetricTuning tuning;  // fixed for the object's life
    bool enabled = false;

    // The entry order matches `shaft_layout`: scene depth, the slice's shadow layer, the
    // comparison sampler, the slice's settings, then the aperture array and its sampler.
    std::expected<gpu::BindGroup, Error> shaft_group(gpu::Device& device,
                                                     const gpu::TextureView& depth,
                                                     const Slice& slice) const {
        return from_gpu(device.create_bind_group(
            {.label = "Quorvel volumetric sky shaft bind group",
             .layout = &shaft_layout,
             .entries = {{0, &depth},
                         {1, &slice.layer_view},
                         {2, &shadow_sampler},
                         {3, gpu::BufferBinding{.buffer = &slice.settings}},
                         {4, &aperture_view},
                         {5, &aperture_sampler}}}));
    }
};

// State is complete only in this file. This is why the move operations and the destructor of the
// unique_ptr owner are defined here rather than in the header.
DirectionalShadow::DirectionalShadow(std::unique_ptr<State> state) : m{std::move(state)} {}
DirectionalShadow::DirectionalShadow(DirectionalShadow&&) noexcept = default;
DirectionalShadow& DirectionalShadow::operator=(DirectionalShadow&&) noexcept = default;
DirectionalShadow::~DirectionalShadow() = default;

namespace {

std::expected<gpu::RenderPipeline, Error> shaft_pipeline(gpu::Device& device,
                                                         const gpu::PipelineLayout& layout,
                                                         std::string_view label,
                                                         std::span<const std::uint32_t> vertex,
                                                         std::span<const std::uint32_t> fragment) {
    const auto vertex_module = QUORVEL_TRY(from_gpu(device.create_shader_module(
        {.label = "Quorvel volumetric sky shaft shader", .spirv = vertex})));
    const auto fragment_module = QUORVEL_TRY(from_gpu(device.create_shader_module(
        {.label = "Quorvel volumetric sky shaft shader", .spirv = fragment})));
    // The buffer is stepped per instance, and each PortalTriangle is read as ten vec4 attributes
    // at locations 0..9, 16 bytes apart. There is no per-vertex buffer, so the shaders build
    // geometry from the vertex index.
    gpu::VertexBufferLayout instances{.array_stride = sizeof(PortalTriangle),
                                      .step_mode = gpu::VertexStepMode::Instance,
                                      .attributes = {}};
    for (std::uint32_t k = 0; k < 10; ++k)
        instances.attributes.push_back({gpu::VertexFormat::Float32x4, 16u * k, k});
    // Colour adds source to destination. Alpha keeps the destination's alpha.
    const gpu::BlendState additive{
        .color = {gpu::BlendOperation::Add, gpu::BlendFactor::One, gpu::BlendFactor::One},
        .alpha = {gpu::BlendOperation::Add, gpu::BlendFactor::Zero, gpu::BlendFactor::One}};
    return from_gpu(device.create_render_pipeline(
        {.label = label,
         .layout = &layout,
         .vertex = {.module = &vertex_module, .buffers = {instances}},
         .primitive = {.front_face = gpu::FrontFace::Ccw, .cull_mode = gpu::CullMode::None},
         .fragment = gpu::FragmentState{
             .module = &fragment_module,
             .targets = {{.format = gpu::TextureFormat::Rgba16Float, .blend = additive}}}}));
}

}  // namespace

// Shared by the sun and point shadows. Without `fragment_spirv` the pipeline is depth-only, which
// is how the sun map uses it. The point shadows pass a fragment shader.
std::expected<gpu::RenderPipeline, Error> shadow_caster_pipeline(
    gpu::Device& device, const gpu::BindGroupLayout& layout, std::string_view label,
    std::span<const std::uint32_t> vertex_spirv,
    std::optional<std::span<const std::uint32_t>> fragment_spirv) {
    const std::string shader_label = fmt::format("{} shader", label);
    const auto vertex = QUORVEL_TRY(from_gpu(
        device.create_shader_module({.label = shader_label, .spirv = vertex_spirv})));
    std::optional<gpu::ShaderModule> fragment;
    if (fragment_spirv)
        fragment = QUORVEL_TRY(from_gpu(
            device.create_shader_module({.label = shader_label, .spirv = *fragment_spirv})));
    const auto pipeline_layout = QUORVEL_TRY(from_gpu(device.create_pipeline_layout(
        {.label = fmt::format("{} pipeline layout", label), .bind_group_layouts = {&layout}})));
    std::optional<gpu::FragmentState> fragment_state;
    if (fragment) fragment_state = gpu::FragmentState{.module = &*fragment, .targets = {}};
    return from_gpu(device.create_render_pipeline(
        {.label = fmt::format("{} pipeline", label),
         .layout = &pipeline_layout,
         .vertex = {.module = &vertex,
                    .buffers = {{.array_stride = sizeof(ShadowVertex),
                                 .attributes = {{gpu::VertexFormat::Float32x3, 0, 0},
                                                {gpu::VertexFormat::Float32, 12, 1}}}}},
         .primitive = {.front_face = gpu::FrontFace::Cw, .cull_mode = gpu::CullMode::None},
         .depth_stencil = gpu::DepthStencilState{.depth_write_enabled = true,
                                                 .depth_compare = gpu::CompareFunction::LessEqual,
                                                 .depth_bias = 2,
                                                 .depth_bias_slope_scale = 2.0f},
         .fragment = std::move(fragment_state)}));
}

std::expected<DirectionalShadow, Error> DirectionalShadow::create(gpu::Device& device,
                                                                  const gpu::TextureView& depth,
                                                                  const scene::RenderScene& scene) {
    // Every resource is built even when this is false, so the accessors always have something to
    // return.
    const bool enabled = has_fake_backdrop(scene);
    auto vertices = shadow_vertices(scene);

    // Aperture images are limited by the device's layer limit, and at least one layer is always
    // requested.
    auto apertures = aperture_images(scene, std::max(device.limits().max_texture_array_layers, 1u));
    auto aperture_texture = QUORVEL_TRY(from_gpu(device.create_texture_with_data(
        {.label = "Quorvel volumetric aperture masks",
         .size = {aperture_side, aperture_side, apertures.layer_count},
         .format = gpu::TextureFormat::Rgba8Unorm,
         .usage = gpu::TextureUsage::TextureBinding},
        std::as_bytes(std::span{apertures.texels}))));
    auto aperture_view = aperture_texture.create_view(
        {.label = "Quorvel volumetric aperture mask array",
         .dimension = gpu::TextureViewDimension::D2Array});
    auto aperture_sampler = QUORVEL_TRY(from_gpu(device.create_sampler(
        {.label = "Quorvel volumetric aperture mask sampler",
         .address_mode_u = gpu::AddressMode::Repeat,
         .address_mode_v = gpu::AddressMode::Repeat,
         .mag_filter = gpu::FilterMode::Linear,
         .min_filter = gpu::FilterMode::Linear})));
    auto portals = shaft_portals(scene, apertures.layers, sun_elevation_degrees);

    const ShadowVertex no_vertex{};
    auto vertex_buffer = QUORVEL_TRY(from_gpu(device.create_buffer_init(
        {.label = "Quorvel volumetric shadow vertices",
         .contents = bytes_or(std::span<const ShadowVertex>{vertices}, no_vertex),
         .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst})));
    auto shadow_layout = QUORVEL_TRY(from_gpu(device.create_bind_group_layout(
        {.label = "Quorvel volumetric sun shadow layout",
         .entries = {{0, gpu::ShaderStage::Vertex, gpu::BufferBindingLayout{}}}})));
    auto shadow_texture = QUORVEL_TRY(from_gpu(device.create_texture(
        {.label = "Quorvel volumetric sun shadow maps",
         .size = {sun_shadow_size, sun_shadow_size, sun_shadow_layers},
         .format = gpu::TextureFormat::Depth32Float,
         .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment})));
    auto shadow_array = shadow_texture.create_view(
        {.label = "Quorvel volumetric sun shadow array",
         .dimension = gpu::TextureViewDimension::D2Array});
    auto shadow_sampler = QUORVEL_TRY(from_gpu(device.create_sampler(
        {.label = "Quorvel volumetric sun shadow sampler",
         .mag_filter = gpu::FilterMode::Linear,
         .min_filter = gpu::FilterMode::Linear,
         .compare = gpu::CompareFunction::LessEqual})));
    auto shadow_pipeline = QUORVEL_TRY(shadow_caster_pipeline(
        device, shadow_layout, "Quorvel volumetric sun shadow", sun_shadow_vert_spv));

    const auto fragment = gpu::ShaderStage::Fragment;
    auto shaft_layout = QUORVEL_TRY(from_gpu(device.create_bind_group_layout(
        {.label = "Quorvel volumetric sky shaft layout",
         .entries = {{0, fragment, gpu::TextureBindingLayout{gpu::TextureSampleType::Depth}},
                     {1, fragment, gpu::TextureBindingLayout{gpu::TextureSampleType::Depth}},
                     {2, fragment, gpu::SamplerBindingLayout{gpu::SamplerBindingType::Comparison}},
                     {3, gpu::ShaderStage::Vertex | fragment, gpu::BufferBindingLayout{}},
                     {4, fragment,
                      gpu::TextureBindingLayout{gpu::TextureSampleType::Float,
                                                gpu::TextureViewDimension::D2Array}},
                     {5, fragment, gpu::SamplerBindingLayout{}}}})));

    const PortalTriangle no_portal{};
    // Each slice's instance buffer starts as a copy of the full portal list, or one default portal
    // when the list is empty. Its size is fixed from then on.
    std::vector<State::Slice> slices;
    for (std::uint32_t layer = 0; layer < sun_shadow_layers; ++layer) {
        auto settings = QUORVEL_TRY(from_gpu(device.create_buffer(
            {.label = "Quorvel volumetric sun shadow settings",
             .size = sizeof(ShadowSettings),
             .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst})));
        auto layer_view = shadow_texture.create_view(
            {.label = "Quorvel volumetric sun shadow map",
             .dimension = gpu::TextureViewDimension::D2,
             .base_array_layer = layer,
             .array_layer_count = 1});
        auto shadow_group = QUORVEL_TRY(from_gpu(device.create_bind_group(
            {.label = "Quorvel volumetric sun shadow bind group",
             .layout = &shadow_layout,
             .entries = {{0, gpu::BufferBinding{.buffer = &settings}}}})));
        auto instances = QUORVEL_TRY(from_gpu(device.create_buffer_init(
            {.label = "Quorvel volumetric shaft apertures",
             .contents = bytes_or(std::span<const PortalTriangle>{portals}, no_portal),
             .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst})));
        State::Slice slice{.layer_view = std::move(layer_view),
                           .settings = std::move(settings),
                           .shadow_group = std::move(shadow_group),
                           .shaft_group = std::nullopt,
                           .instances = std::move(instances),
                           .instance_count = 0,
                           .light_matrix = std::nullopt,
                           .dirty = true};
        slices.push_back(std::move(slice));
    }
    const auto shaft_pipeline_layout = QUORVEL_TRY(from_gpu(device.create_pipeline_layout(
        {.label = "Quorvel volumetric sky shaft pipeline layout",
         .bind_group_layouts = {&shaft_layout}})));
    auto window_pipeline = QUORVEL_TRY(shaft_pipeline(
        device, shaft_pipeline_layout, "Quorvel window light projection pipeline",
        sky_shaft_window_vert_spv, sky_shaft_window_frag_spv));
    auto mote_pipeline = QUORVEL_TRY(shaft_pipeline(
        device, shaft_pipeline_layout, "Quorvel volumetric dust mote pipeline",
        sky_shaft_mote_vert_spv, sky_shaft_mote_frag_spv));
    // Room for `max_visible_portals` entries, used as storage by other passes through
    // `portal_buffer()`.
    auto portal_buffer = QUORVEL_TRY(from_gpu(device.create_buffer(
        {.label = "Quorvel froxel window portals",
         .size = max_visible_portals * sizeof(PortalTriangle),
         .usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst})));
    auto occlusion = QUORVEL_TRY(ShaftOcclusion::create(device, portals, initial_shaft_length));

    auto state = std::make_unique<State>(State{
        .occlusion = std::move(occlusion),
        .slices = std::move(slices),
        .portals = std::move(portals),
        .vertices = std::move(vertices),
        .shadow_texture = std::move(shadow_texture),
        .shadow_array = std::move(shadow_array),
        .shadow_sampler = std::move(shadow_sampler),
        .aperture_texture = std::move(aperture_texture),
        .aperture_view = std::move(aperture_view),
        .aperture_sampler = std::move(aperture_sampler),
        .apertures = std::move(apertures),
        .shadow_pipeline = std::move(shadow_pipeline),
        .shaft_layout = std::move(shaft_layout),
        .window_pipeline = std::move(window_pipeline),
        .mote_pipeline = std::move(mote_pipeline),
        .vertex_buffer = std::move(vertex_buffer),
        .portal_buffer = std::move(portal_buffer),
        .visible_portals = 0,
        .light_matrices = {glm::mat4{0.0f}, glm::mat4{0.0f}, glm::mat4{0.0f}, glm::mat4{0.0f}},
        .tuning = {},
        .enabled = enabled,
    });
    // Shaft groups are made only after State is on the heap, because they bind objects State now
    // owns. The first failure returns its Error.
    for (auto& slice : state->slices)
        slice.shaft_group = QUORVEL_TRY(state->shaft_group(device, depth, slice));
    return DirectionalShadow{std::move(state)};
}

void DirectionalShadow::prepare(gpu::Queue& queue, const Camera& camera, gpu::Extent3d size,
                                float aspect, float time) {
    auto& s = *m;
    if (!s.enabled) return;
    const glm::mat4 view_projection =
        perspective(camera.fov_y, aspect, camera.near, camera.far) * camera.view();
    const glm::mat4 inverse_view_projection = glm::inverse(view_projection);
    // One length drives the portal culling, the occlusion prisms and the grouping, so all three
    // agree on how far a shaft reaches.
    const float length = shaft_length(camera.far);
    const auto candidates = portal_candidates(s.portals, camera.position, view_projection, length);
    s.occlusion.prepare(queue, camera, s.portals, candidates, aspect, length);
    const auto groups =
        group_visible_portals(candidates, s.occlusion.misses(), camera.position, length);
    // Counts are reset each frame. A slice whose group vanished is then skipped by `render`,
    // `has_shafts` and `draw_shafts`.
    for (auto& slice : s.slices) slice.instance_count = 0;

    const float radius = sun_shadow_radius(camera.far);
    const auto& t = s.tuning;
    for (std::size_t g = 0; g < groups.groups.size(); ++g) {
        const auto& group = groups.groups[g];
        if (group.empty()) continue;
        auto& slice = s.slices[g];
        // The slice's light direction is taken from the group's first portal.
        const glm::vec3 direction = detail::normalize_or_zero(glm::vec3{group.front().direction});
        const glm::mat4 light = sun_light_view_projection(camera, direction);
        // A slice is redrawn only when its matrix changes at all. Because comparison is exact, a
        // NaN entry redraws the slice every frame.
        if (!slice.light_matrix || !same_matrix(*slice.light_matrix, light)) slice.dirty = true;
        slice.light_matrix = light;
        const ShadowSettings settings{
            .light_view_projection = light,
            .view_projection = view_projection,
            .inverse_view_projection = inverse_view_projection,
            .camera_position = {camera.position, time},
            .direction_density = {direction, t.haze.y * 0.00025f},
            .distance_intensity_pixel = {radius, t.intensity,
                                         1.0f / static_cast<float>(std::max(size.width, 1u)),
                                         1.0f / static_cast<float>(std::max(size.height, 1u))},
            .haze = t.haze,
            .dust = {t.mote_radius, t.mote_brightness, t.mote_drift, 0.0f},
            .shaft = {std::clamp(t.anisotropy, 0.0f, 0.99f), t.saturation, t.window_strength,
                      0.0f},
        };
        queue.write_buffer(slice.settings, 0, std::as_bytes(std::span{&settings, 1}));
        queue.write_buffer(slice.instances, 0, std::as_bytes(std::span{group}));
        slice.instance_count = static_cast<std::uint32_t>(group.size());
        s.light_matrices[g] = light;
    }
    s.visible_portals = static_cast<std::uint32_t>(groups.visible.size());
    // An empty list is not written. The count of 0 tells readers to ignore the buffer.
    if (!groups.visible.empty())
        queue.write_buffer(s.portal_buffer, 0, std::as_bytes(std::span{groups.visible}));
}

bool DirectionalShadow::render_occlusion(gpu::CommandEncoder& encoder,
                                         const gpu::TextureView& depth) {
    return m->enabled && m->occlusion.render(encoder, depth);
}

std::uint32_t DirectionalShadow::render(gpu::CommandEncoder& encoder) {
    auto& s = *m;
    if (!s.enabled) return 0;
    std::uint32_t passes = 0;
    for (auto& slice : s.slices) {
        // A slice is redrawn only when it has portals this frame and its layer is stale.
        if (slice.instance_count == 0 || !slice.dirty) continue;
        // The pass clears the layer even without casters: the fog march samples every
        // layer in use, and a layer never written holds undefined depth.
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel volumetric sun shadow pass",
             .depth_stencil_attachment =
                 gpu::RenderPassDepthStencilAttachment{.view = &slice.layer_view}});
        if (!s.vertices.empty()) {
            pass.set_pipeline(s.shadow_pipeline);
            pass.set_bind_group(0, slice.shadow_group);
            pass.set_vertex_buffer(0, s.vertex_buffer);
            pass.draw(static_cast<std::uint32_t>(s.vertices.size()));
        }
        pass.end();
        slice.dirty = false;
        ++passes;
    }
    return passes;
}

bool DirectionalShadow::has_shafts() const {
    // Shafts need both casters and at least one slice with portals.
    return m->enabled && !m->vertices.empty() &&
           std::ranges::any_of(m->slices, [](const State::Slice& s) { return s.instance_count; });
}

void DirectionalShadow::draw_shafts(gpu::RenderPass& pass) const {
    if (!has_shafts()) return;
    const auto draw = [&](const gpu::RenderPipeline& pipeline, std::uint32_t vertices) {
        pass.set_pipeline(pipeline);
        for (const auto& slice : m->slices) {
            if (slice.instance_count == 0) continue;
            pass.set_bind_group(0, *slice.shaft_group);
            pass.set_vertex_buffer(0, slice.instances);
            pass.draw(vertices, slice.instance_count);
        }
    };
    // Six vertices per portal instance for the window light. The motes then draw six vertices per
    // mote, for every portal instance.
    draw(m->window_pipeline, 6);
    draw(m->mote_pipeline, std::min(m->tuning.mote_count, max_motes) * 6);
}

std::optional<std::vector<ShadowChangeBounds>> DirectionalShadow::update(
    gpu::Queue& queue, const scene::RenderScene& scene) {
    auto& s = *m;
    auto vertices = shadow_vertices(scene);
    auto portals = shaft_portals(scene, s.apertures.layers, sun_elevation_degrees);
    // If a count or the enabled state changed, nothing is touched and nullopt is returned. The
    // changes cannot be patched in place.
    if (vertices.size() != s.vertices.size() || portals.size() != s.portals.size() ||
        has_fake_backdrop(scene) != s.enabled)
        return std::nullopt;
    auto bounds = shadow_change_bounds(s.vertices, vertices);
    // The vertex buffer is rewritten, and every slice marked dirty, only when some triangle
    // changed. An empty result means nothing moved.
    if (!bounds.empty()) {
        queue.write_buffer(s.vertex_buffer, 0, std::as_bytes(std::span{vertices}));
        for (auto& slice : s.slices) slice.dirty = true;
    }
    s.vertices = std::move(vertices);
    // The new portals take effect in the next `prepare`, which rewrites the slice instances and
    // the visible list.
    s.portals = std::move(portals);
    return bounds;
}

std::expected<void, Error> DirectionalShadow::resize(gpu::Device& device,
                                                     const gpu::TextureView& depth) {
    // The depth view changed, so every shaft group is rebuilt against it. The loop stops at the
    // first failure.
    for (auto& slice : m->slices) slice.shaft_group = QUORVEL_TRY(m->shaft_group(device, depth, slice));
    return {};
}

bool DirectionalShadow::enabled() const { return m->enabled; }
const gpu::Buffer& DirectionalShadow::vertex_buffer() const { return m->vertex_buffer; }
std::uint32_t DirectionalShadow::vertex_count() const {
    return static_cast<std::uint32_t>(m->vertices.size());
}
const std::vector<PortalTriangle>& DirectionalShadow::portals() const { return m->portals; }
const std::map<std::size_t, std::uint32_t>& DirectionalShadow::aperture_layers() const {
    return m->apertures.layers;
}
std::uint32_t DirectionalShadow::aperture_layer_count() const { return m->apertures.layer_count; }
const ShaftOcclusion& DirectionalShadow::occlusion() const { return m->occlusion; }
const gpu::Buffer& DirectionalShadow::portal_buffer() const { return m->portal_buffer; }
std::uint32_t DirectionalShadow::visible_portals() const { return m->visible_portals; }
const std::array<glm::mat4, 4>& DirectionalShadow::light_matrices() const {
    return m->light_matrices;
}
const gpu::TextureView& DirectionalShadow::shadow_array_view() const { return m->shadow_array; }
const gpu::Sampler& DirectionalShadow::shadow_sampler() const { return m->shadow_sampler; }
const gpu::TextureView& DirectionalShadow::aperture_view() const { return m->aperture_view; }
const gpu::Sampler& DirectionalShadow::aperture_sampler() const { return m->aperture_sampler; }
std::uint32_t DirectionalShadow::instance_count(std::size_t layer) const {
    // A layer past the last slice reports 0 instances rather than failing.
    return layer < m->slices.size() ? m->slices[layer].instance_count : 0;
}
bool DirectionalShadow::dirty(std::size_t layer) const {
    // A layer past the last slice reports not dirty.
    return layer < m->slices.size() && m->slices[layer].dirty;
}

}  // namespace quorvel::render
