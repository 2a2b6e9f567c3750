/*
 * Builds the scene renderer and draws its frames. create gathers every GPU resource into one State
 * owned by Renderer: vertices, the lightmap atlas, textures and bind groups, the pipeline tables,
 * targets for the sky zone, mirrors and warp portals, and either the classic display or the modern
 * post chain. render writes the main camera and records the auxiliary views into their own
 * targets. It then records the main pass that samples those targets, then the display chain and
 * the flash. Every pass draws through draw_scene, which turns a submission plan into draws. The
 * update methods patch vertices, textures, materials and lightmaps in place and answer false when
 * a change does not fit what was built; reload_scene and resize remake resources.
 */
#include "render/renderer/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <vector>

#include "base/log.h"
#include "base/try.h"
#include "render/renderer/atlas.h"
#include "render/renderer/batch.h"
#include "render/renderer/classic.h"
#include "render/renderer/corona.h"
#include "render/renderer/flash.h"
#include "render/renderer/lighting.h"
#include "render/renderer/modern/post.h"
#include "render/renderer/pipelines.h"
#include "render/renderer/sampler.h"
#include "render/renderer/texture.h"
#include "render/renderer/vertex.h"
#include "render/renderer/views.h"

namespace quorvel::render {

// SkyView and ModernParts lie outside the anonymous namespace: Renderer::State, a member of a
// class with external linkage, holds them.

// The camera buffer, bind group, index buffer and target of the sky-zone view.
struct SkyView {
    // The zone's location and rotation place the sky camera each frame (see sky_camera).
    map::SkyZone zone;
    gpu::Buffer camera;
    gpu::BindGroup camera_bind_group;
    // The sky view's own blended index buffer, as large as the main one, so its plan never
    // overwrites the main view's indices.
    gpu::Buffer indices;
    // Drawn first each frame, then sampled by the main pass wherever a sky surface stands.
    SampledTarget target;
};

// The modern look's GPU data. The main view draws into the chain's own HDR scene target, so
// ambient occlusion and bloom read the very image the level was drawn into.
struct ModernParts {
    // Layout of bind group 2, the realtime lights, which create also places third in the pipeline
    // layout.
    gpu::BindGroupLayout lighting_layout;
    ModernLighting lighting;
    ModernRenderer chain;
};

namespace {

// Clears the sky, portal and mirror targets; the main pass clears to black instead.
constexpr gpu::Color auxiliary_clear{0.035, 0.045, 0.065, 1.0};
constexpr gpu::Color main_clear{0.0, 0.0, 0.0, 1.0};
// Sky zone rotations use 65536 units per full turn, so 16384 is a quarter turn, pi / 2.
constexpr float rotator_to_radians = 2.0f * std::numbers::pi_v<float> / 65536.0f;

// CopyDst because plan_view rewrites the buffer with each frame's plan.
std::expected<gpu::Buffer, Error> index_buffer(gpu::Device& device, std::string_view label,
                                               std::uint64_t bytes) {
    return from_gpu(device.create_buffer(
        {.label = label,
         .size = bytes,
         .usage = gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst}));
}

// Holds one CameraUniform, rewritten before each view that uses it is drawn.
std::expected<gpu::Buffer, Error> camera_buffer(gpu::Device& device, std::string_view label) {
    return from_gpu(device.create_buffer(
        {.label = label,
         .size = sizeof(CameraUniform),
         .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}));
}

// Binding 0 takes the whole buffer, matching entry 0 of the camera layout.
std::expected<gpu::BindGroup, Error> camera_bind_group(gpu::Device& device,
                                                       std::string_view label,
                                                       const gpu::BindGroupLayout& layout,
                                                       const gpu::Buffer& buffer) {
    return from_gpu(device.create_bind_group(
        {.label = label,
         .layout = &layout,
         .entries = {{0, gpu::BufferBinding{.buffer = &buffer}}}}));
}

// One flag per surface material: set for mirror materials that at least one triangle lies
// on; surface indices outside the material list are skipped.
std::vector<bool> mirror_flags(const scene::RenderScene& scene) {
    std::vector<bool> flags(scene.materials.size(), false);
    for (const std::size_t surface : scene.mesh.triangle_surfaces)
        if (surface < scene.materials.size() && scene.materials[surface].mirrored)
            flags[surface] = true;
    return flags;
}

// Each side at least 1 and depth 1, as create clamps its size, so a zero-sized window still gives
// targets of one texel.
gpu::Extent3d at_least_one(gpu::Extent3d size) {
    return {std::max(size.width, 1u), std::max(size.height, 1u), 1};
}

// The candidate hit first by the ray, the earlier one on a tie; none when the ray meets none.
template <typename T, typename Admit>
const T* nearest_hit(std::span<const T> candidates, const glm::vec3& origin,
                     const glm::vec3& direction, Admit&& admit) {
    // Keeps the smallest distance that surface_hit reports. The strict < lets the earlier of two
    // equal hits win, and candidates that admit rejects are never tested.
    const T* best = nullptr;
    float best_t = 0.0f;
    for (const auto& candidate : candidates) {
        if (!admit(candidate)) continue;
        const auto t = surface_hit(candidate.plane, candidate.bounds, origin, direction);
        if (t && (!best || *t < best_t)) {
            best = &candidate;
            best_t = *t;
        }
    }
    return best;
}

// For states the renderer's own setup rules out: logs at critical level and aborts.
[[noreturn]] void invariant(std::string_view message) {
    base::logger("quorvel_render::renderer")->critical("{}", message);
    std::abort();
}

// Always writes from offset 0; callers keep the data within the buffer's size.
template <typename T>
void write_span(gpu::Queue& queue, const gpu::Buffer& buffer, std::span<const T> data) {
    queue.write_buffer(buffer, 0, std::as_bytes(data));
}

}  // namespace

// The view-projection is projection x view, so points pass through the view first; the clock rides
// in auto_uv.x and the clip plane is passed through unchanged.
CameraUniform camera_uniform(const glm::mat4& projection, const glm::mat4& view,
                             const glm::vec3& position, float clock,
                             const glm::vec4& clip_plane) {
    return {.view_projection = projection * view,
            .world_to_view = view,
            .camera_position = glm::vec4{position, 1.0f},
            .auto_uv = glm::vec4{clock, 0.0f, 0.0f, 0.0f},
            .clip_plane = clip_plane};
}

// Moves the camera to the zone's location and turns it back by the zone's rotation, keeping field
// of view and clip distances. For example a zone yaw of 16384 lowers the camera's yaw by pi / 2.
Camera sky_camera(const Camera& camera, const map::SkyZone& sky) {
    Camera out = camera;
    out.position = scene::to_render_axes(sky.location);
    out.yaw = camera.yaw - static_cast<float>(sky.rotation.yaw) * rotator_to_radians;
    out.pitch = camera.pitch - static_cast<float>(sky.rotation.pitch) * rotator_to_radians;
    out.roll = camera.roll - static_cast<float>(sky.rotation.roll) * rotator_to_radians;
    return out;
}

// Everything create builds; Renderer holds it through one pointer, so moving a Renderer moves only
// that pointer.
struct Renderer::State {
    RendererSettings settings;
    gpu::TextureFormat surface_format;
    gpu::TextureFormat scene_format;
    gpu::Extent3d size;
    SceneVertices vertices;
    std::uint64_t index_capacity;  // indices the blended index buffers hold
    gpu::Buffer blended_indices;
    gpu::Buffer camera;
    gpu::BindGroupLayout camera_layout;
    gpu::BindGroup camera_bind_group;
    gpu::BindGroupLayout texture_layout;
    Samplers samplers;
    LightmapAtlas atlas;
    gpu::Texture atlas_texture;
    gpu::TextureView atlas_view;
    std::vector<gpu::Texture> textures;
    std::vector<gpu::TextureView> texture_views;
    // Index 0 holds the groups made with sampler variant 0 (smoothed) and index 1 those made with
    // variant 1 (unsmoothed); each holds one group per texture.
    std::vector<gpu::BindGroup> texture_bind_groups[2];
    MaterialBindings material_bindings;
    std::vector<gpu::BindGroup> material_bind_groups;
    SubmissionGeometry geometry;
    SceneShader shader;
    gpu::PipelineLayout pipeline_layout;
    PipelineTables pipelines;
    // Present only when the scene has a sky zone.
    std::optional<SkyView> sky;
    std::vector<Mirror> mirrors;
    std::vector<WarpPortal> portals;
    // Receives a warp portal seen in a mirror seen through another portal; with portals only.
    std::optional<SampledTarget> nested;
    // Present only when the scene has coronas; update_scene refuses a scene that changes that.
    std::optional<CoronaRenderer> coronas;
    DepthTarget depth;
    // create sets exactly one of classic and modern, and the scene accessors rely on that.
    std::optional<ClassicDisplay> classic;
    std::optional<ModernParts> modern;
    FlashPass flash;
    // Bytes of the scene's texture images plus the fallback image, reported in FrameStats.
    // gpu_bytes counts the atlas image and, for the modern look, the lighting data.
    std::uint64_t texture_bytes;
    std::uint64_t gpu_bytes;

