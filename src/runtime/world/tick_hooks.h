#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "package/resolver.h"
#include "runtime/world/action.h"
#include "runtime/world/error.h"
#include "runtime/world/state_frame.h"
#include "runtime/world/stored_value.h"

namespace quorvel::world {

class ScriptRuntime;

// One tracked sound of an actor, as the tick ages it: the sound, seconds of playing left
// (infinite for a looping sound) and the pitch it plays at.
struct SoundChannel {
    ObjectId sound = {};  // the sound object the slot plays
    float remaining = 0;
    float pitch = 1;
};

// Stand-ins for steps of the tick that the movement and animation code of the world carry out.
// Each is optional: an empty one leaves the world's own step in place.
struct TickHooks {
    // The physics step of one actor that is neither destroyed nor simulated yet in this tick
    // (the tick has just marked it simulated). Errors end the tick.
    using Physics = std::function<std::expected<void, DispatchError>(
        ScriptRuntime& world, std::size_t actor, float delta, ActorActions& actions)>;
    // Stands in for the animation pass, run once per tick before the actors are visited.
    // Errors end the tick.
    using Animation = std::function<std::expected<void, DispatchError>(
        ScriptRuntime& world, float delta, ActorActions& actions)>;
    // One step of a latent move or turn (MoveTo, MoveToward, TurnTo, TurnToward) of `mover`,
    // whose map the tick holds: true when it has finished, or the failure's text. Without
    // this hook the world's own steps (ScriptRuntime::tick_latent_movement) run.
    using LatentMovement = std::function<std::expected<bool, std::string>(
        ScriptRuntime& world, std::size_t mover, const package::ResolvedObject& class_object,
        PropertyMap& properties, const LatentAction& latent, float delta)>;

    Physics physics;
    Animation animation;
    LatentMovement latent_movement;
};

}  // namespace quorvel::world
