/*
 * Rebuilds one actor's render data inside an already loaded scene and recomputes actor vertex
 * colours. rebuild_actor_render first captures the actor's animation playback. It then strips the
 * actor's sprites, animated meshes, saved hidden positions and Actor submission, and collapses its
 * old vertices to a point. Fresh geometry is then appended through append_scene_actor_render, a
 * submission is added again and playback is restored. rebuild_current_actor_render picks the mesh
 * override from weapon_meshes before calling it. relight_actor_vertices_at recolours one actor's
 * vertex range from the context's vertex lighting, and relight_actor_vertices runs it over every
 * actor.
 */
#include <algorithm>

#include "scene/actor/render_build.h"
#include "scene/detail/geometry.h"
#include "scene/loader/loaded_scene.h"
#include "scene/loader/runtime_display.h"

namespace quorvel::scene {

namespace {

// Compared with ActorState::draw_type and style below; draw_type_mesh is forced on the state
// whenever a mesh override is given.
constexpr std::uint8_t draw_type_mesh = 2;
constexpr std::uint8_t draw_type_none_of_ours = 8;  // drawn by the played game alone
constexpr std::uint8_t style_translucent = 3;

// What the actor's animated mesh plays now, to carry over to its rebuilt mesh; none without a
// playback record or a mesh.
std::optional<AnimationPlayback> capture_playback(const LoadedScene& scene, std::size_t actor) {
    const AnimatedActorMesh* mesh = scene.animated_mesh_of(actor);
    if (!scene.actors[actor].playback || !mesh) return std::nullopt;
    const auto& sequences = mesh->sequences();
    // A sequence index past the mesh's sequence list yields no playback, so the name lookup below
    // stays inside the list.
    if (mesh->sequence_index >= sequences.size()) return std::nullopt;
    return AnimationPlayback{.sequence = sequences[mesh->sequence_index].name,
                             .phase = mesh->playback_position,
                             .rate = mesh->rate,
                             .root_position = mesh->root_motion_position,
                             .playing = mesh->playing,
                             .looping = mesh->looping,
                             .root_motion = mesh->root_motion};
}

// Recomputes both counters over every actor instead of adjusting them, so they match whatever a
// rebuild added or removed.
void recount_render_counters(LoadedScene& scene) {
    scene.actor_mesh_count = 0;
    scene.animated_actor_mesh_count = 0;
    for (const SceneActor& actor : scene.actors) {
        if (actor.render_range) ++scene.actor_mesh_count;
        if (actor.playback) ++scene.animated_actor_mesh_count;
    }
}

}  // namespace

// Returns true when the actor had a render range before or has one now, false when it has geometry
// in neither. Errors: MissingSceneActor for an index past actors, RenderRangeOutsideMesh when the
// old range no longer fits the positions, or the error sync_actor_render_visibility reports.
std::expected<bool, Error> LoadedScene::rebuild_actor_render(
    std::size_t actor, const std::optional<SceneObject>& mesh_override) {
    if (actor >= actors.size()) return std::unexpected(Error{MissingSceneActor{}});
    auto& positions = render_scene.mesh.positions;
    // Copied before the record is reset further down, because the collapse and the changed flag
    // both need the old range.
    const std::optional<RenderRange> old_range = actors[actor].render_range;
    if (old_range &&
        !detail::range_within(old_range->first_vertex, old_range->end_vertex, positions.size()))
        return std::unexpected(Error{RenderRangeOutsideMesh{}});

    // Must run before animated_meshes is pruned, since capture_playback reads the live mesh
    // through animated_mesh_of.
    const std::optional<AnimationPlayback> playback = capture_playback(*this, actor);
    const ActorRenderState& render = actor_render_states[actor];
    // A copy, so the override and playback fields shape only this build and leave the stored
    // render state as it was.
    ActorState state = render.state;
    if (mesh_override) {
        state.mesh = mesh_override;
        state.draw_type = draw_type_mesh;
    }
    // Writing the current sequence, phase and rate into the state lets the new mesh start where
    // the old one was.
    if (playback) {
        state.anim_sequence = playback->sequence;
        state.anim_frame = playback->phase;
        state.anim_rate = playback->rate;
    }

    // Drops every output the old build left for this actor, so the append below leaves no second
    // sprite or animated mesh behind.
    hidden_positions.erase(actor);
    std::erase_if(animated_meshes, [&](const auto& m) { return m.actor_index == actor; });
    std::erase_if(sprites, [&](const auto& s) { return s.actor_index == actor; });
    // The scene geometry only grows, so other actors' ranges stay valid: the old range is
    // left behind as one point.
    if (old_range) detail::collapse_positions(positions, old_range->first_vertex,
                                              old_range->end_vertex);

    SceneActor& record = actors[actor];
    // Cleared so that the new build alone decides which of these the actor has; a value left set
    // would outlive geometry the build no longer makes.
    record.render_range.reset();
    record.playback.reset();
    record.mesh_transform.reset();
    record.mesh_local_transform.reset();
    record.visual_bounds.reset();
    ActorOutputs outputs{render_scene, sprites, animated_meshes, texture_animations};
    append_scene_actor_render(render_context, record, state, render.light_class, actor,
                              outputs);
    const bool changed = old_range.has_value() || record.render_range.has_value();

    auto& submissions = render_scene.actor_submissions;
    // Only the Actor kind of submission is replaced; submissions of other kinds for this actor
    // stay in the list.
    std::erase_if(submissions, [&](const auto& s) {
        return s.actor == actor && s.kind == ActorSubmissionKind::Actor;
    });
    if (record.render_range) {
        submissions.push_back(ActorSubmission{
            .actor = actor,
            .first_index = record.render_range->first_index,
            .end_index = record.render_range->end_index,
            .blended = state.style == style_translucent || state.opacity < 1.0f});
        // The stable sort puts the new entry among the submissions ordered by actor while entries
        // of equal actor keep their relative order.
        std::stable_sort(submissions.begin(), submissions.end(),
                         [](const auto& a, const auto& b) { return a.actor < b.actor; });
    }

    // Restore gets the rebuilt animated mesh or null, and the new playback record or null when the
    // build made none.
    if (playback)
        playback->restore(animated_mesh_of(actor),
                          record.playback ? &*record.playback : nullptr);
    // Only geometry that should not show needs the extra visibility pass; a visible actor is
    // finished here.
    if (record.render_range && !shown_by_visibility_rule(record)) {
        auto hidden = sync_actor_render_visibility(actor);
        if (!hidden) return std::unexpected(std::move(hidden.error()));
    }
    recount_render_counters(*this);
    return changed;
}

// Uses the actor's weapon mesh as override where weapon_meshes has one, otherwise no override.
// Actors with draw_type_none_of_ours return false with nothing touched.
std::expected<bool, Error> LoadedScene::rebuild_current_actor_render(std::size_t actor) {
    if (actor >= actors.size()) return std::unexpected(Error{MissingSceneActor{}});
    if (actors[actor].draw_type == draw_type_none_of_ours) return false;
    const auto weapon = weapon_meshes.find(actor);
    return rebuild_actor_render(
        actor, weapon == weapon_meshes.end() ? std::nullopt : std::optional{weapon->second});
}

// Returns whether any vertex colour changed. actors[actor] and actor_render_states[actor] are read
// unchecked, so the index must be valid for both.
std::expected<bool, Error> LoadedScene::relight_actor_vertices_at(std::size_t actor) {
    const SceneActor& record = actors[actor];
    if (!record.render_range) return false;
    const RenderRange& range = *record.render_range;
    map::TriangleMesh& geometry = render_scene.mesh;
    // Positions, normals and colours are all indexed by the same vertex, so the range is checked
    // against the shortest of the three.
    const std::size_t vertex_count =
        std::min({geometry.positions.size(), geometry.normals.size(), geometry.colors.size()});
    if (!detail::range_within(range.first_vertex, range.end_vertex, vertex_count))
        return std::unexpected(Error{RenderRangeOutsideMesh{}});
    const ActorState& state = actor_render_states[actor].state;
    // Writes only a differing colour, so the returned flag reports real changes.
    const auto write = [&](std::size_t vertex, const glm::vec3& color) {
        if (geometry.colors[vertex] == color) return false;
        geometry.colors[vertex] = color;
        return true;
    };

    bool changed = false;
    const bool sprite = std::any_of(sprites.begin(), sprites.end(),
                                    [&](const auto& s) { return s.actor_index == actor; });
    if (sprite) {
        // Sprites take no light: their brightness is their glow alone.
        const glm::vec3 grey{std::clamp(state.scale_glow, 0.0f, 1.0f)};
        for (std::size_t v = range.first_vertex; v < range.end_vertex; ++v)
            changed = write(v, grey) || changed;
        return changed;
    }
    // Checked after the sprite branch, so a sprite with this draw type still gets its glow colour.
    if (state.draw_type == draw_type_none_of_ours) return false;

    const auto saved = hidden_positions.find(actor);
    // A hidden actor's vertices sit collapsed on one point, so its saved positions stand in as the
    // real pose for lighting.
    const std::span<const glm::vec3> pose =
        saved != hidden_positions.end()
            ? std::span<const glm::vec3>{saved->second}
            : std::span<const glm::vec3>{geometry.positions}.subspan(
                  range.first_vertex, range.end_vertex - range.first_vertex);
    if (pose.empty()) return false;
    // Saved positions must pair one to one with the range, since pose[i] is lit onto vertex
    // first_vertex + i.
    if (pose.size() != range.end_vertex - range.first_vertex)
        return std::unexpected(runtime_fault(RuntimeFault::HiddenPositionCountDiffers));

    // The pose's bounding box gives the centre used for the lighting sample and the zone test:
    // points (0,0,0) and (4,2,0) give centre (2,1,0).
    glm::vec3 low = pose.front();
    glm::vec3 high = pose.front();
    for (const auto& p : pose) {
        low = glm::min(low, p);
        high = glm::max(high, p);
    }
    const glm::vec3 centre = (low + high) * 0.5f;
    const map::Model& model = render_context.model;
    map::ActorVertexLighting lighting = render_context.vertex_lighting.for_actor(
        model, centre, state.ambient_glow, state.scale_glow);
    // An actor outside every zone has no light to take.
    const bool unlit = state.unlit || model.zone_at(centre) == 0;
    for (std::size_t i = 0; i < pose.size(); ++i) {
        const std::size_t v = range.first_vertex + i;
        bool vertex_unlit = unlit;
        if (!unlit) {
            // A vertex without a surface entry gets materials.size(), which the next test turns
            // into the VertexMissingMaterial error.
            const std::size_t material = geometry.vertex_surfaces.size() > v
                                             ? geometry.vertex_surfaces[v]
                                             : render_scene.materials.size();
            if (material >= render_scene.materials.size())
                return std::unexpected(runtime_fault(RuntimeFault::VertexMissingMaterial));
            vertex_unlit = render_scene.materials[material].unlit;
        }
        changed = write(v, lighting.color(pose[i], geometry.normals[v], vertex_unlit)) || changed;
    }
    // The lighting object is moved into the animated mesh with the actor-wide unlit flag, so it is
    // not used after this.
    if (AnimatedActorMesh* mesh = animated_mesh_of(actor)) {
        mesh->vertex_lighting = std::move(lighting);
        mesh->unlit = unlit;
    }
    return changed;
}

// Stops at the first failing actor and returns its error; actors before it keep their new colours.
std::expected<bool, Error> LoadedScene::relight_actor_vertices() {
    bool changed = false;
    for (std::size_t actor = 0; actor < actors.size(); ++actor) {
        auto relit = relight_actor_vertices_at(actor);
        if (!relit) return relit;
        changed = *relit || changed;
    }
    return changed;
}

}  // namespace quorvel::scene
