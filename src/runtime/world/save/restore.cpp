#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/try.h"
#include "runtime/world/save/format.h"
#include "runtime/world/save/game.h"
#include "runtime/world/save/mapping.h"
#include "runtime/world/save/transient.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::world {

namespace {

// The generator's seed for a fresh world; a saved state of 0 would stay 0 forever.
constexpr std::uint32_t random_seed = 0x6D2B79F5;

ObjectId pseudo_id(std::string_view package, std::uint64_t index) {
    return ObjectId{package::make_shared_text(std::string{package}), index};
}

// Equal lengths, equal bytes once A-Z are folded; other bytes must match exactly.
bool same_map(std::string_view a, std::string_view b) { return base::ascii_iequals(a, b); }

// The tables a restore replaces, built aside so that a failure leaves the world untouched
// and a success is a handful of moves.
struct StagedWorld {
    ActorMap<PropertyMap> properties;
    ActorMap<std::optional<std::string>> states;
    ActorMap<StateFrame> frames;
    ActorMap<std::uint64_t> state_changes;
    decltype(ScriptRuntime::disabled_events) disabled_events;
    ActorSet destroyed;
    ActorMap<ActorTimer> timers;
    ObjectMap<ObjectInstance> object_instances;
    ActorSet player_touches;
    ActorIndex handle_end = 0;
    std::uint32_t random_state = 0;
    bool pending_input = false;
    std::vector<ActorAction> actions;
};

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

std::expected<void, DispatchError> fill_properties(ScriptRuntime& world,
                                                   const SavedProperties& saved,
                                                   PropertyMap& properties) {
    for (const auto& [property, value] : saved) {
        ObjectId id = QUORVEL_TRY(resolve_saved_object_id(world, property));
        properties.insert_or_assign(std::move(id), QUORVEL_TRY(restore_stored_value(world, value)));
    }
    return {};
}

std::expected<StagedWorld, DispatchError> stage_restore(ScriptRuntime& world,
                                                        std::string_view map_identifier,
                                                        std::span<const std::byte> bytes) {
    SavedRuntime snapshot = QUORVEL_TRY(read_runtime(bytes));
    if (!same_map(snapshot.map_identifier, map_identifier))
        return fail_save(fmt::format("snapshot is for `{}`, not `{}`", snapshot.map_identifier,
                                     map_identifier));
    discard_transient_actors(snapshot);

    // Match every saved actor with the registered authored actor of the same identity.
    std::set<std::size_t> dynamic;
    std::map<SavedObject, std::size_t> authored;
    for (const auto& [actor, identity] : world.actor_ids) {
        if (identity.package_name() == runtime_package)
            dynamic.insert(actor);
        else
            authored.emplace(QUORVEL_TRY(saved_object(identity)), actor);
    }
    SavedActorMap actors;
    for (const auto& saved : snapshot.actors) {
        if (actors.contains(saved.index)) return fail_save("snapshot has duplicate actor indices");
        const auto found = authored.find(saved.object);
        if (found == authored.end())
            return fail_save("snapshot actor is missing from the authored map");
        const std::size_t actor = found->second;
        authored.erase(found);
        const auto class_id = world.actor_classes.find(actor);
        if (class_id == world.actor_classes.end()) return fail(dispatch::UnregisteredActor{actor});
        if (QUORVEL_TRY(saved_object(class_id->second)) != saved.class_id)
            return fail_save("snapshot actor class does not match the authored map");
        actors.emplace(saved.index, actor);
    }
    if (!authored.empty()) return fail_save("snapshot is missing authored actors");

    StagedWorld staged;
    staged.states = only_dynamic(world.actor_states, dynamic);
    staged.frames = only_dynamic(world.state_frames, dynamic);
    staged.state_changes = only_dynamic(world.state_changes, dynamic);
    staged.disabled_events = only_dynamic(world.disabled_events, dynamic);
    staged.destroyed = only_dynamic_set(world.destroyed_actors, dynamic);
    staged.timers = only_dynamic(world.timers, dynamic);

    for (const auto& saved : snapshot.actors) {
        const std::size_t actor = actors.at(saved.index);
        PropertyMap properties;
        if (const auto found = world.actor_properties.find(actor);
            found != world.actor_properties.end())
            properties = found->second;
        QUORVEL_TRY(fill_properties(world, saved.properties, properties));
        staged.properties.insert_or_assign(actor, std::move(properties));
        staged.states.insert_or_assign(actor, saved.state);
        staged.state_changes.insert_or_assign(actor, saved.state_change_count);
        if (saved.deleted) staged.destroyed.insert(actor);
        if (saved.timer)
            staged.timers.insert_or_assign(
                actor, ActorTimer{saved.timer->remaining, saved.timer->rate, saved.timer->looping});
        for (const auto& event : saved.disabled_events)
            set_event_disabled(staged.disabled_events, actor,
                               event.state ? std::optional<std::string_view>{*event.state}
                                           : std::nullopt,
                               event.event, true);
    }

    for (const auto& saved : snapshot.object_instances) {
        ObjectInstance instance;
        QUORVEL_TRY(fill_properties(world, saved.properties, instance.properties));
        ObjectId identity = QUORVEL_TRY(resolve_saved_object_id(world, saved.object));
        instance.class_id = QUORVEL_TRY(resolve_saved_object_id(world, saved.class_id));
        staged.object_instances.insert_or_assign(std::move(identity), std::move(instance));
    }

    for (const auto& saved : snapshot.actors) {
        if (!saved.frame) continue;
        const std::size_t actor = actors.at(saved.index);
        StateFrame frame;
        for (const auto& [slot, value] : saved.frame->locals)
            frame.snapshot.locals.insert_or_assign(slot, QUORVEL_TRY(restore_plain_value(world, value)));
        frame.snapshot.pc = saved.frame->code_offset;
        frame.code_owner = QUORVEL_TRY(resolve_saved_object_id(world, saved.frame->function));
        frame.latent = QUORVEL_TRY(restore_latent(saved.frame->latent_action, actors));
        staged.frames.insert_or_assign(actor, std::move(frame));
    }

    // The world does not keep animation channels or the animated set yet; their indices are
    // still checked, so a file naming absent actors fails as it will once they are kept.
    for (const auto& channel : snapshot.animation_channels) {
        QUORVEL_TRY(saved_actor_target(actors, channel.actor_index));
        QUORVEL_TRY(saved_actor_target(actors, channel.channel_actor));
    }
    for (const std::uint64_t index : snapshot.tick_timed_animation_actors)
        QUORVEL_TRY(saved_actor_target(actors, index));
    for (const std::uint64_t index : snapshot.player_touched_actors)
        staged.player_touches.insert(QUORVEL_TRY(saved_actor_target(actors, index)));

    if (world.actor_ids.empty()) return fail(dispatch::ObjectLimit{});
    std::size_t last = 0;
    for (const auto& [actor, identity] : world.actor_ids) last = std::max(last, actor);
    if (last == std::numeric_limits<std::size_t>::max()) return fail(dispatch::ObjectLimit{});
    staged.handle_end = last + 1;

    // Scene actions: destructions in snapshot order, then the animations to restart.
    for (const auto& saved : snapshot.actors)
        if (saved.deleted) staged.actions.push_back(ActorAction{ActorAction::DestroyActor{actors.at(saved.index)}});
    for (const auto& command : snapshot.animation_commands) {
        const std::size_t actor = QUORVEL_TRY(saved_actor_target(actors, command.actor_index));
        const auto class_id = world.actor_classes.find(actor);
        if (class_id == world.actor_classes.end()) return fail(dispatch::UnregisteredActor{actor});
        const auto class_object = QUORVEL_TRY(world.resolve_object(class_id->second));
        const auto properties = staged.properties.find(actor);
        if (properties == staged.properties.end()) return fail(dispatch::ActiveActorContext{actor});
        const float phase =
            QUORVEL_TRY(actor_animation_phase(world, class_object, properties->second));
        staged.actions.push_back(ActorAction{ActorAction::RestoreAnimation{
            command.sequence, actor, command.rate, command.tween_time, phase, command.looping,
            command.tween_only, command.root_motion}});
    }

    staged.random_state = snapshot.random_state == 0 ? random_seed : snapshot.random_state;
    staged.pending_input = snapshot.pending_player_input;
    return staged;
}

}  // namespace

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
    case Tag::Name: return Value::name(static_cast<std::uint32_t>(saved.as_int()));
    case Tag::Object: {
        const auto& object = saved.as_object();
        if (!object || object->package == runtime_package) return Value::object(0);
        ObjectId id = QUORVEL_TRY(resolve_saved_object_id(world, *object));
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
    return Value{};
}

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

