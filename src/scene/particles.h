#pragma once

#include <cstddef>
#include <utility>

namespace quorvel::scene {

// The particle state of one particle-emitting actor: for now only where its slot quads lie in
// the scene mesh (vertex range and index range, ends exclusive).
struct ParticleSystem {
    std::pair<std::size_t, std::size_t> vertex_range{0, 0};
    std::pair<std::size_t, std::size_t> index_range{0, 0};
};

}  // namespace quorvel::scene
