/*
 * Turns the scene's point lights into volumetric shadow cubes. It runs in two stages.
 * `point_sources` keeps one switched-on light per owner. `cluster_sources` flood-fills nearby
 * fixture lights into groups, and `fixture` turns each group into one to three representatives.
 * Each frame, `prepare` calls `select_sources` to give up to 20 slots to the best-ranked visible
 * representatives. It compares each slot with `m_cubes` to decide which cubes are dirty, and
 * writes the face matrices of slots whose source moved. `render` then draws six depth faces for
 * each dirty slot. Bounds passed to `update` are kept until the next `prepare`, so the expected
 * order is update, prepare, render.
 */
#include "render/renderer/modern/volumetric/point_shadow.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>
#include <tuple>
#include <unordered_set>

#include <glm/geometric.hpp>

#include "base/try.h"
#include "shaders/point_shadow_frag.h"
#include "shaders/point_shadow_vert.h"

namespace quorvel::render {

namespace {

constexpr std::uint32_t faces_per_cube = 6;
// 20 slots times 6 faces gives 120 array layers. Slot k owns layers 6k to 6k+5, and the cube-array
// view reads these layers as cube k.
constexpr std::uint32_t face_count = point_shadow_slots * faces_per_cube;
// Squared, so that distances can be compared with a dot product and no square root. 64 units
// squared is 4096.
constexpr float merge_distance_squared = 64.0f * 64.0f;
// Bright see-through surfaces cast no shadow this close to a light, so a lamp's own shade does
// not swallow it.
constexpr float aperture_distance = 32.0f;

// The GPU uniform of one cube face.
struct FaceSettings {
    glm::mat4 view_projection;
    glm::vec4 source_position_aperture_distance;
};
// The mat4 takes 64 bytes and the vec4 16, giving 80. The uniform buffers created in `create` are
// sized from this struct, so its layout must not grow padding.
static_assert(sizeof(FaceSettings) == 80);

// Direction and up vector of each cube face, in cube-map face order.
constexpr glm::vec3 face_direction[faces_per_cube] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0},
                                                      {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
constexpr glm::vec3 face_up[faces_per_cube] = {{0, -1, 0}, {0, -1, 0}, {0, 0, 1},
                                               {0, 0, -1}, {0, -1, 0}, {0, -1, 0}};

// Returns the point halfway between the colour and a grey of the colour's luminance. For pure red
// (1,0,0) with luminance L, the result is (0.5 + 0.5L, 0.5L, 0.5L).
glm::vec3 desaturate(const glm::vec3& c) { return 0.5f * c + glm::vec3{0.5f * luminance(c)}; }

float light_radius(const scene::RenderLight& light) {
    // Maps the light's radius to a cube far plane of 25 units per step, plus one step, clamped to
    // 150..300. Radius 4 gives 125, which is raised to 150. Radius 10 gives 275. Radius 20 gives
    // 525, which is capped at 300.
    return std::clamp((static_cast<float>(light.radius) + 1.0f) * 25.0f, 150.0f, 300.0f);
}

// A float as an integer of the same order under the IEEE total order, so ranking is defined
// for NaNs too.
std::int32_t total_order(float value) {
    const auto bits = std::bit_cast<std::int32_t>(value);
    // A set sign bit makes `bits` negative. XOR with 0x7fffffff flips the magnitude bits, so
    // larger negative floats become smaller integers. For example, -0.0 maps to -1 and sorts just
    // below +0.0, which maps to 0.
    return bits < 0 ? bits ^ 0x7fffffff : bits;
}

// The ranking keys of a candidate, compared ascending: clear line first, larger apparent size,
// then smaller distance.
auto rank(const SourceCandidate& c) {
    // The int32 key is widened before negation because negating INT32_MIN in 32 bits would
    // overflow. Negating turns an ascending sort into largest-size-first.
    return std::tuple{!c.line_clear, -static_cast<std::int64_t>(total_order(c.apparent_size)),
                      total_order(c.distance_squared)};
}

// Whether the sphere is at least partly inside the view (a sphere touching a side passes).
std::optional<SourceCandidate> candidate(const PointSource& source, const Camera& camera,
                                         const glm::mat4& view, float aspect,
                                         const scene::CoronaVisibility& visibility) {
    const glm::vec4 v = view * glm::vec4{source.position, 1.0f};
    // The view looks down -z, so depth in front of the camera is -v.z.
    const float d = -v.z;
    const float r = source.radius;
    const float t = std::tan(camera.fov_y / 2.0f);
    if (d + r < camera.near || d - r > camera.far) return std::nullopt;
    // A conservative cone test. The half-height of the frustum at depth d is t·d, widened by the
    // full radius. Depth is clamped at 0 so that a sphere centred behind the camera still passes
    // when its radius reaches the view.
    if (std::abs(v.y) > r + t * std::max(d, 0.0f)) return std::nullopt;
    if (std::abs(v.x) > r + aspect * t * std::max(d, 0.0f)) return std::nullopt;
    // Size on screen is the radius over the depth. When the camera is inside the sphere (d < r),
    // the value caps at 1. Example: r = 150 and d = 600 give 0.25, and `apparent_size` then holds
    // 0.0625.
    const float apparent = r / std::max(std::max(d, r), camera.near);
    const glm::vec3 offset = source.position - camera.position;
    return SourceCandidate{
        .line_clear = visibility.line_clear(to_game_axes(camera.position),
                                            to_game_axes(source.position)),
        .apparent_size = apparent * apparent,
        .distance_squared = glm::dot(offset, offset),
        .source = source,
    };
}

// Written as !(a == b) so that a NaN counts as different. A NaN position or radius then always
// re-renders its cube.
bool differs(float a, float b) { return !(a == b); }

}  // namespace

std::vector<PointSource> point_sources(const scene::RenderScene& scene,
                                       const TextureColors& colors) {
    const auto coronas = textured_coronas(scene);
    std::vector<PointSource> out;
    std::unordered_set<std::uint64_t> taken;
    // `taken` is filled before the on check. As a result, an owner whose first qualifying light is
    // off claims no cube, even if a later light of that owner is on.
    for_each_volumetric_light(scene, [&](const scene::RenderLight& light) {
        if (!qualifies_for_volume(light, coronas)) return;
        const auto owner = owner_key(light);
        // A light switched off holds no cube; its actor's other lights are off with it.
        if (!taken.insert(owner).second || !light_on(light)) return;
        PointSource source{.owner = owner, .position = light.position};
        // Corona lights use the desaturated corona colour. Sprite lights use the texture's tint,
        // or the light's colour when the texture has no tint. Both kinds count as fixtures and may
        // merge. Other lights keep their undesaturated colour and stand alone.
        if (const auto corona = coronas.find(*light.owner); corona != coronas.end()) {
            source.color = desaturate(corona->second->color);
            source.radius = light_radius(light);
            source.fixture_light = true;
        } else if (light.sprite_texture) {
            const auto tint = colors.find(*light.sprite_texture);
            source.color = desaturate(tint != colors.end() ? tint->second : light.source_color());
            // Unlike `light_radius`, this radius is not clamped. A volume radius of 3 gives 100.
            // If either volume field is 0, the radius falls back to 50.
            source.radius = light.volume_radius != 0 && light.volume_brightness != 0
                                ? (static_cast<float>(light.volume_radius) + 1.0f) * 25.0f
                                : 50.0f;
            source.fixture_light = true;
            source.texture_tinted = true;
        } else {
            source.color = light.source_color();
            source.radius = light_radius(light);
        }
        out.push_back(source);
    });
    return out;
}

PointFixture fixture(const std::vector<PointSource>& group) {
    PointFixture out;
    const std::size_t n = group.size();
    // Every member's owner is recorded, even the ones not chosen as representatives. The empty
    // check comes after, so an empty group yields an empty fixture.
    for (const auto& member : group) out.owners.push_back(member.owner);
    if (n == 0) return out;
    // The step is ceil(n/3), so representatives sit at indices 0, step and 2·step, as long as each
    // is below n. For n = 5 (step 2) they are 0, 2 and 4. For n = 4 (step 2) they are only 0 and
    // 2. For n = 2 they are 0 and 1.
    const std::size_t step = (n + 2) / 3;
    const bool all_tinted =
        std::ranges::all_of(group, [](const PointSource& s) { return s.texture_tinted; });
    for (std::size_t k = 0; k < 3 && k * step < n; ++k) {
        PointSource source = group[k * step];
        // In groups of four or more, each representative gets a third of its colour and a fixed
        // 150 radius. A group of up to three, all tinted, only has its colour divided.
        if (n >= 4) {
            source.color /= 3.0f;
            source.radius = 150.0f;
        } else if (all_tinted) {
            source.color /= 3.0f;
        }
        out.sources.push_back(source);
    }
    return out;
}

std::vector<PointFixture> cluster_sources(std::vector<PointSource> sources) {
    // Sorting by owner makes both the flood-fill order and the fixture order independent of the
    // order the scene was walked in.
    std::ranges::stable_sort(sources, {}, &PointSource::owner);
    std::vector<bool> visited(sources.size(), false);
    std::vector<PointFixture> out;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (visited[i]) continue;
        visited[i] = true;
        std::vector<PointSource> group{sources[i]};
        // Only fixture lights seed or join a group. Any other light yields a single-member
        // fixture.
        if (sources[i].fixture_light) {
            std::vector<std::size_t> stack{i};
            while (!stack.empty()) {
                const std::size_t p = stack.back();
                stack.pop_back();
                // The fill chains through members. With A to B at 60 units and B to C at 60, A and
                // C share a group even though they are 120 apart. Each pop scans every source, so
                // the cost is quadratic in the source count.
                for (std::size_t j = 0; j < sources.size(); ++j) {
                    if (visited[j] || !sources[j].fixture_light) continue;
                    const glm::vec3 d = sources[j].position - sources[p].position;
                    if (glm::dot(d, d) > merge_distance_squared) continue;
                    visited[j] = true;
                    stack.push_back(j);
                    group.push_back(sources[j]);
                }
            }
        }
        // The stack visits members in discovery order, so the group is put back into owner order
        // before `fixture` picks representatives by index.
        std::ranges::stable_sort(group, {}, &PointSource::owner);
        out.push_back(fixture(group));
    }
    return out;
}

