/*
 * Implements the script Spawn native. It resolves the class argument, first as a world object
 * handle and then as a raw package reference, and builds the new actor's property map from the
 * class defaults. Onto those defaults it writes the location, rotation, tag and owner, and copies
 * the caller's Instigator, Level and XLevel. It then registers the actor in the world's per-actor
 * tables and runs its start-up events. SpawnRollback is armed just before an actor index is taken,
 * and any later early return strips the new actor from those tables and from the queued actions.
 * While the events run, the caller's map is lent back into actor_properties.
 */
#include "runtime/world/script_runtime.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/ascii.h"
#include "runtime/world/detail/exports.h"
#include "runtime/world/detail/lent_map.h"
#include "runtime/world/detail/refusal.h"

namespace quorvel::world {

namespace {

using runtime::Value;
using runtime::ValueKind;

using detail::refuse;

// A spawn nested in the start-up events of spawns this deep fails: every level starts its
// events afresh at call depth 0, so the script call limit alone would not end a class whose
// BeginPlay spawns its own kind.
constexpr std::size_t max_spawn_nesting = 64;

// The start-up events of a new actor, in the order they run.
constexpr std::string_view startup_events[] = {"Spawned", "PreBeginPlay", "BeginPlay",
                                               "PostBeginPlay", "SetInitialState"};

// An optional argument: absent and none both mean "not given".
const Value* given(std::span<const Value> arguments, std::size_t index) {
    // Index 0 is the class; spawn_actor reads indices 1 to 4 as owner, tag, location and rotation.
    if (index >= arguments.size() || arguments[index].is_none()) return nullptr;
    return &arguments[index];
}

bool finite(const runtime::Vector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The caller's vector or rotator property: absent from its class chain gives the zero value,
// a stored value of another kind "Spawn source {name} is {debug}".
template <ValueKind K, typename T>
std::expected<T, std::string> source_value(ScriptRuntime& world, const ResolvedObject& class_object,
                                           const PropertyMap& properties, std::string_view name) {
    // The outer expected fails only on a lookup error. An empty inner value means the class chain
    // has no such property, which gives T{} rather than an error.
    auto stored = world.instance_property(class_object, properties, name);
    if (!stored) return refuse(stored.error());
    if (!*stored) return T{};
    // Only a plain Value holding kind K is accepted; any other stored shape falls through to the
    // refusal.
    if (const auto* value = (*stored)->get_if<Value>())
        if (const auto* payload = value->get_if<K>()) return *payload;
    return refuse(fmt::format("Spawn source {} is {}", name, debug_text(**stored)));
}

// Writes one spawn property under the identity the class chain gives its name.
std::expected<void, std::string> set_spawn_property(ScriptRuntime& world,
                                                    const ResolvedObject& class_object,
                                                    PropertyMap& properties, std::string_view name,
                                                    StoredValue value) {
    // The name is looked up through the class chain, so an inherited property is written under the
    // identity find_property returns. A class that lacks the name entirely refuses the spawn.
    auto property = world.find_property(class_object, name);
    if (!property) return refuse(property.error());
    if (!*property) return refuse(fmt::format("Spawn property {} is missing", name));
    // insert_or_assign overwrites the class default loaded earlier, so a later write of the same
    // name wins; spawn_actor writes Location twice for this reason.
    properties.insert_or_assign(**property, std::move(value));
    return {};
}

// Takes back everything a spawn that failed wrote for its new actor, so that no half-made
// actor is left for the tick, the iterators or a save to trip over. Before any script ran the
// object handle and the actor handle are given back too; once the new actor's events ran,
// scripts may hold its handle, so both stay used and read as an unregistered actor.
// Disarmed when the spawn succeeds.
class SpawnRollback {
public:
    // Snapshots the sizes the spawn can grow (actions and objects) and the next actor index, so
    // undo cuts back exactly what this spawn appended.
    SpawnRollback(ScriptRuntime& world, ActorActions& actions)
        : m_world{world},
          m_actions{actions},
          m_actions_before{actions.size()},
          m_objects_before{world.objects.size()},
          m_handle_end_before{world.actor_handle_end} {}
    SpawnRollback(const SpawnRollback&) = delete;
    SpawnRollback& operator=(const SpawnRollback&) = delete;

    // Until this is called, undo only trims objects and resets the index counter. After it, undo
    // also clears the actor from every per-actor table.
    void take(ActorIndex actor, ObjectId identity) {
        m_actor = actor;
        m_identity = std::move(identity);
    }
    // Once marked, undo keeps the appended objects and the consumed actor index, since the new
    // actor's scripts may already hold its handle.
    void scripts_ran() { m_scripts_ran = true; }
    // Must be the last step of a successful spawn: every earlier return leaves the guard armed.
    void commit() { m_armed = false; }

    ~SpawnRollback() {
        if (m_armed) undo();
    }

private:
    // The objects appended after m_objects_before belong to this spawn, so they are popped from
    // the back and each is dropped from object_handles. Resetting actor_handle_end lets the next
    // spawn reuse the index.
    void undo() {
        auto& w = m_world;
        if (m_actor) forget(*m_actor);
        if (!m_scripts_ran) {
            while (w.objects.size() > m_objects_before) {
                w.object_handles.erase(w.objects.back());
                w.objects.pop_back();
            }
            w.actor_handle_end = m_handle_end_before;
        }
    }

    void forget(ActorIndex actor) {
        auto& w = m_world;
        // listed says whether live_actor_list is in step with actor_classes. The count is
        // refreshed after the erase only in that case, so a list that was already out of step
        // stays marked so.
        const bool listed = w.live_actors_registered == w.actor_classes.size();
        std::optional<ObjectId> level;
        if (const auto found = w.actor_classes.find(actor); found != w.actor_classes.end()) {
            // The Level is read before the property map is erased below, because update_actor_base
            // is given it.
            if (const auto class_object = w.resolve_object(found->second)) {
                if (const auto map = w.actor_properties.find(actor); map != w.actor_properties.end())
                    if (auto read = w.actor_object(*class_object, map->second, "Level"))
                        level = *read;
            }
        }
        // Off its base's rider list (its Base property goes with its map).
        if (w.actor_bases.contains(actor)) (void)w.update_actor_base(actor, std::nullopt, level);
        w.actor_bases.erase(actor);
        if (m_identity) {
            // The identity entry is removed only while it still maps to this actor; an entry
            // already pointing elsewhere is left alone.
            if (const auto it = w.actor_handles.find(*m_identity);
                it != w.actor_handles.end() && it->second == actor)
                w.actor_handles.erase(it);
            // Any riders recorded under this actor's identity go with it.
            w.based_actors_by_base.erase(*m_identity);
        }
        w.actor_ids.erase(actor);
        w.actor_classes.erase(actor);
        w.actor_properties.erase(actor);
        // Each membership set is cleared whether or not the spawn reached it; erasing an absent
        // actor changes nothing.
        for (ActorSet* set : {&w.particle_actors, &w.wind_actors, &w.pawn_actors,
                              &w.destroyed_actors, &w.tick_failed, &w.animated_actors,
                              &w.player_touches, &w.simulated_actors, &w.singular_calls,
                              &w.destroys_in_progress})
            set->erase(actor);
        w.actor_states.erase(actor);
        w.state_frames.erase(actor);
        w.state_changes.erase(actor);
        w.tick_functions.erase(actor);
        w.timers.erase(actor);
        w.physics_error_modes.erase(actor);
        w.animation_commands.erase(actor);
        w.animation_channel_lists.erase(actor);
        w.unfinished_destroys.erase(actor);
        // These tables are keyed by pairs whose first half is the actor.
        std::erase_if(w.disabled_events, [actor](const auto& e) { return e.first.first == actor; });
        std::erase_if(w.sound_channels, [actor](const auto& e) { return e.first.first == actor; });
        std::erase_if(w.touching, [actor](const auto& pair) {
            return pair.first == actor || pair.second == actor;
        });
        // The collision table is indexed by actor. The slot is emptied and reindexed, and it is
        // popped only when it is the last one, so no other actor's index shifts.
        if (actor < w.collision_actors.size()) {
            w.collision_actors[actor].reset();
            w.reindex_cached_collision_actor(actor);
            if (actor + 1 == w.collision_actors.size()) w.collision_actors.pop_back();
        }
        std::erase(w.live_actor_list, actor);
        if (listed) w.live_actors_registered = w.actor_classes.size();
        // The host never hears of an actor that does not exist.
        const auto first = m_actions.begin() + static_cast<std::ptrdiff_t>(m_actions_before);
        m_actions.erase(std::remove_if(first, m_actions.end(),
                                       [actor](const ActorAction& a) { return a.actor() == actor; }),
                        m_actions.end());
    }

    ScriptRuntime& m_world;
    ActorActions& m_actions;
    // Position in the action list at construction; actions before it are never removed.
    std::size_t m_actions_before;
    std::size_t m_objects_before;
    // Next actor index before this spawn, restored only when no script ran.
    ActorIndex m_handle_end_before;
    std::optional<ActorIndex> m_actor;
    std::optional<ObjectId> m_identity;
    bool m_scripts_ran = false;
    bool m_armed = true;
};

}  // namespace

// An export whose class reads Class (case-insensitive) qualifies. An export with an empty class
// name qualifies only if its decoded script is class metadata, and any other named class is
// rejected without decoding.
bool ScriptRuntime::is_spawn_class(const ResolvedObject& export_object) {
    const std::string_view class_name = detail::export_class(export_object);
    if (base::ascii_iequals(class_name, "Class")) return true;
    if (!class_name.empty()) return false;
    const auto decoded = script(export_object);
    return decoded && (*decoded)->as_class() != nullptr;
}

// Handle 0 and world-owned identities give nullopt. The handle is first tried as a 1-based index
// into objects, then as a raw reference into the calling package: positive n names export n-1,
// negative n names import -n-1. For example, -3 maps to import 2 when the package has at least
// three imports.
std::expected<std::optional<ResolvedObject>, DispatchError> ScriptRuntime::resolve_class_value(
    const std::shared_ptr<const package::Package>& package, std::int32_t handle) {
    if (handle == 0) return std::nullopt;
    std::optional<ResolvedObject> entry;
    if (handle > 0 && static_cast<std::size_t>(handle) <= objects.size()) {
        const ObjectId& id = objects[static_cast<std::size_t>(handle) - 1];
        // The world's own identities (native-class tokens, spawned actors, host objects) are
        // in no package: none of them is a class that can be spawned or iterated.
        if (id.package_name().starts_with("<")) return std::nullopt;
        // Kept so that, if the package fallback also fails, the error can name what the handle
        // pointed at.
        entry = QUORVEL_TRY(resolve_object(id));
        if (is_spawn_class(*entry)) return entry;
    }
    // Older code hands a raw reference of its own package where a handle belongs.
    if (package) {
        const auto& summary = package->summary;
        std::optional<package::ObjectReference> reference;
        if (handle > 0 && static_cast<std::size_t>(handle) - 1 < summary.exports.size())
            reference = package::ObjectReference::export_at(static_cast<std::size_t>(handle) - 1);
        else if (handle < 0 && handle != std::numeric_limits<std::int32_t>::min() &&
                 static_cast<std::size_t>(-static_cast<std::int64_t>(handle)) - 1 <
                     summary.imports.size())
            reference = package::ObjectReference::import_at(
                static_cast<std::size_t>(-static_cast<std::int64_t>(handle)) - 1);
        if (reference) {
            const auto resolved = QUORVEL_TRY(lift(store.resolve(package, *reference)));
            if (resolved && is_spawn_class(*resolved)) return resolved;
        }
    }
    if (entry) {
        const std::string_view class_name = detail::export_class(*entry);
        return fail(dispatch::UnresolvedObject{
            fmt::format("Spawn object {} `{}` is not a class",
                        class_name.empty() ? "<unknown>" : class_name,
                        detail::export_name(*entry))});
    }
    return fail(dispatch::InvalidObjectHandle{handle});
}

// Absent, none or handle 0 gives an empty owner. The self handle gives the caller's identity,
// failing if the caller is unregistered, and any other handle gives its object.
std::expected<StoredValue, DispatchError> ScriptRuntime::spawn_object_value(ActorIndex caller,
                                                                            const Value* owner) {
    if (!owner || owner->is_none()) return StoredValue::object(std::nullopt);
    const auto* object = owner->get_if<ValueKind::Object>();
    if (!object)
        return fail(dispatch::UnresolvedObject{
            fmt::format("Spawn owner is {}, expected object", owner->kind_name())});
    if (object->handle == self_object_handle) {
        const auto identity = actor_ids.find(caller);
        if (identity == actor_ids.end()) return fail(dispatch::UnregisteredActor{caller});
        return StoredValue::object(identity->second);
    }
    if (object->handle == 0) return StoredValue::object(std::nullopt);
    return StoredValue::object(QUORVEL_TRY(object_for_handle(object->handle)));
}

// Returns the new actor's handle, or object 0 for a null class, an abstract class, no free spawn
// spot, or an actor destroyed during its own start-up. Errors are refusals, and once SpawnRollback
// exists they unwind everything this spawn registered.
std::expected<Value, std::string> ScriptRuntime::spawn_actor(
    ActorIndex caller, const ResolvedObject& calling_class,
    const std::shared_ptr<const package::Package>& package, std::span<const Value> arguments,
    PropertyMap& properties, ActorActions& actions) {
    // One to five arguments: the class plus up to four optional ones.
    if (arguments.empty() || arguments.size() > 5)
        return refuse(fmt::format("Spawn expects a class and at most 4 optional arguments, found {}",
                                  arguments.size()));
    std::int32_t class_handle = 0;
    // A none class leaves handle 0, which resolve_class_value turns into nullopt, so the spawn
    // returns none.
    if (!arguments[0].is_none()) {
        const auto* object = arguments[0].get_if<ValueKind::Object>();
        if (!object)
            return refuse(
                fmt::format("Spawn class is {}, expected object", arguments[0].kind_name()));
        class_handle = object->handle;
    }
    auto resolved = resolve_class_value(package, class_handle);
    if (!resolved) return refuse(resolved.error());
    if (!*resolved) return Value::object(0);
    const ResolvedObject class_object = std::move(**resolved);
    const auto metadata = script(class_object);
    if (!metadata) return refuse(metadata.error());
    const auto* class_metadata = (*metadata)->as_class();
    if (!class_metadata) return refuse("Spawn object is not a class");
    const std::string class_name{detail::export_name(class_object)};
    // A class with flag bit 1 set gets a diagnostic and a none result rather than a refusal.
    if ((class_metadata->class_flags & 1u) != 0) {
        actions.push_back(ActorAction::ScriptDiagnostic{
            fmt::format("Spawn cannot instantiate abstract class {}", class_name), caller});
        return Value::object(0);
    }

    // Location and rotation start as the caller's own values (zero if its class chain has none)
    // and are replaced by arguments 3 and 4 when those are given.
    auto location = QUORVEL_TRY((source_value<ValueKind::Vector, runtime::Vector>(
        *this, calling_class, properties, "Location")));
    if (const Value* given_location = given(arguments, 3)) {
        const auto* vector = given_location->get_if<ValueKind::Vector>();
        if (!vector)
            return refuse(fmt::format("Spawn location is {}", given_location->kind_name()));
        location = *vector;
    }
    // Checked after the override, so both a bad argument and a bad inherited location are refused.
    if (!finite(location)) return refuse("Spawn location is not finite");
    auto rotation = QUORVEL_TRY((source_value<ValueKind::Rotator, runtime::Rotator>(
        *this, calling_class, properties, "Rotation")));
    if (const Value* given_rotation = given(arguments, 4)) {
        const auto* rotator = given_rotation->get_if<ValueKind::Rotator>();
        if (!rotator)
            return refuse(fmt::format("Spawn rotation is {}", given_rotation->kind_name()));
        rotation = *rotator;
    }
    auto owner = spawn_object_value(caller, given(arguments, 1));
    if (!owner) return refuse(owner.error());
    // The tag defaults to the class name; a tag argument reading none, in any case, keeps that
    // default.
    std::string tag = class_name;
    if (const Value* given_tag = given(arguments, 2)) {
        auto text = QUORVEL_TRY(runtime_name(*package, *given_tag));
        if (!base::ascii_iequals(text, "none")) tag = std::move(text);
    }

    auto defaults = load_class_defaults(class_object);
    if (!defaults) return refuse(defaults.error());
    PropertyMap map = std::move(*defaults);
    const Value location_value = Value::vector(location.x, location.y, location.z);
    const Value rotation_value = Value::rotator(rotation.pitch, rotation.yaw, rotation.roll);
    QUORVEL_TRY(set_spawn_property(*this, class_object, map, "Location", location_value));
    // OldLocation and DesiredRotation start equal to Location and Rotation.
    QUORVEL_TRY(set_spawn_property(*this, class_object, map, "OldLocation", location_value));
    QUORVEL_TRY(set_spawn_property(*this, class_object, map, "Rotation", rotation_value));
    QUORVEL_TRY(set_spawn_property(*this, class_object, map, "DesiredRotation", rotation_value));
    QUORVEL_TRY(set_spawn_property(*this, class_object, map, "Tag", StoredValue::name(tag)));
    QUORVEL_TRY(set_spawn_property(*this, class_object, map, "Owner", std::move(*owner)));
    // Each of these is copied only when the caller's class chain has it; otherwise the spawned
    // class's default stands.
    for (const std::string_view inherited : {"Instigator", "Level", "XLevel"}) {
        auto value = instance_property(calling_class, properties, inherited);
        if (!value) return refuse(value.error());
        if (*value)
            QUORVEL_TRY(set_spawn_property(*this, class_object, map, inherited, std::move(**value)));
    }

    // find_spawn_location may move the actor. An empty result means there is no room, and the
    // spawn returns none before anything is registered.
    const auto spot = QUORVEL_TRY(find_spawn_location(class_object, map));
    if (!spot) return Value::object(0);
    location = *spot;
    const Value placed = Value::vector(location.x, location.y, location.z);
    QUORVEL_TRY(set_spawn_property(*this, class_object, map, "Location", placed));
    QUORVEL_TRY(set_spawn_property(*this, class_object, map, "OldLocation", placed));
    // Checked before anything is registered, so this refusal leaves nothing to undo.
    if (active_actors.size() >= max_spawn_nesting) return refuse(DispatchError{dispatch::CallDepth{}});

    // From here on a failure takes back what was made.
    SpawnRollback rollback{*this, actions};
    // The maximum index is never handed out, so actor_handle_end++ cannot wrap.
    if (actor_handle_end == std::numeric_limits<ActorIndex>::max())
        return refuse(DispatchError{dispatch::ObjectLimit{}});
    const ActorIndex actor = actor_handle_end++;
    const ObjectId identity = runtime_actor_id(actor);
    // From here on, undo also clears this actor from every per-actor table.
    rollback.take(actor, identity);
    auto handle = object_handle(identity);
    if (!handle) return refuse(handle.error());

    const ObjectId class_id = object_id(class_object);
    actor_handles.insert_or_assign(identity, actor);
    actor_ids.insert_or_assign(actor, identity);
    // Same rule as in forget: live_actor_list is kept sorted and extended only while it matches
    // actor_classes; once out of step it is not touched here.
    const bool listed = live_actors_registered == actor_classes.size();
    actor_classes.insert_or_assign(actor, class_id);
    if (listed) {
        live_actor_list.insert(
            std::lower_bound(live_actor_list.begin(), live_actor_list.end(), actor), actor);
        live_actors_registered = actor_classes.size();
    }
    if (auto tracked = track_actor_class(actor, class_object); !tracked)
        return refuse(tracked.error());
    actor_states.insert_or_assign(actor, std::nullopt);
    // A new actor must not start marked destroyed, or dispatch_event_with_arguments would skip its
    // start-up events.
    destroyed_actors.erase(actor);
    if (auto ticking = refresh_tick_actor(actor, class_object); !ticking)
        return refuse(ticking.error());
    QUORVEL_TRY(refresh_cached_collision_actor(actor, class_object, map));
    // Level is read before the map is moved into actor_properties.
    const auto level = QUORVEL_TRY(actor_object(class_object, map, "Level"));
    actor_properties.insert_or_assign(actor, std::move(map));
    if (auto based = update_actor_base(actor, std::nullopt, level); !based)
        return refuse(based.error());

    // The host is told before any start-up script runs. The actor name is the class name followed
    // by the index, e.g. class Light and actor 12 give Light12.
    actions.push_back(ActorAction::SpawnActor{
        .actor_name = fmt::format("{}{}", class_name, actor),
        .class_name = class_name,
        .class_package = class_id.package,
        .actor = actor,
        .class_export_index = class_id.export_index,
        .location = location,
        .rotation = rotation,
    });

    // The running caller's map is outside actor_properties; if an entry is already there, the lend
    // below cannot take its slot.
    if (actor_properties.contains(caller))
        return refuse(DispatchError{dispatch::ActiveActorContext{caller}});
    // Marked before the first event, so a later failure keeps the handle and index that scripts
    // may have seen.
    rollback.scripts_ran();
    std::expected<void, DispatchError> based;
    {
        // LentMap places the caller's map in actor_properties for this block; returned() must
        // report it came back, or the spawn is refused.
        detail::LentMap lent{actor_properties, caller, properties};
        for (const std::string_view event : startup_events) {
            auto ran = dispatch_event_with_arguments(actor, class_id, event, {});
            // A failing event becomes a diagnostic, and the remaining events still run.
            for (auto& action : ran.actions) actions.push_back(std::move(action));
            if (!ran.ok())
                actions.push_back(ActorAction::ScriptDiagnostic{
                    fmt::format("{}: {}", event, ran.result.error().to_string()), actor});
        }
        // Attaches every actor whose Tag matches the new actor's AttachTag to the new actor.
        based = initialize_actor_base(actor, actions);
        if (!lent.returned()) return refuse(DispatchError{dispatch::ActiveActorContext{caller}});
    }
    // Checked only after the lent map has been handed back.
    if (!based) return refuse(based.error());

    rollback.commit();
    // An actor destroyed during its own start-up still commits, but the caller gets none.
    if (destroyed_actors.contains(actor)) return Value::object(0);
    return Value::object(*handle);
}

}  // namespace quorvel::world
