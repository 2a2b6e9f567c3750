#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "scene/actor/actors.h"
#include "scene/actor/animated_mesh.h"

namespace quorvel::scene {

// Whether an actor's render range is shown: not hidden and drawn as something. Other actors
// keep their triangles collapsed to one point.
[[nodiscard]] inline bool shown_by_visibility_rule(const SceneActor& actor) {
    return !actor.hidden && actor.draw_type != 0;
}

// Bounds scaled by `factor` about `pivot`; a negative factor keeps min below max.
[[nodiscard]] VisualBounds scale_bounds_about(const VisualBounds& bounds, const glm::vec3& pivot,
                                              float factor);

// Every position p becomes matrix * (p, 1).
void transform_positions(std::span<glm::vec3> positions, const glm::mat4& matrix);

// transform_positions over an animated mesh's bone positions and, when present, its tween's
// starting vertex and bone positions.
void transform_animation_pose_positions(std::vector<glm::vec3>& bone_positions,
                                        std::optional<std::vector<glm::vec3>>& tween_positions,
                                        std::optional<std::vector<glm::vec3>>& tween_bone_positions,
                                        const glm::mat4& matrix);

// A detached copy of one actor's playback, taken before its render data is rebuilt and put
// back on the rebuilt mesh.
struct AnimationPlayback {
    std::string sequence;
    float phase = 0.0f;
    float rate = 0.0f;
    glm::vec3 root_position{0.0f};
    bool playing = false;
    bool looping = false;
    bool root_motion = false;

    // Puts the playback on `mesh` when its sequences have one of this name (ASCII case
    // ignored), dropping any tween, and updates `mirror`; otherwise changes nothing.
    void restore(AnimatedActorMesh* mesh, ActorPlayback* mirror) const;
};

}  // namespace quorvel::scene
