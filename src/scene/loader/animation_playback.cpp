/*
 * Starts, restores, scrubs and lists skeletal animation on the animated meshes of a loaded scene.
 * set_actor_animation is the core that the play, loop, root-motion and restore entry points call.
 * It finds the sequence by case-insensitive name and scales the rate into phase per second, where
 * one pass spans 0 to 1. It snapshots the current pose when a tween is asked for, resets the
 * playback fields and mirrors the result into the actor's ActorPlayback record.
 * tick_animations_with_completions later advances these fields each frame. A false result means
 * the actor has no animated mesh or no such sequence, and an error means non-finite input or a
 * failed sample.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glm/mat3x3.hpp>

#include "base/ascii.h"
#include "scene/actor/mesh.h"
#include "scene/detail/geometry.h"
#include "scene/loader/loaded_scene.h"

namespace quorvel::scene {

namespace {

// The actor draw type that animation_request_exposes_capability_gap requires before it looks at
// sequences.
constexpr std::uint8_t draw_type_mesh = 2;

// The sampled root position turned into world orientation.
glm::vec3 world_root(const AnimatedActorMesh& mesh, const mesh::MeshSample& sample) {
    // Taking the mat3 drops the transform's translation, so the root offset is rotated and scaled
    // but not moved.
    return glm::mat3{mesh.transform} * sample.root_motion;
}

}  // namespace

// Linear search that returns the first mesh for the actor, or null when the actor is not animated.
AnimatedActorMesh* LoadedScene::animated_mesh_of(std::size_t actor) {
    const auto found = std::find_if(animated_meshes.begin(), animated_meshes.end(),
                                    [&](const auto& m) { return m.actor_index == actor; });
    return found == animated_meshes.end() ? nullptr : &*found;
}

// Shares the search with the non-const overload, which only reads.
const AnimatedActorMesh* LoadedScene::animated_mesh_of(std::size_t actor) const {
    return const_cast<LoadedScene*>(this)->animated_mesh_of(actor);
}

// Rate and tween time are checked before the lookup, so non-finite input is an error even for an
// actor with no animated mesh.
std::expected<bool, Error> LoadedScene::set_actor_animation(std::size_t actor,
                                                            std::string_view sequence,
                                                            bool looping, float rate,
                                                            float tween_time, bool root_motion) {
    if (!std::isfinite(rate))
        return std::unexpected(runtime_fault(RuntimeFault::AnimationRateNotFinite));
    if (!std::isfinite(tween_time))
        return std::unexpected(runtime_fault(RuntimeFault::AnimationTweenNotFinite));
    AnimatedActorMesh* mesh = animated_mesh_of(actor);
    if (!mesh) return false;
    const auto& sequences = mesh->sequences();
    const auto found = std::find_if(sequences.begin(), sequences.end(), [&](const auto& s) {
        return base::ascii_iequals(s.name, sequence);
    });
    if (found == sequences.end()) return false;
    const auto index = static_cast<std::size_t>(found - sequences.begin());
    // Turns frames per second into passes per second. Rate 1, sequence rate 30 and 15 frames give
    // 2, so one pass lasts half a second. A zero frame count divides by 1.
    const float scaled_rate =
        rate * found->rate / static_cast<float>(std::max<std::size_t>(found->frame_count, 1));
    ActorPlayback* mirror = actor < actors.size() && actors[actor].playback
                                ? &*actors[actor].playback
                                : nullptr;

    // Looping what already loops only changes the speed: the pass goes on where it is.
    if (looping && index == mesh->sequence_index && mesh->looping && mesh->playing &&
        mesh->rate != 0.0f) {
        mesh->rate = scaled_rate;
        if (mirror) mirror->rate = scaled_rate;
        return true;
    }

    // A positive tween time saves the attachment frame, bones and vertices as the pose to blend
    // away from. A failed attachment returns before any playback field has changed.
    if (tween_time > 0.0f) {
        auto attachment = mesh->local_attachment();
        if (!attachment) return std::unexpected(std::move(attachment.error()));
        mesh->tween_attachment_frame = *attachment;
        mesh->tween_bone_positions = mesh->bone_positions;
        // A collapsed actor's live positions are one point; its pose lies in its saved ones.
        if (const auto saved = hidden_positions.find(mesh->actor_index);
            saved != hidden_positions.end()) {
            mesh->tween_vertex_positions = saved->second;
        } else {
            const auto& positions = render_scene.mesh.positions;
            // The range is checked before the copy so the iterators stay inside the render mesh.
            if (!detail::range_within(mesh->first_vertex, mesh->end_vertex, positions.size()))
                return std::unexpected(Error{RenderRangeOutsideMesh{}});
            mesh->tween_vertex_positions = std::vector<glm::vec3>(
                positions.begin() + static_cast<std::ptrdiff_t>(mesh->first_vertex),
                positions.begin() + static_cast<std::ptrdiff_t>(mesh->end_vertex));
        }
    } else {
        // Without a tween, a snapshot left from an earlier call is dropped, so the new sequence
        // shows at once.
        mesh->tween_attachment_frame.reset();
        mesh->tween_bone_positions.reset();
        mesh->tween_vertex_positions.reset();
    }
    mesh->tween_elapsed = 0.0f;
    mesh->tween_time = tween_time;
    mesh->sequence_index = index;
    mesh->playback_position = 0.0f;
    mesh->rate = scaled_rate;
    mesh->playing = true;
    mesh->looping = looping;
    mesh->root_motion = root_motion;
    mesh->root_motion_position = glm::vec3{0.0f};
    // Sampling phase 0 stores the starting root, so the first tick's movement is measured from the
    // start of the sequence rather than from zero.
    if (root_motion) {
        auto sample = mesh->sample(0.0f, true);
        if (!sample) return std::unexpected(std::move(sample.error()));
        mesh->root_motion_position = world_root(*mesh, *sample);
    }
    // The step does not advance a still mesh, so its bones are posed now.
    if (scaled_rate == 0.0f && !mesh->tween_vertex_positions) {
        auto sample = mesh->sample(mesh->playback_position, root_motion);
        if (!sample) return std::unexpected(std::move(sample.error()));
        mesh->bone_positions = mesh->bone_positions_from(sample->bone_matrices);
    }

    if (actor >= actors.size())
        return std::unexpected(runtime_fault(RuntimeFault::AnimationMissingActor));
    SceneActor& record = actors[actor];
    // The counter grows only when an actor first gains a playback record, so a restart does not
    // count the actor twice.
    if (!record.playback) ++animated_actor_mesh_count;
    // The mirror restarts at frame 0 with the scaled rate and the matched sequence's own name
    // spelling.
    record.playback = ActorPlayback{found->name, found->frame_count, 0.0f, scaled_rate};
    return true;
}

// The three wrappers fix the looping and root-motion flags of set_actor_animation: play once,
// loop, or caller-chosen looping with root motion.
std::expected<bool, Error> LoadedScene::play_actor_animation_with_tween(std::size_t actor,
                                                                        std::string_view sequence,
                                                                        float rate,
                                                                        float tween_time) {
    return set_actor_animation(actor, sequence, false, rate, tween_time, false);
}

std::expected<bool, Error> LoadedScene::loop_actor_animation_with_tween(std::size_t actor,
                                                                        std::string_view sequence,
                                                                        float rate,
                                                                        float tween_time) {
    return set_actor_animation(actor, sequence, true, rate, tween_time, false);
}

std::expected<bool, Error> LoadedScene::play_actor_animation_with_root_motion(
    std::size_t actor, std::string_view sequence, bool looping, float rate, float tween_time) {
    return set_actor_animation(actor, sequence, looping, rate, tween_time, true);
}

// The phase is checked before anything starts. A false or failed start is passed back unchanged.
std::expected<bool, Error> LoadedScene::restore_actor_animation(
    std::size_t actor, std::string_view sequence, bool looping, float rate, float tween_time,
    float phase, bool finished, bool root_motion) {
    if (!std::isfinite(phase))
        return std::unexpected(runtime_fault(RuntimeFault::AnimationPhaseNotFinite));
    auto started = set_actor_animation(actor, sequence, looping, rate, tween_time, root_motion);
    if (!started || !*started) return started;
    // A true start means set_actor_animation found this actor's mesh, so the lookup is not null
    // here.
    AnimatedActorMesh& mesh = *animated_mesh_of(actor);
    mesh.playback_position = phase;
    // A finished pass stays playing while a tween is pending, so the tick still blends it out.
    mesh.playing = tween_time > 0.0f || !finished;
    mesh.looping = looping;
    mesh.root_motion = root_motion;
    // Poses the bones at the restored phase at once instead of waiting for the next tick.
    auto sample = mesh.sample(phase, root_motion);
    if (!sample) return std::unexpected(std::move(sample.error()));
    mesh.bone_positions = mesh.bone_positions_from(sample->bone_matrices);
    if (root_motion) mesh.root_motion_position = world_root(mesh, *sample);
    if (auto& mirror = actors[actor].playback) {
        mirror->frame = phase;
        mirror->rate = mesh.rate;
    }
    return true;
}

// Jumps straight to a phase. Any tween is dropped so the new pose is not blended.
std::expected<bool, Error> LoadedScene::set_actor_animation_frame(std::size_t actor,
                                                                  float frame) {
    // -0 passes: it is not below zero.
    if (!std::isfinite(frame) || frame < 0.0f)
        return std::unexpected(runtime_fault(RuntimeFault::AnimationFrameInvalid));
    AnimatedActorMesh* mesh = animated_mesh_of(actor);
    if (!mesh) return false;
    mesh->playback_position = frame;
    mesh->tween_vertex_positions.reset();
    mesh->tween_bone_positions.reset();
    mesh->tween_attachment_frame.reset();
    // Samples with the mesh's own root-motion flag, so the stored root moves to the new phase and
    // the next tick's delta starts from there.
    auto sample = mesh->sample(frame, mesh->root_motion);
    if (!sample) return std::unexpected(std::move(sample.error()));
    mesh->bone_positions = mesh->bone_positions_from(sample->bone_matrices);
    if (mesh->root_motion) mesh->root_motion_position = world_root(*mesh, *sample);
    if (actor < actors.size() && actors[actor].playback) actors[actor].playback->frame = frame;
    return true;
}

// Only clears looping, so the current pass runs to its last frame and advance then stops it and
// reports it complete.
void LoadedScene::finish_actor_animation(std::size_t actor) {
    if (AnimatedActorMesh* mesh = animated_mesh_of(actor)) mesh->looping = false;
}

// A mesh with rate 0 counts as playing only while a tween is still blending.
bool LoadedScene::actor_animation_playing(std::size_t actor) const {
    const AnimatedActorMesh* mesh = animated_mesh_of(actor);
    return mesh && mesh->playing && (mesh->rate != 0.0f || mesh->tween_vertex_positions);
}

// A live animated mesh answers directly. Otherwise the mesh is taken from render_context.meshes or
// decoded fresh; a fresh decode is not stored in that cache. A shared animation source's sequences
// take precedence over the mesh's own. An actor without a mesh yields an empty list.
std::vector<mesh::MeshAnimationSequence> LoadedScene::actor_animation_sequences(
    std::size_t actor) {
    if (const AnimatedActorMesh* mesh = animated_mesh_of(actor)) return mesh->sequences();
    auto listed = [&]() -> std::expected<std::vector<mesh::MeshAnimationSequence>, Error> {
        if (actor >= actor_render_states.size())
            return std::unexpected(Error{MissingSceneActor{}});
        const ActorState& state = actor_render_states[actor].state;
        if (!state.mesh) return {};
        std::shared_ptr<const mesh::Mesh> decoded;
        if (const auto cached = render_context.meshes.find(state.mesh->id());
            cached != render_context.meshes.end())
            decoded = cached->second;
        if (!decoded) {
            auto fresh = mesh::Mesh::decode(*state.mesh->package, state.mesh->export_index);
            if (!fresh)
                return std::unexpected(Error{MeshFailure{std::move(fresh.error())}}.with_context(
                    "could not decode actor mesh animation metadata"));
            decoded = std::make_shared<const mesh::Mesh>(std::move(*fresh));
        }
        const ActorAnimationSource source = actor_animation_source(
            render_context, state.skel_anim, *state.mesh, decoded->default_animation);
        if (source.unavailable)
            return std::unexpected(Error{AnimationUnavailable{*source.unavailable}});
        return source.shared ? source.shared->sequences : decoded->sequences;
    }();
    // Failures turn into a diagnostic on the actor and an empty list, so callers see them the same
    // as no sequences.
    if (!listed) {
        if (actor < actors.size())
            actors[actor].add_diagnostic(fmt::format("animation metadata could not be decoded: {}",
                                                     listed.error().message()));
        return {};
    }
    return std::move(*listed);
}

// True only for a mesh-drawn actor with a mesh that lists the name, matched case-insensitively. It
// may decode the mesh and add a diagnostic as a side effect.
bool LoadedScene::animation_request_exposes_capability_gap(std::size_t actor,
                                                           std::string_view sequence) {
    if (actor >= actors.size() || actors[actor].draw_type != draw_type_mesh ||
        !actors[actor].mesh)
        return false;
    const auto sequences = actor_animation_sequences(actor);
    return std::any_of(sequences.begin(), sequences.end(),
                       [&](const auto& s) { return base::ascii_iequals(s.name, sequence); });
}

}  // namespace quorvel::scene
