/*
 * Serialises the script world into a save snapshot and reads back the map a snapshot names.
 * save_game checks that no script is running and gathers every actor whose identity is outside the
 * runtime package through save_actor, with its disabled events. It also gathers object instances,
 * animation commands, channels and actor sets, leaving out anything tied to spawned actors. Each
 * list is sorted before SaveWriter writes it, so the bytes follow a fixed order. saved_game_map
 * accepts a relative Maps path as it stands and cuts any other identifier down to a bare file
 * stem.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "base/ascii.h"
#include "base/try.h"
#include "runtime/world/save/format.h"
#include "runtime/world/save/game.h"
#include "runtime/world/save/mapping.h"
#include "runtime/world/save/transient.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::world {

namespace {

// save_game rejects map identifiers longer than this.
constexpr std::size_t max_map_identifier_bytes = 1024;

// An actor with no recorded identity does not count as transient.
bool is_transient(const ScriptRuntime& world, std::size_t actor) {
    const auto found = world.actor_ids.find(actor);
    return found != world.actor_ids.end() && found->second.package_name() == runtime_package;
}

// Every property whose value refers to no spawned actor, sorted by property.
std::expected<SavedProperties, DispatchError> saved_properties(const ScriptRuntime& world,
                                                               const PropertyMap& properties) {
    SavedProperties out;
    for (const auto& [property, value] : properties) {
        // A property referring to a spawned actor is left out entirely, not saved as none.
        if (QUORVEL_TRY(stored_value_has_runtime_reference(world, value))) continue;
        auto saved_property = QUORVEL_TRY(saved_object(property));
        out.emplace_back(std::move(saved_property), QUORVEL_TRY(saved_stored_value(world, value)));
    }
    // The sort is stable, so properties with equal saved names keep their map order.
    std::ranges::stable_sort(out, {}, [](const auto& entry) -> const SavedObject& {
        return entry.first;
    });
    return out;
}

// Keeps only non-transient actors, in ascending order.
std::vector<std::uint64_t> saved_actor_set(const ScriptRuntime& world, const ActorSet& actors) {
    std::vector<std::uint64_t> out;
    for (const std::size_t actor : actors)
        if (!is_transient(world, actor)) out.push_back(actor);
    std::ranges::sort(out);
    return out;
}

// A map from inside the game's Maps folder: "Maps/..." relative, every part a plain name.
bool is_safe_map_path(std::string_view map) {
    // A NUL or backslash anywhere rejects the path outright.
    if (map.find('\0') != std::string_view::npos || map.find('\\') != std::string_view::npos)
        return false;
    constexpr std::string_view folder = "maps/";
    // The prefix is matched case-insensitively, and something must follow it, so "Maps/" alone
    // fails.
    if (map.size() <= folder.size() || !base::ascii_iequals(map.substr(0, folder.size()), folder))
        return false;
    std::string_view rest = map.substr(folder.size());
    while (true) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        // Every part must be non-empty, not a dot directory and free of colons. "Maps/Level1.unr"
        // passes, while "Maps//x", "Maps/a/" and "Maps/../x" fail.
        if (part.empty() || part == "." || part == ".." || part.find(':') != std::string_view::npos)
            return false;
        if (slash == std::string_view::npos) return true;
        rest = rest.substr(slash + 1);
    }
}

}  // namespace

// Fails when the actor has no class or its properties are not in actor_properties. Frame, state,
// state change count and timer stay absent when the world has no entry for them.
std::expected<SavedActor, DispatchError> save_actor(const ScriptRuntime& world,
                                                    std::size_t actor, const ObjectId& identity,
                                                    std::vector<SavedDisabledEvent> disabled_events) {
    const auto class_id = world.actor_classes.find(actor);
    if (class_id == world.actor_classes.end())
        return fail(dispatch::UnregisteredActor{actor});
    const auto properties = world.actor_properties.find(actor);
    if (properties == world.actor_properties.end())
        return fail(dispatch::ActiveActorContext{actor});

    SavedActor out;
    out.index = actor;
    out.properties = QUORVEL_TRY(saved_properties(world, properties->second));
    if (const auto frame = world.state_frames.find(actor); frame != world.state_frames.end())
        out.frame = QUORVEL_TRY(saved_frame(world, frame->second));
    out.object = QUORVEL_TRY(saved_object(identity));
    out.class_id = QUORVEL_TRY(saved_object(class_id->second));
    if (const auto state = world.actor_states.find(actor); state != world.actor_states.end())
        out.state = state->second;
    if (const auto changes = world.state_changes.find(actor); changes != world.state_changes.end())
        out.state_change_count = changes->second;
    if (const auto timer = world.timers.find(actor); timer != world.timers.end())
        out.timer = SavedTimer{timer->second.rate, timer->second.remaining, timer->second.loop};
    // Destroyed actors are still saved, flagged as deleted.
    out.deleted = world.destroyed_actors.contains(actor);
    out.disabled_events = std::move(disabled_events);
    return out;
}

std::expected<std::vector<std::byte>, DispatchError> save_game(const ScriptRuntime& world,
                                                                std::string_view map_identifier) {
    // The identifier must be 1 to 1024 bytes long and hold no line break.
    if (map_identifier.empty() || map_identifier.size() > max_map_identifier_bytes ||
        map_identifier.find_first_of("\n\r") != std::string_view::npos)
        return fail_save("map identifier is invalid");
    // A running script or a pending latent action cannot be captured.
    if (world.active_actor || world.pending_latent)
        return fail_save("active script execution cannot be snapshotted");

    std::map<std::size_t, std::vector<SavedDisabledEvent>> disabled;
    for (const auto& [key, events] : world.disabled_events) {
        const auto& [actor, state] = key;
        // Disabled events are regrouped per actor, and an empty state name is saved as no state.
        for (const auto& event : events)
            disabled[actor].push_back(
                {state.empty() ? std::nullopt : std::optional<std::string>{state}, event});
    }
    // An absent state sorts before every named one, then names and events byte by byte.
    for (auto& [actor, events] : disabled) std::ranges::sort(events);

    SavedRuntime snapshot;
    snapshot.map_identifier = std::string{map_identifier};
    snapshot.random_state = world.random_state;
    snapshot.pending_player_input = world.input_latches.alt_fire;
    for (const auto& [actor, identity] : world.actor_ids) {
        if (identity.package_name() == runtime_package) continue;
        // Extracting hands each actor its events once; events belonging to transient or
        // unidentified actors are never saved.
        auto events = disabled.extract(actor);
        snapshot.actors.push_back(QUORVEL_TRY(save_actor(
            world, actor, identity, events ? std::move(events.mapped()) : std::vector<SavedDisabledEvent>{})));
    }
    std::ranges::sort(snapshot.actors, {}, &SavedActor::index);

    for (const auto& [identity, instance] : world.object_instances) {
        SavedObjectInstance saved;
        saved.properties = QUORVEL_TRY(saved_properties(world, instance.properties));
        saved.object = QUORVEL_TRY(saved_object(identity));
        saved.class_id = QUORVEL_TRY(saved_object(instance.class_id));
        snapshot.object_instances.push_back(std::move(saved));
    }
    std::ranges::stable_sort(snapshot.object_instances, {}, &SavedObjectInstance::object);

    // Animation: the commands, the channels and the animated set, less spawned actors (a
    // channel goes when either of its actors was spawned).
    for (const auto& [actor, command] : world.animation_commands) {
        if (is_transient(world, actor)) continue;
        // One non-finite rate or tween time rejects the whole save.
        if (!std::isfinite(command.rate) || !std::isfinite(command.tween_time))
            return fail_save("animation command contains a non-finite value");
        snapshot.animation_commands.push_back({actor, command.sequence, command.rate,
                                               command.tween_time, command.looping,
                                               command.tween_only, command.root_motion});
    }
    std::ranges::sort(snapshot.animation_commands, {}, &SavedAnimationCommand::actor_index);
    for (const auto& [owner, channels] : world.animation_channel_lists) {
        if (is_transient(world, owner)) continue;
        for (const AnimationChannel& channel : channels)
            if (!is_transient(world, channel.channel_actor))
                snapshot.animation_channels.push_back({owner, channel.bone, channel.channel_actor});
    }
    std::ranges::sort(snapshot.animation_channels);
    snapshot.tick_timed_animation_actors = saved_actor_set(world, world.animated_actors);
    snapshot.player_touched_actors = saved_actor_set(world, world.player_touches);

    SaveWriter out;
    QUORVEL_TRY(write_runtime(out, snapshot));
    // The size limit is checked only after the whole snapshot has been written.
    if (out.bytes().size() > max_save_bytes) return fail_save("snapshot exceeds the 64 MiB limit");
    return out.take();
}

std::expected<std::string, DispatchError> saved_game_map(std::span<const std::byte> bytes) {
    std::string map = QUORVEL_TRY(read_runtime(bytes)).map_identifier;
    if (is_safe_map_path(map)) return map;
    // Otherwise the identifier is cut after its last '/', '\\' or ':', then before its last dot,
    // unless that dot comes first. "C:\\Maps\\Level2.unr" gives "Level2", while ".hidden" stays
    // whole.
    std::string_view stem = map;
    if (const auto slash = stem.find_last_of("/\\:"); slash != std::string_view::npos)
        stem = stem.substr(slash + 1);
    if (const auto dot = stem.rfind('.'); dot != std::string_view::npos && dot > 0)
        stem = stem.substr(0, dot);
    if (stem.empty() || stem == "." || stem == ".." || stem.find('\0') != std::string_view::npos)
        return fail_save("map identifier is invalid");
    return std::string{stem};
}

}  // namespace quorvel::world
