/*
 * Applies an actor's animation requests to its animation properties and keeps the set of animated
 * actors in step with them. start_animation records the request as the actor's single pending
 * command, then tries to configure it. configure_animation_instance finds the sequence in the
 * actor's table by its lower-cased name and writes the sequence, loop, notify, frame, rate and
 * tween values. synchronize_animation_command needs the actor's map at rest; it reapplies the
 * pending command, or, when there is none, works out from the current rates whether the actor is
 * animated.
 */
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "base/ascii.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::world {

using runtime::Value;

namespace {

// The frame values a fresh start of a command writes.
struct StartFrames {
    float frame = 0;
    float last = 0;
    float rate = 0;
};

// Frame values are fractions of the sequence. For 10 frames at 20 per second with command rate 1,
// last is 0.9 and rate is 2. Any positive tween time starts the frame at -0.1. A sequence of one
// or zero frames that is not tween-only starts at -1 with no rate.
StartFrames start_frames(const AnimationCommand& command, const AnimationSequence& sequence,
                         float frames) {
    const float tween_frame = command.tween_time > 0 ? -1.0f / frames : 0.0f;
    if (command.tween_only) return {tween_frame, 0, 0};
    if (sequence.frame_count >= 2)
        return {tween_frame, 1.0f - 1.0f / frames, sequence.rate * command.rate / frames};
    return {-1, 0, 0};
}

}  // namespace

std::expected<bool, std::string> ScriptRuntime::start_animation(ActorIndex actor,
                                                                const ResolvedObject& class_object,
                                                                PropertyMap& properties,
                                                                const AnimationCommand& command) {
    // The command is stored before configuring, so a request made before the actor has a sequence
    // table stays pending until synchronize_animation_command applies it.
    animation_commands.insert_or_assign(actor, command);
    const bool configured =
        QUORVEL_TRY(configure_animation_instance(actor, class_object, properties, command));
    // The command is dropped only when a table is known but lacks the sequence; false without a
    // table leaves it waiting.
    if (!configured && animation_sequences.contains(actor)) animation_commands.erase(actor);
    return configured;
}

