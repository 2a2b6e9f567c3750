/*
 * Implements the script natives that act on one actor: animation commands and queries, bone
 * lookups, owner changes, pawn-list membership and sounds. Most handlers check their arguments and
 * refuse with a message otherwise. They then read or update per-actor tables on ScriptRuntime
 * keyed by context.actor, and queue ActorAction entries in context.actions for the host. The
 * support helpers parse optional float, name and object arguments shared by several natives.
 * install_actor_natives binds each handler to its native number.
 */
#include "runtime/world/native/actor.h"

#include <cmath>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "base/ascii.h"
#include "runtime/world/detail/refusal.h"
#include "runtime/world/native/scalar.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::world {

using runtime::Value;
using runtime::ValueKind;

namespace {

using Result = std::expected<Value, std::string>;
using Arguments = std::span<const Value>;

using detail::refuse;

// An optional float argument of an animation native: `fallback` when absent or none.
std::expected<float, std::string> optional_float(std::string_view native, std::string_view role,
                                                 Arguments arguments, std::size_t i,
                                                 float fallback) {
    // An index past the end or a none value gives the fallback; for example, PlayAnim with only a
    // sequence gets rate 1 and tween time 0.
    if (i >= arguments.size() || arguments[i].is_none()) return fallback;
    const auto* value = arguments[i].get_if<ValueKind::Float>();
    if (!value) return refuse(fmt::format("{} {} is {}", native, role, arguments[i].kind_name()));
    // NaN and infinities are refused, so every rate and time handed on is finite.
    if (!std::isfinite(*value)) return refuse(fmt::format("{} {} is not finite", native, role));
    return *value;
}

// PlayAnim and LoopAnim: store the command, tell the host, and let the tick animate an actor
// whose table is not known yet or whose command took.
Result play_anim(ScriptRuntime& world, const NativeContext& context, Arguments arguments,
                 bool looping) {
    // With no arguments at all, the refusal is the unimplemented-native text for this number
    // rather than a count message.
    if (arguments.empty()) return refuse(unimplemented_native_text(context.number));
    const std::string_view native = looping ? "LoopAnim" : "PlayAnim";
    std::string sequence = QUORVEL_TRY(runtime_name(*context.package, arguments[0]));
    // Rate sits at optional index 0 and tween time at 1; the root-motion name is read at 3 for
    // PlayAnim and 4 for LoopAnim, so PlayAnim accepts up to 4 optional arguments and LoopAnim up
    // to 5.
    const auto optional = arguments.subspan(1);
    const auto [rate, tween_time] = QUORVEL_TRY(support::animation_parameters(native, optional));
    const bool root_motion = QUORVEL_TRY(
        support::animation_root_motion(native, *context.package, optional, looping ? 4 : 3));
    // Read before start_animation so the decision at the end uses the table as it stood before
    // this command.
    const bool had_table = world.animation_sequences.contains(context.actor);
    const AnimationCommand command{sequence, rate, tween_time, looping, false, root_motion};
    const bool configured = QUORVEL_TRY(world.start_animation(
        context.actor, context.class_object, context.properties, command));
    // The host action is queued only after start_animation succeeded; an error there returns
    // before anything is queued.
    if (looping)
        context.actions.push_back(ActorAction::LoopAnimation{std::move(sequence), context.actor,
                                                             rate, tween_time, root_motion});
    else
        context.actions.push_back(ActorAction::PlayAnimation{std::move(sequence), context.actor,
                                                             rate, tween_time, root_motion});
    // The actor is marked animated when it had no sequence table beforehand or when
    // start_animation reported true; otherwise the command is stored but the set is left
    // unchanged.
    if (!had_table || configured) world.animated_actors.insert(context.actor);
    return Value{};
}

Result tween_anim(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    if (arguments.empty()) return refuse(unimplemented_native_text(context.number));
    std::string sequence = QUORVEL_TRY(runtime_name(*context.package, arguments[0]));
    // The name is read before the count check, so a bad first argument reports the name error even
    // when there are too many arguments.
    if (arguments.size() > 2)
        return refuse(fmt::format("TweenAnim expects a name and time, found {} arguments",
                                  arguments.size()));
    // A negative time is clamped, so -0.5 becomes 0.
    const float time =
        std::max(QUORVEL_TRY(optional_float("TweenAnim", "time", arguments, 1, 0.0f)), 0.0f);
    // Rate 0, not looping, no root motion, with the fifth field set where PlayAnim and LoopAnim
    // leave it false.
    const AnimationCommand command{sequence, 0, time, false, true, false};
    QUORVEL_TRY(world.start_animation(context.actor, context.class_object, context.properties,
                                      command));
    context.actions.push_back(
        ActorAction::PlayAnimation{std::move(sequence), context.actor, 0, time, false});
    return Value{};
}

using support::bone_index;

Result is_animating(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    if (arguments.size() > 1)
        return refuse(fmt::format("IsAnimating expects at most one name, found {} arguments",
                                  arguments.size()));
    // Without a channel name, the question concerns the actor itself.
    ActorIndex asked = context.actor;
    if (arguments.size() == 1 && !arguments[0].is_none()) {
        const std::string channel = QUORVEL_TRY(runtime_name(*context.package, arguments[0]));
        // A name "None" in any letter case counts the same as no argument.
        if (!base::ascii_iequals(channel, "None")) {
            const auto bone = bone_index(world, context.actor, channel);
            const auto channels = world.animation_channel_lists.find(context.actor);
            // An unknown bone or an actor without channel lists answers false rather than
            // refusing.
            if (!bone || channels == world.animation_channel_lists.end())
                return Value::boolean(false);
            const auto found = std::ranges::find(channels->second, *bone, &AnimationChannel::bone);
            if (found == channels->second.end()) return Value::boolean(false);
            // The channel's own actor index is what is looked up in animated_actors below.
            asked = found->channel_actor;
        }
    }
    return Value::boolean(world.animated_actors.contains(asked));
}

Result get_anim_group(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    if (arguments.size() != 1)
        return refuse(fmt::format("GetAnimGroup expects one name, found {}", arguments.size()));
    const std::string name = QUORVEL_TRY(runtime_name(*context.package, arguments[0]));
    const auto table = world.animation_sequences.find(context.actor);
    if (table != world.animation_sequences.end())
        if (const auto found = table->second.find(base::ascii_lower(name));
            found != table->second.end())
            return Value::name_text(found->second.group);
    // An actor without a table or an unknown sequence yields the name None, not an error.
    return Value::name_text("None");
}

Result bone_pos(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    if (arguments.size() != 1)
        return refuse(fmt::format("BonePos expects one name, found {}", arguments.size()));
    const std::string name = QUORVEL_TRY(runtime_name(*context.package, arguments[0]));
    const auto bone = bone_index(world, context.actor, name);
    const auto positions = world.bone_positions.find(context.actor);
    // The position list can be shorter than the name list; a missing bone, missing positions or an
    // index past the end gives the zero vector.
    if (!bone || positions == world.bone_positions.end() || *bone >= positions->second.size())
        return Value::vector(0, 0, 0);
    const runtime::Vector p = positions->second[*bone];
    return Value::vector(p.x, p.y, p.z);
}

Result bone_number_native(ScriptRuntime& world, const NativeContext& context,
                          Arguments arguments) {
    if (arguments.size() != 1)
        return refuse(fmt::format("BoneNumber expects one name, found {}", arguments.size()));
    const std::string name = QUORVEL_TRY(runtime_name(*context.package, arguments[0]));
    const auto bones = world.bone_names.find(context.actor);
    // nullptr is passed when the actor has no bone names, leaving the result for that case to
    // bone_number.
    return Value::integer(
        bone_number(bones == world.bone_names.end() ? nullptr : &bones->second, name));
}

Result set_owner(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    if (arguments.size() != 1)
        return refuse(fmt::format("SetOwner expects one object, found {}", arguments.size()));
    const auto owner =
        QUORVEL_TRY(support::object_reference_argument(world, context, "SetOwner", arguments[0]));
    // The action list is passed along, so changing the owner can queue host actions.
    QUORVEL_TRY(world.set_actor_owner(context.actor, context.class_object, context.properties,
                                      owner, context.actions));
    return Value{};
}

Result pawn_list(ScriptRuntime& world, const NativeContext& context, Arguments arguments,
                 bool add) {
    if (!arguments.empty())
        return refuse(fmt::format("{} expects no arguments, found {}",
                                  add ? "AddPawn" : "RemovePawn", arguments.size()));
    // Only the calling actor is added or removed; no argument is accepted.
    if (add)
        QUORVEL_TRY(world.add_pawn(context.actor, context.class_object, context.properties));
    else
        QUORVEL_TRY(world.remove_pawn(context.actor, context.class_object, context.properties));
    return Value{};
}

}  // namespace