std::vector<PointFixture> point_fixtures(const scene::RenderScene& scene,
                                         const TextureColors& colors) {
    return cluster_sources(point_sources(scene, colors));
}

SourceSelection select_sources(const std::vector<PointFixture>& fixtures, const Camera& camera,
                               float aspect, const scene::CoronaVisibility& visibility) {
    struct Ranked {
        const PointFixture* fixture;
        std::vector<SourceCandidate> candidates;
    };
    const glm::mat4 view = camera.view();
    std::vector<Ranked> ranked;
    for (const auto& f : fixtures) {
        Ranked entry{&f, {}};
        // Only representatives that pass the view test become candidates. A fixture with none
        // visible is dropped for this frame, and its owners are not reported.
        for (const auto& source : f.sources)
            if (auto c = candidate(source, camera, view, aspect, visibility))
                entry.candidates.push_back(*c);
        if (entry.candidates.empty()) continue;
        // The owner is appended as a final key so that equal ranks still give a strict, repeatable
        // order.
        std::ranges::sort(entry.candidates, [](const SourceCandidate& a, const SourceCandidate& b) {
            return std::tuple_cat(rank(a), std::tuple{a.source.owner}) <
                   std::tuple_cat(rank(b), std::tuple{b.source.owner});
        });
        ranked.push_back(std::move(entry));
    }
    const auto first_owner = [](const Ranked& r) {
        // The fixture's lowest owner breaks ties between fixtures whose best candidates rank
        // equally. An empty owner list falls back to `no_owner`.
        return r.fixture->owners.empty() ? no_owner : r.fixture->owners.front();
    };
    std::ranges::sort(ranked, [&](const Ranked& a, const Ranked& b) {
        return std::tuple_cat(rank(a.candidates.front()), std::tuple{first_owner(a)}) <
               std::tuple_cat(rank(b.candidates.front()), std::tuple{first_owner(b)});
    });

    SourceSelection out;
    // Selection is round-robin: sweep 0 gives each fixture its best candidate, sweep 1 its second,
    // sweep 2 its third, and all sweeps stop at 20 sources. With 8 fixtures of three candidates
    // each, the sweeps take 8, 8 and then only the first 4. With 25 fixtures, only the first 20
    // get a cube. Owners are added only in sweep 0, once per fixture.
    for (std::size_t sweep = 0; sweep < 3; ++sweep)
        for (const auto& r : ranked) {
            if (out.sources.size() >= point_shadow_slots) return out;
            if (r.candidates.size() <= sweep) continue;
            if (sweep == 0)
                out.owners.insert(out.owners.end(), r.fixture->owners.begin(),
                                  r.fixture->owners.end());
            out.sources.push_back(r.candidates[sweep].source);
        }
    return out;
}

