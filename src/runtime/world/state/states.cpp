/*
 * Tracks disabled events per actor and per state, and switches an actor's state. set_actor_state
 * resolves the starting label, clears the new state's disabled events and records the new name. It
 * then counts the change, drops pending_latent, replaces or removes the actor's frame, and
 * refreshes its tick function. That refresh comes last because it reads the state name just
 * stored.
 */
#include "runtime/world/script_runtime.h"

#include "base/ascii.h"
#include "runtime/world/detail/exports.h"

namespace quorvel::world {

namespace {

std::pair<std::size_t, std::string> event_key(std::size_t actor,
                                              std::optional<std::string_view> state) {
    // The state name is case-folded, so Idle and idle share one set.
    return {actor, state ? base::ascii_lower(*state) : std::string{}};
}

}  // namespace

bool event_disabled(const DisabledEvents& events, std::size_t actor,
                    std::optional<std::string_view> state, std::string_view event) {
    const auto it = events.find(event_key(actor, state));
    return it != events.end() && it->second.contains(base::ascii_lower(event));
}

void set_event_disabled(DisabledEvents& events, std::size_t actor,
                        std::optional<std::string_view> state, std::string_view event,
                        bool disabled) {
    // operator[] creates an empty set for the key even when an event is being re-enabled.
    auto& set = events[event_key(actor, state)];
    if (disabled)
        set.insert(base::ascii_lower(event));
    else
        set.erase(base::ascii_lower(event));
}

void clear_state_events_on_entry(DisabledEvents& events, std::size_t actor,
                                 std::optional<std::string_view> old_state,
                                 std::optional<std::string_view> new_state) {
    if (!old_state && !new_state) return;
    // Staying in the same state, in any letter case, keeps its disabled events.
    if (old_state && new_state && base::ascii_iequals(*old_state, *new_state)) return;
    // Only the entered state's set is cleared; the old state's set stays. For example, going from
    // Idle to Attack erases (actor, "attack").
    events.erase(event_key(actor, new_state));
}

std::expected<void, DispatchError> ScriptRuntime::set_actor_state(
    ActorIndex actor, const ResolvedObject& class_object,
    const std::optional<ResolvedObject>& state, std::string_view label) {
    std::optional<std::string> new_name;
    std::optional<StateFrame> frame;
    if (state) {
        new_name = std::string{detail::export_name(*state)};
        const std::string_view wanted =
            label.empty() || base::ascii_iequals(label, "None") ? "Begin" : label;
        const auto found = QUORVEL_TRY(find_state_label(class_object, *new_name, wanted));
        // The frame belongs to the state export that holds the label, which can be a parent
        // class's state of the same name.
        if (found)
            frame = StateFrame{object_id(found->state), runtime::FrameSnapshot::at(found->offset),
                               LatentAction{}};
        else
            frame = StateFrame{object_id(*state), runtime::FrameSnapshot::at(0),
                               LatentAction{LatentAction::Halted{}}};
    }

    std::optional<std::string> old_name;
    if (const auto it = actor_states.find(actor); it != actor_states.end()) old_name = it->second;
    // Runs before actor_states is overwritten so that the old name can still be read.
    clear_state_events_on_entry(disabled_events, actor, old_name, new_name);
    actor_states.insert_or_assign(actor, new_name);
    ++state_changes[actor];
    pending_latent.reset();
    // Leaving all states removes the actor's frame.
    if (frame)
        state_frames.insert_or_assign(actor, std::move(*frame));
    else
        state_frames.erase(actor);
    tick_failed.erase(actor);
    return refresh_tick_actor(actor, class_object);
}

}  // namespace quorvel::world
