/*
 * Registers a placed actor with the script world. It loads the actor's map package and class,
 * builds the actor's property map from class defaults overlaid with the export's own values, and
 * decodes any saved state and latent action from the export's object stack. register_actor
 * computes everything that can fail first and writes the world's maps afterwards; the few entries
 * that must be written early are undone by RegistrationRollback if a later step fails. The
 * remaining methods let the host attach per-actor data: handle reservations, animation sequence
 * tables, bone names and positions, and visual bounds.
 */
#include "runtime/world/script_runtime.h"

#include <algorithm>

#include <cmath>

#include <fmt/format.h>

#include "base/ascii.h"
#include "runtime/world/detail/exports.h"

namespace quorvel::world {

namespace {

using runtime::Value;

// Undoes what a failed registration wrote into the world: the entries of the actor in the
// maps it touched, and the object handles made since it started. Disarmed on success.
class RegistrationRollback {
public:
    // The constructor snapshots the actor's current state and Tick entries and the object count,
    // so the destructor can restore exactly what was there before registration began.
    RegistrationRollback(ScriptRuntime& world, ActorIndex actor)
        : m_world{&world},
          m_actor{actor},
          m_objects{world.objects.size()},
          m_state{take(world.actor_states, actor)},
          m_tick{take(world.tick_functions, actor)} {}
    RegistrationRollback(const RegistrationRollback&) = delete;
    RegistrationRollback& operator=(const RegistrationRollback&) = delete;

    // Call this once registration can no longer fail; after it the destructor leaves the world
    // untouched.
    void commit() { m_armed = false; }

    ~RegistrationRollback() {
        auto& world = *m_world;
        if (!m_armed) return;
        restore(world.actor_states, m_state);
        restore(world.tick_functions, m_tick);
        // Object handles are only appended during registration, so popping back to the recorded
        // count removes just the ones it made, together with their reverse lookups.
        while (world.objects.size() > m_objects) {
            world.object_handles.erase(world.objects.back());
            world.objects.pop_back();
        }
    }

private:
    template <typename Map>
    static std::optional<typename Map::mapped_type> take(Map& map, ActorIndex actor) {
        const auto it = map.find(actor);
        if (it == map.end()) return std::nullopt;
        return it->second;
    }
    template <typename Map>
    void restore(Map& map, std::optional<typename Map::mapped_type>& old) {
        if (old)
            map.insert_or_assign(m_actor, std::move(*old));
        else
            map.erase(m_actor);
    }

