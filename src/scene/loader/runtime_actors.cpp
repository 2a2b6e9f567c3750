/*
 * Adds and removes actors while the level runs, keyed by slot indices chosen outside the scene. A
 * spawn may only fill a placeholder slot or the slot one past the end, so slots skipped below a
 * spawned index get placeholders first. spawn_actor builds the record from its class state, adds
 * coronas and render geometry, collapses hidden geometry after saving its positions in
 * hidden_positions, and registers a submission kept sorted by actor. destroy_actor removes the
 * actor's particles, submissions, coronas and animated meshes and collapses its geometry, but
 * keeps the record as a hidden slot. Both keep actor_mesh_count and animated_actor_mesh_count in
 * step with the records.
 */
#include "scene/loader/runtime_actors.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "scene/actor/corona.h"
#include "scene/actor/render_build.h"
#include "scene/detail/geometry.h"
#include "scene/detail/transform.h"
#include "scene/loader/loaded_scene.h"

namespace quorvel::scene {

SceneActor runtime_actor_placeholder(std::size_t actor) {
    SceneActor out;
    // The runtime package text plus the slot index identifies the placeholder, as it does a
    // spawned actor.
    out.object = SceneObjectId{std::string{runtime_package}, actor};
    out.name = fmt::format("RuntimeActor{}", actor);
    out.class_name = "<unknown>";
    out.diagnostics = {"spawn action was lost after a deferred script failure"};
    return out;
}

bool is_runtime_placeholder(const SceneActor& actor) {
    // A spawned actor gets a class, so once filled its slot no longer counts as a placeholder and
    // cannot be spawned into again.
    return actor.object.package == runtime_package && !actor.klass;
}

void LoadedScene::ensure_runtime_actor(std::size_t actor) {
    // Each new slot is named after its own index, and actor_render_states grows with actors so the
    // two stay the same length.
    while (actors.size() <= actor) {
        actors.push_back(runtime_actor_placeholder(actors.size()));
        actor_render_states.emplace_back();
    }
}

std::expected<void, Error> LoadedScene::spawn_actor(std::size_t actor,
                                                    std::string_view actor_name,
                                                    std::string_view class_package,
                                                    std::size_t class_export,
                                                    std::string_view class_name,
                                                    const glm::vec3& location,
                                                    const map::Rotator& rotation) {
    if (!detail::all_finite(location))
        return std::unexpected(runtime_fault(RuntimeFault::SpawnLocationNotFinite));
    // Fills the slots below the target: spawning at 5 with 2 actors adds placeholders 2, 3 and 4,
    // leaving slot 5 as the next push.
    if (actor > 0) ensure_runtime_actor(actor - 1);
    // The slot is checked before anything is built: a refused spawn must not leave a corona,
    // sprite or animated mesh keyed to the actor that holds the slot.
    if (actor < actors.size() && !is_runtime_placeholder(actors[actor]))
        return std::unexpected(Error{ActorIndexTaken{actor}});

    // The class's package is chosen by name among the packages the store scanned: the world
    // names it by its path, but a path from outside the scene never picks a file itself.
    auto package = render_context.store.load(std::filesystem::path{class_package}.stem().string());
    if (!package) return std::unexpected(Error{Resolve{std::move(package.error())}});
    const SceneObject klass{std::move(*package), class_export};
    // The class state is looked up through the scene's shared class_states, the same one the
    // loader uses.
    ClassState resolved = class_state(render_context.store, klass, render_context.class_states);
    ActorState state = std::move(resolved.state);
    state.location = location;
    state.rotation = rotation;

    SceneActor record;
    record.object = SceneObjectId{std::string{runtime_package}, actor};
    record.klass = klass.id();
    record.name = std::string{actor_name};
    record.class_name = std::string{class_name};
    for (auto& text : resolved.diagnostics) record.add_diagnostic(std::move(text));
    note_missing_references(render_context, record, actor, resolved.missing);
    apply_scene_actor_state(record, state);

    ActorOutputs outputs{render_scene, sprites, animated_meshes, texture_animations};
    append_scene_actor_corona(render_context, actor, state, resolved.light_class, outputs);
    // No leaf of the level lists a light the world made.
    for (Corona& corona : render_scene.coronas)
        if (corona.actor == actor) corona.dynamic = true;
    append_scene_actor_render(render_context, record, state, resolved.light_class, actor,
                              outputs);
    if (record.render_range) {
        ++actor_mesh_count;
        if (record.playback) ++animated_actor_mesh_count;
        // Hidden by its class or drawn as nothing: collapsed like a loaded actor would be.
        if (record.hidden || record.draw_type == 0) {
            const RenderRange& range = *record.render_range;
            auto& positions = render_scene.mesh.positions;
            // The real positions are saved before collapsing so that a later visibility sync can
            // restore them.
            hidden_positions[actor] =
                std::vector<glm::vec3>(positions.begin() + static_cast<std::ptrdiff_t>(range.first_vertex),
                                       positions.begin() + static_cast<std::ptrdiff_t>(range.end_vertex));
            detail::collapse_positions(positions, range.first_vertex, range.end_vertex);
        }
    }

    const std::optional<RenderRange> range = record.render_range;
    // The same blended test as for particle emitters: style 3 or opacity below 1.
    const bool blended = state.style == 3 || state.opacity < 1.0f;
    ActorRenderState render{std::move(state), resolved.light_class};
    // The fill above guarantees actor is at most actors.size(), so the record is either pushed or
    // replaces a placeholder.
    if (actor == actors.size()) {
        actors.push_back(std::move(record));
        actor_render_states.push_back(std::move(render));
    } else {
        actors[actor] = std::move(record);
        actor_render_states[actor] = std::move(render);
    }
    if (range) {
        auto& submissions = render_scene.actor_submissions;
        submissions.push_back(ActorSubmission{.actor = actor,
                                              .first_index = range->first_index,
                                              .end_index = range->end_index,
                                              .blended = blended});
        // The stable sort keeps submissions grouped by actor while keeping the order of those with
        // equal actors.
        std::stable_sort(submissions.begin(), submissions.end(),
                         [](const auto& a, const auto& b) { return a.actor < b.actor; });
    }
    return {};
}

std::expected<bool, Error> LoadedScene::destroy_actor(std::size_t actor) {
    bool changed = false;
    auto& positions = render_scene.mesh.positions;
    // Particles go first; when their range lies outside the mesh, the error is returned after the
    // system has already been erased.
    if (const auto particles = particle_systems.find(actor); particles != particle_systems.end()) {
        const auto [first, end] = particles->second.vertex_range;
        particle_systems.erase(particles);
        if (!detail::range_within(first, end, positions.size()))
            return std::unexpected(runtime_fault(RuntimeFault::ParticleRangeOutsideMesh));
        detail::collapse_positions(positions, first, end);
        changed = changed || first != end;
    }
    // Submissions and coronas are removed before the slot is checked, so they go even for an index
    // with no actor.
    changed = std::erase_if(render_scene.actor_submissions,
                            [&](const auto& s) { return s.actor == actor; }) > 0 ||
              changed;
    changed = std::erase_if(render_scene.coronas, [&](const auto& c) { return c.actor == actor; }) >
                  0 ||
              changed;
    if (actor >= actors.size()) return std::unexpected(Error{MissingSceneActor{}});

    SceneActor& record = actors[actor];
    // The record stays, hidden and still holding its class, so a later spawn at this index is
    // refused as ActorIndexTaken.
    record.hidden = true;
    // Dropping the saved positions and the render range means no later visibility change brings
    // the geometry back.
    hidden_positions.erase(actor);
    const std::optional<RenderRange> range = std::exchange(record.render_range, std::nullopt);
    const bool had_playback = std::exchange(record.playback, std::nullopt).has_value();
    std::erase_if(animated_meshes, [&](const auto& m) { return m.actor_index == actor; });
    // The counters are only decremented above 0, so they never wrap around.
    if (had_playback && animated_actor_mesh_count > 0) --animated_actor_mesh_count;
    if (range) {
        if (!detail::range_within(range->first_vertex, range->end_vertex, positions.size()))
            return std::unexpected(Error{RenderRangeOutsideMesh{}});
        if (actor_mesh_count > 0) --actor_mesh_count;
        detail::collapse_positions(positions, range->first_vertex, range->end_vertex);
        changed = changed || range->first_vertex != range->end_vertex;
    }
    return changed;
}

}  // namespace quorvel::scene
