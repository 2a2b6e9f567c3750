#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "map/vertex_lighting.h"
#include "mesh/types.h"

namespace quorvel::scene {

// Where an actor mesh's animation comes from: its own vertex sequences (neither field set),
// a shared skeletal animation, or nothing because the skeletal animation is missing (the
// mesh then shows its reference pose).
struct ActorAnimationSource {
    std::shared_ptr<const mesh::SkeletalAnimation> shared;
    std::optional<std::string> unavailable;  // why the skeletal animation is missing
};

// The animated mesh state of one actor, sampled by the runtime bridge every frame.
struct AnimatedActorMesh {
    std::optional<glm::mat4> tween_attachment_frame;
    std::size_t first_vertex = 0;
    std::size_t end_vertex = 0;
    glm::mat4 transform{1.0f};               // mesh space to scene space
    std::vector<glm::vec3> bone_positions;   // scene space; skeletal meshes only
    map::ActorVertexLighting vertex_lighting;
    std::optional<std::vector<glm::vec3>> tween_vertex_positions;
    std::optional<std::vector<glm::vec3>> tween_bone_positions;
    std::shared_ptr<const mesh::Mesh> mesh;
    std::size_t actor_index = 0;
    std::shared_ptr<const mesh::SkeletalAnimation> skeletal_animation;
    std::size_t sequence_index = 0;
    float playback_position = 0.0f;  // in [0, 1) through the sequence
    float rate = 0.0f;               // playback-position units per second
    glm::vec3 root_motion_position{0.0f};
    float tween_elapsed = 0.0f;
    float tween_time = 0.0f;
    glm::mat3 normal_transform{1.0f};
    bool playing = false;
    bool looping = true;
    bool root_motion = false;
    bool unlit = false;
};

}  // namespace quorvel::scene
