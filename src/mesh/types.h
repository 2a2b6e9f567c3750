#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "mesh/error.h"
#include "package/package.h"
#include "package/summary.h"

namespace quorvel::mesh {

// One corner of a render triangle; uv is the stored byte pair divided by 256.
struct MeshCorner {
    glm::vec3 position{0.0f};
    glm::vec3 normal{0.0f};
    glm::vec2 uv{0.0f};
};

// One render triangle with its corners in winding order.
struct MeshTriangle {
    std::array<MeshCorner, 3> corners{};
    std::uint32_t poly_flags = 0;
    std::int32_t texture_index = 0;
};

// The vertex numbers of a triangle's three corners, counted within one frame (or within the
// skeletal points).
using VertexTriple = std::array<std::size_t, 3>;

struct MeshAnimationNotify {
    float time = 0.0f;
    std::string function{};  // the script function to call
};

// A named run of animation frames. Plain value: copying it copies names and notifies.
struct MeshAnimationSequence {
    std::string name{};
    std::string group{};
    std::size_t start_frame = 0;
    std::size_t frame_count = 0;
    std::vector<MeshAnimationNotify> notifies{};
    float rate = 0.0f;
};

// An axis-aligned box whose minimum does not exceed its maximum on any axis.
struct MeshBox {
    glm::vec3 minimum{0.0f};
    glm::vec3 maximum{0.0f};
};

struct SkeletalBone {
    std::string name{};
    glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};  // unit length
    glm::vec3 position{0.0f};
    std::size_t parent = 0;  // never above the bone's own index; bone 0 is its own parent
};

// One bone's pull on a point: `offset` is the point in that bone's space.
struct SkeletalInfluence {
    std::size_t bone = 0;
    float weight = 0.0f;
    glm::vec3 offset{0.0f};
};

// Skinning data of a skeletal mesh. Every bone, parent and influence index is valid.
struct SkeletalMesh {
    std::vector<glm::vec3> points{};  // as stored, not mirrored
    std::vector<SkeletalBone> bones{};
    std::vector<std::vector<SkeletalInfluence>> influences{};  // one list per point
    std::optional<std::size_t> weapon_bone{};
    glm::mat4 weapon_adjustment{1.0f};
};

// What the skinning record decodes to: the skinning data and the animation it names.
struct DecodedSkeletalMesh {
    SkeletalMesh skeletal;
    package::ObjectReference default_animation{};
};

// The triangle builders' hand-over to Mesh::decode.
struct DecodedGeometry {
    std::optional<VertexTriple> attachment{};
    std::optional<DecodedSkeletalMesh> skeletal{};
    std::vector<MeshTriangle> triangles{};
    std::vector<VertexTriple> triangle_vertices{};
};

// A sampled pose: vertices with their normals, plus the bone matrices and root motion of a
// skeletal pose (empty and zero for vertex animation).
struct MeshSample {
    std::vector<glm::vec3> vertices{};
    std::vector<glm::vec3> normals{};
    std::vector<glm::mat4> bone_matrices{};
    glm::vec3 root_motion{0.0f};
};

// A skeletal pose: skinned vertices and root motion mirrored in y, model-space bone
// matrices as computed (not mirrored).
struct SkeletalPose {
    std::vector<glm::vec3> vertices{};
    glm::vec3 root_motion{0.0f};
    std::vector<glm::mat4> bone_matrices{};
};

struct SkeletalAnimation;

// A decoded mesh export of class Mesh, LodMesh or SkeletalMesh. Owns copies of everything it
// keeps; never changed after decoding, shared read-only by its users.
struct Mesh {
    std::vector<glm::vec3> vertices{};  // every frame's vertices, frame after frame
    std::vector<MeshTriangle> triangles{};
    std::vector<VertexTriple> triangle_vertices{};  // one per entry of triangles
    std::vector<glm::vec3> normals{};               // per-frame vertex normals
    std::vector<package::ObjectReference> textures{};
    std::vector<MeshAnimationSequence> sequences{};
    std::size_t frame_vertices = 0;
    std::size_t animation_frames = 0;
    std::optional<MeshBox> bounds{};
    glm::vec3 scale{1.0f};
    glm::vec3 origin{0.0f};
    std::array<std::int32_t, 3> rotation_origin{};  // pitch, yaw, roll
    std::optional<VertexTriple> attachment{};
    std::optional<SkeletalMesh> skeletal{};
    package::ObjectReference default_animation{};

    // Decodes export `export_index` of `package` (borrowed; nothing of it is kept).
    // Errors: UnsupportedClass, Package for reader failures, and the record's own checks.
    [[nodiscard]] static std::expected<Mesh, Error> decode(const package::Package& package,
                                                           std::size_t export_index);

