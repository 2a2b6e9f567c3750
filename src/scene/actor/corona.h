#pragma once

#include <cstddef>

#include <glm/vec3.hpp>

#include "scene/actor/actors.h"
#include "scene/actor/class_state.h"

namespace quorvel::scene {

struct ActorRenderContext;

// Appends the corona of an actor whose bCorona is set: its skin's texture, its colour from
// hue and saturation, and for lights its radii and the BSP leaves its light sphere reaches. It
// is dynamic when the actor moves under physics; callers that spawn or move it mark it so.
void append_scene_actor_corona(ActorRenderContext& context, std::size_t actor,
                               const ActorState& state, bool light_class, ActorOutputs& outputs);

// Appends an actor's camera-facing quad, its unlit material and its sprite record, and sets
// its render range; a texture that gives no image becomes a diagnostic instead.
void append_scene_actor_sprite(ActorRenderContext& context, SceneActor& actor,
                               const ActorState& state, std::size_t actor_index,
                               ActorOutputs& outputs);

// A corona's colour from hue and saturation at full intensity, whatever the brightness.
[[nodiscard]] glm::vec3 corona_color(std::uint8_t hue, std::uint8_t saturation);

}  // namespace quorvel::scene