    // What every view target and texture bind group is made with.
    TextureBindings shared_bindings() const {
        // The same bindings create used, so targets and bind groups made later fit the existing
        // layout.
        return {&texture_layout, &atlas_view, &samplers.lightmap};
    }
};

Renderer::Renderer(std::unique_ptr<State> state) : m_state{std::move(state)} {}
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;
Renderer::~Renderer() = default;

const RendererSettings& Renderer::settings() const { return m_state->settings; }
gpu::TextureFormat Renderer::scene_format() const { return m_state->scene_format; }
// Whichever display exists owns the target the main pass draws into.
const gpu::TextureView& Renderer::scene_view() const {
    return m_state->classic ? m_state->classic->scene_view()
                            : m_state->modern->chain.scene().view;
}
const gpu::Texture& Renderer::scene_texture() const {
    return m_state->classic ? m_state->classic->scene_texture()
                            : m_state->modern->chain.scene().texture;
}
bool Renderer::has_reflected_pipelines() const { return m_state->pipelines.reflected.has_value(); }
// Counts every pipeline of the tables, counting the reflected ones only when they were built.
std::size_t Renderer::pipeline_count() const {
    const auto& p = m_state->pipelines;
    return p.scene.size() + p.attachment.size() + (p.reflected ? p.reflected->size() : 0) +
           p.backdrop.size() + p.mirror.size();
}
bool Renderer::has_sky_view() const { return m_state->sky.has_value(); }
// The size the depth target was made at, which resize keeps in step with the other targets.
gpu::Extent3d Renderer::size() const { return m_state->depth.size(); }
std::span<const Mirror> Renderer::mirrors() const { return m_state->mirrors; }
std::span<const WarpPortal> Renderer::warp_portals() const { return m_state->portals; }
bool Renderer::has_nested_view() const { return m_state->nested.has_value(); }
const CoronaRenderer* Renderer::coronas() const {
    return m_state->coronas ? &*m_state->coronas : nullptr;
}
const ModernRenderer* Renderer::modern() const {
    return m_state->modern ? &m_state->modern->chain : nullptr;
}
std::uint64_t Renderer::texture_bytes() const { return m_state->texture_bytes; }
std::uint64_t Renderer::gpu_bytes() const { return m_state->gpu_bytes; }

std::expected<Renderer, Error> Renderer::create(gpu::Device& device,
                                                gpu::TextureFormat surface_format,
                                                const scene::RenderScene& scene,
                                                gpu::Extent3d size, RendererSettings settings) {
    const bool modern = settings.mode == RendererMode::Modern;
    // The modern look draws into a half-float HDR target for its post chain; the classic look
    // draws straight in the surface format.
    const auto scene_format = modern ? gpu::TextureFormat::Rgba16Float : surface_format;
    size = {std::max(size.width, 1u), std::max(size.height, 1u), 1};

    // The modern look lights surfaces from the realtime lights, so its atlas holds no lightmap.
    auto atlas = QUORVEL_TRY(build_lightmap_atlas(
        modern ? std::span<const map::LightmapImage>{} : std::span{scene.lightmap_images},
        device.limits().max_texture_dimension_2d));
    // The vertices are made against the atlas, so the atlas is built first.
    auto vertices =
        QUORVEL_TRY(SceneVertices::create(device, scene, atlas, settings.detail_textures));
    // Without vertices the bounds fall back to the unit box from 0 to 1; otherwise they enclose
    // every vertex position.
    glm::vec3 bounds_min{0.0f}, bounds_max{1.0f};
    if (!vertices.vertices().empty()) {
        bounds_min = bounds_max = vertices.vertices().front().position;
        for (const auto& v : vertices.vertices()) {
            bounds_min = glm::min(bounds_min, v.position);
            bounds_max = glm::max(bounds_max, v.position);
        }
    }

    const auto texture_count = static_cast<std::uint64_t>(scene.textures.size());
    // The per-surface binding slots feed both the mirror geometry and the submission geometry.
    auto bindings = material_bindings(scene.materials, texture_count, settings.detail_textures);
    const auto mirror_geometry =
        mirror_geometries(mirror_flags(scene), bindings.surface_bindings, scene.materials);
    // Reflected pipelines are built only when some mirror material has triangles, since only
    // mirror views draw with them.
    const bool reflected = !mirror_geometry.empty();
    SubmissionGeometry geometry{scene, bindings.surface_bindings};

    const std::uint64_t index_capacity = scene.mesh.indices.size();
    // Four bytes per index, and at least 4 bytes so an empty mesh still gets a buffer: 0 indices
    // give 4 bytes, 300 give 1200.
    const std::uint64_t index_bytes = std::max<std::uint64_t>(index_capacity * 4, 4);
    auto blended_indices =
        QUORVEL_TRY(index_buffer(device, "Quorvel blended BSP indices", index_bytes));
    auto camera = QUORVEL_TRY(camera_buffer(device, "Quorvel camera"));
    auto camera_layout = QUORVEL_TRY(from_gpu(device.create_bind_group_layout(
        {.label = "Quorvel camera layout",
         .entries = {{0, gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment,
                      gpu::BufferBindingLayout{}}}})));
    auto camera_group =
        QUORVEL_TRY(camera_bind_group(device, "Quorvel camera bind group", camera_layout, camera));

    auto texture_layout = QUORVEL_TRY(create_texture_layout(device));
    auto samplers = QUORVEL_TRY(create_samplers(device, settings.mode));
    auto atlas_texture = QUORVEL_TRY(texture(device, "Quorvel lightmap atlas", atlas.image));
    auto atlas_view = atlas_texture.create_view();

    auto textures = QUORVEL_TRY(scene_textures(device, scene.textures));
    // The count includes the fallback image, matching the one extra entry the texture list holds
    // beyond the scene's textures, which update_textures checks.
    std::uint64_t texture_bytes = fallback_texture_image().byte_len();
    for (const auto& image : scene.textures) texture_bytes += image.byte_len();
    std::vector<gpu::TextureView> texture_views;
    for (const auto& t : textures) texture_views.push_back(t.create_view());
    const TextureBindings shared{&texture_layout, &atlas_view, &samplers.lightmap};
    // The same texture views are bound twice, once per sampler variant: variant 0 fills slot 0 of
    // texture_bind_groups and variant 1 fills slot 1.
    auto smoothed_groups =
        QUORVEL_TRY(texture_bind_groups(device, shared, texture_views, samplers.texture, 0));
    auto unsmoothed_groups =
        QUORVEL_TRY(texture_bind_groups(device, shared, texture_views, samplers.texture, 1));
    auto material_groups = QUORVEL_TRY(
        material_bind_groups(device, bindings.bindings, texture_views, shared, samplers.texture));

    auto shader = QUORVEL_TRY(create_scene_shader(device, modern));
    std::optional<gpu::BindGroupLayout> lighting_layout;
    if (modern) lighting_layout = QUORVEL_TRY(create_modern_lighting_layout(device));
    // The group order fixes the shader's slots: 0 camera, 1 textures or materials, and 2 the
    // realtime lights of the modern look; draw_scene sets the same slots.
    std::vector<const gpu::BindGroupLayout*> groups{&camera_layout, &texture_layout};
    if (lighting_layout) groups.push_back(&*lighting_layout);
    auto pipeline_layout = QUORVEL_TRY(from_gpu(device.create_pipeline_layout(
        {.label = "Quorvel BSP pipeline layout", .bind_group_layouts = groups})));
    auto pipelines = QUORVEL_TRY(
        create_pipeline_tables(device, scene_format, pipeline_layout, shader, reflected));

    std::optional<SkyView> sky;
    // The sky view gets its own camera buffer and index buffer so its uniform and plan can be
    // written in the same frame as the main view's.
    if (scene.sky_zone) {
        auto sky_camera_buffer = QUORVEL_TRY(camera_buffer(device, "Quorvel sky camera"));
        auto sky_group = QUORVEL_TRY(camera_bind_group(device, "Quorvel sky camera bind group",
                                                       camera_layout, sky_camera_buffer));
        auto sky_indices =
            QUORVEL_TRY(index_buffer(device, "Quorvel sky blended BSP indices", index_bytes));
        auto target = QUORVEL_TRY(SampledTarget::create(device, size, scene_format, shared,
                                                        samplers.sky));
        sky = SkyView{*scene.sky_zone, std::move(sky_camera_buffer), std::move(sky_group),
                      std::move(sky_indices), std::move(target)};
    }

    const ViewTargetParameters view_targets{size, scene_format, shared, &samplers.sky};
    std::vector<Mirror> mirrors;
    // A mirror or portal whose build returns none is left out, while a GPU error ends create.
    for (const auto& geometry : mirror_geometry)
        if (auto mirror = QUORVEL_TRY(build_mirror(geometry, scene, vertices.vertices(), device,
                                                   camera_layout, view_targets)))
            mirrors.push_back(std::move(*mirror));
    std::vector<WarpPortal> portals;
    for (const auto& portal : scene.warp_portals)
        if (auto built = QUORVEL_TRY(build_warp_portal(portal, scene, vertices.vertices(),
                                                       device, camera_layout, view_targets)))
            portals.push_back(std::move(*built));
    // One extra target for a portal seen in a mirror seen through a portal; it exists whenever any
    // portal does.
    std::optional<SampledTarget> nested;
    if (!portals.empty())
        nested = QUORVEL_TRY(
            SampledTarget::create(device, size, scene_format, shared, samplers.sky));

    auto depth = QUORVEL_TRY(DepthTarget::create(device, size, modern));
    std::optional<ClassicDisplay> classic;
    std::optional<ModernParts> modern_parts;
    std::uint64_t gpu_bytes = atlas.image.byte_len();
    if (modern) {
        auto lighting = QUORVEL_TRY(ModernLighting::create(device, *lighting_layout, scene));
        gpu_bytes += lighting.gpu_bytes();
        auto chain = QUORVEL_TRY(
            ModernRenderer::create(device, surface_format, size, settings, depth.view(), scene));
        modern_parts = ModernParts{std::move(*lighting_layout), std::move(lighting),
                                   std::move(chain)};
    } else {
        classic = QUORVEL_TRY(ClassicDisplay::create(device, surface_format, size, settings.crt));
    }
    std::optional<CoronaRenderer> coronas;
    if (!scene.coronas.empty())
        coronas = QUORVEL_TRY(
            CoronaRenderer::create(device, scene_format, modern, scene, texture_layout));
    auto flash = QUORVEL_TRY(FlashPass::create(device, surface_format));

    // Everything moves into State only after all of it was made, so a failure anywhere returns
    // before a Renderer exists.
    auto state = std::unique_ptr<State>(new State{
        .settings = settings,
        .surface_format = surface_format,
        .scene_format = scene_format,
        .size = size,
        .vertices = std::move(vertices),
        .index_capacity = index_capacity,
        .blended_indices = std::move(blended_indices),
        .camera = std::move(camera),
        .camera_layout = std::move(camera_layout),
        .camera_bind_group = std::move(camera_group),
        .texture_layout = std::move(texture_layout),
        .samplers = std::move(samplers),
        .atlas = std::move(atlas),
        .atlas_texture = std::move(atlas_texture),
        .atlas_view = std::move(atlas_view),
        .textures = std::move(textures),
        .texture_views = std::move(texture_views),
        .texture_bind_groups = {std::move(smoothed_groups), std::move(unsmoothed_groups)},
        .material_bindings = std::move(bindings),
        .material_bind_groups = std::move(material_groups),
        .geometry = std::move(geometry),
        .shader = std::move(shader),
        .pipeline_layout = std::move(pipeline_layout),
        .pipelines = std::move(pipelines),
        .sky = std::move(sky),
        .mirrors = std::move(mirrors),
        .portals = std::move(portals),
        .nested = std::move(nested),
        .coronas = std::move(coronas),
        .depth = std::move(depth),
        .classic = std::move(classic),
        .modern = std::move(modern_parts),
        .flash = std::move(flash),
        .texture_bytes = texture_bytes,
        .gpu_bytes = gpu_bytes,
    });
    // The bounds go on the Renderer itself, not into State.
    Renderer out{std::move(state)};
    out.bounds_min = bounds_min;
    out.bounds_max = bounds_max;
    return out;
}

FrameStats Renderer::render(gpu::Queue& queue, gpu::CommandEncoder& encoder,
                            const gpu::TextureView& output, const Camera& camera,
                            float brightness, float contrast, const glm::vec3& viewer_location,
                            gpu::Extent3d size, const glm::vec4& flash) {
    auto& s = *m_state;
    // Both sides are at least 1, so a zero-sized output still gives a finite aspect.
    const float aspect = static_cast<float>(std::max(size.width, 1u)) /
                         static_cast<float>(std::max(size.height, 1u));
    const glm::mat4 projection = perspective(camera.fov_y, aspect, camera.near, camera.far);
    // The main camera's uniform goes into the buffer bound as group 0 for the main pass.
    const auto main_uniform = camera_uniform(projection, camera.view(), camera.position, clock);
    write_span(queue, s.camera, std::span{&main_uniform, 1});
    // Coronas and the modern chain get the frame's camera before any pass is recorded.
    if (s.coronas) s.coronas->prepare_frame(queue, camera, viewer_location, size, clock / 64.0f);
    if (s.modern) s.modern->chain.prepare_frame(queue, camera, size, clock / 64.0f);

    std::uint64_t count = 0;
    const auto plan_into = [&](const Camera& view, const gpu::Buffer& indices) {
        return plan_view(queue, view.position, indices);
    };
    // The main plan is written to its own index buffer; every auxiliary view writes to buffers of
    // its own, so their plans do not disturb it.
    const auto main_plan = plan_into(camera, s.blended_indices);

    if (s.sky) {
        const Camera view = sky_camera(camera, s.sky->zone);
        // The sky view looks from the zone with the same projection as the main view.
        const auto uniform = camera_uniform(projection, view.view(), view.position, clock);
        write_span(queue, s.sky->camera, std::span{&uniform, 1});
        const auto plan = plan_into(view, s.sky->indices);
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel sky-zone render pass",
             .color_attachments = {{.view = &s.sky->target.view(),
                                    .clear_value = auxiliary_clear}},
             .depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
                 .view = &s.sky->target.depth().view()}});
        count += draw_scene(pass, s.sky->camera_bind_group, s.sky->indices, plan.commands,
                            nullptr, ViewPass::SkyZone);
        pass.end();
        // Each pass counts as one more draw call on top of its draws, as draw_view also counts.
        ++count;
    }
    // Portal views come before mirror views. A portal view's pass samples a mirror target filled
    // from the portal's side, and the later mirror pass refills that target with the main camera's
    // reflection for the main pass.
    count += render_portal_views(queue, encoder, camera, projection);
    count += render_mirror_views(queue, encoder, camera, projection);

    {
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel BSP render pass",
             .color_attachments = {{.view = &scene_view(), .clear_value = main_clear}},
             .depth_stencil_attachment =
                 gpu::RenderPassDepthStencilAttachment{.view = &s.depth.view()}});
        count += draw_scene(pass, s.camera_bind_group, s.blended_indices, main_plan.commands,
                            s.sky ? &s.sky->target : nullptr, ViewPass::Main);
        // Coronas draw only in the main pass, with the variant-0 texture groups.
        if (s.coronas) count += s.coronas->draw(pass, s.texture_bind_groups[0]);
        pass.end();
        ++count;
    }

    // The classic flash is drawn into the scene image before the display pass reads that image.
    if (s.classic) {
        count += s.flash.render(queue, encoder, s.classic->scene_view(), flash);
        count += s.classic->render(queue, encoder, output, brightness);
    } else {
        // The flash tints the finished display image, so it follows the whole chain.
        count += s.modern->chain.render(queue, encoder, output, brightness, contrast, camera,
                                        s.depth.view());
        count += s.flash.render(queue, encoder, output, flash);
    }
    return {.draw_calls = count, .texture_bytes = s.texture_bytes, .gpu_bytes = s.gpu_bytes};
}

