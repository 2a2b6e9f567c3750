/*
 * Builds the scene's actor records from a level's actor reference list. load_actors filters each
 * reference, decodes the actor export, resolves its class through the store, and gets the
 * inherited class state from class_state using the context's cache. It then lays the actor's own
 * properties over that state with ActorState::apply. Each accepted reference yields one SceneActor
 * and one ActorRenderState, appended together so their positions match. A failure ends work on
 * that actor early but still keeps it, carrying diagnostics. Only actors whose properties resolve
 * get their fields copied and their corona and render geometry appended.
 */
#include "scene/actor/actors.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "map/actor.h"
#include "scene/actor/corona.h"
#include "scene/actor/render_build.h"
#include "scene/detail/log.h"
#include "scene/loader/loaded_scene.h"
#include "scene/loader/missing_packages.h"

namespace quorvel::scene {

namespace {

// Exports with this flag are not placed in the level (the editor keeps them aside).
constexpr std::uint32_t object_flag_not_placed = 0x00200000;

}  // namespace

// A linear search keeps each text once: adding "x" twice leaves one entry, and the second call
// returns false.
bool SceneActor::add_diagnostic(std::string text) {
    if (std::find(diagnostics.begin(), diagnostics.end(), text) != diagnostics.end())
        return false;
    diagnostics.push_back(std::move(text));
    return true;
}

bool SceneActor::add_diagnostic(std::string text, bool of_missing_package) {
    if (!add_diagnostic(std::move(text))) return false;
    // The new text sits at the back, so its position is size() - 1. A duplicate returns early, so
    // a text first added without the flag is never marked later.
    if (of_missing_package) missing_package_diagnostics.push_back(diagnostics.size() - 1);
    return true;
}

bool SceneActor::of_missing_package(std::size_t diagnostic) const {
    return std::find(missing_package_diagnostics.begin(), missing_package_diagnostics.end(),
                     diagnostic) != missing_package_diagnostics.end();
}

void note_missing_references(ActorRenderContext& context, SceneActor& actor,
                             std::size_t actor_index,
                             std::span<const MissingPackageReference> missing) {
    // Each reference gives the actor a flagged diagnostic and the context a use entry. The use is
    // pushed even when the text is a duplicate the actor already holds.
    for (const MissingPackageReference& reference : missing) {
        actor.add_diagnostic(missing_reference_text(reference), true);
        context.missing_package_uses.push_back(
            {MissingPackageUse::User::Actor, actor_index, reference.missing});
    }
}

// Brush and mesh are stored as ids, and the mesh name is taken from the same resolved mesh. Absent
// references reset these fields to nullopt, so the record always mirrors `state`.
void apply_scene_actor_state(SceneActor& actor, const ActorState& state) {
    actor.location = state.location;
    actor.rotation = state.rotation;
    actor.pre_pivot = state.pre_pivot;
    actor.main_scale = state.main_scale;
    actor.draw_scale = state.draw_scale;
    actor.draw_type = state.draw_type;
    actor.hidden = state.hidden;
    actor.unlit = state.unlit;
    actor.brush = state.brush ? std::optional{state.brush->id()} : std::nullopt;
    actor.mesh = state.mesh ? std::optional{state.mesh->id()} : std::nullopt;
    actor.mesh_name = state.mesh ? std::optional{state.mesh->name()} : std::nullopt;
}

LoadedActors load_actors(ActorRenderContext& context, const SceneObject& level,
                         std::span<const package::ObjectReference> actors,
                         ActorOutputs outputs) {
    auto& log = detail::loader_log();
    const auto& summary = level.package->summary;
    const std::string package_name = *level.package->name();
    LoadedActors out;
    // Holds the export indices already taken, so a second reference to the same export is skipped.
    std::unordered_set<std::size_t> seen;
    // Pushes both lists together. Every path that finishes an actor calls this exactly once, which
    // keeps actors and render_states aligned index for index.
    const auto keep = [&](SceneActor record, ActorRenderState state) {
        out.render_states.push_back(std::move(state));
        out.actors.push_back(std::move(record));
    };
    for (const auto& reference : actors) {
        // References that are not exports name nothing in this package and are passed over
        // silently.
        if (!reference.is_export()) continue;
        const std::size_t export_index = reference.index;
        // The table is untrusted: an entry past it names nothing to read.
        if (export_index >= summary.exports.size()) {
            log.warn("level actor reference is outside the export table export_index={}",
                     export_index);
            continue;
        }
        // insert reports false in .second when the index was already seen.
        if (!seen.insert(export_index).second) {
            log.warn("level contains a duplicate actor reference export_index={}", export_index);
            continue;
        }
        const auto& entry = summary.exports[export_index];
        // Exports carrying this flag get no record at all, so they take no actor index.
        if (entry.object_flags & object_flag_not_placed) continue;

        SceneActor record;
        record.object = SceneObjectId{package_name, export_index};
        record.name = std::string{summary.export_name(entry)};
        if (const auto class_name = summary.object_name(entry.class_ref))
            record.class_name = std::string{*class_name};
        // Read before keep, so it equals the index this record will get; with three actors already
        // kept it is 3.
        const std::size_t actor_index = out.actors.size();

        auto decoded = map::Actor::decode(*level.package, export_index);
        if (!decoded) {
            const std::string error = decoded.error().message();
            log.warn("could not decode actor export_index={} error={:?}", export_index, error);
            record.add_diagnostic(fmt::format("actor decode failed: {}", error));
            // On a decode failure the record keeps the class name from the summary and a default
            // render state.
            keep(std::move(record), {});
            continue;
        }
        auto klass = context.store.resolve(level.package, entry.class_ref);
        if (!klass) {
            const std::string error = klass.error().message();
            // problem_level picks the log level from the kind of error.
            log.log(problem_level(klass.error()),
                    "could not resolve actor class export_index={} error={:?}", export_index,
                    error);
            // Only a missing-package error marks the diagnostic and counts the package as used by
            // this actor.
            const auto* lacking = missing_package_of(klass.error());
            record.add_diagnostic(fmt::format("class resolution failed: {}", error),
                                  lacking != nullptr);
            if (lacking)
                context.missing_package_uses.push_back(
                    {MissingPackageUse::User::Actor, actor_index, *lacking});
            keep(std::move(record), {});
            continue;
        }
        // Resolution succeeded but named no object.
        if (!*klass) {
            record.add_diagnostic("actor has no resolvable class");
            keep(std::move(record), {});
            continue;
        }
        // The resolved class replaces the name taken from the summary.
        const SceneObject class_object{std::move((*klass)->package), (*klass)->export_index};
        record.klass = class_object.id();
        record.class_name = class_object.name();
        ClassState resolved = class_state(context.store, class_object, context.class_states);
        // Class diagnostics go in unflagged and deduplicated. Missing-package references go
        // through note_missing_references, so they are flagged and counted.
        for (auto& text : resolved.diagnostics) record.add_diagnostic(std::move(text));
        note_missing_references(context, record, actor_index, resolved.missing);
        ActorRenderState render{std::move(resolved.state), resolved.light_class};

        std::vector<MissingPackageReference> skipped;
        // References skipped for missing packages are noted even when apply fails.
        auto applied = render.state.apply(context.store, level, decoded->properties, skipped);
        note_missing_references(context, record, actor_index, skipped);
        if (!applied) {
            const std::string error = applied.error().message();
            log.warn("could not resolve actor properties export_index={} error={:?}",
                     export_index, error);
            record.add_diagnostic(fmt::format("actor property resolution failed: {}", error));
            // On failure the render state may be partly applied. The record keeps its default
            // placement and gets no geometry.
            keep(std::move(record), std::move(render));
            continue;
        }
        // The record is filled from the final state before the corona and the render geometry are
        // appended for the same actor index.
        apply_scene_actor_state(record, render.state);
        append_scene_actor_corona(context, actor_index, render.state, render.light_class,
                                  outputs);
        append_scene_actor_render(context, record, render.state, render.light_class,
                                  actor_index, outputs);
        keep(std::move(record), std::move(render));
    }
    return out;
}

}  // namespace quorvel::scene
