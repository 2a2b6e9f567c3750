/*
 * Builds the script world for a loaded scene and runs its start-up in a fixed order.
 * create_runtime_world finds the game root two directories above the map, scans its packages,
 * reserves one handle per scene actor and hands over collision. initialize_runtime_after_creation
 * then registers each scene actor that has a class and sends its animation sequences, bone names
 * and bounds, syncs poses, runs the game's start-up batch, raises four begin-play events on every
 * listed actor, and ends by initializing actor bases. Each action batch these produce is applied
 * to the scene through apply_runtime_actions, so scene and world stay in step.
 */
#include "scene/runtime/world_creation.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/try.h"
#include "scene/detail/log.h"

namespace quorvel::scene {

namespace {

// One registered scene actor, copied before registration starts: spawns made by start-up
// scripts are not in the list.
struct Registration {
    // Scene index, which is also the actor's handle in the world.
    std::size_t actor = 0;
    SceneObjectId object;
    SceneObjectId klass;
};

std::vector<Registration> registration_list(const LoadedScene& scene) {
    std::vector<Registration> out;
    // Actors without a class are left out entirely: they are never registered and receive no
    // start-up events.
    for (std::size_t i = 0; i < scene.actors.size(); ++i)
        if (const auto& klass = scene.actors[i].klass)
            out.push_back({i, scene.actors[i].object, *klass});
    return out;
}

Error world_error(world::DispatchError error) { return Error{World{std::move(error)}}; }

// A batch is applied even when the operation that produced it failed: what ran changed the
// world, and the scene follows it before the failure is reported.
std::expected<AppliedRuntimeActions, Error> apply_batch(LoadedScene& scene,
                                                       world::ScriptRuntime& world,
                                                       world::Batch<> batch, ActionHost& host) {
    // Applying comes first, so when both fail, the scene's error is returned and the batch's own
    // failure goes unreported.
    auto applied = apply_runtime_actions(scene, world, std::move(batch.actions), host);
    if (!applied) return applied;
    if (!batch.ok()) return std::unexpected(world_error(std::move(batch.result.error())));
    return applied;
}

}  // namespace

std::expected<world::ScriptRuntime, Error> create_runtime_world(
    const LoadedScene& scene, std::unique_ptr<world::ConsoleCommandHost> console,
    bool in_hub_flow) {
    // For Game/Maps/Level.map, maps is Game/Maps and root is Game. A bare Level.map or
    // Maps/Level.map leaves one of them empty, and a map directly under a filesystem root makes
    // root equal maps; all of these are refused as MapOutsideGame.
    const std::filesystem::path maps = scene.map_path.parent_path();
    const std::filesystem::path root = maps.parent_path();
    if (maps.empty() || maps == scene.map_path || root.empty() || root == maps)
        return std::unexpected(Error{MapOutsideGame{}});
    // A package scan failure is reported as a World error, like the world's own operations.
    auto store = package::PackageStore::scan_game_root(root);
    if (!store) return std::unexpected(world_error(std::move(store.error())));
    auto world = world::ScriptRuntime::with_packages(std::move(*store));
    // Handles and scene indices are one number: every scene actor keeps its slot, registered
    // or not, so the world's spawns start past the last of them.
    world.reserve_actor_handles(scene.actors.size());
    world.set_console_command_host(std::move(console));
    world.set_in_hub_flow(in_hub_flow);
    // A collision failure returns no world, so a caller never receives one without collision set.
    if (auto set = world.set_collision(scene.map_path, scene.collision); !set)
        return std::unexpected(world_error(std::move(set.error())));
    return world;
}

std::expected<RuntimeStartup, Error> initialize_runtime_after_creation(
    LoadedScene& scene, world::ScriptRuntime& world, ActionHost& host) {
    // The list is taken once and reused for the event loop below, so actors spawned by any
    // start-up batch are neither registered here nor sent begin-play events.
    const std::vector<Registration> list = registration_list(scene);
    for (const Registration& entry : list) {
        const std::size_t actor = entry.actor;
        if (auto registered = world.register_actor(
                actor, std::filesystem::path{entry.object.package}, entry.object.export_index,
                std::filesystem::path{entry.klass.package}, entry.klass.export_index);
            !registered)
            scene.actors[actor].add_diagnostic(
                fmt::format("runtime registration failed: {}", registered.error().message()));
        // A refused registration stays soft: the world takes no sequence table or bounds for
        // an actor it does not have, so those are sent to registered actors alone.
        const bool registered = world.actor_classes.contains(actor);
        // For an unregistered actor the empty expected counts as success, so only a refusal of a
        // registered actor's sequences ends start-up.
        if (auto sequences = registered ? world.set_actor_animation_sequences(
                                              actor, world_animation_sequences(
                                                         scene.actor_animation_sequences(actor)))
                                        : std::expected<void, world::DispatchError>{};
            !sequences)
            return std::unexpected(world_error(std::move(sequences.error()))
                                       .with_context(fmt::format(
                                           "could not register animation sequences for {}",
                                           scene.actors[actor].name)));
        // Bone names go to every listed actor, registered or not; an actor without an animated
        // mesh sends an empty list.
        world.set_actor_bone_names(actor, scene.actor_bone_names(actor));
        const auto& bounds = scene.actors[actor].visual_bounds;
        if (bounds && registered)
            if (auto set = world.set_actor_visual_bounds(actor, world_vector(bounds->min),
                                                         world_vector(bounds->max));
                !set)
                return std::unexpected(world_error(std::move(set.error())));
    }
    // Poses are synced once, after every actor is registered and before any script runs, so
    // start-up scripts can read bone positions and weapon poses.
    WorldPoses poses{world};
    QUORVEL_TRY(sync_runtime_pose(scene, poses));

    // The game's own start-up counts apart from the actors'.
    QUORVEL_TRY(apply_batch(scene, world, world.initialize_game(), host));

    RuntimeStartup out;
    constexpr std::array<std::string_view, 4> events{"PreBeginPlay", "BeginPlay",
                                                     "PostBeginPlay", "SetInitialState"};
    // The event loop is outermost: every listed actor receives PreBeginPlay before any receives
    // BeginPlay, and so on, in list order.
    for (const std::string_view event : events) {
        for (const Registration& entry : list) {
            const world::ObjectId class_id{package::make_shared_text(entry.klass.package),
                                           entry.klass.export_index};
            auto raised = world.dispatch_event_with_arguments(entry.actor, class_id, event, {});
            // A failed dispatch still carries the actions of what ran; those are applied first,
            // and then the failure is counted as deferred and noted on the actor rather than
            // ending start-up.
            const bool delivered = raised.ok();
            std::optional<world::DispatchError> failure;
            if (!delivered) failure = std::move(raised.result.error());
            const auto applied =
                QUORVEL_TRY(apply_runtime_actions(scene, world, std::move(raised.actions), host));
            out.animations += applied.animations;
            out.deferred += applied.deferred;
            if (delivered) {
                ++out.events;
                continue;
            }
            ++out.deferred;
            scene.actors[entry.actor].add_diagnostic(
                fmt::format("runtime deferred {}: {}", event, failure->message()));
        }
    }

    // Actor bases come after every begin-play event, and unlike the game's start-up batch, their
    // counts are added to the result.
    const auto bases = QUORVEL_TRY(apply_batch(scene, world, world.initialize_actor_bases(), host));
    out.animations += bases.animations;
    out.deferred += bases.deferred;
    detail::runtime_log().info("initialized script runtime events={} animations={} deferred={}",
                               out.events, out.animations, out.deferred);
    return out;
}

}  // namespace quorvel::scene