namespace support {

// A linear, case-insensitive scan; when names repeat, the first one wins.
std::optional<std::size_t> bone_index(const ScriptRuntime& world, ActorIndex actor,
                                      std::string_view name) {
    const auto bones = world.bone_names.find(actor);
    if (bones == world.bone_names.end()) return std::nullopt;
    for (std::size_t i = 0; i < bones->second.size(); ++i)
        if (base::ascii_iequals(bones->second[i], name)) return i;
    return std::nullopt;
}

std::expected<std::optional<ObjectId>, std::string> object_reference_argument(
    const ScriptRuntime& world, const NativeContext& context, std::string_view native,
    const Value& argument) {
    // The argument is resolved against the context package at index 0, and a failure is turned
    // into its text.
    const StoredValue stored =
        QUORVEL_TRY(texted(world.stored_value(ResolvedObject{context.package, 0}, argument)));
    // None and the self marker are no object references: the object must be named.
    const auto* object = stored.get_if<StoredValue::Object>();
    if (!object) return refuse(fmt::format("{} object is {}", native, debug_text(stored)));
    return object->id;
}

std::expected<std::pair<float, float>, std::string> animation_parameters(std::string_view native,
                                                                         Arguments optional) {
    const float rate = QUORVEL_TRY(optional_float(native, "rate", optional, 0, 1.0f));
    const float tween = QUORVEL_TRY(optional_float(native, "tween time", optional, 1, 0.0f));
    // Non-finite values were already refused, so this only clamps negatives: a tween of -2 becomes
    // 0.
    return std::pair{rate, tween > 0 ? tween : 0.0f};
}

std::expected<bool, std::string> animation_root_motion(std::string_view native,
                                                       const package::Package& names,
                                                       Arguments optional, std::size_t index) {
    // With index 3 up to four optional arguments pass, and a fifth is refused.
    if (optional.size() > index + 1)
        return refuse(fmt::format("{} expects at most {} optional arguments, found {}", native,
                                  index + 1, optional.size()));
    if (index >= optional.size() || optional[index].is_none()) return false;
    // Any name other than "move" gives false.
    return base::ascii_iequals(QUORVEL_TRY(runtime_name(names, optional[index])), "move");
}

}  // namespace support

