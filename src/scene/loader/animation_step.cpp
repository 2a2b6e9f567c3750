/*
 * Advances each playing animated mesh by one time step and writes its pose into the shared render
 * mesh. advance moves the phase or tween and reports finished passes. The tick then samples into
 * reusable scratch buffers and transforms the result to world space. It records root-motion deltas
 * and writes positions, normals and vertex colours for the mesh's triangle-corner range. Lighting
 * is cached per source vertex within one mesh.
 */
#include <algorithm>
#include <cmath>

#include <glm/mat3x3.hpp>

#include "scene/detail/geometry.h"
#include "scene/detail/transform.h"
#include "scene/loader/loaded_scene.h"

namespace quorvel::scene {

namespace {

// The last phase of a pass of one- or no-frame sequences: the float just below 1.
constexpr float single_frame_last = 0.99999988f;

// Keeps phase in [0, 1): 1.5 gives 0.5, and -0.25 gives -0.25 from fmod and then 0.75.
float wrap_phase(float phase) {
    float p = std::fmod(phase, 1.0f);
    if (p < 0.0f) p += 1.0f;
    return p;
}

// Skip tells the tick there is nothing to resample for this mesh.
enum class Advance { Skip, Sample };

// Moves the mesh's phase or tween by one step; `blend` gets the tween's factor (1 without a
// tween) and a finished pass or tween is appended to `completed`.
Advance advance(AnimatedActorMesh& mesh, float delta, float& blend,
                std::vector<std::size_t>& completed) {
    blend = 1.0f;
    if (mesh.tween_vertex_positions) {
        // The phase waits while the previous pose blends out.
        const float elapsed = mesh.tween_elapsed + delta;
        mesh.tween_elapsed =
            std::isnan(mesh.tween_time) ? elapsed : std::min(elapsed, mesh.tween_time);
        blend = mesh.tween_factor();
        // A still mesh completes once its tween is fully blended. A moving one keeps playing its
        // sequence.
        if (mesh.rate == 0.0f && blend == 1.0f) {
            completed.push_back(mesh.actor_index);
            mesh.playing = false;
        }
        return Advance::Sample;
    }
    // A still mesh with no tween keeps its pose and stays marked as playing.
    if (mesh.rate == 0.0f) return Advance::Skip;
    const auto& sequences = mesh.sequences();
    const std::size_t frames =
        mesh.sequence_index < sequences.size() ? sequences[mesh.sequence_index].frame_count : 0;
    // A pass ends at the start of its last frame: 10 frames give 0.9.
    const float last = frames >= 2 ? 1.0f - 1.0f / static_cast<float>(frames) : single_frame_last;
    const float phase = mesh.playback_position;
    const float next = phase + mesh.rate * delta;
    // Looping with last 0.9: phase 0.85 stepping to 0.95 crosses last and ends. From 0.9 stepping
    // to 1.0, which is below 1.9, it wraps to 0.0. A one-shot ends once next reaches last.
    const bool ended = mesh.looping ? (phase < last && next >= last) ||
                                          (phase >= last && next >= last + 1.0f)
                                    : next >= last;
    if (ended) {
        // The pass sits on its last frame for this step; a loop goes on from there.
        mesh.playback_position = last;
        if (!mesh.looping) mesh.playing = false;
        completed.push_back(mesh.actor_index);
    } else {
        mesh.playback_position = wrap_phase(next);
    }
    return Advance::Sample;
}

}  // namespace

// A NaN, infinite, zero or negative delta returns an empty step with changed false. An error
// returns at once, and meshes handled earlier in the loop keep their new pose.
std::expected<AnimationStep, Error> LoadedScene::tick_animations_with_completions(
    float delta_seconds) {
    AnimationStep out;
    if (!std::isfinite(delta_seconds) || !(delta_seconds > 0.0f)) return out;
    map::TriangleMesh& geometry = render_scene.mesh;
    AnimationScratch& scratch = animation_scratch;
    for (AnimatedActorMesh& mesh : animated_meshes) {
        if (!mesh.playing) continue;
        float blend = 1.0f;
        if (advance(mesh, delta_seconds, blend, out.completed) == Advance::Skip) continue;
        const bool tweening = mesh.tween_vertex_positions.has_value();

        if (mesh.actor_index >= actors.size())
            return std::unexpected(runtime_fault(RuntimeFault::AnimationMissingActor));
        auto& mirror = actors[mesh.actor_index].playback;
        if (!mirror) return std::unexpected(runtime_fault(RuntimeFault::AnimatedActorWithoutState));
        mirror->frame = mesh.playback_position;

        // sample_into refills the shared scratch sample, so no per-mesh buffers are allocated.
        if (auto sampled = mesh.sample_into(mesh.playback_position, mesh.root_motion,
                                            scratch.sample);
            !sampled)
            return std::unexpected(std::move(sampled.error()));
        const mesh::MeshSample* sample = &scratch.sample;
        if (sample->vertices.size() != sample->normals.size())
            return std::unexpected(runtime_fault(RuntimeFault::AnimationNormalCountDiffers));
        const std::size_t count = sample->vertices.size();
        scratch.positions.resize(count);
        scratch.normals.resize(count);
        // Normals go through the normal transform and become zero when they cannot be made unit
        // length.
        for (std::size_t c = 0; c < count; ++c) {
            scratch.positions[c] = detail::transform_point(mesh.transform, sample->vertices[c]);
            scratch.normals[c] = detail::unit_normal(mesh.normal_transform, sample->normals[c]);
        }
        mesh.bone_positions = mesh.bone_positions_from(sample->bone_matrices);

        // Only the change since the last stored root is reported, so a long sequence is not
        // applied twice.
        if (mesh.root_motion) {
            const glm::vec3 root = glm::mat3{mesh.transform} * sample->root_motion;
            const glm::vec3 moved = root - mesh.root_motion_position;
            mesh.root_motion_position = root;
            // NaN counts as movement: the world decides what to do with it.
            if (!(moved.x == 0.0f && moved.y == 0.0f && moved.z == 0.0f))
                root_motion.emplace_back(mesh.actor_index, moved);
        }

        const auto& corners = mesh.mesh->triangle_vertices;
        const std::size_t first = mesh.first_vertex;
        // The render range must hold exactly three vertices per triangle: 100 triangles need end
        // minus first to be 300.
        if (mesh.end_vertex < first || corners.size() * 3 != mesh.end_vertex - first)
            return std::unexpected(runtime_fault(RuntimeFault::AnimationVertexCountChanged));
        // end_vertex must fit every per-vertex list written below, not just positions.
        const std::size_t vertex_lists = std::min({geometry.positions.size(),
                                                   geometry.normals.size(), geometry.colors.size(),
                                                   geometry.vertex_surfaces.size()});
        if (mesh.end_vertex > vertex_lists) return std::unexpected(Error{RenderRangeOutsideMesh{}});
        std::vector<glm::vec3>* saved = nullptr;
        if (const auto entry = hidden_positions.find(mesh.actor_index);
            entry != hidden_positions.end())
            saved = &entry->second;
        scratch.lit_colors.resize(count);
        scratch.lit.assign(count, false);

        // k walks the corners of the range, with k / 3 the triangle and k % 3 its corner. c is the
        // sampled vertex, and several corners can share one c.
        for (std::size_t k = 0; first + k < mesh.end_vertex; ++k) {
            const std::size_t c = corners[k / 3][k % 3];
            const std::size_t i = first + k;
            if (c >= count)
                return std::unexpected(runtime_fault(RuntimeFault::AnimationMissingVertex));
            glm::vec3 position = scratch.positions[c];
            // Tween snapshots follow corner order k. A blend of 0.25 gives a quarter new pose and
            // three quarters old.
            if (tweening && k < mesh.tween_vertex_positions->size())
                position = position * blend + (*mesh.tween_vertex_positions)[k] * (1.0f - blend);
            // A collapsed actor keeps its pose in its saved positions, for when it shows again.
            if (saved) {
                if (k >= saved->size())
                    return std::unexpected(
                        runtime_fault(RuntimeFault::CollapsedAnimatedWithoutSavedPositions));
                (*saved)[k] = position;
            } else {
                geometry.positions[i] = position;
            }
            const glm::vec3& normal = scratch.normals[c];
            // Normals are written even for a collapsed actor, whose positions go only to its saved
            // list.
            geometry.normals[i] = normal;
            const std::size_t material = geometry.vertex_surfaces[i];
            if (material >= render_scene.materials.size())
                return std::unexpected(
                    runtime_fault(RuntimeFault::AnimatedVertexMissingMaterial));
            // Unlit colours are computed each time and are not counted. A lit colour is reused per
            // source vertex, but not while tweening, because corners sharing c can then have
            // different blended positions.
            const bool unlit = mesh.unlit || render_scene.materials[material].unlit;
            if (unlit) {
                geometry.colors[i] = mesh.vertex_lighting.color(position, normal, true);
            } else if (!tweening && scratch.lit[c]) {
                geometry.colors[i] = scratch.lit_colors[c];
            } else {
                const glm::vec3 color = mesh.vertex_lighting.color(position, normal, false);
                ++out.lighting_evaluations;
                scratch.lit_colors[c] = color;
                scratch.lit[c] = true;
                geometry.colors[i] = color;
            }
        }

        // Once fully blended, the snapshots are dropped so later steps take the plain path.
        if (tweening && blend == 1.0f) {
            mesh.tween_vertex_positions.reset();
            mesh.tween_attachment_frame.reset();
            mesh.tween_bone_positions.reset();
        }
        out.changed = true;
    }
    return out;
}

}  // namespace quorvel::scene
