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
#include "render/renderer/flash.h"
#include "render/renderer/lighting.h"
#include "render/renderer/modern/post.h"
#include "render/renderer/pipelines.h"
#include "render/renderer/sampler.h"
#include "render/renderer/texture.h"
#include "render/renderer/vertex.h"

namespace quorvel::render {

namespace {

constexpr gpu::Color auxiliary_clear{0.035, 0.045, 0.065, 1.0};
constexpr gpu::Color main_clear{0.0, 0.0, 0.0, 1.0};
constexpr float rotator_to_radians = 2.0f * std::numbers::pi_v<float> / 65536.0f;

// The camera buffer, bind group, index buffer and target of the sky-zone view.
struct SkyView {
    map::SkyZone zone;
    gpu::Buffer camera;
    gpu::BindGroup camera_bind_group;
    gpu::Buffer indices;
    SampledTarget target;
};

// The modern look's GPU data. The main view draws into the chain's own HDR scene target, so
// ambient occlusion and bloom read the very image the level was drawn into.
struct ModernParts {
    gpu::BindGroupLayout lighting_layout;
    ModernLighting lighting;
    ModernRenderer chain;
};

std::expected<gpu::Buffer, Error> index_buffer(gpu::Device& device, std::string_view label,
                                               std::uint64_t bytes) {
    return from_gpu(device.create_buffer(
        {.label = label,
         .size = bytes,
         .usage = gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst}));
}

std::expected<gpu::Buffer, Error> camera_buffer(gpu::Device& device, std::string_view label) {
    return from_gpu(device.create_buffer(
        {.label = label,
         .size = sizeof(CameraUniform),
         .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst}));
}

std::expected<gpu::BindGroup, Error> camera_bind_group(gpu::Device& device,
                                                       std::string_view label,
                                                       const gpu::BindGroupLayout& layout,
                                                       const gpu::Buffer& buffer) {
    return from_gpu(device.create_bind_group(
        {.label = label,
         .layout = &layout,
         .entries = {{0, gpu::BufferBinding{.buffer = &buffer}}}}));
}

// Whether any triangle lies on a surface whose material is a mirror; surface indices outside
// the material list are skipped.
bool has_mirror_geometry(const scene::RenderScene& scene) {
    return std::ranges::any_of(scene.mesh.triangle_surfaces, [&](std::size_t surface) {
        return surface < scene.materials.size() && scene.materials[surface].mirrored;
    });
}

[[noreturn]] void invariant(std::string_view message) {
    base::logger("quorvel_render::renderer")->critical("{}", message);
    std::abort();
}

template <typename T>
void write_span(gpu::Queue& queue, const gpu::Buffer& buffer, std::span<const T> data) {
    queue.write_buffer(buffer, 0, std::as_bytes(data));
}

}  // namespace

CameraUniform camera_uniform(const glm::mat4& projection, const glm::mat4& view,
                             const glm::vec3& position, float clock,
                             const glm::vec4& clip_plane) {
    return {.view_projection = projection * view,
            .world_to_view = view,
            .camera_position = glm::vec4{position, 1.0f},
            .auto_uv = glm::vec4{clock, 0.0f, 0.0f, 0.0f},
            .clip_plane = clip_plane};
}

Camera sky_camera(const Camera& camera, const map::SkyZone& sky) {
    Camera out = camera;
    out.position = scene::to_render_axes(sky.location);
    out.yaw = camera.yaw - static_cast<float>(sky.rotation.yaw) * rotator_to_radians;
    out.pitch = camera.pitch - static_cast<float>(sky.rotation.pitch) * rotator_to_radians;
    out.roll = camera.roll - static_cast<float>(sky.rotation.roll) * rotator_to_radians;
    return out;
}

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
    std::vector<gpu::BindGroup> texture_bind_groups[2];
    MaterialBindings material_bindings;
    std::vector<gpu::BindGroup> material_bind_groups;
    SubmissionGeometry geometry;
    SceneShader shader;
    gpu::PipelineLayout pipeline_layout;
    PipelineTables pipelines;
    std::optional<SkyView> sky;
    DepthTarget depth;
    std::optional<ClassicDisplay> classic;
    std::optional<ModernParts> modern;
    FlashPass flash;
    std::uint64_t texture_bytes;
    std::uint64_t gpu_bytes;
};

Renderer::Renderer(std::unique_ptr<State> state) : m_state{std::move(state)} {}
Renderer::Renderer(Renderer&&) noexcept = default;
Renderer& Renderer::operator=(Renderer&&) noexcept = default;
Renderer::~Renderer() = default;

