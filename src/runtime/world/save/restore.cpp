/*
 * Restores a saved game into a live world in two phases. stage_restore decodes the snapshot,
 * checks its map, pairs every saved actor one-to-one with a registered authored actor of the same
 * identity and class, and builds a complete set of replacement tables without touching the world's
 * own. restore_game then swaps those tables in, rebuilds the Tick, collision and Base state
 * derived from properties, and returns the scene actions the host must replay: property
 * projections, destructions and animation restarts. If anything fails after the swap, a second
 * swap puts the world's tables back, and on any failure the object handles created while staging
 * are dropped.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/try.h"
#include "runtime/world/actor/scene_properties.h"
#include "runtime/world/save/format.h"
#include "runtime/world/save/game.h"
#include "runtime/world/save/mapping.h"
#include "runtime/world/save/transient.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::world {

namespace {

// The generator's seed for a fresh world; a saved state of 0 would stay 0 forever.
constexpr std::uint32_t random_seed = 0x6D2B79F5;

// Used for the runtime package, which keeps its saved index, and for the host pseudo packages,
// which always get index 0.
ObjectId pseudo_id(std::string_view package, std::uint64_t index) {
    return ObjectId{package::make_shared_text(std::string{package}), index};
}

// Equal lengths, equal bytes once A-Z are folded; other bytes must match exactly.
bool same_map(std::string_view a, std::string_view b) { return base::ascii_iequals(a, b); }

// Every table a restore replaces or rebuilds, assembled aside from the snapshot. The restore
// swaps it with the world's own tables; should a later step fail, swapping again gives back
// the world exactly as it was. Derived tables start empty and are rebuilt after the swap.
struct RestoredTables {
    // Starts with copies of the properties of unmatched actors; each matched actor then gets its
    // current properties overlaid with the saved ones.
    ActorMap<PropertyMap> properties;
    ActorMap<std::optional<std::string>> states;
    ActorMap<StateFrame> frames;
    ActorMap<std::uint64_t> state_changes;
    DisabledEvents disabled_events;
    ActorSet destroyed;
    ActorMap<ActorTimer> timers;
    ObjectMap<ObjectInstance> object_instances;
    ActorSet player_touches;
    ActorMap<AnimationCommand> animation_commands;
    ActorSet animated_actors;
    ActorMap<std::vector<AnimationChannel>> animation_channel_lists;
    // stage_restore leaves this and the following tables up to live_actor_list empty, so after the
    // swap the world holds them empty; refresh_derived_state then refills the Tick, collision and
    // Base entries of live actors.
    decltype(ScriptRuntime::sound_channels) sound_channels;
    ActorMap<ResolvedObject> tick_functions;
    ActorSet tick_failed;
    ActorMap<std::uint8_t> physics_error_modes;
    ActorSet simulated_actors;
    ActorMap<std::optional<ObjectId>> actor_bases;
    ObjectMap<std::vector<ActorIndex>> based_actors_by_base;
    decltype(ScriptRuntime::touching) touching;
    std::vector<std::optional<CachedCollisionActor>> collision_actors;
    std::vector<ActorIndex> collision_index;
    std::vector<ActorIndex> live_actor_list;
    // No registry has this many actors, so the live list is rebuilt on first use.
    std::size_t live_actors_registered = std::numeric_limits<std::size_t>::max();
    // Paired with the sentinel above: no destroyed actors are counted for a list that has not been
    // rebuilt yet.
    std::size_t live_actors_destroyed = 0;
    // Set at the end of staging to the first handle past every registered actor and the reserved
    // range.
    ActorIndex handle_end = 0;
    std::uint32_t random_state = 0;
    InputLatches input_latches;

    // Swaps every member, the scalars included, with the world's counterpart. A swap is its own
    // inverse, so a second call restores the world exactly. A member added to this struct but not
    // swapped here would be neither installed nor rolled back.
    void swap_with(ScriptRuntime& world) {
        using std::swap;
        swap(properties, world.actor_properties);
        swap(states, world.actor_states);
        swap(frames, world.state_frames);
        swap(state_changes, world.state_changes);
        swap(disabled_events, world.disabled_events);
        swap(destroyed, world.destroyed_actors);
        swap(timers, world.timers);
        swap(object_instances, world.object_instances);
        swap(player_touches, world.player_touches);
        swap(animation_commands, world.animation_commands);
        swap(animated_actors, world.animated_actors);
        swap(animation_channel_lists, world.animation_channel_lists);
        swap(sound_channels, world.sound_channels);
        swap(tick_functions, world.tick_functions);
        swap(tick_failed, world.tick_failed);
        swap(physics_error_modes, world.physics_error_modes);
        swap(simulated_actors, world.simulated_actors);
        swap(actor_bases, world.actor_bases);
        swap(based_actors_by_base, world.based_actors_by_base);
        swap(touching, world.touching);
        swap(collision_actors, world.collision_actors);
        swap(collision_index, world.collision_index);
        swap(live_actor_list, world.live_actor_list);
        swap(live_actors_registered, world.live_actors_registered);
        swap(live_actors_destroyed, world.live_actors_destroyed);
        swap(handle_end, world.actor_handle_end);
        swap(random_state, world.random_state);
        swap(input_latches, world.input_latches);
    }
};

// A snapshot checked against the world and turned into its tables, with the index map and
// the saved records the scene actions are made from.
struct StagedRestore {
    // Kept after staging because restore_scene_actions still reads its actors and animation
    // commands once the tables are swapped in.
    SavedRuntime snapshot;
    // Saved actor index to live actor; every later saved index (latent waits, animations, touches)
    // is translated through this map and fails if absent.
    SavedActorMap actors;
    RestoredTables tables;
};

// Copies the entries whose actor belongs to the dynamic set. A key is either the actor index
// itself or a pair whose first member is the actor, as the requires check tells. For example, with
// dynamic {5}, entries keyed 5 or {5, ...} are kept and those keyed 3 are dropped.
template <typename Map>
Map only_dynamic(const Map& table, const std::set<std::size_t>& dynamic) {
    Map out;
    for (const auto& entry : table) {
        const std::size_t actor = [&] {
            if constexpr (requires { entry.first.first; })
                return entry.first.first;
            else
                return entry.first;
        }();
        if (dynamic.contains(actor)) out.insert(entry);
    }
    return out;
}

ActorSet only_dynamic_set(const ActorSet& set, const std::set<std::size_t>& dynamic) {
    ActorSet out;
    for (const std::size_t actor : set)
        if (dynamic.contains(actor)) out.insert(actor);
    return out;
}

// Uses insert_or_assign, so saved values overwrite existing entries while properties the save does
// not list keep their current values. It stops at the first failure and leaves `properties` partly
// filled; every caller then discards the staging.
std::expected<void, DispatchError> fill_properties(ScriptRuntime& world,
                                                   const SavedProperties& saved,
                                                   PropertyMap& properties) {
    for (const auto& [property, value] : saved) {
        ObjectId id = QUORVEL_TRY(resolve_saved_object_id(world, property));
        properties.insert_or_assign(std::move(id), QUORVEL_TRY(restore_stored_value(world, value)));
    }
    return {};
}

// Checks the snapshot against the world and builds every table the restore puts in place.
// Changes nothing in the world but the object handles made for restored references.
std::expected<StagedRestore, DispatchError> stage_restore(ScriptRuntime& world,
                                                          std::string_view map_identifier,
                                                          std::span<const std::byte> bytes) {
    StagedRestore staged;
    // Decoding errors from read_runtime end the restore before anything else is examined.
    staged.snapshot = QUORVEL_TRY(read_runtime(bytes));
    SavedRuntime& snapshot = staged.snapshot;
    // Compares case-insensitively for A-Z only, so a save for "Level1" loads into "level1".
    if (!same_map(snapshot.map_identifier, map_identifier))
        return fail_save(fmt::format("snapshot is for `{}`, not `{}`", snapshot.map_identifier,
                                     map_identifier));
    discard_transient_actors(snapshot);

    // Match every saved actor with the registered authored actor of the same identity.
    std::set<std::size_t> dynamic;
    // Authored actors keyed by their identity as a save file writes it. Entries are erased as they
    // are matched, which keeps the pairing one-to-one.
    std::map<SavedObject, std::size_t> authored;
    // Actors whose identity lies in the runtime package were spawned, not authored, and are never
    // matched against the snapshot. A saved_object failure for any authored identity aborts the
    // restore.
    for (const auto& [actor, identity] : world.actor_ids) {
        if (identity.package_name() == runtime_package)
            dynamic.insert(actor);
        else
            authored.emplace(QUORVEL_TRY(saved_object(identity)), actor);
    }
    SavedActorMap& actors = staged.actors;
    for (const auto& saved : snapshot.actors) {
        // A repeated saved index would make the index map ambiguous for later lookups.
        if (actors.contains(saved.index)) return fail_save("snapshot has duplicate actor indices");
        // Because matched entries are erased, a second saved actor with the same identity also
        // fails here.
        const auto found = authored.find(saved.object);
        if (found == authored.end())
            return fail_save("snapshot actor is missing from the authored map");
        const std::size_t actor = found->second;
        authored.erase(found);
        const auto class_id = world.actor_classes.find(actor);
        if (class_id == world.actor_classes.end()) return fail(dispatch::UnregisteredActor{actor});
        // Identity alone is not enough: the saved class must equal the registered class in its
        // saved form.
        if (QUORVEL_TRY(saved_object(class_id->second)) != saved.class_id)
            return fail_save("snapshot actor class does not match the authored map");
        actors.emplace(saved.index, actor);
    }
    // Each authored actor must appear in the snapshot; only dynamic actors may be missing from it.
    if (!authored.empty()) return fail_save("snapshot is missing authored actors");

    RestoredTables& tables = staged.tables;
    // Actors the snapshot does not hold (those the new world spawned in its start-up) keep
    // their own properties; only the dynamic ones keep their script state.
    std::set<std::size_t> matched;
    // After the checks above, every authored actor is matched, so the unmatched actors are exactly
    // the dynamic ones.
    for (const auto& [index, actor] : actors) matched.insert(actor);
    for (const auto& [actor, properties] : world.actor_properties)
        if (!matched.contains(actor)) tables.properties.emplace(actor, properties);
    // Authored actors start with no state, frame, state count, disabled events, destruction or
    // timer; only what the snapshot holds for them is added below. An authored actor without a
    // saved timer ends up with no timer.
    tables.states = only_dynamic(world.actor_states, dynamic);
    tables.frames = only_dynamic(world.state_frames, dynamic);
    tables.state_changes = only_dynamic(world.state_changes, dynamic);
    tables.disabled_events = only_dynamic(world.disabled_events, dynamic);
    tables.destroyed = only_dynamic_set(world.destroyed_actors, dynamic);
    tables.timers = only_dynamic(world.timers, dynamic);

    // The world's current properties are the base, so an authored property the save omits keeps
    // its start-up value.
    for (const auto& saved : snapshot.actors) {
        const std::size_t actor = actors.at(saved.index);
        PropertyMap properties;
        if (const auto found = world.actor_properties.find(actor);
            found != world.actor_properties.end())
            properties = found->second;
        QUORVEL_TRY(fill_properties(world, saved.properties, properties));
        tables.properties.insert_or_assign(actor, std::move(properties));
        // Stored even when the saved state is absent, so the entry records "no state" instead of
        // being missing.
        tables.states.insert_or_assign(actor, saved.state);
        tables.state_changes.insert_or_assign(actor, saved.state_change_count);
        if (saved.deleted) tables.destroyed.insert(actor);
        // ActorTimer takes remaining before rate, the reverse of SavedTimer's field order.
        if (saved.timer)
            tables.timers.insert_or_assign(
                actor, ActorTimer{saved.timer->remaining, saved.timer->rate, saved.timer->looping});
        // An absent saved state becomes nullopt, which disables the event outside any state.
        for (const auto& event : saved.disabled_events)
            set_event_disabled(tables.disabled_events, actor,
                               event.state ? std::optional<std::string_view>{*event.state}
                                           : std::nullopt,
                               event.event, true);
    }

    // The object instance table starts empty, so the world's instances that the snapshot lacks are
    // not kept. An identity that appears twice keeps the later record.
    for (const auto& saved : snapshot.object_instances) {
        ObjectInstance instance;
        QUORVEL_TRY(fill_properties(world, saved.properties, instance.properties));
        ObjectId identity = QUORVEL_TRY(resolve_saved_object_id(world, saved.object));
        instance.class_id = QUORVEL_TRY(resolve_saved_object_id(world, saved.class_id));
        tables.object_instances.insert_or_assign(std::move(identity), std::move(instance));
    }

    // A separate pass after properties. restore_latent maps the wait's actor through the index
    // map, so a wait on an actor that is not in the snapshot fails the restore.
    for (const auto& saved : snapshot.actors) {
        if (!saved.frame) continue;
        const std::size_t actor = actors.at(saved.index);
        StateFrame frame;
        for (const auto& [slot, value] : saved.frame->locals)
            frame.snapshot.locals.insert_or_assign(slot, QUORVEL_TRY(restore_plain_value(world, value)));
        frame.snapshot.pc = saved.frame->code_offset;
        frame.code_owner = QUORVEL_TRY(resolve_saved_object_id(world, saved.frame->function));
        frame.latent = QUORVEL_TRY(restore_latent(saved.frame->latent_action, actors));
        tables.frames.insert_or_assign(actor, std::move(frame));
    }

    // A saved state of 0 is replaced by the seed, because a generator at 0 would stay at 0.
    tables.random_state = snapshot.random_state == 0 ? random_seed : snapshot.random_state;
    // A pending fire input from the save is carried over, while a held skip is always cleared.
    tables.input_latches = InputLatches{.alt_fire = snapshot.pending_player_input, .skip_held = false};

    // Animation: what the start-up's own actors play stays; the saved commands, channels and
    // animated actors of the authored ones are added.
    tables.animation_commands = only_dynamic(world.animation_commands, dynamic);
    // A saved command replaces any command already staged for the same actor.
    for (const auto& command : snapshot.animation_commands)
        tables.animation_commands.insert_or_assign(
            QUORVEL_TRY(saved_actor_target(actors, command.actor_index)),
            AnimationCommand{command.sequence, command.rate, command.tween_time, command.looping,
                             command.tween_only, command.root_motion});
    // For each existing owner, keeps only channels whose follower is dynamic. The owner's list is
    // kept if the owner is dynamic, even when empty, or if anything is left. Example: authored
    // owner 3 with followers 7 (dynamic) and 4 (authored) keeps [7]; the channel to 4 returns only
    // if the save holds it.
    for (const auto& [owner, channels] : world.animation_channel_lists) {
        std::vector<AnimationChannel> kept;
        for (const AnimationChannel& channel : channels)
            if (dynamic.contains(channel.channel_actor)) kept.push_back(channel);
        if (dynamic.contains(owner) || !kept.empty())
            tables.animation_channel_lists.emplace(owner, std::move(kept));
    }
    // Saved channels are appended after the kept ones; operator[] creates the owner's list when
    // needed.
    for (const auto& channel : snapshot.animation_channels) {
        const std::size_t owner = QUORVEL_TRY(saved_actor_target(actors, channel.actor_index));
        const std::size_t follower = QUORVEL_TRY(saved_actor_target(actors, channel.channel_actor));
        tables.animation_channel_lists[owner].push_back(
            AnimationChannel{static_cast<std::size_t>(channel.root_bone), follower});
    }
    // Dynamic actors keep their animated mark; authored actors are animated only when the save
    // lists them.
    tables.animated_actors = only_dynamic_set(world.animated_actors, dynamic);
    for (const std::uint64_t index : snapshot.tick_timed_animation_actors)
        tables.animated_actors.insert(QUORVEL_TRY(saved_actor_target(actors, index)));

    // The table starts empty, so only the saved touches survive and dynamic actors' touches are
    // dropped.
    for (const std::uint64_t index : snapshot.player_touched_actors)
        tables.player_touches.insert(QUORVEL_TRY(saved_actor_target(actors, index)));

    if (world.actor_ids.empty()) return fail(dispatch::ObjectLimit{});
    // The largest registered index; if it equals the size_t maximum, last + 1 below would wrap to
    // 0, hence the check.
    std::size_t last = 0;
    for (const auto& [actor, identity] : world.actor_ids) last = std::max(last, actor);
    if (last == std::numeric_limits<std::size_t>::max()) return fail(dispatch::ObjectLimit{});
    // Spawns of the restored game start past the host's own actors as they did before.
    tables.handle_end = std::max(last + 1, world.reserved_actor_handles);
    return staged;
}

// Rebuilds what the world derives from actor properties, over the restored tables: the Tick
// cache and the Base links of every actor that is not destroyed, ascending.
std::expected<void, DispatchError> refresh_derived_state(ScriptRuntime& world) {
    // Runs after the swap, so it reads the restored destroyed set, and the sentinel in
    // live_actors_registered makes the live list be rebuilt.
    const std::vector<ActorIndex> live = world.live_actor_handles();
    for (const ActorIndex actor : live) {
        const ResolvedObject class_object =
            QUORVEL_TRY(world.resolve_object(world.actor_classes.at(actor)));
        // Refreshed before the property lookup, and stores into the tick tables that staging left
        // empty.
        QUORVEL_TRY(world.refresh_tick_actor(actor, class_object));
        const auto properties = world.actor_properties.find(actor);
        if (properties == world.actor_properties.end())
            return fail(dispatch::ActiveActorContext{actor});
        // The collision and object lookups report plain text; this wraps their messages as
        // UnresolvedObject errors.
        const auto unresolved = [](std::string message) {
            return std::unexpected(DispatchError{dispatch::UnresolvedObject{std::move(message)}});
        };
        if (auto refreshed =
                world.refresh_cached_collision_actor(actor, class_object, properties->second);
            !refreshed)
            return unresolved(std::move(refreshed.error()));
        // Base and Level are read from the restored properties and passed on to update_actor_base,
        // which rebuilds the base links from empty.
        auto base = world.actor_object(class_object, properties->second, "Base");
        if (!base) return unresolved(std::move(base.error()));
        auto level = world.actor_object(class_object, properties->second, "Level");
        if (!level) return unresolved(std::move(level.error()));
        QUORVEL_TRY(world.update_actor_base(actor, std::move(*base), std::move(*level)));
    }
    return {};
}

// The scene actions of a restore: each saved actor's projections and destruction in snapshot
// order, then the animations to restart at their saved frames.
std::expected<std::vector<ActorAction>, DispatchError> restore_scene_actions(
    ScriptRuntime& world, const StagedRestore& staged) {
    std::vector<ActorAction> actions;
    // For each actor, all property projections come before its destruction, and actors follow
    // snapshot order.
    for (const auto& saved : staged.snapshot.actors) {
        const std::size_t actor = staged.actors.at(saved.index);
        for (auto& action : QUORVEL_TRY(saved_scene_actions(world, actor)))
            actions.push_back(std::move(action));
        if (saved.deleted) actions.push_back(ActorAction{ActorAction::DestroyActor{actor}});
    }
    // Runs after the swap, so the phase comes from the actor's restored AnimFrame, and the
    // animation resumes at the saved frame.
    for (const auto& command : staged.snapshot.animation_commands) {
        const std::size_t actor = QUORVEL_TRY(saved_actor_target(staged.actors, command.actor_index));
        const auto class_id = world.actor_classes.find(actor);
        if (class_id == world.actor_classes.end()) return fail(dispatch::UnregisteredActor{actor});
        const auto class_object = QUORVEL_TRY(world.resolve_object(class_id->second));
        const auto properties = world.actor_properties.find(actor);
        if (properties == world.actor_properties.end())
            return fail(dispatch::ActiveActorContext{actor});
        const float phase =
            QUORVEL_TRY(actor_animation_phase(world, class_object, properties->second));
        actions.push_back(ActorAction{ActorAction::RestoreAnimation{
            command.sequence, actor, command.rate, command.tween_time, phase, command.looping,
            command.tween_only, command.root_motion}});
    }
    return actions;
}

}  // namespace

// Runtime package ids are not checked against any table. The four host pseudo packages always
// resolve to index 0, whatever the saved index. Any other package is loaded from the store and its
// index bounds-checked: a package with 10 exports rejects index 10.
std::expected<ObjectId, DispatchError> resolve_saved_object_id(ScriptRuntime& world,
                                                               const SavedObject& saved) {
    if (saved.package == runtime_package) return pseudo_id(runtime_package, saved.export_index);
    for (const std::string_view host :
         {"<host-player>", "<host-console>", "<host-menu-book>", "<host-brellball-page>"})
        if (saved.package == host) return pseudo_id(host, 0);
    const auto package = QUORVEL_TRY(lift(world.store.load(saved.package)));
    if (saved.export_index >= package->summary.exports.size())
        return fail_save("object export index is outside its package");
    return ObjectId{package->name(), saved.export_index};
}

// Only tags with a meaning specific to stored values are handled here. The others, Struct and None
// included, go through restore_plain_value, so inside a structure a spawned actor becomes handle 0
// and an UnresolvedObject fails.
std::expected<StoredValue, DispatchError> restore_stored_value(ScriptRuntime& world,
                                                               const SavedValue& saved) {
    using Tag = SavedValue::Tag;
    switch (saved.tag()) {
    case Tag::Name: return fail_save("name index cannot be used in an instance value");
    case Tag::NameText: return StoredValue::name(saved.as_text());
    case Tag::Object: {
        const auto& object = saved.as_object();
        // A spawned actor of the saved game does not exist here; its handle may now name
        // another actor of the new world.
        if (!object || object->package == runtime_package) return StoredValue::object(std::nullopt);
        return StoredValue::object(QUORVEL_TRY(resolve_saved_object_id(world, *object)));
    }
    case Tag::SelfObject: return StoredValue{StoredValue::SelfObject{}};
    case Tag::Array: {
        StoredArray elements;
        for (const auto& element : saved.as_array())
            elements.push_back(QUORVEL_TRY(restore_stored_value(world, element)));
        return StoredValue{std::move(elements)};
    }
    // Kept as text; unlike in a frame, it is not an error in a property value.
    case Tag::UnresolvedObject: return StoredValue{StoredValue::UnresolvedObject{saved.as_text()}};
    default: return StoredValue{QUORVEL_TRY(restore_plain_value(world, saved))};
    }
}

std::expected<runtime::Value, DispatchError> restore_plain_value(ScriptRuntime& world,
                                                                 const SavedValue& saved) {
    using runtime::Value;
    using Tag = SavedValue::Tag;
    switch (saved.tag()) {
    case Tag::None: return Value{};
    case Tag::Byte: return Value::byte(saved.as_byte());
    case Tag::Int: return Value::integer(saved.as_int());
    case Tag::Float: return Value::floating(saved.as_float());
    case Tag::Bool: return Value::boolean(saved.as_bool());
    case Tag::String: return Value::string(saved.as_text());
    case Tag::NameText: return Value::name_text(saved.as_text());
    // Reinterprets the signed saved index, so -1 becomes 4294967295.
    case Tag::Name: return Value::name(static_cast<std::uint32_t>(saved.as_int()));
    case Tag::Object: {
        const auto& object = saved.as_object();
        // A spawned actor's reference restores as handle 0, the same as none.
        if (!object || object->package == runtime_package) return Value::object(0);
        ObjectId id = QUORVEL_TRY(resolve_saved_object_id(world, *object));
        // object_handle may create a new handle; these are the handles restore_game removes if the
        // restore fails.
        return Value::object(QUORVEL_TRY(world.object_handle(std::move(id))));
    }
    case Tag::SelfObject: return Value::object(self_object_handle);
    case Tag::Vector: {
        const auto& v = saved.as_vector();
        return Value::vector(v[0], v[1], v[2]);
    }
    case Tag::Rotator: {
        const auto& r = saved.as_rotator();
        return Value::rotator(r[0], r[1], r[2]);
    }
    case Tag::Struct: {
        runtime::ValueStruct members;
        // A member name listed twice keeps its last value.
        for (const auto& [name, member] : saved.as_struct())
            members.insert_or_assign(name, QUORVEL_TRY(restore_plain_value(world, member)));
        return Value::structure(std::move(members));
    }
    case Tag::Array: {
        runtime::ValueArray elements;
        for (const auto& element : saved.as_array())
            elements.push_back(QUORVEL_TRY(restore_plain_value(world, element)));
        return Value::array(std::move(elements));
    }
    case Tag::UnresolvedObject:
        return fail_save(fmt::format("frame contains unresolved object `{}`", saved.as_text()));
    }
    // Reached only for a tag value outside the enumeration.
    return Value{};
}

// AnimFrame must be present, must be a plain Float and must be finite; anything else fails with
// the value's debug text, for example a NaN or an integer frame.
std::expected<float, DispatchError> actor_animation_phase(ScriptRuntime& world,
                                                          const package::ResolvedObject& class_object,
                                                          const PropertyMap& properties) {
    const auto value = QUORVEL_TRY(world.instance_property(class_object, properties, "AnimFrame"));
    if (!value) return fail_save("animated actor has no AnimFrame property");
    if (const auto* plain = value->get_if<runtime::Value>())
        if (const auto* frame = plain->get_if<runtime::ValueKind::Float>();
            frame && std::isfinite(*frame))
            return *frame;
    return fail_save(fmt::format("actor AnimFrame is {}", debug_text(*value)));
}

std::expected<std::vector<ActorAction>, DispatchError> saved_scene_actions(ScriptRuntime& world,
                                                                          ActorIndex actor) {
    const auto found = world.actor_properties.find(actor);
    if (found == world.actor_properties.end()) return fail(dispatch::ActiveActorContext{actor});
    // By property identity, so that the same table always projects in the same order.
    std::vector<const std::pair<const ObjectId, StoredValue>*> entries;
    for (const auto& entry : found->second) entries.push_back(&entry);
    std::ranges::sort(entries, {}, [](const auto* entry) {
        return std::pair{entry->first.package_name(), entry->first.export_index};
    });
    std::vector<ActorAction> actions;
    for (const auto* entry : entries) {
        const ResolvedObject property = QUORVEL_TRY(world.resolve_object(entry->first));
        const auto& summary = property.package->summary;
        // The export name is what scene_projection_actions uses to pick a projection for each
        // property.
        const std::string_view name = summary.export_name(summary.exports[property.export_index]);
        for (auto& action : scene_projection_actions(actor, name, entry->second))
            actions.push_back(std::move(action));
    }
    return actions;
}

std::expected<std::vector<ActorAction>, DispatchError> restore_game(
    ScriptRuntime& world, std::string_view map_identifier, std::span<const std::byte> bytes) {
    // Handles made for restored references are the one change staging makes to the world.
    const std::size_t objects_before = world.objects.size();
    // Pops the newest handles back down to the mark and erases each one's reverse entry in
    // object_handles.
    const auto drop_new_handles = [&] {
        while (world.objects.size() > objects_before) {
            world.object_handles.erase(world.objects.back());
            world.objects.pop_back();
        }
    };
    auto staged = stage_restore(world, map_identifier, bytes);
    if (!staged) {
        // The world's tables were never swapped, so dropping the handles is the only undo needed.
        drop_new_handles();
        return std::unexpected(std::move(staged).error());
    }
    // After the swap, staged->tables holds the world's previous tables; on success they are
    // destroyed when the staging goes out of scope.
    staged->tables.swap_with(world);
    auto actions = [&]() -> std::expected<std::vector<ActorAction>, DispatchError> {
        QUORVEL_TRY(refresh_derived_state(world));
        return restore_scene_actions(world, *staged);
    }();
    // Changes refresh_derived_state made to the derived tables sit in the swapped-in tables, so
    // swapping back discards them too.
    if (!actions) {
        // The swap gives the world its own tables back, derived ones included.
        staged->tables.swap_with(world);
        drop_new_handles();
    }
    return actions;
}

}  // namespace quorvel::world