glm::mat4 cube_face_view_projection(const glm::vec3& position, float radius, std::uint32_t face) {
    // `face` wraps modulo 6, so 7 selects -x.
    const glm::vec3 d = face_direction[face % faces_per_cube];
    const glm::vec3 s = glm::normalize(glm::cross(d, face_up[face % faces_per_cube]));
    const glm::vec3 u = glm::cross(s, d);
    glm::mat4 view{1.0f};
    view[0] = {s.x, u.x, -d.x, 0.0f};
    view[1] = {s.y, u.y, -d.y, 0.0f};
    view[2] = {s.z, u.z, -d.z, 0.0f};
    // These are the rows of a look-at with the eye at `position`, right `s`, up `u` and forward
    // `d`. The third row is -d, so its translation is +d·position.
    view[3] = {-glm::dot(s, position), -glm::dot(u, position), glm::dot(d, position), 1.0f};
    // The usual face views assume texel row 0 at the bottom of clip space; here it is the top,
    // so y is flipped to store each face the way cube sampling reads it.
    const float z = radius / (1.0f - radius);
    glm::mat4 projection{0.0f};
    projection[0] = {1.0f, 0.0f, 0.0f, 0.0f};
    projection[1] = {0.0f, -1.0f, 0.0f, 0.0f};
    // The projection has a 90° field of view with x and y scale 1. Its near plane is at distance 1
    // and its far plane at `radius`. Depth is z(ze + 1)/(-ze), which is 0 at ze = -1 and 1 at ze =
    // -radius. For radius 150, z = 150/(-149) ≈ -1.0067.
    projection[2] = {0.0f, 0.0f, z, -1.0f};
    projection[3] = {0.0f, 0.0f, z, 0.0f};
    return projection * view;
}