const RendererSettings& Renderer::settings() const { return m_state->settings; }
gpu::TextureFormat Renderer::scene_format() const { return m_state->scene_format; }
const gpu::TextureView& Renderer::scene_view() const {
    return m_state->classic ? m_state->classic->scene_view()
                            : m_state->modern->chain.scene().view;
}
const gpu::Texture& Renderer::scene_texture() const {
    return m_state->classic ? m_state->classic->scene_texture()
                            : m_state->modern->chain.scene().texture;
}
bool Renderer::has_reflected_pipelines() const { return m_state->pipelines.reflected.has_value(); }
bool Renderer::has_sky_view() const { return m_state->sky.has_value(); }
std::uint64_t Renderer::texture_bytes() const { return m_state->texture_bytes; }
std::uint64_t Renderer::gpu_bytes() const { return m_state->gpu_bytes; }

std::expected<Renderer, Error> Renderer::create(gpu::Device& device,
                                                gpu::TextureFormat surface_format,
                                                const scene::RenderScene& scene,
                                                gpu::Extent3d size, RendererSettings settings) {
    const bool modern = settings.mode == RendererMode::Modern;
    const auto scene_format = modern ? gpu::TextureFormat::Rgba16Float : surface_format;
    size = {std::max(size.width, 1u), std::max(size.height, 1u), 1};

    // The modern look lights surfaces from the realtime lights, so its atlas holds no lightmap.
    auto atlas = QUORVEL_TRY(build_lightmap_atlas(
        modern ? std::span<const map::LightmapImage>{} : std::span{scene.lightmap_images},
        device.limits().max_texture_dimension_2d));
    auto vertices =
        QUORVEL_TRY(SceneVertices::create(device, scene, atlas, settings.detail_textures));
    glm::vec3 bounds_min{0.0f}, bounds_max{1.0f};
    if (!vertices.vertices().empty()) {
        bounds_min = bounds_max = vertices.vertices().front().position;
        for (const auto& v : vertices.vertices()) {
            bounds_min = glm::min(bounds_min, v.position);
            bounds_max = glm::max(bounds_max, v.position);
        }
    }

    const auto texture_count = static_cast<std::uint64_t>(scene.textures.size());
    auto bindings = material_bindings(scene.materials, texture_count, settings.detail_textures);
    const bool reflected = has_mirror_geometry(scene);
    SubmissionGeometry geometry{scene, bindings.surface_bindings};

    const std::uint64_t index_capacity = scene.mesh.indices.size();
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
    std::uint64_t texture_bytes = fallback_texture_image().byte_len();
    for (const auto& image : scene.textures) texture_bytes += image.byte_len();
    std::vector<gpu::TextureView> texture_views;
    for (const auto& t : textures) texture_views.push_back(t.create_view());
    const TextureBindings shared{&texture_layout, &atlas_view, &samplers.lightmap};
    auto smoothed_groups =
        QUORVEL_TRY(texture_bind_groups(device, shared, texture_views, samplers.texture, 0));
    auto unsmoothed_groups =
        QUORVEL_TRY(texture_bind_groups(device, shared, texture_views, samplers.texture, 1));
    auto material_groups = QUORVEL_TRY(
        material_bind_groups(device, bindings.bindings, texture_views, shared, samplers.texture));

    auto shader = QUORVEL_TRY(create_scene_shader(device, modern));
    std::optional<gpu::BindGroupLayout> lighting_layout;
    if (modern) lighting_layout = QUORVEL_TRY(create_modern_lighting_layout(device));
    std::vector<const gpu::BindGroupLayout*> groups{&camera_layout, &texture_layout};
    if (lighting_layout) groups.push_back(&*lighting_layout);
    auto pipeline_layout = QUORVEL_TRY(from_gpu(device.create_pipeline_layout(
        {.label = "Quorvel BSP pipeline layout", .bind_group_layouts = groups})));
    auto pipelines = QUORVEL_TRY(
        create_pipeline_tables(device, scene_format, pipeline_layout, shader, reflected));

    std::optional<SkyView> sky;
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
    auto flash = QUORVEL_TRY(FlashPass::create(device, surface_format));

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
        .depth = std::move(depth),
        .classic = std::move(classic),
        .modern = std::move(modern_parts),
        .flash = std::move(flash),
        .texture_bytes = texture_bytes,
        .gpu_bytes = gpu_bytes,
    });
    Renderer out{std::move(state)};
    out.bounds_min = bounds_min;
    out.bounds_max = bounds_max;
    return out;
}

