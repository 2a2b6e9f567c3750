/*
 * Implements AnimatedActorMesh's sampling and attachment queries. Sampling uses the skeletal
 * animation when one is set, else the mesh's own vertex sequence, and wraps mesh errors as
 * MeshFailure. The attachment frame is derived in mesh space from a sampled attachment triangle,
 * or else from the weapon bone. While a tween is pending it is blended from the stored starting
 * frame by splitting both frames into scale, rotation and translation; transform then takes it to
 * scene space. Bone positions use the same tween factor, with a linear blend per bone.
 */
#include "scene/actor/animated_mesh.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>

#include "mesh/geometry.h"
#include "scene/detail/transform.h"

namespace quorvel::scene {

namespace {

// Rotations whose dot product exceeds this are blended linearly: the arc is too short for a
// stable sine.
constexpr float slerp_linear_threshold = 0.99999988f;

// A frame split into scale, rotation and translation; the first scale component carries the
// sign of the determinant, so a mirrored frame keeps a proper rotation.
struct Decomposed {
    glm::vec3 scale{1.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 translation{0.0f};
};

// Scale comes from the column lengths, and a negative determinant flips scale.x so the normalized
// axes form a rotation. For example, columns (2,0,0), (0,1,0), (0,0,1) give scale (2,1,1) and the
// identity rotation. A zero-length column becomes a zero axis instead of dividing by zero.
Decomposed decompose(const glm::mat4& m) {
    Decomposed out;
    glm::mat3 axes{m};
    for (int c = 0; c < 3; ++c) out.scale[c] = glm::length(axes[c]);
    if (glm::determinant(axes) < 0.0f) out.scale.x = -out.scale.x;
    for (int c = 0; c < 3; ++c)
        axes[c] = out.scale[c] != 0.0f ? axes[c] / out.scale[c] : glm::vec3{0.0f};
    out.rotation = glm::quat_cast(axes);
    out.translation = glm::vec3{m[3]};
    return out;
}

glm::quat blend_rotation(const glm::quat& from, glm::quat to, float t) {
    // q and -q are the same rotation, so flipping `to` when the dot is negative makes the blend
    // take the shorter arc.
    float cosine = glm::dot(from, to);
    if (cosine < 0.0f) {
        to = -to;
        cosine = -cosine;
    }
    // Near-equal rotations use a normalized linear blend, because sin(theta) would be close to
    // zero.
    if (cosine > slerp_linear_threshold) return glm::normalize(from * (1.0f - t) + to * t);
    const float theta = std::acos(cosine);
    const float sine = std::sin(theta);
    // These are the spherical blend weights: t = 0 gives `from` and t = 1 gives `to`.
    return from * (std::sin((1.0f - t) * theta) / sine) + to * (std::sin(t * theta) / sine);
}

glm::mat4 blend_frames(const glm::mat4& from, const glm::mat4& to, float t) {
    const Decomposed a = decompose(from);
    const Decomposed b = decompose(to);
    // Scale and translation blend linearly while rotation blends spherically. The scale is then
    // applied per column of the rotated axes.
    const glm::vec3 scale = a.scale * (1.0f - t) + b.scale * t;
    glm::mat4 out{glm::mat3_cast(blend_rotation(a.rotation, b.rotation, t))};
    for (int c = 0; c < 3; ++c) out[c] *= scale[c];
    out[3] = glm::vec4{a.translation * (1.0f - t) + b.translation * t, 1.0f};
    return out;
}

}  // namespace

const std::vector<mesh::MeshAnimationSequence>& AnimatedActorMesh::sequences() const {
    // This makes the same choice as sample_into, so sequence_index refers to this list.
    return skeletal_animation ? skeletal_animation->sequences : mesh->sequences;
}

std::expected<mesh::MeshSample, Error> AnimatedActorMesh::sample(float phase,
                                                                 bool with_root_motion) const {
    mesh::MeshSample out;
    // sample is sample_into writing into a fresh MeshSample.
    if (auto sampled = sample_into(phase, with_root_motion, out); !sampled)
        return std::unexpected(std::move(sampled.error()));
    return out;
}

std::expected<void, Error> AnimatedActorMesh::sample_into(float phase, bool with_root_motion,
                                                          mesh::MeshSample& out) const {
    auto sampled = [&]() -> std::expected<void, mesh::Error> {
        if (skeletal_animation) {
            auto pose = mesh->sample_skeletal_vertices(*skeletal_animation, sequence_index,
                                                       with_root_motion, phase);
            if (!pose) return std::unexpected(std::move(pose.error()));
            out = std::move(*pose);
            return {};
        }
        // Only the vertex path checks the index here; the skeletal path leaves that to the mesh.
        if (sequence_index >= mesh->sequences.size())
            return std::unexpected(mesh::Error{mesh::InvalidIndex{
                "animation sequence", sequence_index, mesh->sequences.size()}});
        return mesh->sample_sequence_vertices_into(mesh->sequences[sequence_index], phase, out);
    }();
    // Converts a mesh::Error into the scene's Error as MeshFailure.
    if (!sampled) return std::unexpected(Error{MeshFailure{std::move(sampled.error())}});
    return {};
}

std::expected<std::optional<glm::mat4>, Error> AnimatedActorMesh::local_attachment() const {
    // A missing skeletal animation or a non-skeletal mesh gives no frame rather than an error.
    if (!skeletal_animation || !mesh->skeletal) return std::nullopt;
    if (!mesh->attachment && !mesh->skeletal->weapon_bone) return std::nullopt;
    auto triangle =
        mesh->sample_skeletal_attachment(*skeletal_animation, sequence_index, playback_position);
    if (!triangle) return std::unexpected(Error{MeshFailure{std::move(triangle.error())}});
    // With no attachment triangle, the weapon bone's transform is used, honoring the root_motion
    // flag.
    if (!*triangle) {
        auto weapon = mesh->sample_skeletal_weapon_transform(*skeletal_animation, sequence_index,
                                                             root_motion, playback_position);
        if (!weapon) return std::unexpected(Error{MeshFailure{std::move(weapon.error())}});
        return *weapon;
    }
    const auto& [p0, p1, p2] = **triangle;
    // x runs along p0→p1, y is normal to the triangle and z is perpendicular to both. For p0 =
    // (0,0,0), p1 = (1,0,0), p2 = (0,1,0) this gives x = (1,0,0), y = (0,0,1), z = (0,-1,0) and
    // origin (0,0.5,0), the midpoint of p0 and p2.
    const glm::vec3 x = mesh::normalize_or_zero(p1 - p0);
    const glm::vec3 y = mesh::normalize_or_zero(glm::cross(x, p2 - p0));
    const glm::vec3 z = mesh::normalize_or_zero(glm::cross(x, y));
    const glm::vec3 zero{0.0f};
    // Coincident or collinear points give a zero axis, and then no frame.
    if (x == zero || y == zero || z == zero) return std::nullopt;
    return glm::mat4{glm::vec4{x, 0.0f}, glm::vec4{y, 0.0f}, glm::vec4{z, 0.0f},
                     glm::vec4{(p0 + p2) * 0.5f, 1.0f}};
}

std::expected<std::optional<glm::mat4>, Error> AnimatedActorMesh::attachment() const {
    auto local = local_attachment();
    // Errors and an absent frame pass through unchanged.
    if (!local || !*local) return local;
    glm::mat4 frame = **local;
    // The blend happens in mesh space before the move to scene space. A tween factor of 0 gives
    // the starting frame and 1 gives the current one.
    if (tween_attachment_frame) frame = blend_frames(*tween_attachment_frame, frame, tween_factor());
    return transform * frame;
}

std::vector<glm::vec3> AnimatedActorMesh::bone_positions_from(
    std::span<const glm::mat4> bone_matrices) const {
    std::vector<glm::vec3> out;
    out.reserve(bone_matrices.size());
    for (const auto& m : bone_matrices)
        out.push_back(
            detail::transform_point(transform, mesh::mirror_skeletal_position(glm::vec3{m[3]})));
    if (tween_bone_positions) {
        const float h = tween_factor();
        // Only as many bones as both lists hold are kept: 20 sampled and 18 starting positions
        // give 18.
        out.resize(std::min(out.size(), tween_bone_positions->size()));
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = (*tween_bone_positions)[i] * (1.0f - h) + out[i] * h;
    }
    return out;
}

}  // namespace quorvel::scene
