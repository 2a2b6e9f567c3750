#include "runtime/world/script_runtime.h"

namespace quorvel::world {

std::expected<bool, std::string> ScriptRuntime::destroy_actor(ActorIndex actor,
                                                              const ResolvedObject& class_object,
                                                              PropertyMap& properties,
                                                              ActorActions& actions) {
    for (const std::string_view flag : {"bStatic", "bNoDelete"})
        if (QUORVEL_TRY(optional_actor_bool(class_object, properties, flag)).value_or(false))
            return false;
    QUORVEL_TRY(set_actor_value(class_object, properties, "bDeleteMe",
                                runtime::Value::boolean(true)));
    QUORVEL_TRY(call_actor_event(actor, class_object, properties, "Destroyed", {}, actions));
    destroyed_actors.insert(actor);
    timers.erase(actor);
    state_frames.erase(actor);
    tick_functions.erase(actor);
    tick_failed.erase(actor);
    std::erase_if(sound_channels, [actor](const auto& entry) { return entry.first.first == actor; });
    actions.push_back(ActorAction::DestroyActor{actor});
    return true;
}

}  // namespace quorvel::world