std::expected<bool, std::string> ScriptRuntime::configure_animation_instance(
    ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
    const AnimationCommand& command) {
    const auto table = animation_sequences.find(actor);
    if (table == animation_sequences.end()) return false;
    const auto found = table->second.find(base::ascii_lower(command.sequence));
    if (found == table->second.end()) return false;
    const AnimationSequence& sequence = found->second;
    // Clamped to at least 1 so that the divisions below never divide by zero for an empty
    // sequence.
    const float frames = static_cast<float>(std::max<std::uint32_t>(sequence.frame_count, 1));

    const StoredValue current =
        QUORVEL_TRY(required_actor_property(class_object, properties, "AnimSequence"));
    const auto* current_name = current.get_if<StoredValue::Name>();
    if (!current_name)
        return std::unexpected(
            fmt::format("actor property AnimSequence is {}", debug_text(current)));
    // A loop of the sequence already looping continues from its frame.
    bool same_loop = command.looping && animated_actors.contains(actor);
    // Continuing also needs bAnimLoop still set and the current AnimSequence naming the same
    // sequence in any letter case.
    if (same_loop)
        same_loop = QUORVEL_TRY(actor_bool(class_object, properties, "bAnimLoop")) &&
                    base::ascii_iequals(current_name->text, command.sequence);

    QUORVEL_TRY(set_actor_stored(class_object, properties, "AnimSequence",
                                 StoredValue::name(command.sequence)));
    QUORVEL_TRY(set_actor_value(class_object, properties, "bAnimLoop",
                                Value::boolean(command.looping)));
    QUORVEL_TRY(set_actor_value(class_object, properties, "bAnimNotify", Value::boolean(false)));
    QUORVEL_TRY(
        set_actor_value(class_object, properties, "bAnimFinished", Value::boolean(false)));
    QUORVEL_TRY(set_actor_value(class_object, properties, "bAnimNotify",
                                Value::boolean(!sequence.notifies.empty())));

    // The tween rate is a fraction per second: a 0.5-second tween over 10 frames gives 1 / (0.5 *
    // 10) = 0.2.
    float tween_rate = command.tween_time > 0 ? 1.0f / (command.tween_time * frames) : 0.0f;
    // A continuing loop keeps its AnimFrame and AnimLast and takes only the new rates.
    if (same_loop && sequence.frame_count >= 2) {
        QUORVEL_TRY(set_actor_value(class_object, properties, "AnimRate",
                                    Value::floating(sequence.rate * command.rate / frames)));
        QUORVEL_TRY(
            set_actor_value(class_object, properties, "TweenRate", Value::floating(tween_rate)));
        return true;
    }

    const StartFrames start = start_frames(command, sequence, frames);
    // A single frame shown without a tween still gets there at once.
    if (sequence.frame_count == 1 && command.tween_time == 0) tween_rate = 10;
    QUORVEL_TRY(set_actor_value(class_object, properties, "AnimFrame", Value::floating(start.frame)));
    QUORVEL_TRY(set_actor_value(class_object, properties, "AnimLast", Value::floating(start.last)));
    QUORVEL_TRY(set_actor_value(class_object, properties, "AnimRate", Value::floating(start.rate)));
    QUORVEL_TRY(set_actor_value(class_object, properties, "AnimMinRate", Value::floating(0)));
    QUORVEL_TRY(
        set_actor_value(class_object, properties, "TweenRate", Value::floating(tween_rate)));
    // An actor with neither a play rate nor a tween rate leaves the animated set.
    if (tween_rate == 0 && start.rate == 0)
        animated_actors.erase(actor);
    else
        animated_actors.insert(actor);
    return true;
}

std::expected<void, std::string> ScriptRuntime::synchronize_animation_command(ActorIndex actor) {
    const auto class_id = actor_classes.find(actor);
    if (class_id == actor_classes.end())
        return std::unexpected(fmt::format("animation actor {} is not registered", actor));
    auto resolved = resolve_object(class_id->second);
    if (!resolved) return std::unexpected(resolved.error().to_string());
    const ResolvedObject class_object = std::move(*resolved);
    auto entry = actor_properties.extract(actor);
    // An empty entry means the actor's map is out of the registry, so the actor is active.
    if (entry.empty()) return std::unexpected(fmt::format("animation actor {} is active", actor));
    PropertyMap& properties = entry.mapped();

    // The work runs in a lambda so that every early error return from QUORVEL_TRY still reaches
    // the reinsertion of the map below.
    auto synchronized = [&]() -> std::expected<void, std::string> {
        if (const auto command = animation_commands.find(actor);
            command != animation_commands.end()) {
            const AnimationCommand copy = command->second;
            // A command that no longer configures, because there is no table or no such sequence,
            // is dropped and the actor stops counting as animated.
            if (!QUORVEL_TRY(configure_animation_instance(actor, class_object, properties, copy))) {
                animation_commands.erase(actor);
                animated_actors.erase(actor);
            }
            return {};
        }
        const float rate = QUORVEL_TRY(actor_float_any(class_object, properties, "AnimRate"));
        const float frame = QUORVEL_TRY(actor_float_any(class_object, properties, "AnimFrame"));
        const float tween_rate = QUORVEL_TRY(actor_float(class_object, properties, "TweenRate"));
        // Without a command, the actor counts as animated while it plays (nonzero rate) or tweens
        // into its start (negative frame with a tween rate). This branch only adds to the set and
        // never removes from it.
        if (rate != 0 || (frame < 0 && tween_rate != 0)) animated_actors.insert(actor);
        return {};
    }();
    actor_properties.insert(std::move(entry));
    return synchronized;
}

}  // namespace quorvel::world
