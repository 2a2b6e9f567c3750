/*
 * Sets an actor's Physics byte, records a SetPhysics action, and, only when the actor newly enters
 * walking, traces a short line below it to pick its base from the hit actor or the level.
 */
#include "runtime/world/script_runtime.h"

#include "runtime/world/detail/physics_modes.h"

namespace quorvel::world {

namespace {

using detail::physics_walking;

// How far below an actor that starts walking its floor is looked for, whatever the gravity.
constexpr float floor_search_depth = 10.0f;

}  // namespace

std::expected<void, std::string> ScriptRuntime::set_actor_physics(
    ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
    std::uint8_t mode, ActorActions& actions) {
    bool starts_walking = false;
    // Only a change into walking searches for a floor; setting walking again leaves the current
    // base alone.
    if (mode == physics_walking)
        starts_walking =
            QUORVEL_TRY(actor_byte(class_object, properties, "Physics")) != physics_walking;
    QUORVEL_TRY(set_actor_value(class_object, properties, "Physics", runtime::Value::byte(mode)));
    actions.push_back(ActorAction::SetPhysics{actor, mode});
    if (!starts_walking) return {};
    // Straight down by floor_search_depth, measured from where the actor stands.
    const MovementHit hit = QUORVEL_TRY(
        single_line_check_actor(actor, class_object, {0, 0, -floor_search_depth}, properties));
    std::optional<ObjectId> base;
    if (hit.actor) {
        if (const auto identity = actor_ids.find(*hit.actor); identity != actor_ids.end())
            base = identity->second;
    } else if (hit.kind == 1) {
        base = QUORVEL_TRY(actor_object(class_object, properties, "Level"));
    }
    return set_actor_base(actor, class_object, properties, base, actions);
}

}  // namespace quorvel::world