std::uint32_t Renderer::draw_scene(gpu::RenderPass& pass, const gpu::BindGroup& camera_bind_group,
                                   const gpu::Buffer& index_buffer,
                                   std::span<const SubmissionCommand> commands,
                                   const SampledTarget* sky, ViewPass view_pass,
                                   const DesignatedViews& designated) const {
    const auto& s = *m_state;
    const bool reflected = view_pass == ViewPass::Reflected;
    // Mirror views need the reflected table, which create builds whenever a mirror exists; without
    // it the process aborts.
    if (reflected && !s.pipelines.reflected) invariant("mirror pass requires reflected pipelines");
    // Bind groups 0 and, for the modern look, 2 are set even when nothing is drawn; with no
    // commands the pass stays empty and 0 is returned.
    pass.set_bind_group(0, camera_bind_group);
    if (s.modern) pass.set_bind_group(2, s.modern->lighting.bind_group());
    if (commands.empty()) return 0;
    pass.set_vertex_buffer(0, s.vertices.buffer());
    pass.set_index_buffer(index_buffer);
    // Mirror views use the table with the flipped front face; every other view uses the plain one.
    const auto& table = reflected ? *s.pipelines.reflected : s.pipelines.scene;
    // The main view shows every portal with a destination and every mirror; other views only
    // the designated ones, which ends the nesting of views.
    const auto portal_to_draw = [&](std::uint64_t surface, ViewPass kind,
                                    const DesignatedViews& chosen)
        -> std::pair<const WarpPortal*, const SampledTarget*> {
        if (kind == ViewPass::Main) {
            for (const auto& portal : s.portals)
                if (portal.surface == surface && portal.destination_coordinates)
                    return {&portal, &portal.target};
            return {nullptr, nullptr};
        }
        // Outside the main view only the designated portal is drawn, and only on its own surface.
        // It uses the designated target when one is given (the nested view), else the portal's own
        // target.
        if (!chosen.portal || chosen.portal->surface != surface) return {nullptr, nullptr};
        return {chosen.portal,
                chosen.portal_target ? chosen.portal_target : &chosen.portal->target};
    };
    const auto mirror_to_draw = [&](std::uint64_t surface, ViewPass kind,
                                    const DesignatedViews& chosen) -> const Mirror* {
        if (kind != ViewPass::Main)
            return chosen.mirror && chosen.mirror->surface == surface ? chosen.mirror : nullptr;
        for (const auto& mirror : s.mirrors)
            if (mirror.surface == surface) return &mirror;
        return nullptr;
    };

    std::uint32_t count = 0;
    // One instance and base vertex 0: the plan's index ranges address the one shared vertex buffer
    // directly.
    const auto draw = [&](std::uint32_t first, std::uint32_t end) {
        pass.draw_indexed(end - first, 1, first, 0);
    };
    const auto geometry = [&](const auto& command) {
        // The plan only names existing bindings and pipelines; anything else is skipped.
        if (command.pipeline >= table.size() || command.binding >= s.material_bind_groups.size() ||
            command.end_index <= command.first_index)
            return;
        pass.set_pipeline(table[command.pipeline]);
        pass.set_bind_group(1, s.material_bind_groups[command.binding]);
        draw(command.first_index, command.end_index);
        // Counts the base draw plus any attachment layers, which draw_attachments draws with the
        // material bind group just set.
        count += 1 + draw_attachments(pass, command.binding, command.first_index,
                                      command.end_index, reflected);
    };
    for (const auto& command : commands) {
        // The three geometry kinds share one path; sky, portal and mirror surfaces each paste a
        // target in place of a material.
        if (const auto* c = std::get_if<OpaqueGeometry>(&command)) geometry(*c);
        else if (const auto* c = std::get_if<BlendedGeometry>(&command)) geometry(*c);
        else if (const auto* c = std::get_if<ActorGeometry>(&command)) geometry(*c);
        else if (const auto* c = std::get_if<SkySurface>(&command)) {
            // Sky surfaces need the sky target, which only the main pass supplies; empty ranges
            // are skipped.
            if (!sky || c->end_index <= c->first_index) continue;
            // The target's bind group for the surface's no_smooth flag takes slot 1 in place of a
            // material.
            pass.set_bind_group(1, sky->bind_group(c->no_smooth));
            pass.set_pipeline(s.pipelines.backdrop[c->two_sided ? 1 : 0]);
            draw(c->first_index, c->end_index);
            ++count;
        } else if (const auto* c = std::get_if<PortalSurface>(&command)) {
            const auto [portal, target] = portal_to_draw(c->surface, view_pass, designated);
            if (!portal || c->end_index <= c->first_index) continue;
            pass.set_bind_group(1, target->bind_group(portal->no_smooth));
            // Portals and mirrors share the mirror pipelines, which paste a target onto the
            // surface.
            pass.set_pipeline(s.pipelines.mirror[portal->two_sided != 0 ? 1 : 0]);
            draw(c->first_index, c->end_index);
            ++count;
        } else if (const auto* c = std::get_if<MirrorSurface>(&command)) {
            const Mirror* mirror = mirror_to_draw(c->surface, view_pass, designated);
            if (!mirror || c->end_index <= c->first_index) continue;
            pass.set_bind_group(1, mirror->target.bind_group(mirror->no_smooth));
            pass.set_pipeline(s.pipelines.mirror[mirror->two_sided != 0 ? 1 : 0]);
            draw(c->first_index, c->end_index);
            ++count;
            // The mirror's own material layers go over its reflection.
            if (mirror->binding < s.material_bind_groups.size()) {
                // Slot 1 switches back to the mirror's material so the layers read its textures; a
                // binding outside the list skips the layers.
                pass.set_bind_group(1, s.material_bind_groups[mirror->binding]);
                count += draw_attachments(pass, mirror->binding, c->first_index, c->end_index,
                                          reflected);
            }
        }
    }
    return count;
}

