#pragma once

#include <vector>

#include "runtime/world/particles.h"
#include "scene/particles.h"

namespace quorvel::scene {

// The world's description of a particle-emitting actor as the scene's particle systems take
// it: vectors in the scene's types, packed colours as channel bytes (red in the lowest byte),
// the parent's rate when the world blended one in.
[[nodiscard]] ParticleEmitter scene_particle_emitter(const world::ParticleEmitter& emitter);

// The world's emitter list, as LoadedScene::sync_particle_emitters takes it, in its order.
[[nodiscard]] std::vector<ParticleEmitter> scene_particle_emitters(
    const std::vector<world::ParticleEmitter>& emitters);

}  // namespace quorvel::scene
