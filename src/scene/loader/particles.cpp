// The scene side of particle emitters: mirroring the world's emitter list into particle
// systems with their slot blocks, materials and submissions, and the per-step simulation.

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "scene/actor/materials.h"
#include "scene/detail/log.h"
#include "scene/loader/loaded_scene.h"

namespace quorvel::scene {
namespace {

// Passed as poly flags for every particle material, so particle quads are not culled by facing.
constexpr std::uint32_t two_sided_flag = 0x100;
// The style value that makes an emitter blended on its own, whatever its actor's opacity.
constexpr std::uint8_t translucent_style = 3;

// Blended when the emitter is translucent or its actor's render state has opacity below 1; an
// actor with no render state counts only by style.
bool emitter_blended(const ParticleEmitter& emitter,
                     const std::vector<ActorRenderState>& render_states) {
    if (emitter.style == translucent_style) return true;
    return emitter.actor < render_states.size() &&
           render_states[emitter.actor].state.opacity < 1.0f;
}

}  // namespace

std::expected<bool, Error> LoadedScene::sync_particle_emitters(
    std::vector<ParticleEmitter> emitters) {
    bool changed = false;
    auto& mesh = render_scene.mesh;
    auto& submissions = render_scene.actor_submissions;

    // First pass drops systems whose actor has no emitter in the new list; each check scans the
    // whole list.
    for (auto it = particle_systems.begin(); it != particle_systems.end();) {
        const std::size_t key = it->first;
        if (std::ranges::any_of(emitters, [&](const auto& e) { return e.actor == key; })) {
            ++it;
            continue;
        }
        // The ranges are copied out before the erase, which invalidates the entry they come from.
        const auto [first, end] = it->second.vertex_range;
        const auto index_range = it->second.index_range;
        it = particle_systems.erase(it);
        // The removed system's vertices are zeroed, bounded by the mesh size, so its slots draw as
        // degenerate quads; the slots stay in the mesh.
        for (std::size_t v = first; v < end && v < mesh.positions.size(); ++v)
            mesh.positions[v] = glm::vec3{0.0f};
        // Only the Particles submission with this exact index range is removed; other submissions
        // of the same actor stay.
        std::erase_if(submissions, [&](const ActorSubmission& s) {
            return s.actor == key && s.kind == ActorSubmissionKind::Particles &&
                   s.first_index == index_range.first && s.end_index == index_range.second;
        });
        changed = true;
    }

    for (ParticleEmitter& emitter : emitters) {
        const std::size_t actor = emitter.actor;
        const bool scene_actor = actor < actors.size();
        if (scene_actor) {
            SceneActor& record = actors[actor];
            // Each message is compared with the actor's stored diagnostics, so repeated syncs log
            // a given message only once.
            for (std::string& message : emitter.capability_diagnostics()) {
                if (std::ranges::find(record.diagnostics, message) != record.diagnostics.end())
                    continue;
                detail::loader_log().warn(
                    "particle capability diagnostic actor={} actor_name={:?} class={:?} "
                    "diagnostic={:?}",
                    actor, record.name, record.class_name, message);
                record.diagnostics.push_back(std::move(message));
            }
        }
        // An emitter without textures neither creates a system nor updates an existing one.
        if (emitter.textures.empty()) continue;
        const bool blended = emitter_blended(emitter, actor_render_states);
        // An existing system keeps its slot block, capacity and material; only its emitter and the
        // blended flag of its submission are refreshed.
        if (const auto found = particle_systems.find(actor); found != particle_systems.end()) {
            ParticleSystem& system = found->second;
            system.emitter = std::move(emitter);
            // The upsert is on the left of ||, so it runs even when changed is already true.
            changed = upsert_particle_submission(submissions, actor, system.index_range.first,
                                                 system.index_range.second, blended) ||
                      changed;
            continue;
        }
        // The capacity is checked only when a system is created; later syncs of the same actor
        // reuse the first block.
        const std::size_t capacity = particle_capacity(emitter);
        if (capacity > max_particle_slots) {
            // One oversized emitter must not starve the others: it is named once and skipped.
            if (scene_actor &&
                actors[actor].add_diagnostic(
                    fmt::format("particle emitter requests {} particles", capacity)))
                detail::loader_log().warn(
                    "particle emitter requests {} particles actor={}", capacity, actor);
            continue;
        }
        // Actors outside the scene still pass the capacity check but never get a system.
        if (!scene_actor) continue;

        // The package is chosen by name among the packages the store scanned: a path from the
        // world never picks a file itself.
        const ParticleTexture& texture = emitter.textures.front();
        // Only the file stem is used, so a path such as "Textures/Foo.utx" loads the package named
        // "Foo"; a failure ends the sync and leaves the changes already made in this call in
        // place.
        auto package = render_context.store.load(
            std::filesystem::path{texture.package_path}.stem().string());
        if (!package) return std::unexpected(Error{Resolve{std::move(package.error())}});
        // Only style, unlit and opacity of this fresh state are set before the material is built
        // from it.
        ActorState state;
        state.style = emitter.style;
        state.unlit = emitter.unlit;
        state.opacity = 1.0f;
        SurfaceMaterial material = actor_surface_material(
            render_context, actor, SceneObject{std::move(*package), texture.export_index},
            two_sided_flag, state, render_scene.textures, texture_animations);
        // Without a usable texture no system is recorded, so the next sync tries this emitter
        // again.
        if (!material.texture || *material.texture >= render_scene.textures.size()) continue;
        const TextureImage& image = render_scene.textures[*material.texture];
        // The slot quad's corners are in texels: a 64x32 texture gives (0,0), (64,0), (64,32),
        // (0,32).
        const auto w = static_cast<float>(image.width);
        const auto h = static_cast<float>(image.height);
        material.unlit = emitter.unlit;
        // The material's index is the position it is about to be pushed at.
        const std::size_t surface = render_scene.materials.size();
        render_scene.materials.push_back(std::move(material));

        // The index count before and after appending brackets the new slots; this exact pair is
        // what the removal pass later matches.
        const std::size_t first_index = mesh.indices.size();
        const auto vertex_range =
            append_particle_slots(mesh, capacity, surface, {{{0, 0}, {w, 0}, {w, h}, {0, h}}});
        const std::size_t end_index = mesh.indices.size();
        ParticleSystem system;
        // The emitted count is read before the emitter is moved into the system.
        system.emitted = emitter.particles_emitted;
        system.emitter = std::move(emitter);
        system.slot_count = capacity;
        system.vertex_range = vertex_range;
        system.index_range = {first_index, end_index};
        system.last_location = actors[actor].location;
        // The seed depends only on the actor index, so a given actor's system always starts from
        // the same random state.
        system.rng_state = particle_seed(actor);
        particle_systems.insert_or_assign(actor, std::move(system));
        upsert_particle_submission(submissions, actor, first_index, end_index, blended);
        changed = true;
    }
    return changed;
}

std::vector<std::pair<std::size_t, std::size_t>> LoadedScene::particle_counts() const {
    std::vector<std::pair<std::size_t, std::size_t>> counts;
    counts.reserve(particle_systems.size());
    // Pairs of (actor, emitted count), in the map's iteration order.
    for (const auto& [actor, system] : particle_systems) counts.emplace_back(actor, system.emitted);
    return counts;
}

bool LoadedScene::tick_particles(float dt) {
    // The negated comparison also refuses NaN, so zero, negative, NaN and infinite steps all
    // advance nothing.
    if (!std::isfinite(dt) || !(dt > 0.0f)) return false;
    bool advanced = false;
    for (auto& [actor, system] : particle_systems) {
        // A system whose actor index is past the actor list is not stepped.
        if (actor >= actors.size()) continue;
        const SceneActor& record = actors[actor];
        ParticleActorView view;
        view.location = record.location;
        view.rotation = record.rotation;
        view.hidden = record.hidden;
        view.blended = emitter_blended(system.emitter, actor_render_states);
        view.collision = collision.get();
        // Columns 1 and 2 of billboard_basis give the right and up directions the quads face the
        // viewer with.
        view.view_right = glm::vec3{billboard_basis[1]};
        view.view_up = glm::vec3{billboard_basis[2]};
        // The owner's mesh is passed only when the owner is in range and has a render range; its
        // saved positions go along while it is collapsed.
        if (const auto owner = system.emitter.owner; owner && *owner < actors.size()) {
            if (const auto& range = actors[*owner].render_range) {
                ParticleOwnerMesh mesh{range->first_vertex, range->first_index, range->end_index,
                                       {}};
                if (const auto saved = hidden_positions.find(*owner);
                    saved != hidden_positions.end())
                    mesh.saved_positions = saved->second;
                view.owner_mesh = mesh;
            }
        }
        // The step is on the left of ||, so every system is stepped even after one has already
        // advanced.
        advanced = tick_particle_system(system, actor, view, dt, render_scene.mesh,
                                        render_scene.actor_submissions) ||
                   advanced;
    }
    return advanced;
}

}  // namespace quorvel::scene
