#include "scene/actor/corona.h"

namespace quorvel::scene {

void append_scene_actor_corona(ActorRenderContext&, std::size_t, const ActorState&, bool,
                               ActorOutputs&) {}

}  // namespace quorvel::scene
