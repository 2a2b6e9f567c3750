#pragma once

#include <cstddef>

namespace quorvel::scene {

// A sprite-drawn actor: a textured quad of four vertices (its whole render range, corners
// bottom-left, bottom-right, top-right, top-left) that is turned to face the camera each
// frame with these half sizes.
struct SpriteActor {
    std::size_t actor_index = 0;
    float half_width = 0.0f;
    float half_height = 0.0f;
    std::size_t texture_index = 0;  // the sprite material's texture
};

}  // namespace quorvel::scene