PointShadowRenderer::PointShadowRenderer(gpu::Texture texture, gpu::TextureView cube_array,
                                         gpu::Sampler sampler, std::vector<Face> faces,
                                         gpu::RenderPipeline pipeline,
                                         std::vector<PointFixture> fixtures,
                                         scene::CoronaVisibility visibility)
    : m_texture{std::move(texture)},
      m_cube_array{std::move(cube_array)},
      m_sampler{std::move(sampler)},
      m_faces{std::move(faces)},
      m_pipeline{std::move(pipeline)},
      m_fixtures{std::move(fixtures)},
      m_visibility{std::move(visibility)} {}

// Any failed GPU call returns its Error through QUORVEL_TRY, and objects created so far are
// dropped. Only this function calls the private constructor.
std::expected<PointShadowRenderer, Error> PointShadowRenderer::create(
    gpu::Device& device, std::vector<PointFixture> fixtures, scene::CoronaVisibility visibility) {
    // A single 128×128 depth array of 120 layers backs both the per-face 2D views used for
    // rendering and the cube-array view used for sampling.
    auto texture = QUORVEL_TRY(from_gpu(device.create_texture(
        {.label = "Quorvel volumetric point shadow maps",
         .size = {point_shadow_size, point_shadow_size, face_count},
         .format = gpu::TextureFormat::Depth32Float,
         .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment})));
    auto cube_array = texture.create_view({.label = "Quorvel volumetric point shadow cube array",
                                           .dimension = gpu::TextureViewDimension::CubeArray,
                                           .mip_level_count = 1});
    // A comparison sampler with LessEqual and linear filtering returns a filtered lit fraction
    // rather than a raw depth.
    auto sampler = QUORVEL_TRY(from_gpu(device.create_sampler(
        {.label = "Quorvel volumetric point shadow sampler",
         .mag_filter = gpu::FilterMode::Linear,
         .min_filter = gpu::FilterMode::Linear,
         .compare = gpu::CompareFunction::LessEqual})));
    auto layout = QUORVEL_TRY(from_gpu(device.create_bind_group_layout(
        {.label = "Quorvel volumetric point shadow face layout",
         .entries = {{0, gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment,
                      gpu::BufferBindingLayout{}}}})));
    std::vector<Face> faces;
    // Each face gets its own uniform buffer, bind group and single-layer view, so all six passes
    // of a cube can be recorded before any of them runs. Each pass reads its own matrix.
    for (std::uint32_t i = 0; i < face_count; ++i) {
        auto settings = QUORVEL_TRY(from_gpu(device.create_buffer(
            {.label = "Quorvel volumetric point shadow face settings",
             .size = sizeof(FaceSettings),
             .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst})));
        auto group = QUORVEL_TRY(from_gpu(device.create_bind_group(
            {.label = "Quorvel volumetric point shadow face bind group",
             .layout = &layout,
             .entries = {{0, gpu::BufferBinding{.buffer = &settings}}}})));
        auto view = texture.create_view({.label = "Quorvel volumetric point shadow face",
                                         .dimension = gpu::TextureViewDimension::D2,
                                         .mip_level_count = 1,
                                         .base_array_layer = i,
                                         .array_layer_count = 1});
        faces.push_back({std::move(settings), std::move(group), std::move(view)});
    }
    auto pipeline = QUORVEL_TRY(shadow_caster_pipeline(device, layout,
                                                      "Quorvel volumetric point shadow",
                                                      point_shadow_vert_spv, point_shadow_frag_spv));
    return PointShadowRenderer{std::move(texture), std::move(cube_array), std::move(sampler),
                               std::move(faces),   std::move(pipeline),   std::move(fixtures),
                               std::move(visibility)};
}

