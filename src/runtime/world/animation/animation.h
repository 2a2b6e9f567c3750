#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::world {

// One animation sequence of an actor's mesh, as the host reports it. An actor's sequence
// table maps the ASCII-lower-cased sequence name to it.
struct AnimationSequence {
    std::string group = {};
    float rate = 0;  // frames per second as the mesh stores it
    std::uint32_t frame_count = 0;
    std::vector<std::pair<float, std::string>> notifies = {};  // (time, function), mesh order
};

// A sequence of the host's list: its name and the rest.
struct NamedAnimationSequence {
    std::string name;
    AnimationSequence sequence;
};

// The last animation request of an actor (PlayAnim, LoopAnim or TweenAnim): at most one per
// actor, replaced by the next. It waits for the actor's sequence table when there is none yet,
// and is applied to the animation properties once the table is known.
struct AnimationCommand {
    std::string sequence;  // as the script gave it
    float rate = 1;        // 0 for a tween
    float tween_time = 0;  // seconds, never negative when a native set it
    bool looping = false;  // LoopAnim; FinishAnim clears it
    bool tween_only = false;
    bool root_motion = false;
};

// One animation channel of an actor: the root bone (an index into the owner's bone names)
// and the actor spawned to play the channel.
struct AnimationChannel {
    std::size_t bone = 0;
    std::size_t channel_actor = 0;
};

}  // namespace quorvel::world