std::uint32_t Renderer::draw_attachments(gpu::RenderPass& pass, std::uint64_t binding,
                                         std::uint32_t first_index, std::uint32_t end_index,
                                         bool reflected) const {
    const auto& s = *m_state;
    // A binding outside the list or an empty range draws nothing.
    if (binding >= s.material_bindings.bindings.size() || end_index <= first_index) return 0;
    const auto& b = s.material_bindings.bindings[binding];
    // The low bit of the binding's pipeline slot is two-sidedness, as in pipeline_key.
    const bool two_sided = (b.pipeline & 1) != 0;
    std::uint32_t count = 0;
    const auto layer = [&](AttachmentLayer which) {
        // The pipeline comes from attachment_pipeline_index by layer, two-sidedness and
        // reflection; each layer redraws the same index range.
        pass.set_pipeline(s.pipelines.attachment[attachment_pipeline_index(which, two_sided, reflected)]);
        pass.draw_indexed(end_index - first_index, 1, first_index, 0);
        ++count;
    };
    // The layers go macro first, then its light only when the material is lit, then all three
    // detail layers; a material with everything set gives 5 draws.
    if (b.has_macro) layer(AttachmentLayer::Macro);
    if (b.has_macro && b.lit) layer(AttachmentLayer::Light);
    if (b.use_detail) {
        layer(AttachmentLayer::Detail0);
        layer(AttachmentLayer::Detail1);
        layer(AttachmentLayer::Detail2);
    }
    return count;
}

