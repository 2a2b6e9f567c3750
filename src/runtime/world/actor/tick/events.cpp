/*
 * Delivers a named event with arguments to an actor's script after a chain of filters. A destroyed
 * actor receives only Destroyed, and Touch bookkeeping is updated before any other filter. After
 * that, disabled events, events the current state ignores and events with no handler are dropped
 * as empty successful batches. Lookup errors come back as failed batches.
 */
#include "runtime/world/script_runtime.h"

#include "base/ascii.h"

namespace quorvel::world {

Batch<> ScriptRuntime::dispatch_event_with_arguments(ActorIndex actor, const ObjectId& class_id,
                                                     std::string_view event,
                                                     std::vector<runtime::Value> arguments) {
    const auto not_delivered = [] { return Batch<>{{}, {}}; };
    if (destroyed_actors.contains(actor) && !base::ascii_iequals(event, "Destroyed"))
        return not_delivered();
    // The class is found among the packages the store scanned, never opened as a path.
    const auto class_object = resolve_object(class_id);
    if (!class_object) return Batch<>{{}, std::unexpected(class_object.error())};
    // Touching follows every Touch and UnTouch, delivered or not.
    if (auto touched = update_touching(actor, *class_object, event, arguments); !touched)
        return Batch<>{{}, std::unexpected(std::move(touched.error()))};

    std::optional<std::string_view> state;
    if (const auto it = actor_states.find(actor); it != actor_states.end() && it->second)
        state = *it->second;
    if (event_disabled(disabled_events, actor, state, event)) return not_delivered();
    const auto ignored = state_ignores_event(actor, *class_object, event);
    if (!ignored) return Batch<>{{}, std::unexpected(ignored.error())};
    if (*ignored) return not_delivered();
    const auto function = find_actor_function(actor, *class_object, event);
    if (!function) return Batch<>{{}, std::unexpected(function.error())};
    if (!*function) return not_delivered();
    return execute_actor_function(actor, *class_object, **function, std::move(arguments));
}

}  // namespace quorvel::world