FrameStats Renderer::render(gpu::Queue& queue, gpu::CommandEncoder& encoder,
                            const gpu::TextureView& output, const Camera& camera,
                            float brightness, float contrast, const glm::vec3& viewer_location,
                            gpu::Extent3d size, const glm::vec4& flash) {
    (void)viewer_location;  // read by corona preparation
    auto& s = *m_state;
    const float aspect = static_cast<float>(std::max(size.width, 1u)) /
                         static_cast<float>(std::max(size.height, 1u));
    const glm::mat4 projection = perspective(camera.fov_y, aspect, camera.near, camera.far);
    const auto main_uniform = camera_uniform(projection, camera.view(), camera.position, clock);
    write_span(queue, s.camera, std::span{&main_uniform, 1});
    if (s.modern) s.modern->chain.prepare_frame(queue, camera, size, clock / 64.0f);

    std::uint64_t count = 0;
    // A plan larger than its buffer cannot come from this scene; it is drawn as nothing
    // rather than written past the buffer's end.
    const auto plan_into = [&](const Camera& view, const gpu::Buffer& indices) {
        auto plan = s.geometry.plan(view, s.material_bind_groups.size());
        if (plan.indices.size() > s.index_capacity) return SubmissionPlan{};
        if (!plan.indices.empty()) write_span(queue, indices, std::span{std::as_const(plan.indices)});
        return plan;
    };
    const auto main_plan = plan_into(camera, s.blended_indices);

    if (s.sky) {
        const Camera view = sky_camera(camera, s.sky->zone);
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
        ++count;
    }

    {
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel BSP render pass",
             .color_attachments = {{.view = &scene_view(), .clear_value = main_clear}},
             .depth_stencil_attachment =
                 gpu::RenderPassDepthStencilAttachment{.view = &s.depth.view()}});
        count += draw_scene(pass, s.camera_bind_group, s.blended_indices, main_plan.commands,
                            s.sky ? &s.sky->target : nullptr, ViewPass::Main);
        pass.end();
        ++count;
    }

    if (s.classic) {
        count += s.flash.render(queue, encoder, s.classic->scene_view(), flash);
        count += s.classic->render(queue, encoder, output, brightness);
    } else {
        // The flash tints the finished display image, so it follows the whole chain.
        count += s.modern->chain.render(queue, encoder, output, brightness, contrast, camera);
        count += s.flash.render(queue, encoder, output, flash);
    }
    return {.draw_calls = count, .texture_bytes = s.texture_bytes, .gpu_bytes = s.gpu_bytes};
}

std::uint32_t Renderer::draw_scene(gpu::RenderPass& pass, const gpu::BindGroup& camera_bind_group,
                                   const gpu::Buffer& index_buffer,
                                   std::span<const SubmissionCommand> commands,
                                   const SampledTarget* sky, ViewPass view_pass) const {
    const auto& s = *m_state;
    const bool reflected = view_pass == ViewPass::Reflected;
    if (reflected && !s.pipelines.reflected) invariant("mirror pass requires reflected pipelines");
    pass.set_bind_group(0, camera_bind_group);
    if (s.modern) pass.set_bind_group(2, s.modern->lighting.bind_group());
    if (commands.empty()) return 0;
    pass.set_vertex_buffer(0, s.vertices.buffer());
    pass.set_index_buffer(index_buffer);
    const auto& table = reflected ? *s.pipelines.reflected : s.pipelines.scene;

    std::uint32_t count = 0;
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
        count += 1 + draw_attachments(pass, command.binding, command.first_index,
                                      command.end_index, reflected);
    };
    for (const auto& command : commands) {
        if (const auto* c = std::get_if<OpaqueGeometry>(&command)) geometry(*c);
        else if (const auto* c = std::get_if<BlendedGeometry>(&command)) geometry(*c);
        else if (const auto* c = std::get_if<ActorGeometry>(&command)) geometry(*c);
        else if (const auto* c = std::get_if<SkySurface>(&command)) {
            if (!sky || c->end_index <= c->first_index) continue;
            pass.set_bind_group(1, sky->bind_group(c->no_smooth));
            pass.set_pipeline(s.pipelines.backdrop[c->two_sided ? 1 : 0]);
            draw(c->first_index, c->end_index);
            ++count;
        }
        // Portal and mirror surfaces show views this renderer does not draw yet; skipped.
    }
    return count;
}

std::uint32_t Renderer::draw_attachments(gpu::RenderPass& pass, std::uint64_t binding,
                                         std::uint32_t first_index, std::uint32_t end_index,
                                         bool reflected) const {
    const auto& s = *m_state;
    if (binding >= s.material_bindings.bindings.size() || end_index <= first_index) return 0;
    const auto& b = s.material_bindings.bindings[binding];
    const bool two_sided = (b.pipeline & 1) != 0;
    std::uint32_t count = 0;
    const auto layer = [&](AttachmentLayer which) {
        pass.set_pipeline(s.pipelines.attachment[attachment_pipeline_index(which, two_sided, reflected)]);
        pass.draw_indexed(end_index - first_index, 1, first_index, 0);
        ++count;
    };
    if (b.has_macro) layer(AttachmentLayer::Macro);
    if (b.has_macro && b.lit) layer(AttachmentLayer::Light);
    if (b.use_detail) {
        layer(AttachmentLayer::Detail0);
        layer(AttachmentLayer::Detail1);
        layer(AttachmentLayer::Detail2);
    }
    return count;
}

}  // namespace quorvel::render