    // The skeletal bones' names in bone order; empty without a skeletal part.
    [[nodiscard]] std::vector<std::string> bone_names() const;

    // Blends the two stored frames around `phase` (turns of the sequence). Errors:
    // InvalidAnimationPhase, EmptyAnimationSequence, NoVertexAnimation, frame range errors.
    [[nodiscard]] std::expected<MeshSample, Error> sample_sequence_vertices(
        const MeshAnimationSequence& sequence, float phase) const;
    // The same into `out`, reusing its lists' memory; on an error `out` is unspecified.
    [[nodiscard]] std::expected<void, Error> sample_sequence_vertices_into(
        const MeshAnimationSequence& sequence, float phase, MeshSample& out) const;
    // The render triangles of sample_sequence_vertices.
    [[nodiscard]] std::expected<std::vector<MeshTriangle>, Error> sample_sequence(
        const MeshAnimationSequence& sequence, float phase) const;

    // The entries of frame `frame` in a list of frame after frame of `frame_vertices` each.
    // Errors: InvalidAnimationLayout on overflow, InvalidAnimationFrame past the list.
    [[nodiscard]] static std::expected<std::span<const glm::vec3>, Error> frame_slice(
        std::size_t frame_vertices, std::size_t animation_frames, std::span<const glm::vec3> list,
        std::size_t frame);

    // Skeletal poses of `animation`'s sequence `sequence` at `phase`. Errors:
    // InvalidAnimationPhase, NoSkeletalMesh and those of SkeletalAnimation::sample_pose.
    [[nodiscard]] std::expected<MeshSample, Error> sample_skeletal_vertices(
        const SkeletalAnimation& animation, std::size_t sequence, bool extract_root_motion,
        float phase) const;
    [[nodiscard]] std::expected<std::vector<MeshTriangle>, Error> sample_skeletal_sequence(
        const SkeletalAnimation& animation, std::size_t sequence, float phase) const;
    // The posed corners of the attachment triangle; nothing without one.
    [[nodiscard]] std::expected<std::optional<std::array<glm::vec3, 3>>, Error>
    sample_skeletal_attachment(const SkeletalAnimation& animation, std::size_t sequence,
                               float phase) const;
    // Each bone's position, mirrored in y.
    [[nodiscard]] std::expected<std::vector<glm::vec3>, Error> sample_skeletal_bone_positions(
        const SkeletalAnimation& animation, std::size_t sequence, bool extract_root_motion,
        float phase) const;
    // The weapon bone's transform in mirrored model space; nothing without a weapon bone.
    [[nodiscard]] std::expected<std::optional<glm::mat4>, Error> sample_skeletal_weapon_transform(
        const SkeletalAnimation& animation, std::size_t sequence, bool extract_root_motion,
        float phase) const;

private:
    [[nodiscard]] std::expected<const SkeletalMesh*, Error> posable(float phase) const;
};

struct AnimationBone {
    std::string name{};  // case as stored
};

// One bone's keys. Rotations and positions hold 0 keys (reference pose kept), 1 (constant)
// or one per time; times never decrease and start at or after 0.
struct AnimationTrack {
    std::vector<glm::quat> rotations{};
    std::vector<glm::vec3> positions{};
    std::vector<float> times{};
};

// The tracks of one sequence. Track k drives bone_indices[k], or start_bone + k when there
// are no bone indices; every such bone index is below the animation's bone count.
struct AnimationMove {
    std::vector<std::size_t> bone_indices{};
    std::vector<AnimationTrack> tracks{};
    std::size_t start_bone = 0;
    float track_time = 0.0f;  // finite, not negative
};

// A decoded skeletal animation export (class Animation): move i plays sequence i.
struct SkeletalAnimation {
    std::vector<AnimationBone> bones{};
    std::vector<AnimationMove> moves{};
    std::vector<MeshAnimationSequence> sequences{};

    // Errors: UnsupportedAnimationClass, Package for reader failures, and the record's checks.
    [[nodiscard]] static std::expected<SkeletalAnimation, Error> decode(
        const package::Package& package, std::size_t export_index);

    // Poses `mesh` with sequence `sequence` at `phase` (not tested for finiteness here).
    // Errors: InvalidIndex, EmptyAnimationSequence, InvalidSkeletalSequenceLayout.
    [[nodiscard]] std::expected<SkeletalPose, Error> sample_pose(const SkeletalMesh& mesh,
                                                                 std::size_t sequence,
                                                                 bool extract_root_motion,
                                                                 float phase) const;
};

}  // namespace quorvel::mesh
