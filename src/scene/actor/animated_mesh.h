#pragma once

#include <cstddef>
#include <memory>

#include "mesh/types.h"

namespace quorvel::scene {

// Stand-ins until actor meshes land: the animated mesh state of one actor and where its
// skeletal sequences come from.
struct AnimatedActorMesh {
    std::size_t actor = 0;
};

using ActorAnimationSource = std::shared_ptr<const mesh::SkeletalAnimation>;

}  // namespace quorvel::scene
