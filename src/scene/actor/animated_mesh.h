#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "map/vertex_lighting.h"
#include "mesh/types.h"
#include "scene/error.h"

namespace quorvel::scene {

// Where an actor mesh's animation comes from: its own vertex sequences (neither field set),
// a shared skeletal animation, or nothing because the skeletal animation is missing (the
// mesh then shows its reference pose).
struct ActorAnimationSource {
    std::shared_ptr<const mesh::SkeletalAnimation> shared;
    std::optional<std::string> unavailable;  // why the skeletal animation is missing
    // Set when the mesh's animation lies in a package the installation lacks: the mesh then
    // counts as having none (neither field above set).
    std::optional<package::resolve::MissingPackage> missing_package{};
};

// The animated mesh state of one actor, sampled by the runtime bridge every frame. An
// attachment frame is a 4x4 matrix whose first three columns are the frame's axes and whose
// fourth is its origin. A tween (a blend from the pose the previous animation left) is pending
// while `tween_vertex_positions` is present.
struct AnimatedActorMesh {
    std::optional<glm::mat4> tween_attachment_frame;  // mesh space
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

    // The playable sequences: the skeletal animation's, else the mesh's own.
    [[nodiscard]] const std::vector<mesh::MeshAnimationSequence>& sequences() const;
    // The pose of the current sequence at `phase`: skeletal with the root-motion flag when the
    // mesh has a skeletal animation, else from its vertex frames. Errors: MeshFailure.
    [[nodiscard]] std::expected<mesh::MeshSample, Error> sample(float phase,
                                                                bool with_root_motion) const;
    // The same into `out`, reusing its memory for vertex animation.
    [[nodiscard]] std::expected<void, Error> sample_into(float phase, bool with_root_motion,
                                                         mesh::MeshSample& out) const;
    // The weapon attachment frame of the current pose in mesh space: from the attachment
    // triangle, else the weapon bone; none without a skeletal animation, without either, or
    // when the triangle is degenerate. Errors: MeshFailure (sampling).
    [[nodiscard]] std::expected<std::optional<glm::mat4>, Error> local_attachment() const;
    // The same frame in scene space, blended from the tween's starting frame while a tween is
    // pending. Errors: those of local_attachment.
    [[nodiscard]] std::expected<std::optional<glm::mat4>, Error> attachment() const;
    // The scene position of every bone of a sampled pose; while a tween is pending, blended
    // from the tween's starting positions (as many as the shorter list).
    [[nodiscard]] std::vector<glm::vec3> bone_positions_from(
        std::span<const glm::mat4> bone_matrices) const;
    // How far the pending tween has blended: elapsed over tween time.
    [[nodiscard]] float tween_factor() const { return tween_elapsed / tween_time; }
};

}  // namespace quorvel::scene