SubmissionPlan Renderer::plan_view(gpu::Queue& queue, const glm::vec3& eye,
                                   const gpu::Buffer& indices) const {
    const auto& s = *m_state;
    // The plan is made from a camera holding only the eye position; its indices then go into the
    // view's buffer.
    auto plan = s.geometry.plan(Camera{.position = eye}, s.material_bind_groups.size());
    // A plan larger than its buffer cannot come from this scene; it is drawn as nothing
    // rather than written past the buffer's end.
    if (plan.indices.size() > s.index_capacity) return SubmissionPlan{};
    if (!plan.indices.empty()) write_span(queue, indices, std::span{std::as_const(plan.indices)});
    return plan;
}

std::uint64_t Renderer::draw_view(gpu::Queue& queue, gpu::CommandEncoder& encoder,
                                  std::string_view label, const SampledTarget& target,
                                  const PortalView& view, const CameraUniform& uniform,
                                  ViewPass view_pass, const DesignatedViews& designated) const {
    // The uniform goes into the view's own buffer. Queue writes land before the encoder's passes
    // run, so a buffer shared by two views would give both of them the last uniform.
    write_span(queue, view.camera, std::span{&uniform, 1});
    // The eye for planning is read back from the uniform, so it matches the camera the view is
    // drawn from.
    const auto plan = plan_view(queue, glm::vec3{uniform.camera_position}, view.indices);
    auto pass = encoder.begin_render_pass(
        {.label = label,
         .color_attachments = {{.view = &target.view(), .clear_value = auxiliary_clear}},
         .depth_stencil_attachment =
             gpu::RenderPassDepthStencilAttachment{.view = &target.depth().view()}});
    // No sky target is passed, so sky surfaces stay unpainted in these views.
    const std::uint64_t draws = draw_scene(pass, view.camera_bind_group, view.indices,
                                           plan.commands, nullptr, view_pass, designated);
    pass.end();
    return draws + 1;
}