std::expected<std::vector<ActorAction>, DispatchError> restore_game(
    ScriptRuntime& world, std::string_view map_identifier, std::span<const std::byte> bytes) {
    // Handles made for restored references are the one change staging makes to the world;
    // a failure takes them back.
    const std::size_t objects_before = world.objects.size();
    auto staged = stage_restore(world, map_identifier, bytes);
    if (!staged) {
        while (world.objects.size() > objects_before) {
            world.object_handles.erase(world.objects.back());
            world.objects.pop_back();
        }
        return std::unexpected(std::move(staged).error());
    }
    for (auto& [actor, properties] : staged->properties)
        world.actor_properties.insert_or_assign(actor, std::move(properties));
    world.actor_states = std::move(staged->states);
    world.state_frames = std::move(staged->frames);
    world.state_changes = std::move(staged->state_changes);
    world.disabled_events = std::move(staged->disabled_events);
    world.destroyed_actors = std::move(staged->destroyed);
    world.timers = std::move(staged->timers);
    world.object_instances = std::move(staged->object_instances);
    world.player_touches = std::move(staged->player_touches);
    world.random_state = staged->random_state;
    world.input_latches = InputLatches{.alt_fire = staged->pending_input, .skip_held = false};
    world.actor_handle_end = staged->handle_end;
    // Derived state is dropped, to be rebuilt from the restored properties when next needed.
    world.tick_functions.clear();
    world.tick_failed.clear();
    world.physics_error_modes.clear();
    world.simulated_actors.clear();
    world.actor_bases.clear();
    world.based_actors_by_base.clear();
    world.touching.clear();
    return std::move(staged->actions);
}

}  // namespace quorvel::world