void PointShadowRenderer::update(std::optional<std::vector<PointFixture>> fixtures,
                                 std::vector<ShadowChangeBounds> change_bounds) {
    if (fixtures) m_fixtures = std::move(*fixtures);
    // Bounds are appended, not replaced, so several updates between two prepares all reach the
    // next touch test.
    m_change_bounds.insert(m_change_bounds.end(), change_bounds.begin(), change_bounds.end());
}

void PointShadowRenderer::write_faces(gpu::Queue& queue, std::uint32_t slot,
                                      const PointSource& source) {
    for (std::uint32_t f = 0; f < faces_per_cube; ++f) {
        const FaceSettings settings{
            cube_face_view_projection(source.position, source.radius, f),
            glm::vec4{source.position, aperture_distance}};
        // Slot k's faces sit at k·6 + f, the same layers that `render` draws into and the
        // cube-array view reads as cube k.
        queue.write_buffer(m_faces[slot * faces_per_cube + f].settings, 0,
                           std::as_bytes(std::span{&settings, 1}));
    }
}

PointShadowFrame PointShadowRenderer::prepare(gpu::Queue& queue, const Camera& camera,
                                              float aspect) {
    auto selection = select_sources(m_fixtures, camera, aspect, m_visibility);
    for (std::uint32_t k = 0; k < point_shadow_slots; ++k) {
        auto& cube = m_cubes[k];
        if (k >= selection.sources.size()) {
            // An unused slot forgets its cube. A source that takes the slot later then counts as
            // moved and gets new matrices and a re-render.
            cube.reset();
            m_dirty[k] = false;
            continue;
        }
        const auto& source = selection.sources[k];
        const glm::vec3& p = source.position;
        const float r = source.radius;
        // Slots are handed out by rank position. If two sources swap ranks, both slots count as
        // moved and are re-rendered, even though neither light changed.
        const bool moved = !cube || differs(cube->radius, r) || differs(cube->position.x, p.x) ||
                           differs(cube->position.y, p.y) || differs(cube->position.z, p.z);
        if (moved) {
            m_dirty[k] = true;
            cube = CubeState{p, r};
            write_faces(queue, k, source);
            continue;
        }
        // A box overlap test between each change box and the cube's bounding box, which has sides
        // of 2r. For a source at the origin with r = 150, a box from (140,-5,-5) to (160,5,5)
        // touches it, because 140 ≤ 150.
        const bool touched = std::ranges::any_of(m_change_bounds, [&](const ShadowChangeBounds& b) {
            return b.max.x >= p.x - r && b.min.x <= p.x + r && b.max.y >= p.y - r &&
                   b.min.y <= p.y + r && b.max.z >= p.z - r && b.min.z <= p.z + r;
        });
        if (touched) m_dirty[k] = true;
    }
    // The bounds have now been applied to every kept slot and are dropped. Slots that moved are
    // redrawn anyway.
    m_change_bounds.clear();
    m_selected = std::move(selection.sources);

    PointShadowFrame out{std::move(selection.owners), {}};
    for (std::uint32_t k = 0; k < m_selected.size(); ++k) {
        const auto& s = m_selected[k];
        out.instances.push_back({.position_radius = {s.position, s.radius},
                                 .color_fog = {s.color * 0.003f, 0.0f},
                                 .profile = {1.0f, static_cast<float>(k + 1), s.radius, 0.0f}});
    }
    return out;
}

