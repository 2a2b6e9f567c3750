/*
 * Carries out the PlaySound, ModifySound and StopSound natives for an actor. PlaySound checks its
 * up to six operands, decodes the named sound object into a clip, finds its duration, fills any
 * missing volume and radius from the actor's properties, and claims a channel. Claimed channels
 * live in sound_channels, keyed by actor and slot and holding the sound's identity, the time left
 * and the pitch. The other two natives read and remove entries there. Each native that succeeds
 * queues a matching ActorAction for the caller; a refusal comes back as error text before any
 * action is queued.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "audio/clip.h"
#include "runtime/world/detail/refusal.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::world {

using runtime::Value;
using runtime::ValueKind;

namespace {

using Arguments = std::span<const Value>;

using detail::refuse;

// What PlaySound was given; absent values were left out or none.
struct SoundArguments {
    // 0 when the first operand was none or an object with handle 0; play_sound then does nothing.
    std::int32_t sound = 0;  // 0: no sound
    // play_sound uses slot 1 when this is absent; slot 0 plays without being recorded as a
    // channel.
    std::optional<std::uint8_t> slot;
    // When absent, play_sound reads the actor's TransientSoundVolume property instead.
    std::optional<float> volume;
    // When set, a sound already recorded on the same actor and slot keeps playing and the new one
    // is dropped.
    bool no_override = false;
    // When absent, play_sound reads the actor's TransientSoundRadius property instead.
    std::optional<float> radius;
    // When absent, play_sound plays at pitch 1.
    std::optional<float> pitch;
};

// Operand i of `arguments` as the kind `K`, none when absent or none; a wrong kind or a float
// that is not finite is refused with "{native} {kind} argument is {found}".
template <ValueKind K>
std::expected<std::optional<typename runtime::detail::PayloadOf<K>::type>, std::string> optional_operand(
    std::string_view native, Arguments arguments, std::size_t i) {
    // An index past the end and a none operand both count as left out, so trailing optional
    // operands may be omitted.
    if (i >= arguments.size() || arguments[i].is_none()) return std::nullopt;
    const auto* value = arguments[i].get_if<K>();
    bool fits = value != nullptr;
    // The && short-circuits, so the float is read only when the kind matched.
    if constexpr (K == ValueKind::Float) fits = fits && std::isfinite(*value);
    if (!fits)
        return refuse(fmt::format("{} {} argument is {}", native, runtime::kind_name(K),
                                  arguments[i].kind_name()));
    return *value;
}

std::expected<SoundArguments, std::string> sound_arguments(std::string_view native,
                                                           Arguments arguments) {
    if (arguments.empty()) return refuse(fmt::format("{} expects a sound", native));
    const auto* object = arguments[0].get_if<ValueKind::Object>();
    // The first operand must be an object or none, and no more than six operands are accepted in
    // all.
    if ((!object && !arguments[0].is_none()) || arguments.size() > 6)
        return refuse(fmt::format("{} expects a sound and at most 5 optional arguments", native));
    SoundArguments out;
    if (object) out.sound = object->handle;
    // Operands are checked in order; the first refusal is returned and the rest are not looked at.
    out.slot = QUORVEL_TRY(optional_operand<ValueKind::Byte>(native, arguments, 1));
    out.volume = QUORVEL_TRY(optional_operand<ValueKind::Float>(native, arguments, 2));
    // An absent flag means the new sound may replace one already in its slot.
    out.no_override =
        QUORVEL_TRY(optional_operand<ValueKind::Bool>(native, arguments, 3)).value_or(false);
    out.radius = QUORVEL_TRY(optional_operand<ValueKind::Float>(native, arguments, 4));
    out.pitch = QUORVEL_TRY(optional_operand<ValueKind::Float>(native, arguments, 5));
    return out;
}

// The identity and decoded clip of the sound object a handle names.
std::expected<std::pair<ObjectId, audio::AudioClip>, std::string> decode_sound(
    ScriptRuntime& world, std::int32_t handle) {
    // Three steps, any of which can fail: handle to identity, identity to package export, export
    // to decoded clip.
    const ObjectId id = QUORVEL_TRY(texted(world.object_for_handle(handle)));
    const ResolvedObject object = QUORVEL_TRY(texted(world.resolve_object(id)));
    auto clip = audio::AudioClip::decode(*object.package, object.export_index);
    // The decoder's own error message becomes the refusal text.
    if (!clip) return refuse(clip.error().message());
    return std::pair{id, std::move(*clip)};
}

}  // namespace

std::expected<void, std::string> ScriptRuntime::play_sound(ActorIndex actor,
                                                           const ResolvedObject& class_object,
                                                           const PropertyMap& properties,
                                                           std::string_view native,
                                                           Arguments arguments,
                                                           ActorActions& actions) {
    const SoundArguments given = QUORVEL_TRY(sound_arguments(native, arguments));
    // No sound named counts as success, with no channel recorded and no action queued.
    if (given.sound == 0) return {};
    const std::uint8_t slot = given.slot.value_or(1);
    // The clip is decoded before anything is recorded, so a sound that fails to decode changes
    // nothing.
    auto [id, clip] = QUORVEL_TRY(decode_sound(*this, given.sound));
    const Value sound = Value::object(given.sound);
    // The duration comes from the sound_duration native, given the sound as its single operand.
    const float duration = QUORVEL_TRY(texted(sound_duration(std::span{&sound, 1})));
    if (!std::isfinite(duration) || duration < 0)
        return refuse(fmt::format("{} sound duration is invalid", native));
    const float volume = given.volume ? *given.volume
                                      : QUORVEL_TRY(actor_float(class_object, properties,
                                                                "TransientSoundVolume"));
    const float radius = given.radius ? *given.radius
                                      : QUORVEL_TRY(actor_float(class_object, properties,
                                                                "TransientSoundRadius"));
    const float pitch = given.pitch.value_or(1.0f);
    // A clip flagged to loop plays until it is stopped.
    const float remaining =
        clip.trailing_flag ? std::numeric_limits<float>::infinity() : duration;
    // A no-override sound whose slot is taken still succeeds, but queues nothing.
    if (!start_sound(actor, slot, id, given.no_override, remaining, pitch)) return {};
    const auto location = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
    // The action carries the decoded clip and the values settled above; the time left is kept only
    // in the channel record.
    actions.push_back(ActorAction::PlaySound{actor, std::move(clip), location, volume, radius,
                                             pitch, slot, given.no_override});
    return {};
}

bool ScriptRuntime::start_sound(ActorIndex actor, std::uint8_t slot, const ObjectId& sound,
                                bool no_override, float remaining, float pitch) {
    // Slot 0 always plays and is never recorded, so ModifySound and StopSound never find it.
    if (slot == 0) return true;
    const std::pair key{actor, slot};
    // Refuses only when no-override is set and the slot is already taken.
    if (no_override && sound_channels.contains(key)) return false;
    // Replaces any earlier record, so each actor and slot holds at most one sound.
    sound_channels.insert_or_assign(key, SoundChannel{sound, remaining, pitch});
    return true;
}

std::expected<bool, std::string> ScriptRuntime::modify_sound(ActorIndex actor,
                                                             Arguments arguments,
                                                             ActorActions& actions) {
    constexpr std::string_view expects =
        "ModifySound expects parameter, value, optional sound, and optional slot";
    // The kinds of the first two operands are checked here, which makes the reads of them further
    // down valid.
    if (arguments.size() < 2 || arguments[0].kind() != ValueKind::Byte ||
        arguments[1].kind() != ValueKind::Float)
        return refuse(std::string{expects});
    if (arguments.size() > 4)
        return refuse(fmt::format("{}, found {} arguments", expects, arguments.size()));
    // Handle 0, from no operand, none or an object with handle 0, matches whatever sound the slot
    // holds.
    std::int32_t handle = 0;
    if (arguments.size() > 2 && !arguments[2].is_none()) {
        const auto* object = arguments[2].get_if<ValueKind::Object>();
        if (!object) return refuse(fmt::format("ModifySound sound is {}", arguments[2].kind_name()));
        handle = object->handle;
    }
    std::uint8_t slot = 0;
    if (arguments.size() > 3 && !arguments[3].is_none()) {
        const auto* byte = arguments[3].get_if<ValueKind::Byte>();
        if (!byte) return refuse(fmt::format("ModifySound slot is {}", arguments[3].kind_name()));
        slot = *byte;
    }
    const std::uint8_t parameter = *arguments[0].get_if<ValueKind::Byte>();
    const float value = *arguments[1].get_if<ValueKind::Float>();

    // The value is checked only after every operand's kind, so a kind error is reported first.
    if (!std::isfinite(value)) return refuse("ModifySound value must be finite");
    // False means nothing was modified and no action was queued.
    if (slot == 0) return false;
    std::optional<ObjectId> named;
    // The named sound is resolved before the channel lookup, so a bad handle is refused even when
    // the slot is empty.
    if (handle != 0) named = QUORVEL_TRY(texted(object_for_handle(handle)));
    const auto channel = sound_channels.find({actor, slot});
    if (channel == sound_channels.end()) return false;
    // A slot holding a different sound than the one named is left alone.
    if (named && channel->second.sound != *named) return false;
    // The record ages at the rate the sound now plays.
    if (parameter == 2) channel->second.pitch = value;
    // Every parameter is passed on as an action, but only parameter 2 changes the stored record.
    actions.push_back(ActorAction::ModifySound{actor, value, slot, parameter});
    return true;
}

std::expected<void, std::string> ScriptRuntime::stop_sound(ActorIndex actor, Arguments arguments,
                                                           ActorActions& actions) {
    if (arguments.size() > 2)
        return refuse(fmt::format("StopSound expects an optional sound and slot, found {} arguments",
                                  arguments.size()));
    // Decoded so the StopSound action can carry the clip; handle 0 is treated like none and
    // matches any sound.
    std::optional<std::pair<ObjectId, audio::AudioClip>> sound;
    if (!arguments.empty() && !arguments[0].is_none()) {
        const auto* object = arguments[0].get_if<ValueKind::Object>();
        if (!object) return refuse(fmt::format("StopSound sound is {}", arguments[0].kind_name()));
        if (object->handle != 0) sound = QUORVEL_TRY(decode_sound(*this, object->handle));
    }
    // An absent slot matches every slot of the actor.
    std::optional<std::uint8_t> slot;
    if (arguments.size() > 1 && !arguments[1].is_none()) {
        const auto* byte = arguments[1].get_if<ValueKind::Byte>();
        if (!byte) return refuse(fmt::format("StopSound slot is {}", arguments[1].kind_name()));
        slot = *byte;
    }
    // Removes each of this actor's channels that passes both filters; with neither given, all of
    // the actor's channels go.
    std::erase_if(sound_channels, [&](const auto& entry) {
        const auto& [key, channel] = entry;
        return key.first == actor && (!sound || channel.sound == sound->first) &&
               (!slot || key.second == *slot);
    });
    std::optional<audio::AudioClip> clip;
    if (sound) clip = std::move(sound->second);
    // The action is queued even when no recorded channel matched.
    actions.push_back(ActorAction::StopSound{std::move(clip), actor, slot});
    return {};
}

}  // namespace quorvel::world