std::uint64_t Renderer::render_portal_views(gpu::Queue& queue, gpu::CommandEncoder& encoder,
                                            const Camera& camera,
                                            const glm::mat4& projection) const {
    const auto& s = *m_state;
    // The main camera in the form that warp_view and reflected_view take.
    const DerivedView eye{camera.position, camera.forward(), camera.up(), camera.view()};
    const auto uniform = [&](const DerivedView& view, const glm::vec4& clip) {
        return camera_uniform(projection, view.view, view.position, clock, clip);
    };
    std::uint64_t count = 0;
    for (const auto& portal : s.portals) {
        // Portals without a destination get no view, matching portal_to_draw in the main pass.
        if (!portal.destination_coordinates) continue;
        const auto& destination = *portal.destination_coordinates;
        const DerivedView through = warp_view(eye, portal.coordinates, destination);
        const glm::vec4 clip =
            warp_clip_plane(portal.plane, portal.coordinates, destination, through.position);

        // A mirror seen through the portal, and a portal seen in that mirror; no deeper.
        const Mirror* mirror = nearest_hit(std::span{s.mirrors}, through.position,
                                           through.forward, [](const Mirror&) { return true; });
        // Only the mirror hit first along the through-view's forward ray is used, so each portal
        // gives at most one mirror a view from its side.
        if (mirror) {
            const DerivedView reflected =
                reflected_view(through, mirror->plane.point, mirror->plane.normal);
            // The portal seen in that mirror must have a destination, and the reflected eye must
            // lie on its open side; the nearest such portal wins.
            const WarpPortal* seen = nearest_hit(
                std::span{s.portals}, reflected.position, reflected.forward,
                [&](const WarpPortal& p) {
                    return p.destination_coordinates &&
                           on_open_side(p.node_plane, p.zone_behind, reflected.position);
                });
            DesignatedViews in_mirror;
            if (seen) {
                if (!seen->destination_coordinates)
                    invariant("nested warp portal was filtered by destination");
                const DerivedView nested = warp_view(reflected, seen->coordinates,
                                                     *seen->destination_coordinates);
                // Drawn first because the mirror view below samples s.nested. It uses the portal's
                // second auxiliary buffers so its camera and indices don't collide with the
                // frame's other views, and it designates nothing, which ends the nesting.
                count += draw_view(
                    queue, encoder, "Quorvel nested warp-portal render pass", *s.nested,
                    portal.auxiliary_views[1],
                    uniform(nested, warp_clip_plane(seen->plane, seen->coordinates,
                                                    *seen->destination_coordinates,
                                                    nested.position)),
                    ViewPass::Reflected, {});
                // The mirror view shows that portal with the nested target instead of the portal's
                // own target.
                in_mirror = {.portal = seen, .portal_target = &*s.nested};
            }
            const glm::vec4 mirror_clip = mirror_clip_plane(mirror->plane, through.position);
            // The mirror's reflection from the far side goes into the mirror's target through the
            // portal's first auxiliary buffers. render_mirror_views overwrites that target after
            // the portal pass below has sampled it.
            count += draw_view(queue, encoder, "Quorvel warp-portal mirror render pass",
                               mirror->target, portal.auxiliary_views[0],
                               uniform(reflected, mirror_clip), ViewPass::Reflected, in_mirror);
        }
        // The portal view designates the mirror found, so only that mirror is drawn in it; with no
        // mirror hit, no mirror is drawn.
        count += draw_view(queue, encoder, "Quorvel warp-portal render pass", portal.target,
                           portal.view, uniform(through, clip), ViewPass::Portal,
                           {.mirror = mirror});
    }
    return count;
}

