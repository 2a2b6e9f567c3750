#pragma once

#include <cstddef>

namespace quorvel::scene {

// Stand-in until sprites land: a sprite-drawn actor and the scene texture it shows.
struct SpriteActor {
    std::size_t actor = 0;
    std::size_t texture = 0;
};

}  // namespace quorvel::scene