// 259 and 260 share play_anim and differ only in the looping flag; 529 and 530 share pawn_list as
// add and remove.
void install_actor_natives(NativeTable& natives) {
    natives.set(259, [](ScriptRuntime& w, const NativeContext& c, Arguments a) {
        return play_anim(w, c, a, false);
    });
    natives.set(260, [](ScriptRuntime& w, const NativeContext& c, Arguments a) {
        return play_anim(w, c, a, true);
    });
    natives.set(294, tween_anim);
    natives.set(282, is_animating);
    natives.set(293, get_anim_group);
    natives.set(257, bone_pos);
    natives.set(268, bone_number_native);
    natives.set(272, set_owner);
    natives.set(529, [](ScriptRuntime& w, const NativeContext& c, Arguments a) {
        return pawn_list(w, c, a, true);
    });
    natives.set(530, [](ScriptRuntime& w, const NativeContext& c, Arguments a) {
        return pawn_list(w, c, a, false);
    });
    // The arguments go to play_sound unchecked, with the native name supplied for its messages.
    natives.set(264, [](ScriptRuntime& w, const NativeContext& c, Arguments a) -> Result {
        QUORVEL_TRY(w.play_sound(c.actor, c.class_object, c.properties, "PlaySound", a,
                                 c.actions));
        return Value{};
    });
    natives.set(567, [](ScriptRuntime& w, const NativeContext& c, Arguments a) -> Result {
        // The boolean from modify_sound is returned to the script as its result.
        return Value::boolean(QUORVEL_TRY(w.modify_sound(c.actor, a, c.actions)));
    });
    natives.set(568, [](ScriptRuntime& w, const NativeContext& c, Arguments a) -> Result {
        QUORVEL_TRY(w.stop_sound(c.actor, a, c.actions));
        return Value{};
    });
}

}  // namespace quorvel::world
