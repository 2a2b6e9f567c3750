/*
 * Implements MakeNoise and the hearing test behind it. make_noise finds the actor's Instigator
 * pawn and Level, does nothing in client net mode, and asks record_noise whether the noise is new.
 * record_noise keeps two remembered noises (time, spot and loudness) on the Instigator and drops a
 * repeat of a recent, nearby, equally loud one. A new noise is then offered to each pawn on the
 * Level's PawnList: can_hear_noise filters by player side or class kinship, range, stimulus
 * against the hearing threshold and a clear line, and each pawn that hears it gets a HearNoise
 * event. The property maps of other actors are taken out of actor_properties while in use and
 * looked up again after events, since events may move them.
 */
#include "runtime/world/native/noise.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "runtime/world/detail/exports.h"
#include "runtime/world/detail/lent_map.h"
#include "runtime/world/detail/movement_math.h"
#include "runtime/world/detail/navigation.h"
#include "runtime/world/detail/refusal.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::world {

using runtime::Value;
using runtime::ValueKind;
using runtime::Vector;

namespace {

using detail::distance_squared;

using detail::refuse;

// A like noise within this time (seconds) and squared distance (50 units) is not heard again.
constexpr float repeat_time = 0.2f;
constexpr float repeat_distance_squared = 2500.0f;
// Example: a remembered noise of loudness 0.9 blocks a new one of 1.0, since 0.9 >= 0.9 × 1.0; a
// remembered one of 0.8 does not.
constexpr float repeat_loudness = 0.9f;
// A slot older than this may be overwritten.
constexpr float slot_age = 0.18f;
// Each unit of loudness carries this far.
constexpr float range_per_loudness = 4000.0f;
// The stimulus a noise gives falls with the square of the distance from this.
constexpr float stimulus_scale = 1'200'000.0f;
// The network mode in which no noise is made.
constexpr std::uint8_t client_net_mode = 3;

// A registered actor met while a noise spreads: its index and loaded class. `what` names it
// in the messages ("MakeNoise Instigator", "CanHearNoise Enemy").
struct Party {
    // The actor's index in the world's actor tables.
    ActorIndex actor = 0;
    // The actor's class, loaded from its class identity.
    ResolvedObject class_object;
};
// Maps an identity to its actor index and then to its class, and refuses with `what` in the
// message when either lookup fails.
std::expected<Party, std::string> resolve_party(ScriptRuntime& world, const ObjectId& id,
                                                std::string_view what) {
    const auto handle = world.actor_handles.find(id);
    if (handle == world.actor_handles.end())
        return refuse(fmt::format("{} is not a registered actor", what));
    const auto class_id = world.actor_classes.find(handle->second);
    if (class_id == world.actor_classes.end())
        return refuse(fmt::format("{} {} has no class", what, handle->second));
    return Party{handle->second, QUORVEL_TRY(texted(world.resolve_object(class_id->second)))};
}

}  // namespace

namespace support {

// Exactly one finite float is accepted. An int, a second argument, NaN or infinity is refused
// before any world state is touched.
std::expected<float, std::string> noise_loudness(std::span<const Value> operands) {
    if (operands.size() != 1 || operands[0].kind() != ValueKind::Float)
        return refuse(
            fmt::format("MakeNoise expects one float, found {}", runtime::kind_list(operands)));
    const float loudness = *operands[0].get_if<ValueKind::Float>();
    if (!std::isfinite(loudness)) return refuse("MakeNoise loudness is not finite");
    return loudness;
}

}  // namespace support

// Writes the three properties of one slot, named by the prefix ("noise1" or "noise2") plus time,
// spot and loudness, in that order.
std::expected<void, std::string> ScriptRuntime::set_noise_slot(
    const ResolvedObject& instigator_class, PropertyMap& instigator, std::string_view prefix,
    Vector location, float time, float loudness) {
    QUORVEL_TRY(set_actor_value(instigator_class, instigator, fmt::format("{}time", prefix),
                                Value::floating(time)));
    QUORVEL_TRY(set_actor_value(instigator_class, instigator, fmt::format("{}spot", prefix),
                                Value::vector(location.x, location.y, location.z)));
    return set_actor_value(instigator_class, instigator, fmt::format("{}loudness", prefix),
                           Value::floating(loudness));
}

