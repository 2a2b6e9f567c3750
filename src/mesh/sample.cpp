/*
 * Samples mesh animation at a phase measured in turns. Vertex animation uses frame_slice to find
 * the two stored frames around the phase in the flat vertex and normal lists, then blends them
 * linearly. Skeletal animation goes through SkeletalAnimation::sample_pose: every bone starts at
 * its reference pose, bones whose names match an animation bone take blended keys, parents chain
 * local matrices into model space, and influences skin the points. The Mesh skeletal entry points
 * first pass posable, then build normals, triangles, attachment corners, bone positions or the
 * weapon transform from that one pose.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/ascii.h"
#include "base/checked.h"
#include "base/try.h"
#include "mesh/geometry.h"
#include "mesh/types.h"

namespace quorvel::mesh {

namespace {

// Rotations closer than this are blended linearly: the arc is too short for a stable sine.
constexpr float slerp_linear_threshold = 1.0f - 1.1920929e-7f;

// One turn per 1.0; negative phases count back from the end.
float reduce_phase(float phase) {
    // std::fmod keeps the sign of phase, so -0.25 gives -0.25 here and the next line turns it into
    // 0.75; 1.0 and 2.0 reduce to 0.
    float p = std::fmod(phase, 1.0f);
    if (p < 0.0f) p = p + 1.0f;
    return p;
}

std::expected<void, Error> check_phase(float phase) {
    // NaN and infinities are rejected because std::fmod of them yields NaN, which would then reach
    // the frame index.
    if (!std::isfinite(phase)) return std::unexpected(Error{InvalidAnimationPhase{phase}});
    return {};
}

float dot(const glm::quat& a, const glm::quat& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

glm::quat scaled(const glm::quat& q, float s) {
    return quat_xyzw(q.x * s, q.y * s, q.z * s, q.w * s);
}

glm::quat sum(const glm::quat& a, const glm::quat& b) {
    return quat_xyzw(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
}

glm::quat normalized(const glm::quat& q) {
    const float length = std::sqrt(dot(q, q));
    return quat_xyzw(q.x / length, q.y / length, q.z / length, q.w / length);
}

// Spherical blend along the shorter arc, linear where the keys nearly coincide; the result is
// normalized once more so blended keys stay unit length.
glm::quat blend_rotation(const glm::quat& from, glm::quat to, float f) {
    // q and -q are the same rotation. Flipping `to` when the dot is negative makes the blend take
    // the shorter arc, so a dot of -0.8 becomes 0.8.
    float cosine = dot(from, to);
    if (cosine < 0.0f) {
        to = scaled(to, -1.0f);
        cosine = -cosine;
    }
    glm::quat blended;
    // With the keys this close, sin(theta) is near zero and dividing by it would magnify rounding,
    // so a normalized linear blend is used instead.
    if (cosine > slerp_linear_threshold) {
        blended = normalized(sum(scaled(from, 1.0f - f), scaled(to, f)));
    } else {
        // Slerp weights sin((1-f)θ)/sinθ and sin(fθ)/sinθ. For example, a cosine of 0 gives θ =
        // π/2, and f = 0.5 gives a = b ≈ 0.7071 with sine = 1.
        const float theta = std::acos(cosine);
        const float a = std::sin((1.0f - f) * theta);
        const float b = std::sin(f * theta);
        const float sine = std::sin(theta);
        const glm::quat s = sum(scaled(from, a), scaled(to, b));
        blended = quat_xyzw(s.x / sine, s.y / sine, s.z / sine, s.w / sine);
    }
    // Renormalizing removes float drift from either branch, so stored keys of slightly wrong
    // length still give a unit result.
    return normalized(blended);
}

// The rotation of q and the translation t as one matrix (columns).
glm::mat4 rigid_transform(const glm::quat& q, const glm::vec3& t) {
    // Unit-quaternion to rotation matrix using doubled components. glm::mat4 takes columns, so the
    // first three vectors are the rotated x, y and z axes and the fourth places t. The quaternion
    // (0,0,0,1) yields the identity rotation.
    const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
    const float xx = q.x * x2, xy = q.x * y2, xz = q.x * z2;
    const float yy = q.y * y2, yz = q.y * z2, zz = q.z * z2;
    const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    return glm::mat4{glm::vec4{1.0f - (yy + zz), xy + wz, xz - wy, 0.0f},
                     glm::vec4{xy - wz, 1.0f - (xx + zz), yz + wx, 0.0f},
                     glm::vec4{xz + wy, yz - wx, 1.0f - (xx + yy), 0.0f}, glm::vec4{t, 1.0f}};
}

glm::vec3 transform_point(const glm::mat4& m, const glm::vec3& p) {
    // w = 1 makes the translation column apply to the point.
    return glm::vec3{m * glm::vec4{p, 1.0f}};
}

// Blend from key i to key j by factor f in [0,1]. The default {0,0,0} means "key 0 alone".
struct KeyBlend {
    std::size_t i = 0, j = 0;
    float f = 0.0f;
};

// The keys around time s; after the last key the blend runs back to the first over the rest
// of the move.
KeyBlend find_keys(const std::vector<float>& times, float s, float track_time) {
    const std::size_t n = times.size();
    // With fewer than two keys there is nothing to interpolate, so the caller uses key 0.
    if (n < 2) return {};
    // upper_bound finds the first time greater than s, so one less is the last key at or before s.
    // For times {0,1,2} and s = 1.5, upper_bound gives 2, so i = 1 and j = 2.
    const auto at_or_before =
        static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), s) - times.begin());
    const std::size_t i = at_or_before == 0 ? 0 : std::min(at_or_before - 1, n - 1);
    // After the last key, j wraps to 0 and the span ends at track_time. For times {0,1,2},
    // track_time 3 and s = 2.5, this gives i = 2, j = 0, end = 3 and f = 0.5.
    const std::size_t j = (i + 1) % n;
    const float end = j == 0 ? track_time : times[j];
    // Equal times, or a track_time not beyond the last key, give f = 0 instead of dividing by zero
    // or a negative span. An s before the first key yields a negative f, which the clamp raises to
    // 0.
    float f = end > times[i] ? (s - times[i]) / (end - times[i]) : 0.0f;
    f = std::clamp(f, 0.0f, 1.0f);
    return {i, j, f};
}

}  // namespace

std::expected<std::span<const glm::vec3>, Error> Mesh::frame_slice(std::size_t frame_vertices,
                                                                   std::size_t animation_frames,
                                                                   std::span<const glm::vec3> list,
                                                                   std::size_t frame) {
    // Both start = frame × frame_vertices and start + frame_vertices are checked for overflow. For
    // frame_vertices 100 and frame 3, the slice is entries 300 to 399 and needs at least 400
    // entries.
    const auto start = base::checked_mul(frame, frame_vertices);
    const auto end = start ? base::checked_add(*start, frame_vertices) : std::nullopt;
    if (!end)
        return std::unexpected(
            Error{InvalidAnimationLayout{frame_vertices, animation_frames, list.size()}});
    // animation_frames is used only in the error reports; the bound that matters is the list's
    // real size.
    if (*end > list.size())
        return std::unexpected(Error{InvalidAnimationFrame{frame, animation_frames}});
    return list.subspan(*start, frame_vertices);
}

std::expected<MeshSample, Error> Mesh::sample_sequence_vertices(
    const MeshAnimationSequence& sequence, float phase) const {
    MeshSample out;
    QUORVEL_TRY(sample_sequence_vertices_into(sequence, phase, out));
    return out;
}

std::expected<void, Error> Mesh::sample_sequence_vertices_into(
    const MeshAnimationSequence& sequence, float phase, MeshSample& out) const {
    // The phase is checked before the sequence, so a NaN phase reports InvalidAnimationPhase even
    // for an empty sequence.
    QUORVEL_TRY(check_phase(phase));
    if (sequence.frame_count == 0)
        return std::unexpected(Error{EmptyAnimationSequence{sequence.name}});
    if (frame_vertices == 0 || vertices.empty()) return std::unexpected(Error{NoVertexAnimation{}});

    // x is the reduced phase counted in frames. For frame_count 4 and phase 0.6, x = 2.4, i = 2
    // and frac = 0.4, so frames start+2 and start+3 are blended.
    const float x = reduce_phase(phase) * static_cast<float>(sequence.frame_count);
    // The modulo folds x == frame_count back to frame 0. That happens when a tiny negative phase
    // plus 1.0 rounds to exactly 1.0.
    const std::size_t i = base::saturating_cast<std::size_t>(std::floor(x)) % sequence.frame_count;
    const float frac = x - std::trunc(x);
    const auto frame_a = base::checked_add(sequence.start_frame, i);
    // The last frame of a sequence blends back to its first, closing the loop. With frame_count 4
    // and i = 3, frame_b is start_frame.
    const auto frame_b = i + 1 == sequence.frame_count
                             ? std::optional{sequence.start_frame}
                             : base::checked_add(sequence.start_frame, i + 1);
    if (!frame_a || !frame_b)
        return std::unexpected(Error{
            InvalidAnimationSequence{sequence.name, sequence.start_frame,
                                     std::numeric_limits<std::size_t>::max(), animation_frames}});

    // Normals use the same frame layout as vertices, so a normals list shorter than the vertex
    // list fails here with a frame error.
    const auto a = QUORVEL_TRY(frame_slice(frame_vertices, animation_frames, vertices, *frame_a));
    const auto b = QUORVEL_TRY(frame_slice(frame_vertices, animation_frames, vertices, *frame_b));
    const auto na = QUORVEL_TRY(frame_slice(frame_vertices, animation_frames, normals, *frame_a));
    const auto nb = QUORVEL_TRY(frame_slice(frame_vertices, animation_frames, normals, *frame_b));

    // resize and clear keep earlier capacity. Bone matrices and root motion are reset because
    // `out` may still hold a skeletal sample.
    out.vertices.resize(frame_vertices);
    out.normals.resize(frame_vertices);
    out.bone_matrices.clear();
    out.root_motion = glm::vec3{0.0f};
    const float keep = 1.0f - frac;
    for (std::size_t k = 0; k < frame_vertices; ++k) {
        out.vertices[k] = a[k] * keep + b[k] * frac;
        // A linear blend of two unit normals is shorter than unit length, so the result is
        // renormalized.
        out.normals[k] = normalize_or_zero(na[k] * keep + nb[k] * frac);
    }
    return {};
}

std::expected<std::vector<MeshTriangle>, Error> Mesh::sample_sequence(
    const MeshAnimationSequence& sequence, float phase) const {
    const auto sample = QUORVEL_TRY(sample_sequence_vertices(sequence, phase));
    return sample_triangles(triangles, triangle_vertices, sample.vertices, sample.normals);
}

std::expected<SkeletalPose, Error> SkeletalAnimation::sample_pose(const SkeletalMesh& mesh,
                                                                  std::size_t sequence,
                                                                  bool extract_root_motion,
                                                                  float phase) const {
    // The checks run in this order: the sequence index, then a non-zero frame count, then a
    // matching move. Timing comes only from move.track_time.
    if (sequence >= sequences.size())
        return std::unexpected(
            Error{InvalidIndex{"skeletal animation sequence", sequence, sequences.size()}});
    if (sequences[sequence].frame_count == 0)
        return std::unexpected(Error{EmptyAnimationSequence{sequences[sequence].name}});
    if (sequence >= moves.size())
        return std::unexpected(
            Error{InvalidSkeletalSequenceLayout{sequences.size(), moves.size()}});
    const AnimationMove& move = moves[sequence];
    // s is the position on the move's track. Phase 0.25 with track_time 2 gives s = 0.5.
    const float s = reduce_phase(phase) * move.track_time;

    struct BonePose {
        glm::quat rotation;
        glm::vec3 position;
    };
    // Every bone starts at the mesh's reference orientation and position; bones that no track
    // reaches keep them.
    std::vector<BonePose> pose;
    pose.reserve(mesh.bones.size());
    for (const auto& bone : mesh.bones) pose.push_back({bone.orientation, bone.position});

    SkeletalPose out;
    for (std::size_t k = 0; k < move.tracks.size(); ++k) {
        const std::size_t bone =
            k < move.bone_indices.size() ? move.bone_indices[k] : move.start_bone + k;
        if (bone >= bones.size())
            return std::unexpected(Error{InvalidIndex{"animation bone", bone, bones.size()}});
        // Tracks bind to mesh bones by ASCII case-insensitive name, taking the first match.
        // Animation bones that are absent from the mesh are skipped.
        const auto target = std::find_if(mesh.bones.begin(), mesh.bones.end(), [&](const auto& b) {
            return base::ascii_iequals(b.name, bones[bone].name);
        });
        if (target == mesh.bones.end()) continue;
        const auto t = static_cast<std::size_t>(target - mesh.bones.begin());

        const AnimationTrack& track = move.tracks[k];
        const KeyBlend keys = find_keys(track.times, s, move.track_time);
        BonePose& current = pose[t];
        // The position before this track is kept so that root motion can be measured as the
        // track's displacement.
        const glm::vec3 previous = current.position;
        const auto& r = track.rotations;
        // One key holds constant, and enough keys blend. Zero keys, or fewer keys than the blend
        // needs, keep the current value. With fewer than two times, keys are {0,0,0}, so key 0 is
        // used alone.
        if (r.size() == 1)
            current.rotation = r[0];
        else if (r.size() > std::max(keys.i, keys.j))
            current.rotation = blend_rotation(r[keys.i], r[keys.j], keys.f);
        const auto& p = track.positions;
        if (p.size() == 1)
            current.position = p[0];
        else if (p.size() > std::max(keys.i, keys.j))
            current.position = p[keys.i] * (1.0f - keys.f) + p[keys.j] * keys.f;
        // Root motion moves the actor, not the root bone.
        if (extract_root_motion && t == 0) {
            out.root_motion = current.position - previous;
            current.position = previous;
        }
    }

    out.bone_matrices.reserve(mesh.bones.size());
    for (std::size_t b = 0; b < mesh.bones.size(); ++b) {
        const glm::quat& q = pose[b].rotation;
        // Negating x, y and z conjugates the quaternion, which for a unit quaternion is its
        // inverse rotation, so stored orientations are applied inverted.
        const glm::mat4 local = rigid_transform(quat_xyzw(-q.x, -q.y, -q.z, q.w), pose[b].position);
        const std::size_t parent = mesh.bones[b].parent;
        // A parent equal to or after b makes b a root. Otherwise the parent, already computed
        // because it comes earlier, is multiplied on the left, so this loop must run in bone
        // order.
        out.bone_matrices.push_back(parent == b || parent > b ? local
                                                              : out.bone_matrices[parent] * local);
    }

    out.vertices = mesh.points;
    // Points with no influence list keep their stored position. Weights are summed as given, not
    // renormalized, and influences naming a bone out of range are skipped.
    for (std::size_t v = 0; v < out.vertices.size() && v < mesh.influences.size(); ++v) {
        const auto& influences = mesh.influences[v];
        if (influences.empty()) continue;
        glm::vec3 skinned{0.0f};
        for (const auto& influence : influences) {
            if (influence.bone >= out.bone_matrices.size()) continue;
            skinned += influence.weight *
                       transform_point(out.bone_matrices[influence.bone], influence.offset);
        }
        out.vertices[v] = skinned;
    }
    // Mirroring follows skinning, so the vertices and root motion are mirrored while bone_matrices
    // stay unmirrored.
    for (auto& v : out.vertices) v = mirror_skeletal_position(v);
    out.root_motion = mirror_skeletal_position(out.root_motion);
    return out;
}

// The returned pointer refers into this Mesh and is valid only while the Mesh lives.
std::expected<const SkeletalMesh*, Error> Mesh::posable(float phase) const {
    QUORVEL_TRY(check_phase(phase));
    if (!skeletal) return std::unexpected(Error{NoSkeletalMesh{}});
    return &*skeletal;
}

std::expected<MeshSample, Error> Mesh::sample_skeletal_vertices(const SkeletalAnimation& animation,
                                                                std::size_t sequence,
                                                                bool extract_root_motion,
                                                                float phase) const {
    const SkeletalMesh* mesh = QUORVEL_TRY(posable(phase));
    auto pose = QUORVEL_TRY(animation.sample_pose(*mesh, sequence, extract_root_motion, phase));
    MeshSample out;
    // Normals are computed from the skinned vertices before those vertices are moved out below, so
    // this order must stay.
    out.normals = vertex_normals(pose.vertices, triangle_vertices);
    out.vertices = std::move(pose.vertices);
    out.bone_matrices = std::move(pose.bone_matrices);
    out.root_motion = pose.root_motion;
    return out;
}

std::expected<std::vector<MeshTriangle>, Error> Mesh::sample_skeletal_sequence(
    const SkeletalAnimation& animation, std::size_t sequence, float phase) const {
    // Root motion is not extracted, so the root bone moves the mesh itself.
    const auto sample = QUORVEL_TRY(sample_skeletal_vertices(animation, sequence, false, phase));
    return sample_triangles(triangles, triangle_vertices, sample.vertices, sample.normals);
}

std::expected<std::optional<std::array<glm::vec3, 3>>, Error> Mesh::sample_skeletal_attachment(
    const SkeletalAnimation& animation, std::size_t sequence, float phase) const {
    const SkeletalMesh* mesh = QUORVEL_TRY(posable(phase));
    const auto pose = QUORVEL_TRY(animation.sample_pose(*mesh, sequence, false, phase));
    // The pose is sampled before this test, so pose errors are reported even when the mesh has no
    // attachment.
    if (!attachment) return std::nullopt;
    std::array<glm::vec3, 3> out{};
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t v = (*attachment)[k];
        if (v >= pose.vertices.size())
            return std::unexpected(
                Error{InvalidIndex{"mesh attachment vertex", v, pose.vertices.size()}});
        out[k] = pose.vertices[v];
    }
    return out;
}

std::expected<std::vector<glm::vec3>, Error> Mesh::sample_skeletal_bone_positions(
    const SkeletalAnimation& animation, std::size_t sequence, bool extract_root_motion,
    float phase) const {
    const SkeletalMesh* mesh = QUORVEL_TRY(posable(phase));
    const auto pose =
        QUORVEL_TRY(animation.sample_pose(*mesh, sequence, extract_root_motion, phase));
    std::vector<glm::vec3> out;
    out.reserve(pose.bone_matrices.size());
    for (const auto& m : pose.bone_matrices)
        out.push_back(mirror_skeletal_position(transform_point(m, glm::vec3{0.0f})));
    return out;
}

std::expected<std::optional<glm::mat4>, Error> Mesh::sample_skeletal_weapon_transform(
    const SkeletalAnimation& animation, std::size_t sequence, bool extract_root_motion,
    float phase) const {
    const SkeletalMesh* mesh = QUORVEL_TRY(posable(phase));
    const auto pose =
        QUORVEL_TRY(animation.sample_pose(*mesh, sequence, extract_root_motion, phase));
    if (!mesh->weapon_bone) return std::nullopt;
    const std::size_t bone = *mesh->weapon_bone;
    if (bone >= pose.bone_matrices.size())
        return std::unexpected(Error{InvalidIndex{"weapon bone", bone, pose.bone_matrices.size()}});
    // This matrix negates y. Applying it on both ends carries the unmirrored bone transform into
    // mirrored space.
    const glm::mat4 mirror{glm::vec4{1.0f, 0.0f, 0.0f, 0.0f}, glm::vec4{0.0f, -1.0f, 0.0f, 0.0f},
                           glm::vec4{0.0f, 0.0f, 1.0f, 0.0f}, glm::vec4{0.0f, 0.0f, 0.0f, 1.0f}};
    // A quarter turn about y built from float sine and cosine, so its cosine is -4.371139e-8,
    // not 0, exactly as the weapon data was authored against.
    const float angle = -1.5707963267948966f;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const glm::mat4 turn{glm::vec4{c, 0.0f, -s, 0.0f}, glm::vec4{0.0f, 1.0f, 0.0f, 0.0f},
                         glm::vec4{s, 0.0f, c, 0.0f}, glm::vec4{0.0f, 0.0f, 0.0f, 1.0f}};
    // Applied right to left: mirror, the quarter turn, the weapon adjustment, the bone's model
    // matrix, then mirror again.
    return mirror * pose.bone_matrices[bone] * mesh->weapon_adjustment * turn * mirror;
}

}  // namespace quorvel::mesh