std::uint64_t Renderer::render_mirror_views(gpu::Queue& queue, gpu::CommandEncoder& encoder,
                                            const Camera& camera,
                                            const glm::mat4& projection) const {
    std::uint64_t count = 0;
    for (const auto& mirror : m_state->mirrors) {
        // Each mirror is seen from the main camera only and designates nothing, so neither mirrors
        // nor warp portals show inside a mirror's reflection.
        const auto reflected = camera.reflected_view(mirror.plane.point, mirror.plane.normal);
        count += draw_view(queue, encoder, "Quorvel mirror render pass", mirror.target,
                           mirror.view,
                           camera_uniform(projection, reflected.view, reflected.position, clock,
                                          mirror_clip_plane(mirror.plane, camera.position)),
                           ViewPass::Reflected, {});
    }
    return count;
}

bool Renderer::update_vertices(gpu::Queue& queue, const scene::RenderScene& scene) {
    auto& s = *m_state;
    if (!s.vertices.update(queue, scene)) return false;
    const auto vertices = s.vertices.vertices();
    // Each mirror and portal re-derives its plane and box from the moved vertices; a surface that
    // yields either one as none fails the call.
    const auto replace = [&](auto& view) {
        const auto plane = mirror_plane(scene, vertices, view.surface);
        const auto box = surface_bounds(scene, vertices, view.surface);
        if (!plane || !box) return false;
        view.plane = *plane;
        view.bounds = *box;
        return true;
    };
    // all_of stops at the first failure, and portals are refreshed only if every mirror was, so a
    // failure leaves the later views with their old plane and box.
    return std::ranges::all_of(s.mirrors, replace) && std::ranges::all_of(s.portals, replace);
}

bool Renderer::update_textures(gpu::Device& device, gpu::Queue& queue,
                               std::span<const scene::TextureImage> textures,
                               std::span<const std::size_t> changed) {
    auto& s = *m_state;
    // The renderer's list holds one texture more than the scene's, the fallback; a list of any
    // other length fails at once.
    if (textures.size() + 1 != s.textures.size()) return false;
    bool replaced = false;
    bool fitted = true;
    for (const std::size_t m : changed) {
        if (m >= textures.size()) {
            fitted = false;
            break;
        }
        const auto& image = textures[m];
        const auto size = s.textures[m].size();
        // With the same size and mip count, the mips are written into the existing texture and its
        // bind groups stay valid.
        if (size.width == image.width && size.height == image.height &&
            s.textures[m].mip_level_count() == 1 + image.mips.size()) {
            if (!write_texture_mips(queue, s.textures[m], image)) {
                fitted = false;
                break;
            }
            continue;
        }
        // Another size (a replacement image, say): a new texture, and new bind groups for it.
        auto made = texture(device, "Quorvel texture", image);
        // A texture that fails to build stops the loop; textures handled before it stay changed.
        if (!made) {
            fitted = false;
            break;
        }
        auto view = made->create_view();
        const TextureBindings shared = s.shared_bindings();
        const auto one = std::span{&view, 1};
        auto smoothed = texture_bind_groups(device, shared, one, s.samplers.texture, 0);
        auto unsmoothed = texture_bind_groups(device, shared, one, s.samplers.texture, 1);
        if (!smoothed || !unsmoothed) {
            fitted = false;
            break;
        }
        // Only slot m of each table is replaced. The new texture and view are stored after both
        // groups exist, so a failure leaves slot m as it was.
        s.texture_bind_groups[0][m] = std::move(smoothed->front());
        s.texture_bind_groups[1][m] = std::move(unsmoothed->front());
        s.textures[m] = std::move(*made);
        s.texture_views[m] = std::move(view);
        replaced = true;
    }
    // Material bind groups name the textures they were made with.
    if (replaced) {
        // Rebuilt even when a later texture failed, so materials name the textures already
        // replaced; the call still answers false in that case.
        auto groups = material_bind_groups(device, s.material_bindings.bindings, s.texture_views,
                                           s.shared_bindings(), s.samplers.texture);
        if (!groups) return false;
        s.material_bind_groups = std::move(*groups);
    }
    // The byte count is refreshed only when every change fitted.
    if (!fitted) return false;
    s.texture_bytes = fallback_texture_image().byte_len();
    for (const auto& image : textures) s.texture_bytes += image.byte_len();
    // Animated source textures tint the light volumes.
    return !s.modern || s.modern->chain.update_textures(textures, changed);
}

