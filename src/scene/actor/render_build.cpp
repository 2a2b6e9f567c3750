#include "scene/actor/render_build.h"

namespace quorvel::scene {

void append_scene_actor_render(ActorRenderContext&, SceneActor&, const ActorState&, bool,
                               std::size_t, ActorOutputs&) {}

}  // namespace quorvel::scene
