#pragma once

namespace quorvel::scene {

// Stand-in until particles land: the particle state of one particle-emitting actor.
struct ParticleSystem {};

}  // namespace quorvel::scene
