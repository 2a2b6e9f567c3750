#pragma once

#include <cstddef>

#include "scene/actor/actors.h"
#include "scene/actor/class_state.h"

namespace quorvel::scene {

struct ActorRenderContext;

// Adds the corona an actor asks for to the scene's coronas. Does nothing yet: coronas come
// with actor sprites.
void append_scene_actor_corona(ActorRenderContext& context, std::size_t actor,
                               const ActorState& state, bool light_class, ActorOutputs& outputs);

}  // namespace quorvel::scene