std::uint32_t PointShadowRenderer::render(gpu::CommandEncoder& encoder, const gpu::Buffer& vertices,
                                          std::uint32_t vertex_count) {
    std::uint32_t passes = 0;
    for (std::uint32_t k = 0; k < m_selected.size(); ++k) {
        // Only selected slots marked dirty by `prepare` are drawn. Each one costs six passes,
        // which is what the return value counts.
        if (!m_dirty[k]) continue;
        for (std::uint32_t f = 0; f < faces_per_cube; ++f) {
            const auto& face = m_faces[k * faces_per_cube + f];
            auto pass = encoder.begin_render_pass(
                {.label = "Quorvel volumetric point shadow pass",
                 .depth_stencil_attachment =
                     gpu::RenderPassDepthStencilAttachment{.view = &face.view}});
            // Without casters the faces are still cleared, so the cube reads as unshadowed
            // rather than holding whatever an earlier source left in the slot.
            if (vertex_count > 0) {
                pass.set_pipeline(m_pipeline);
                pass.set_bind_group(0, face.bind_group);
                pass.set_vertex_buffer(0, vertices);
                pass.draw(vertex_count);
            }
            pass.end();
        }
        m_dirty[k] = false;
        passes += faces_per_cube;
    }
    return passes;
}

}  // namespace quorvel::render
