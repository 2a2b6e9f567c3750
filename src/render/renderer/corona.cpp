/*
 * Picks, fades and draws light flares. Each frame prepare_frame writes the camera uniform and
 * gathers the coronas that the eye's leaf lists, or whose light sphere reaches that leaf and the
 * frustum. It keeps those in line of sight, steps CoronaHistory with them, and turns the occupied
 * slots into instances batched by texture, which it uploads. draw replays the last prepared
 * batches. update_scene replaces the corona copy, texture count and visibility, while the fade
 * history survives scene changes and can pass to a rebuilt renderer.
 */
#include "render/renderer/corona.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/try.h"
#include "shaders/corona_frag.h"
#include "shaders/corona_vert.h"

namespace quorvel::render {

namespace {

// The camera uniform of the corona shader.
struct CoronaCamera {
    glm::mat4 view_projection{1.0f};
    glm::vec4 viewport{0.0f};  // output width, height
};
// A 64-byte matrix and a 16-byte vector with no padding; the camera buffer is sized from this
// struct.
static_assert(sizeof(CoronaCamera) == 80);

// One instance per slot, 32 × 28 = 896 bytes; corona_draws makes at most one instance per occupied
// slot.
constexpr std::uint64_t instance_bytes = CoronaHistory::slot_count * sizeof(CoronaInstance);

// Linear search for the first corona with that actor, or null; a later corona sharing the actor is
// never found.
const scene::Corona* first_of(std::span<const scene::Corona> coronas, std::size_t actor) {
    const auto found = std::find_if(coronas.begin(), coronas.end(),
                                    [&](const scene::Corona& c) { return c.actor == actor; });
    return found == coronas.end() ? nullptr : &*found;
}

// Whether a sphere of radius `r` around the view-space point `v` meets the four side planes
// of the frustum; there is no near or far test.
bool in_side_planes(const glm::vec3& v, float r, float fov_y, float aspect) {
    // Positive in front of the viewer, since view space looks down negative z.
    const float d = -v.z;
    const float tv = std::tan(fov_y / 2.0f);
    const float th = aspect * tv;
    // Each test compares an unnormalised plane distance with minus the radius times that plane
    // normal's length. Example: tv = th = 1, r = 1, point (-12, 0, -10): -12 + 10 = -2 is below
    // -1.414, so the point is outside the left plane.
    const float reach_h = -r * std::sqrt(1.0f + th * th);
    const float reach_v = -r * std::sqrt(1.0f + tv * tv);
    return v.x + th * d >= reach_h && th * d - v.x >= reach_h && v.y + tv * d >= reach_v &&
           tv * d - v.y >= reach_v;
}

// The leaf lists say where the level's lights were when it was built; a light the world has
// spawned, moves or has moved or resized (the scene marks it dynamic) is found by its light
// sphere as well.
bool takes_sphere_test(const scene::Corona& corona) { return corona.dynamic; }

// A light switched off (brightness 0) shows no flare, at once rather than fading out.
bool shown(const scene::Corona& corona) { return corona.texture && corona.brightness != 0; }

// Converts game axes to render axes, then to view space, where points in front have negative z.
glm::vec3 view_point(const glm::mat4& view, const glm::vec3& world) {
    return glm::vec3{view * glm::vec4{scene::to_render_axes(world), 1.0f}};
}

}  // namespace

std::vector<std::size_t> corona_candidates(std::span<const scene::Corona> coronas,
                                           const scene::CoronaVisibility& visibility,
                                           const Camera& camera, const glm::vec3& eye,
                                           float aspect) {
    const auto leaf = visibility.leaf_at(eye);
    if (!leaf) return {};
    // Only the first static_leaves pair naming the eye's leaf counts; its second member orders the
    // list.
    std::vector<std::pair<std::size_t, std::size_t>> listed;  // (order in the leaf, actor)
    for (const auto& corona : coronas) {
        const auto entry =
            std::find_if(corona.static_leaves.begin(), corona.static_leaves.end(),
                         [&](const auto& pair) { return pair.first == *leaf; });
        if (entry != corona.static_leaves.end()) listed.emplace_back(entry->second, corona.actor);
    }
    // std::sort is not stable, so coronas with equal positions may come out in either order.
    std::sort(listed.begin(), listed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::size_t> candidates;
    for (const auto& [order, actor] : listed) candidates.push_back(actor);

    const glm::mat4 view = camera.view();
    for (const auto& corona : coronas) {
        // Only shown, dynamic coronas with a light radius take the sphere test; the leaf-list pass
        // above takes any corona.
        if (!shown(corona) || !takes_sphere_test(corona) || !corona.light_radius) continue;
        if (std::find(corona.leaves.begin(), corona.leaves.end(), *leaf) == corona.leaves.end())
            continue;
        if (in_side_planes(view_point(view, corona.location), *corona.light_radius, camera.fov_y,
                           aspect))
            candidates.push_back(corona.actor);
    }

    // Line of sight starts at the camera's position, converted back to game axes, not at `eye`.
    const glm::vec3 camera_level = to_game_axes(camera.position);
    // A corona present twice is tested twice and, if clear, stays twice, so advance grows its fade
    // by two steps that frame.
    std::erase_if(candidates, [&](std::size_t actor) {
        const auto* corona = first_of(coronas, actor);
        return !corona || !shown(*corona) ||
               !visibility.line_clear(camera_level, corona->location);
    });
    return candidates;
}

void CoronaHistory::advance(std::span<const std::size_t> candidates, float time) {
    float dt = m_last_time ? std::max(time - *m_last_time, 0.0f) : 0.0f;
    // std::max passes a NaN difference through unchanged, so this check also catches NaN.
    if (!std::isfinite(dt)) dt = 0.0f;
    m_last_time = time;
    // Held slots lose one step, then candidates gain two, a net gain of 3 per second. Example: dt
    // 0.1 gives step 0.3; a seen slot at 0.5 drops to 0.2, then rises to 0.8.
    const float step = 3.0f * dt;
    for (auto& slot : m_slots) {
        if (!slot) continue;
        slot->fade -= step;
        // The test is strictly below zero, so a fade of exactly 0 keeps its slot. A slot freed
        // here can go to a newcomer in this same call.
        if (slot->fade < 0.0f) slot.reset();
    }
    for (const std::size_t actor : candidates) {
        const auto held = std::find_if(m_slots.begin(), m_slots.end(), [&](const auto& slot) {
            return slot && slot->actor == actor;
        });
        if (held != m_slots.end()) {
            (*held)->fade = std::min((*held)->fade + 2.0f * step, 1.0f);
            continue;
        }
        const auto free = std::find_if(m_slots.begin(), m_slots.end(),
                                       [](const auto& slot) { return !slot; });
        // With dt 0, a newcomer holds a slot at fade 0. With no slot free, it is tried again next
        // frame.
        if (free != m_slots.end()) *free = Slot{actor, std::min(2.0f * step, 1.0f)};
    }
}

CoronaDraws corona_draws(const CoronaHistory& history, std::span<const scene::Corona> coronas,
                         const glm::mat4& view, std::size_t texture_count) {
    CoronaDraws out;
    std::vector<std::uint32_t> textures;
    for (const auto& slot : history.slots()) {
        if (!slot) continue;
        const auto* corona = first_of(coronas, slot->actor);
        // Slots may name actors that update_scene dropped or that were switched off; they keep the
        // slot until faded but draw nothing.
        if (!corona || !shown(*corona)) continue;
        // Skips points behind the viewer or within one unit in front.
        if (view_point(view, corona->location).z >= -1.0f) continue;
        // Indices at or past texture_count map to texture_count, the fallback; shown() guarantees
        // a texture is present.
        textures.push_back(static_cast<std::uint32_t>(std::min(*corona->texture, texture_count)));
        // Colour is premultiplied by the fade, as the One / OneMinusSrc blend expects; w carries
        // the draw scale.
        out.instances.push_back({scene::to_render_axes(corona->location),
                                 glm::vec4{corona->color * slot->fade, corona->draw_scale}});
    }
    // Each run of one texture in slot order forms a batch. Textures are not sorted, so a texture
    // can recur. Example: textures 2, 2, 5, 2 give {2,0,2}, {5,2,3}, {2,3,4}.
    for (std::uint32_t i = 0; i < textures.size(); ++i) {
        if (!out.batches.empty() && out.batches.back().texture == textures[i])
            ++out.batches.back().end;
        else
            out.batches.push_back({textures[i], i, i + 1});
    }
    return out;
}

std::expected<CoronaRenderer, Error> CoronaRenderer::create(
    gpu::Device& device, gpu::TextureFormat format, bool modern, const scene::RenderScene& scene,
    const gpu::BindGroupLayout& texture_layout) {
    auto camera = QUORVEL_TRY(from_gpu(device.create_buffer(
        {.label = "Quorvel corona camera",
         .size = sizeof(CoronaCamera),
         .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst})));
    auto layout = QUORVEL_TRY(from_gpu(device.create_bind_group_layout(
        {.label = "Quorvel corona camera layout",
         .entries = {{0, gpu::ShaderStage::Vertex, gpu::BufferBindingLayout{}}}})));
    auto bind_group = QUORVEL_TRY(from_gpu(device.create_bind_group(
        {.label = "Quorvel corona camera bind group",
         .layout = &layout,
         .entries = {{0, gpu::BufferBinding{.buffer = &camera}}}})));
    // Group 0 is the camera and group 1 the caller's texture layout, the indices draw binds.
    auto pipeline_layout = QUORVEL_TRY(from_gpu(device.create_pipeline_layout(
        {.label = "Quorvel corona pipeline layout",
         .bind_group_layouts = {&layout, &texture_layout}})));
    auto vertex = QUORVEL_TRY(from_gpu(
        device.create_shader_module({.label = "../shaders/corona", .spirv = corona_vert_spv})));
    auto fragment = QUORVEL_TRY(from_gpu(
        device.create_shader_module({.label = "../shaders/corona", .spirv = corona_frag_spv})));
    // Premultiplied: the texture's colour adds to what lies below as much as it covers.
    const gpu::BlendComponent over{.operation = gpu::BlendOperation::Add,
                                   .src_factor = gpu::BlendFactor::One,
                                   .dst_factor = gpu::BlendFactor::OneMinusSrc};
    // Per-instance attributes at offsets 0 and 12 follow CoronaInstance. Depth always passes and
    // is never written, so flares cover the level; occlusion comes only from the line-of-sight
    // test.
    auto pipeline = QUORVEL_TRY(from_gpu(device.create_render_pipeline(
        {.label = "Quorvel corona pipeline",
         .layout = &pipeline_layout,
         .vertex = {.module = &vertex,
                    .buffers = {{.array_stride = sizeof(CoronaInstance),
                                 .step_mode = gpu::VertexStepMode::Instance,
                                 .attributes = {{.format = gpu::VertexFormat::Float32x3,
                                                 .offset = 0,
                                                 .shader_location = 0},
                                                {.format = gpu::VertexFormat::Float32x4,
                                                 .offset = 12,
                                                 .shader_location = 1}}}}},
         .primitive = {.cull_mode = gpu::CullMode::None},
         .depth_stencil = gpu::DepthStencilState{.format = gpu::TextureFormat::Depth32Float,
                                                 .depth_write_enabled = false,
                                                 .depth_compare = gpu::CompareFunction::Always},
         .fragment = gpu::FragmentState{
             .module = &fragment,
             .constants = {{0, std::int32_t{modern ? 1 : 0}}},
             .targets = {{.format = format, .blend = gpu::BlendState{over, over}}}}})));
    auto instances = QUORVEL_TRY(from_gpu(device.create_buffer(
        {.label = "Quorvel corona instances",
         .size = instance_bytes,
         .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst})));
    return CoronaRenderer{std::move(camera),   std::move(layout),   std::move(bind_group),
                          std::move(pipeline_layout), std::move(vertex), std::move(fragment),
                          std::move(pipeline), std::move(instances), scene};
}

CoronaRenderer::CoronaRenderer(gpu::Buffer camera, gpu::BindGroupLayout layout,
                               gpu::BindGroup bind_group, gpu::PipelineLayout pipeline_layout,
                               gpu::ShaderModule vertex, gpu::ShaderModule fragment,
                               gpu::RenderPipeline pipeline, gpu::Buffer instances,
                               const scene::RenderScene& scene)
    : m_camera{std::move(camera)},
      m_layout{std::move(layout)},
      m_bind_group{std::move(bind_group)},
      m_pipeline_layout{std::move(pipeline_layout)},
      m_vertex{std::move(vertex)},
      m_fragment{std::move(fragment)},
      m_pipeline{std::move(pipeline)},
      m_instances{std::move(instances)} {
    update_scene(scene);
}

// The history and the prepared draws stay; slots naming actors absent from the new list fade out
// undrawn.
void CoronaRenderer::update_scene(const scene::RenderScene& scene) {
    m_coronas = scene.coronas;
    m_texture_count = scene.textures.size();
    m_visibility = scene.corona_visibility;
}

void CoronaRenderer::inherit_history(CoronaRenderer& other) {
    // `other` gets a fresh history with no clock, so its next advance steps by 0.
    m_history = std::exchange(other.m_history, CoronaHistory{});
}

void CoronaRenderer::prepare_frame(gpu::Queue& queue, const Camera& camera, const glm::vec3& eye,
                                   gpu::Extent3d size, float time) {
    const float width = static_cast<float>(size.width);
    const float height = static_cast<float>(size.height);
    // A zero height counts as 1: a size of 800 × 0 gives aspect 800.
    const float aspect = width / std::max(height, 1.0f);
    const glm::mat4 view = camera.view();
    const CoronaCamera uniform{perspective(camera.fov_y, aspect, camera.near, camera.far) * view,
                               {width, height, 0.0f, 0.0f}};
    queue.write_buffer(m_camera, 0, std::as_bytes(std::span{&uniform, 1}));

    // Candidates feed the fade step and the draws read the stepped slots, so this order is
    // required.
    const auto candidates = corona_candidates(m_coronas, m_visibility, camera, eye, aspect);
    m_history.advance(candidates, time);
    m_draws = corona_draws(m_history, m_coronas, view, m_texture_count);
    // Skipped when empty, since draw then returns before binding the buffer.
    if (!m_draws.instances.empty())
        queue.write_buffer(m_instances, 0, std::as_bytes(std::span{m_draws.instances}));
}

std::uint32_t CoronaRenderer::draw(gpu::RenderPass& pass,
                                   std::span<const gpu::BindGroup> texture_groups) const {
    if (m_draws.instances.empty()) return 0;
    pass.set_pipeline(m_pipeline);
    pass.set_bind_group(0, m_bind_group);
    pass.set_vertex_buffer(0, m_instances);
    std::uint32_t count = 0;
    for (const auto& batch : m_draws.batches) {
        // The renderer has a bind group for every texture index a batch can hold; a shorter
        // list is a fault of the caller, drawn as nothing.
        if (batch.texture >= texture_groups.size()) continue;
        pass.set_bind_group(1, texture_groups[batch.texture]);
        // Six vertices per instance with no index buffer, covering instances [start, end).
        pass.draw(6, batch.end - batch.start, 0, batch.start);
        ++count;
    }
    return count;
}

}  // namespace quorvel::render