// Returns false when the noise repeats a remembered one and is not to be spread, and true
// otherwise; a true result does not mean that a slot was written.
std::expected<bool, std::string> ScriptRuntime::record_noise(const ResolvedObject& instigator_class,
                                                             PropertyMap& instigator,
                                                             Vector location, float time,
                                                             float loudness) {
    struct Slot {
        float time;
        Vector spot;
        float loudness;
    };
    Slot slots[2];
    // Both slots are read first, so the repeat test and the slot choice see the values from before
    // any write.
    for (int i = 0; i < 2; ++i) {
        const std::string prefix = fmt::format("noise{}", i + 1);
        slots[i].time = QUORVEL_TRY(actor_float_any(instigator_class, instigator, prefix + "time"));
        slots[i].spot = QUORVEL_TRY(actor_vector(instigator_class, instigator, prefix + "spot"));
        slots[i].loudness =
            QUORVEL_TRY(actor_float_any(instigator_class, instigator, prefix + "loudness"));
    }
    // Example: a noise at time 10 is a repeat if a slot is stamped after 9.8, lies within 50 units
    // and is at least 0.9 times as loud.
    const float recent = time - repeat_time;
    for (const Slot& slot : slots)
        if (slot.time > recent && slot.loudness >= repeat_loudness * loudness &&
            distance_squared(slot.spot, location) < repeat_distance_squared)
            return false;

    // A slot older than 0.18 s is replaced, checking noise1 first. Failing that, noise1 is reused
    // when it lies within 50 units, and noise2 when the new noise is at least as loud; otherwise
    // nothing is written.
    const float stale = time - slot_age;
    const char* prefix = nullptr;
    if (slots[0].time < stale)
        prefix = "noise1";
    else if (slots[1].time < stale)
        prefix = "noise2";
    else if (distance_squared(slots[0].spot, location) < repeat_distance_squared)
        prefix = "noise1";
    else if (loudness >= slots[1].loudness)
        prefix = "noise2";
    if (prefix)
        QUORVEL_TRY(set_noise_slot(instigator_class, instigator, prefix, location, time, loudness));
    // A noise that fits no slot still spreads to listeners.
    return true;
}

// Decides whether one listener hears a noise that maker made for instigator. The checks run in
// order: side or kinship, range, stimulus (skipped for teammate players), then a clear line from
// the maker to the listener. As a side effect, Stimulus is written on any listener that reaches
// the stimulus check.
std::expected<bool, std::string> ScriptRuntime::can_hear_noise(
    ActorIndex maker, const ResolvedObject& maker_class, const PropertyMap& maker_properties,
    const ResolvedObject& instigator_class, const PropertyMap& instigator, float loudness,
    ActorIndex listener, const ResolvedObject& listener_class, PropertyMap& listener_properties) {
    const bool instigator_player =
        QUORVEL_TRY(actor_bool(instigator_class, instigator, "bIsPlayer"));
    bool enemy_player = false;
    // Only an Instigator with an Enemy set can make the noise a player's fight through that enemy.
    if (const auto enemy_id = QUORVEL_TRY(actor_object(instigator_class, instigator, "Enemy"))) {
        const Party enemy = QUORVEL_TRY(resolve_party(*this, *enemy_id, "CanHearNoise Enemy"));
        // The enemy is often the listener or the noise maker, whose maps are held here.
        const PropertyMap* enemy_properties = nullptr;
        // Reusing the maps passed in avoids looking up a listener map that is taken out while this
        // runs.
        if (enemy.actor == listener)
            enemy_properties = &listener_properties;
        else if (enemy.actor == maker)
            enemy_properties = &maker_properties;
        else if (const auto found = actor_properties.find(enemy.actor);
                 found != actor_properties.end())
            enemy_properties = &found->second;
        else
            return refuse(fmt::format("CanHearNoise Enemy {} instance is active", enemy.actor));
        enemy_player = QUORVEL_TRY(actor_bool(enemy.class_object, *enemy_properties, "bIsPlayer"));
    }

    if (instigator_player || enemy_player) {
        // Noises of the player's fight are for the other pawns.
        if (QUORVEL_TRY(texted(class_has_name(listener_class, "PlayerPawn")))) return false;
    } else {
        // Otherwise only kin hear each other.
        const bool related =
            QUORVEL_TRY(texted(class_has_name(listener_class, detail::export_name(maker_class)))) ||
            QUORVEL_TRY(texted(class_has_name(maker_class, detail::export_name(listener_class))));
        if (!related) return false;
    }

    const Vector spot = QUORVEL_TRY(actor_vector(maker_class, maker_properties, "Location"));
    const Vector where = QUORVEL_TRY(actor_vector(listener_class, listener_properties, "Location"));
    const bool listener_player =
        QUORVEL_TRY(actor_bool(listener_class, listener_properties, "bIsPlayer"));
    const float distance = distance_squared(where, spot);
    // Range grows linearly with loudness and is compared squared: loudness 0.5 reaches 2000 units,
    // which is 4,000,000 squared.
    const float range = range_per_loudness * loudness;
    bool teammates = false;
    // Team membership is checked only when both the instigator and the listener are players; any
    // other pair is judged by stimulus.
    if (instigator_player && listener_player)
        teammates = QUORVEL_TRY(
            same_team(listener_class, listener_properties, instigator_class, instigator));
    if (distance > range * range) return false;

    // Teammates always hear each other within range; others must be stirred enough.
    if (!teammates) {
        const float alertness =
            QUORVEL_TRY(actor_float_any(listener_class, listener_properties, "Alertness"));
        const float k = stimulus_scale / distance;  // +infinity at the spot itself
        // Example: at 1000 units the squared distance is 1,000,000 and k is 1.2, so loudness 1 and
        // alertness 0.4 give 1.2 + 0.2 = 1.4. Close in, the caps of 2 and 0.5 bound the stimulus
        // at twice the loudness plus half the alertness.
        const float stimulus = loudness * std::min(k, 2.0f) + alertness * std::min(k, 0.5f);
        // Stimulus is written before the threshold test, so a listener that fails the test still
        // keeps the value.
        QUORVEL_TRY(set_actor_value(listener_class, listener_properties, "Stimulus",
                                    Value::floating(stimulus)));
        const float threshold =
            QUORVEL_TRY(actor_float_any(listener_class, listener_properties, "HearingThreshold"));
        // A stimulus equal to the threshold is heard.
        if (threshold > stimulus) return false;
    }
    // Without a collision world, hearing is decided by the checks above alone.
    if (!collision) return true;
    // A zero-size box makes the sweep a line test; any hit between the maker and the listener
    // blocks the noise.
    return !collision->sweep_aabb(detail::to_glm(spot), detail::to_glm(where), glm::vec3{0.0f});
}

