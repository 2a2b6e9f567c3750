#pragma once

#include <cstddef>

#include "scene/actor/actors.h"
#include "scene/actor/class_state.h"

namespace quorvel::scene {

struct ActorRenderContext;

// Appends an actor's render geometry (mesh, brush or sprite) to the scene and records where
// it lies. Does nothing yet: actor meshes and render forms come later.
void append_scene_actor_render(ActorRenderContext& context, SceneActor& record,
                               const ActorState& state, bool light_class, std::size_t actor,
                               ActorOutputs& outputs);

}  // namespace quorvel::scene