bool Renderer::update_scene(gpu::Queue& queue, const scene::RenderScene& scene) {
    auto& s = *m_state;
    if (scene.textures.size() + 1 != s.textures.size()) return false;
    // The corona renderer is made with the renderer, never in place.
    if (s.coronas.has_value() == scene.coronas.empty()) return false;
    // The steps run in order and the first false ends the call; what earlier steps changed, such
    // as the vertices, stays changed.
    if (!update_vertices(queue, scene)) return false;
    auto bindings = material_bindings(scene.materials, scene.textures.size(),
                                      s.settings.detail_textures);
    // The material bindings must come out exactly as before, since the bind groups and pipeline
    // slots were made for them.
    if (bindings.bindings != s.material_bindings.bindings) return false;
    if (!s.geometry.refresh(scene, bindings.surface_bindings)) return false;
    // Stored only after the geometry refresh succeeded.
    s.material_bindings = std::move(bindings);
    // A destination set or cleared while the level runs takes effect here.
    for (auto& portal : s.portals)
        if (!take_scene_portal(portal, scene)) return false;
    if (s.coronas) s.coronas->update_scene(scene);
    if (!s.modern) return true;
    // The modern look also updates its realtime lights and then its chain; the classic look is
    // done once portals and coronas are refreshed.
    if (!s.modern->lighting.update(queue, scene)) return false;
    // Light volumes, sun-shadow layers and point-shadow cubes follow movers, animated actors
    // and the lights scripts dim, move or switch.
    return s.modern->chain.update(queue, scene);
}

bool Renderer::update_lightmaps(gpu::Queue& queue, std::span<const map::LightmapImage> lightmaps,
                                std::span<const std::size_t> changed) {
    auto& s = *m_state;
    // The modern look lights surfaces from the realtime lights, not from the atlas.
    if (s.modern) return true;
    // Lightmaps map one to one onto atlas rectangles, so the count must match, and each changed
    // image must keep its rectangle's size.
    if (lightmaps.size() != s.atlas.rectangles.size()) return false;
    for (const std::size_t k : changed) {
        if (k >= lightmaps.size()) return false;
        const auto& image = lightmaps[k];
        const auto& rectangle = s.atlas.rectangles[k];
        if (image.width != rectangle.width || image.height != rectangle.height) return false;
        const auto patch = lightmap_patch(image);
        if (!patch) return false;
        // The patch starts one texel above and left of the rectangle, so it spans a border around
        // it; writes made before a failing entry stay.
        queue.write_texture({.texture = &s.atlas_texture,
                             .mip_level = 0,
                             .origin = {rectangle.x - 1, rectangle.y - 1, 0}},
                            std::as_bytes(std::span{patch->rgba}),
                            {.bytes_per_row = patch->width * 4, .rows_per_image = patch->height},
                            {patch->width, patch->height, 1});
    }
    return true;
}

std::expected<void, Error> Renderer::reload_scene(gpu::Device& device,
                                                  const scene::RenderScene& scene) {
    auto& s = *m_state;
    // A whole new renderer at the current size and settings; if it fails, this one stays
    // untouched.
    auto rebuilt = QUORVEL_TRY(create(device, s.surface_format, scene, size(), s.settings));
    // The clock and the corona history carry over, so animation time and corona state continue
    // across the reload.
    rebuilt.clock = clock;
    if (rebuilt.m_state->coronas && s.coronas)
        rebuilt.m_state->coronas->inherit_history(*s.coronas);
    *this = std::move(rebuilt);
    return {};
}

std::expected<void, Error> Renderer::resize(gpu::Device& device, gpu::Extent3d size) {
    auto& s = *m_state;
    size = at_least_one(size);
    const auto current = s.depth.size();
    // Only width and height are compared; the same size does nothing.
    if (size.width == current.width && size.height == current.height) return {};
    // The new depth target goes to the display chain before it replaces the old one, so a failure
    // there leaves the old depth target and size in place.
    auto depth = QUORVEL_TRY(DepthTarget::create(device, size, s.modern.has_value()));
    if (s.modern)
        QUORVEL_TRY(s.modern->chain.resize(device, size, depth.view()));
    else
        QUORVEL_TRY(s.classic->resize(device, size));
    s.depth = std::move(depth);
    s.size = size;
    // Every auxiliary target is remade at the new size with the shared bindings; an error here
    // returns with the targets before it already remade.
    const auto remake = [&]() {
        return SampledTarget::create(device, size, s.scene_format, s.shared_bindings(),
                                     s.samplers.sky);
    };
    if (s.sky) s.sky->target = QUORVEL_TRY(remake());
    for (auto& mirror : s.mirrors) mirror.target = QUORVEL_TRY(remake());
    for (auto& portal : s.portals) portal.target = QUORVEL_TRY(remake());
    if (s.nested) *s.nested = QUORVEL_TRY(remake());
    return {};
}

}  // namespace quorvel::render