// Spreads a noise from the actor. It returns quietly without an Instigator, when the Instigator is
// not a Pawn, or in client net mode, and refuses when the Level or any pawn it meets is missing or
// active. A noise that record_noise rejects as a repeat ends here without any events.
std::expected<void, std::string> ScriptRuntime::make_noise(ActorIndex actor,
                                                           const ResolvedObject& class_object,
                                                           PropertyMap& properties,
                                                           float loudness,
                                                           ActorActions& actions) {
    const auto instigator_id = QUORVEL_TRY(actor_object(class_object, properties, "Instigator"));
    if (!instigator_id) return {};
    const Party instigator =
        QUORVEL_TRY(resolve_party(*this, *instigator_id, "MakeNoise Instigator"));
    if (!QUORVEL_TRY(texted(class_has_name(instigator.class_object, "Pawn")))) return {};

    const auto level_id = QUORVEL_TRY(actor_object(class_object, properties, "Level"));
    if (!level_id) return refuse("MakeNoise actor has no Level");
    const auto level_handle = actor_handles.find(*level_id);
    if (level_handle == actor_handles.end())
        return refuse("MakeNoise Level is not a registered actor");
    const Party level = QUORVEL_TRY(resolve_party(*this, *level_id, "MakeNoise Level actor"));
    // The level's map is read in place each time: events below may take it out and back.
    const auto level_map = [&]() -> std::expected<const PropertyMap*, std::string> {
        const auto found = actor_properties.find(level.actor);
        if (found == actor_properties.end())
            return refuse(fmt::format("MakeNoise Level actor {} instance is active", level.actor));
        return &found->second;
    };
    const auto net_mode = QUORVEL_TRY(
        texted(instance_property(level.class_object, *QUORVEL_TRY(level_map()), "NetMode")));
    // An absent NetMode property counts as not the client mode; a present one must be a byte.
    if (net_mode) {
        const auto* value = net_mode->get_if<Value>();
        const auto* mode = value ? value->get_if<ValueKind::Byte>() : nullptr;
        if (!mode)
            return refuse(fmt::format("MakeNoise Level.NetMode is {}", debug_text(*net_mode)));
        if (*mode == client_net_mode) return {};
    }
    const float time =
        QUORVEL_TRY(actor_float_any(level.class_object, *QUORVEL_TRY(level_map()), "TimeSeconds"));
    const Vector location = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));

    // The Instigator's map: the caller's own when the actor charges itself.
    const auto instigator_active = [&] {
        return refuse(fmt::format("MakeNoise Instigator {} instance is active", instigator.actor));
    };
    bool remembered = false;
    // When the actor is its own Instigator, its map is the caller's properties and cannot be taken
    // from actor_properties.
    if (instigator.actor == actor) {
        remembered = QUORVEL_TRY(
            record_noise(instigator.class_object, properties, location, time, loudness));
    } else {
        // The Instigator's map is put back when taken goes out of scope at the end of this branch.
        detail::TakenMap taken{actor_properties, instigator.actor};
        if (taken.empty()) return instigator_active();
        remembered = QUORVEL_TRY(record_noise(instigator.class_object, taken.properties(),
                                              location, time, loudness));
    }
    if (!remembered) return {};

    const auto id = actor_ids.find(actor);
    if (id == actor_ids.end())
        return refuse(fmt::format("MakeNoise actor {} has no object identity", actor));
    const std::int32_t maker_handle = QUORVEL_TRY(texted(object_handle(id->second)));
    // Every listener judges the Instigator as it was before the first HearNoise ran.
    PropertyMap instigator_copy;
    if (instigator.actor == actor) {
        // The copy is taken after record_noise, so it includes the slot that was just written.
        instigator_copy = properties;
    } else {
        const auto found = actor_properties.find(instigator.actor);
        if (found == actor_properties.end()) return instigator_active();
        instigator_copy = found->second;
    }
    // PawnList is read from the Level's map as it stands now, after the record above.
    std::optional<ObjectId> next =
        QUORVEL_TRY(actor_object(level.class_object, *QUORVEL_TRY(level_map()), "PawnList"));

    // Every pawn is visited once: a list that comes back to a pawn is broken, not endless.
    std::unordered_set<ActorIndex> visited;
    while (next) {
        const auto handle = actor_handles.find(*next);
        if (handle == actor_handles.end())
            return refuse("MakeNoise PawnList has an unregistered pawn");
        const ActorIndex pawn = handle->second;
        // A second visit to a pawn stops the whole walk with an error, even though earlier pawns
        // may already have heard the noise.
        if (!visited.insert(pawn).second) return refuse("MakeNoise PawnList has a cycle");
        const auto class_id = actor_classes.find(pawn);
        if (class_id == actor_classes.end())
            return refuse(fmt::format("MakeNoise pawn {} has no class", pawn));
        const ResolvedObject pawn_class = QUORVEL_TRY(texted(resolve_object(class_id->second)));
        const auto pawn_active = [&] {
            return refuse(fmt::format("MakeNoise pawn {} instance is active", pawn));
        };

        // The Instigator never hears its own noise. Destroyed pawns are passed over, but the walk
        // still follows their nextPawn.
        const bool candidate = pawn != instigator.actor && !destroyed_actors.contains(pawn);
        bool hears = false;
        // When the maker is on the list, it is its own listener, so its one map serves as both.
        if (pawn == actor) {
            if (candidate)
                hears = QUORVEL_TRY(can_hear_noise(actor, class_object, properties,
                                                   instigator.class_object, instigator_copy,
                                                   loudness, pawn, pawn_class, properties));
        } else {
            // The pawn's map is out only for the hearing test and is back in actor_properties
            // before HearNoise runs.
            detail::TakenMap taken{actor_properties, pawn};
            if (taken.empty()) return pawn_active();
            if (candidate)
                hears = QUORVEL_TRY(can_hear_noise(actor, class_object, properties,
                                                   instigator.class_object, instigator_copy,
                                                   loudness, pawn, pawn_class, taken.properties()));
        }

        if (hears) {
            // HearNoise receives the loudness and the maker's handle, not the Instigator's.
            std::vector<Value> arguments{Value::floating(loudness), Value::object(maker_handle)};
            if (pawn == actor)
                QUORVEL_TRY(call_actor_event(actor, class_object, properties, "HearNoise",
                                             std::move(arguments), actions));
            else
                QUORVEL_TRY(call_other_actor_event(pawn, "HearNoise", std::move(arguments),
                                                   actions));
        }

        // nextPawn is read after HearNoise, so an event that relinks the list changes where the
        // walk goes. The map is found again because the event may have moved it.
        if (pawn == actor) {
            next = QUORVEL_TRY(actor_object(class_object, properties, "nextPawn"));
        } else {
            const auto found = actor_properties.find(pawn);
            if (found == actor_properties.end()) return pawn_active();
            next = QUORVEL_TRY(actor_object(pawn_class, found->second, "nextPawn"));
        }
    }
    return {};
}

void install_noise_natives(NativeTable& natives) {
    // Registers MakeNoise under its native index; it returns an empty Value once the noise has
    // spread.
    natives.set(512, [](ScriptRuntime& world, const NativeContext& context,
                        std::span<const Value> arguments) -> std::expected<Value, std::string> {
        const float loudness = QUORVEL_TRY(support::noise_loudness(arguments));
        QUORVEL_TRY(world.make_noise(context.actor, context.class_object, context.properties,
                                     loudness, context.actions));
        return Value{};
    });
}

}  // namespace quorvel::world
