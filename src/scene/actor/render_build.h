#pragma once

#include <cstddef>

#include "scene/actor/actors.h"
#include "scene/actor/class_state.h"

namespace quorvel::scene {

struct ActorRenderContext;

// Appends an actor's visible form to the scene (a sprite, its mesh or its brush, chosen by
// DrawType and the light-class rule) and records where it lies; problems become diagnostics.
void append_scene_actor_render(ActorRenderContext& context, SceneActor& record,
                               const ActorState& state, bool light_class, std::size_t actor,
                               ActorOutputs& outputs);

}  // namespace quorvel::scene