    ScriptRuntime* m_world;
    ActorIndex m_actor;
    std::size_t m_objects;
    // The outer optional records whether the actor had an entry at all; the inner one is the
    // stored state name, which may itself be absent.
    std::optional<std::optional<std::string>> m_state;
    std::optional<ResolvedObject> m_tick;
    bool m_armed = true;
};

}  // namespace

LatentAction decode_latent_action(std::uint32_t latent, ActorIndex actor) {
    // Each recognised code maps to its action, bound to this actor where the action takes one;
    // Sleep starts with a zero duration, and any unknown code yields Halted.
    switch (latent) {
    case 0: return LatentAction::None{};
    case 257: return LatentAction::Sleep{0.0f};
    case 262: return LatentAction::FinishAnim{actor};
    case 302: return LatentAction::FinishInterpolation{actor};
    case 501: return LatentAction::MoveTo{actor};
    case 503: return LatentAction::MoveToward{actor};
    case 509: return LatentAction::TurnTo{actor};
    case 511: return LatentAction::TurnToward{actor};
    default: return LatentAction::Halted{};
    }
}

std::expected<void, DispatchError> ScriptRuntime::track_actor_class(
    ActorIndex actor, const ResolvedObject& class_object) {
    // The checks are independent, so a class for which several names match lands in several sets.
    if (QUORVEL_TRY(class_has_name(class_object, "ParticleFX"))) particle_actors.insert(actor);
    if (QUORVEL_TRY(class_has_name(class_object, "Wind"))) wind_actors.insert(actor);
    if (QUORVEL_TRY(class_has_name(class_object, "Pawn"))) pawn_actors.insert(actor);
    return {};
}

std::expected<void, DispatchError> ScriptRuntime::register_actor(
    ActorIndex actor, const std::filesystem::path& actor_package, std::size_t export_index,
    const std::filesystem::path& class_package, std::size_t class_export_index) {
    // Everything is worked out first; the world's maps change only once nothing can fail.
    // The state and Tick lookups read the actor's state from the world, so those two entries
    // (and the object handles made on the way) are written early and rolled back on failure.
    RegistrationRollback rollback{*this, actor};

    const auto map_package = QUORVEL_TRY(lift(store.load_path(actor_package)));
    const auto& exports = map_package->summary.exports;
    // The export index is checked before any reader is made for it.
    if (export_index >= exports.size())
        return fail(package::Error{
            package::InvalidExportIndex{map_package->name(), export_index, exports.size()}});
    const ResolvedObject actor_export{map_package, export_index};
    const auto class_file = QUORVEL_TRY(lift(store.load_path(class_package)));
    const ResolvedObject class_object{class_file, class_export_index};
    const ObjectId id = object_id(actor_export);
    // Creating the actor's object handle here is one of the early writes the rollback undoes.
    QUORVEL_TRY(object_handle(id));

    const bool particle = QUORVEL_TRY(class_has_name(class_object, "ParticleFX"));
    const bool wind = QUORVEL_TRY(class_has_name(class_object, "Wind"));
    const bool pawn = QUORVEL_TRY(class_has_name(class_object, "Pawn"));
    const bool is_level_info = QUORVEL_TRY(class_has_name(class_object, "LevelInfo"));
    const bool is_player = QUORVEL_TRY(class_has_name(class_object, "PlayerPawn"));

    // Properties start from the class defaults and are overlaid by the export's own values in
    // apply_properties below.
    PropertyMap properties = QUORVEL_TRY(load_class_defaults(class_object, 0));
    auto reader = QUORVEL_TRY(lift(map_package->export_reader(export_index)));
    const auto stack = QUORVEL_TRY(lift(reader.read_object_stack(exports[export_index].object_flags)));

    std::optional<std::string> state;
    std::optional<StateFrame> frame;
    if (stack) {
        // The running node is preferred over the state node for the state's name, but a resume
        // frame is built only when the running node is set.
        const auto node = !stack->node.is_none() ? stack->node : stack->state_node;
        std::optional<ResolvedObject> named;
        if (!node.is_none()) named = QUORVEL_TRY(lift(store.resolve(map_package, node)));
        if (named) state = std::string{detail::export_name(*named)};
        if (named && !stack->node.is_none()) {
            const auto decoded = QUORVEL_TRY(script(*named));
            // Only a script that decodes as a state gets a resume frame.
            if (decoded->as_state()) {
                const std::size_t length = decoded->bytecode.code.size();
                const auto offset = stack->code_offset;
                // The code offset may equal the bytecode length but not exceed it: with 40 bytes
                // of code, 40 is accepted and 41 fails. A missing offset is reported as -1.
                if (!offset || *offset < 0 || static_cast<std::size_t>(*offset) > length)
                    return fail(dispatch::InvalidStateLabel{
                        state.value_or(""), offset ? fmt::format("{}", *offset) : "-1", length});
                frame = StateFrame{object_id(*named),
                                   runtime::FrameSnapshot::at(static_cast<std::size_t>(*offset)),
                                   decode_latent_action(stack->latent_action, actor)};
            }
        }
    }

    actor_states.insert_or_assign(actor, state);
    QUORVEL_TRY(refresh_tick_actor(actor, class_object));
    QUORVEL_TRY(apply_properties(class_object, actor_export, reader, properties));

    // When the class declares both properties and the actor has a Rotation value, DesiredRotation
    // is set to a copy of it, so the actor starts with the two equal.
    if (const auto rotation = QUORVEL_TRY(find_property(class_object, "Rotation"))) {
        const auto desired = QUORVEL_TRY(find_property(class_object, "DesiredRotation"));
        if (const auto value = properties.find(*rotation); value != properties.end() && desired) {
            StoredValue copy = value->second;
            properties.insert_or_assign(*desired, std::move(copy));
        }
    }
    std::optional<ObjectId> base;
    if (const auto base_property = QUORVEL_TRY(find_property(class_object, "Base"))) {
        const auto value = properties.find(*base_property);
        if (value != properties.end())
            if (const auto* object = value->second.get_if<StoredValue::Object>()) base = object->id;
    }
    // A Level object is required, and its absence fails registration before anything is committed.
    const auto level = actor_object(class_object, properties, "Level");
    if (!level) return fail(dispatch::UnresolvedObject{level.error()});

    // Nothing fails from here on.
    rollback.commit();
    // The handle end becomes at least one past this actor, so actor 7 raises it to 8; SIZE_MAX is
    // kept as is so the increment cannot wrap.
    actor_handle_end = std::max(actor_handle_end, actor == SIZE_MAX ? actor : actor + 1);
    actor_handles.insert_or_assign(id, actor);
    actor_ids.insert_or_assign(actor, id);
    // The sorted live list is extended only when it was fully in step with actor_classes before
    // this insert, only for a newly added actor, and never for a destroyed one; lower_bound keeps
    // it sorted.
    const bool in_step = live_actors_registered == actor_classes.size();
    if (actor_classes.insert_or_assign(actor, object_id(class_object)).second && in_step &&
        !destroyed_actors.contains(actor)) {
        const auto at = std::lower_bound(live_actor_list.begin(), live_actor_list.end(), actor);
        live_actor_list.insert(at, actor);
        live_actors_registered = actor_classes.size();
    }
    if (particle) particle_actors.insert(actor);
    if (wind) wind_actors.insert(actor);
    if (pawn) pawn_actors.insert(actor);
    // The first LevelInfo and the first PlayerPawn registered win, and later ones do not replace
    // them.
    if (!level_info && is_level_info) level_info = actor;
    if (!player_pawn && is_player) player_pawn = actor;
    // A re-registration without a frame drops any frame left from an earlier one.
    if (frame)
        state_frames.insert_or_assign(actor, std::move(*frame));
    else
        state_frames.erase(actor);
    // Each set bit among the 64 low bits of the probe mask disables that probe event for the actor
    // in its state, so a mask of 0b101 disables bits 0 and 2.
    if (stack)
        for (std::size_t bit = 0; bit < 64; ++bit)
            if ((stack->probe_mask >> bit) & 1)
                set_event_disabled(disabled_events, actor, state, probe_event_name(bit), true);
    actor_properties.insert_or_assign(actor, std::move(properties));
    // The base as registration finds it: a base that is the level itself counts as none.
    const std::optional<ObjectId> standing_on = base && base != *level ? base : std::nullopt;
    actor_bases.insert_or_assign(actor, standing_on);
    if (standing_on) based_actors_by_base[*standing_on].push_back(actor);
    return {};
}

void ScriptRuntime::reserve_actor_handles(ActorIndex count) {
    // Both values only grow: a count below the current ones has no effect.
    reserved_actor_handles = std::max(reserved_actor_handles, count);
    actor_handle_end = std::max(actor_handle_end, count);
}

std::expected<void, DispatchError> ScriptRuntime::set_actor_animation_sequences(
    ActorIndex actor, std::vector<NamedAnimationSequence> sequences) {
    std::unordered_map<std::string, AnimationSequence> table;
    for (auto& entry : sequences)
        table.insert_or_assign(base::ascii_lower(entry.name), std::move(entry.sequence));
    // An empty table is ignored for an actor that already has a table and is the channel actor of
    // any channel, so it keeps the sequences it plays.
    if (table.empty() && animation_sequences.contains(actor)) {
        // A channel plays its owner's table, which the host knows nothing of.
        for (const auto& [owner, channels] : animation_channel_lists)
            for (const AnimationChannel& channel : channels)
                if (channel.channel_actor == actor) return {};
    }
    animation_sequences.insert_or_assign(actor, std::move(table));
    // A command given before the table was known takes effect now.
    if (auto synchronized = synchronize_animation_command(actor); !synchronized)
        return fail(dispatch::UnresolvedObject{std::move(synchronized.error())});
    return {};
}

void ScriptRuntime::set_actor_bone_names(ActorIndex actor, std::vector<std::string> names) {
    bone_names.insert_or_assign(actor, std::move(names));
}

void ScriptRuntime::set_actor_bone_positions(ActorIndex actor,
                                             std::vector<runtime::Vector> positions) {
    bone_positions.insert_or_assign(actor, std::move(positions));
}

std::expected<void, DispatchError> ScriptRuntime::set_actor_visual_bounds(ActorIndex actor,
                                                                          runtime::Vector min,
                                                                          runtime::Vector max) {
    // Bounds are accepted only for a registered actor.
    if (!actor_classes.contains(actor)) return fail(dispatch::UnregisteredActor{actor});
    const bool finite = std::isfinite(min.x) && std::isfinite(min.y) && std::isfinite(min.z) &&
                        std::isfinite(max.x) && std::isfinite(max.y) && std::isfinite(max.z);
    // Every coordinate must be finite and each min no greater than its max; equal values, giving a
    // flat box, are allowed.
    if (!finite || min.x > max.x || min.y > max.y || min.z > max.z)
        return fail(dispatch::UnresolvedObject{
            fmt::format("actor {} visual bounds {}..{} are invalid", actor,
                        debug_text(Value::vector(min.x, min.y, min.z)),
                        debug_text(Value::vector(max.x, max.y, max.z)))});
    visual_bounds.insert_or_assign(actor, VisualBounds{min, max});
    return {};
}

void ScriptRuntime::clear_actor_visual_bounds(ActorIndex actor) { visual_bounds.erase(actor); }

}  // namespace quorvel::world
