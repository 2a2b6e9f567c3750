#pragma once

#include <vector>

namespace quorvel::scene {

// Stand-ins until the texture animation records land: the scene keeps one list per kind of
// moving texture, and the load reports their lengths.
struct AnimatedWaterTexture {};
struct AnimatedIceTexture {};
struct AnimatedGenericTexture {};
struct AnimatedSurfaceAttachments {};

// Everything that moves in a scene's textures.
struct TextureAnimations {
    std::vector<AnimatedWaterTexture> water;
    std::vector<AnimatedIceTexture> ice;
    std::vector<AnimatedGenericTexture> generic;
    std::vector<AnimatedSurfaceAttachments> surface_attachments;
};

}  // namespace quorvel::scene
