/*
 * Tests posing. A vertex-animated mesh reduces the phase to one turn, scales it by the sequence's
 * frame count and blends the frame it lands in with the next, looping the last frame back to the
 * sequence start. A skeletal mesh takes a SkeletalAnimation's move and matches its tracks to mesh
 * bones by name regardless of case. It builds bone matrices from keys or the reference pose with
 * rotations conjugated, skins each point as the weighted sum of its influences' offsets, and
 * mirrors the result in y.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mesh/geometry.h"
#include "mesh/types.h"
#include "support/mesh_writer.h"

namespace quorvel::mesh {
namespace {

using support::MeshPackageWriter;
using support::MeshRecord;
using support::pack_vertex;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Fourteen frames of one triangle; vertex k of frame f sits at (f, k, 0).
Mesh fourteen_frames() {
    MeshRecord r;
    for (std::int32_t f = 0; f < 14; ++f)
        for (std::int32_t k = 0; k < 3; ++k)
            r.vertices.push_back(pack_vertex(f, k, k == 2 ? 1 : 0));
    r.frame_vertices = 3;
    r.animation_frames = 14;
    r.triangles = {{.vertices = {0, 1, 2}}};
    r.sequences = {{.name = "Run", .start_frame = 10, .frame_count = 4}};
    MeshPackageWriter writer;
    const auto index = writer.mesh(r);
    auto mesh = Mesh::decode(writer.open(), index);
    // A helper that returns a value cannot use ASSERT, so a failed decode throws instead.
    if (!mesh) throw std::runtime_error{mesh.error().message()};
    return std::move(*mesh);
}

void expect_near(const glm::vec3& got, const glm::vec3& want, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST(VertexSampling, BlendsTheFramesAroundThePhase) {
    const Mesh mesh = fourteen_frames();
    const auto& run = mesh.sequences[0];
    // x = 3.6: frame 13 blends towards frame 10 (the sequence loops onto its own start).
    const auto sample = mesh.sample_sequence_vertices(run, 0.9f);
    ASSERT_TRUE(sample) << sample.error().message();
    // Phase 0.9 over four frames is 3.6: sequence frame 3 (mesh frame 13), blended 0.6 towards the
    // next frame, which wraps to mesh frame 10.
    const float x = 0.9f * 4.0f;
    const float frac = x - 3.0f;
    ASSERT_EQ(sample->vertices.size(), 3u);
    EXPECT_EQ(sample->vertices[1], glm::vec3(13.0f * (1.0f - frac) + 10.0f * frac, 1.0f, 0.0f));
    // Vertex 0 sits at x = f, so 13 × 0.4 + 10 × 0.6 = 11.2.
    EXPECT_NEAR(sample->vertices[0].x, 11.2f, 1e-5f);
    // Vertex animation has no bones and no root motion, and its normals come from the blended
    // positions.
    EXPECT_TRUE(sample->bone_matrices.empty());
    EXPECT_EQ(sample->root_motion, glm::vec3(0.0f));
    EXPECT_EQ(sample->normals[0], glm::vec3(1, 0, 0));

    const auto triangles = mesh.sample_sequence(run, 0.9f);
    ASSERT_TRUE(triangles) << triangles.error().message();
    // The triangle corners carry the same positions and normals as the vertex sample.
    EXPECT_EQ(triangles->at(0).corners[1].position, sample->vertices[1]);
    EXPECT_EQ(triangles->at(0).corners[1].normal, sample->normals[1]);
}

TEST(VertexSampling, ReducesPhasesToOneTurn) {
    const Mesh mesh = fourteen_frames();
    const auto& run = mesh.sequences[0];
    // Whole turns are dropped: -0.25 becomes 0.75, and 1.0 and -3.0 become 0.
    const std::pair<float, float> same[] = {
        {1.0f, 0.0f}, {-0.25f, 0.75f}, {1.25f, 0.25f}, {-3.0f, 0.0f}};
    for (const auto& [phase, reduced] : same) {
        SCOPED_TRACE(phase);
        const auto a = mesh.sample_sequence_vertices(run, phase);
        const auto b = mesh.sample_sequence_vertices(run, reduced);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->vertices, b->vertices);
    }
    for (const float phase : {nan, INFINITY, -INFINITY}) {
        const auto bad = mesh.sample_sequence_vertices(run, phase);
        ASSERT_FALSE(bad);
        // Non-finite phases are refused, with the value named as NaN, inf or -inf.
        EXPECT_EQ(bad.error().message(),
                  "animation phase must be finite, got " + std::string(std::isnan(phase) ? "NaN"
                                                                       : phase > 0       ? "inf"
                                                                                         : "-inf"));
    }
}

TEST(VertexSampling, RejectsSequencesItCannotPlay) {
    const Mesh mesh = fourteen_frames();
    struct Case {
        const char* name;
        MeshAnimationSequence sequence;
        std::string message;
    };
    // At phase 0.6 a two-frame sequence lands on its frame 1, so Edge reads mesh frame 14. Huge's
    // start plus count overflows size_t and gets the sequence-range message.
    const Case cases[] = {
        {"no frames",
         {.name = "Still", .frame_count = 0},
         "animation sequence Still has no frames"},
        {"past the frames",
         {.name = "Far", .start_frame = 14, .frame_count = 1},
         "animation frame 14 is outside 0..14"},
        {"next frame past the frames",
         {.name = "Edge", .start_frame = 13, .frame_count = 2},
         "animation frame 14 is outside 0..14"},
        {"start frame overflows",
         {.name = "Huge", .start_frame = std::numeric_limits<std::size_t>::max(), .frame_count = 2},
         "animation sequence Huge uses frames 18446744073709551615..18446744073709551615, but "
         "the mesh has 14 frames"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sample = mesh.sample_sequence_vertices(c.sequence, 0.6f);
        ASSERT_FALSE(sample);
        EXPECT_EQ(sample.error().message(), c.message);
    }
    // A default mesh has no vertex frames at all.
    const auto none = Mesh{}.sample_sequence_vertices({.name = "A", .frame_count = 1}, 0.0f);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "mesh has no vertex animation frames");
}

TEST(VertexSampling, FrameSliceChecksItsRange) {
    const std::vector<glm::vec3> list(6, glm::vec3{1.0f});
    const auto slice = Mesh::frame_slice(2, 3, list, 2);
    ASSERT_TRUE(slice);
    // Frame 2 of size 2 starts at element 2 × 2 = 4.
    EXPECT_EQ(slice->data(), list.data() + 4);
    EXPECT_EQ(slice->size(), 2u);
    const auto past = Mesh::frame_slice(2, 3, list, 3);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().message(), "animation frame 3 is outside 0..3");
    // A frame whose offset overflows gets the layout message, not the index message.
    const auto overflow = Mesh::frame_slice(2, 3, list, std::numeric_limits<std::size_t>::max());
    ASSERT_FALSE(overflow);
    EXPECT_EQ(overflow.error().message(),
              "mesh animation has 2 vertices per frame and 3 frames, but 6 vertices");
}

// --- Skeletal sampling ---------------------------------------------------------------------

glm::quat about_z(float radians) {
    // Half-angle sine and cosine give a unit quaternion for a turn about +z, with components
    // passed as x, y, z, w.
    return quat_xyzw(0.0f, 0.0f, std::sin(radians / 2.0f), std::cos(radians / 2.0f));
}

// A mesh of two bones ("root", "arm" under it) and two points, each pulled fully by one bone.
Mesh two_bone_mesh() {
    // Points 0 and 1 are stored at (9, 9, 9), which their influences override; point 2 has no
    // influences. The root names itself as parent, and the arm sits at (1, 0, 0) under it.
    Mesh mesh;
    SkeletalMesh skin;
    skin.bones = {{.name = "root", .position = {0, 0, 0}, .parent = 0},
                  {.name = "arm", .position = {1, 0, 0}, .parent = 0}};
    skin.points = {{9, 9, 9}, {9, 9, 9}, {7, 8, 9}};
    skin.influences = {{{.bone = 0, .weight = 1.0f, .offset = {0, 1, 0}}},
                       {{.bone = 1, .weight = 0.5f, .offset = {0, 2, 0}},
                        {.bone = 0, .weight = 0.5f, .offset = {0, 2, 0}}},
                       {}};
    mesh.skeletal = std::move(skin);
    mesh.triangle_vertices = {{0, 1, 2}};
    mesh.triangles = {MeshTriangle{}};
    return mesh;
}

// One sequence whose move has a track per given bone name, all with the given keys.
SkeletalAnimation animation_of(std::vector<std::string> bone_names, AnimationTrack track,
                               float track_time = 2.0f) {
    // Every named bone gets a copy of the same track in the one move, and the single sequence has
    // two frames.
    SkeletalAnimation animation;
    AnimationMove move;
    move.track_time = track_time;
    for (auto& name : bone_names) {
        animation.bones.push_back({std::move(name)});
        move.tracks.push_back(track);
    }
    animation.moves = {move};
    animation.sequences = {{.name = "Swing", .frame_count = 2}};
    return animation;
}

TEST(SkeletalSampling, PosesSkinsAndMirrors) {
    const Mesh mesh = two_bone_mesh();
    AnimationTrack track;
    track.positions = {{0, 0, 5}};
    track.times = {0.0f};
    // "ARM" drives "arm" whatever the case; "tail" matches no mesh bone and changes nothing.
    const auto animation = animation_of({"ARM", "tail"}, track);
    // Sequence 0, without root motion, at phase 0.3; a single key makes the phase irrelevant.
    const auto sample = mesh.sample_skeletal_vertices(animation, 0, false, 0.3f);
    ASSERT_TRUE(sample) << sample.error().message();
    ASSERT_EQ(sample->bone_matrices.size(), 2u);
    // The arm's position key (0, 0, 5) replaces its reference (1, 0, 0); the root, with no track,
    // stays identity.
    EXPECT_EQ(sample->bone_matrices[1][3], glm::vec4(0, 0, 5, 1));
    // Point 0: root (identity) moves offset (0,1,0); point 1: half arm, half root; point 2
    // keeps its stored position. All mirrored in y.
    ASSERT_EQ(sample->vertices.size(), 3u);
    EXPECT_EQ(sample->vertices[0], glm::vec3(0, -1, 0));
    // Point 1 is half of (0, 2, 0) + (0, 0, 5) plus half of (0, 2, 0), giving (0, 2, 2.5), then y
    // is negated.
    EXPECT_EQ(sample->vertices[1], glm::vec3(0, -2, 2.5f));
    EXPECT_EQ(sample->vertices[2], glm::vec3(7, -8, 9));
    EXPECT_EQ(sample->normals.size(), 3u);

    const auto positions = mesh.sample_skeletal_bone_positions(animation, 0, false, 0.3f);
    ASSERT_TRUE(positions);
    // Bone positions are the mirrored translations of the same matrices; y is zero here.
    EXPECT_EQ(positions->at(1), glm::vec3(0, 0, 5));

    const auto triangles = mesh.sample_skeletal_sequence(animation, 0, 0.3f);
    ASSERT_TRUE(triangles) << triangles.error().message();
    // The uninfluenced point reaches the triangle corner unchanged apart from the mirror.
    EXPECT_EQ(triangles->at(0).corners[2].position, glm::vec3(7, -8, 9));
}

TEST(SkeletalSampling, ChildBonesFollowTheirParentsConjugateRotation) {
    Mesh mesh = two_bone_mesh();
    mesh.skeletal->bones[0].orientation = about_z(3.14159265f / 2.0f);
    // A name that matches no bone leaves both bones at their reference pose.
    const auto animation = animation_of({"nobody"}, AnimationTrack{});
    const auto positions = mesh.sample_skeletal_bone_positions(animation, 0, false, 0.0f);
    ASSERT_TRUE(positions) << positions.error().message();
    // The stored rotation is applied conjugated: (1, 0, 0) turns to (0, -1, 0), then mirrors.
    expect_near(positions->at(1), {0, 1, 0});
}

TEST(SkeletalSampling, KeySearchBlendsTowardsTheFirstKeyAfterTheLast) {
    const Mesh mesh = two_bone_mesh();
    AnimationTrack track;
    track.positions = {{0, 0, 0}, {4, 0, 0}};
    track.times = {0.0f, 1.0f};
    // Keys sit at times 0 and 1 over a track time of 2, so the span from the last key back to the
    // first runs from 1 to 2.
    const auto animation = animation_of({"arm"}, track, 2.0f);
    // s = phase × 2: 0.25 is a quarter of the way to key 1; 1.25 a quarter of the way back.
    const std::pair<float, float> cases[] = {
        {0.125f, 1.0f}, {0.625f, 3.0f}, {0.75f, 2.0f}, {0.5f, 4.0f}, {0.0f, 0.0f}};
    // Phase 0.75 is s = 1.5, halfway back from 4 to 0, giving 2; phase 0.5 lands exactly on key 1.
    for (const auto& [phase, x] : cases) {
        SCOPED_TRACE(phase);
        const auto positions = mesh.sample_skeletal_bone_positions(animation, 0, false, phase);
        ASSERT_TRUE(positions);
        EXPECT_EQ(positions->at(1), glm::vec3(x, 0, 0));
    }
}

TEST(SkeletalSampling, SingleKeysHoldAndMissingKeysKeepTheReference) {
    Mesh mesh = two_bone_mesh();
    mesh.skeletal->bones[1].orientation = about_z(1.0f);
    AnimationTrack track;
    track.positions = {{3, 0, 0}};
    // There are three times but only one position key, so the lone key holds at every phase.
    track.times = {0.5f, 1.0f, 1.5f};
    const auto animation = animation_of({"arm"}, track);
    std::optional<glm::mat4> first;
    for (const float phase : {0.0f, 0.3f, 0.99f}) {
        const auto sample = mesh.sample_skeletal_vertices(animation, 0, false, phase);
        ASSERT_TRUE(sample);
        if (!first) first = sample->bone_matrices[1];
        EXPECT_EQ(sample->bone_matrices[1], *first);
    }
    // No rotation keys: the reference rotation (one radian, conjugated) stays.
    EXPECT_NEAR((*first)[0][1], std::sin(-1.0f), 1e-6f);
    // The translation column is the held key (3, 0, 0).
    EXPECT_EQ((*first)[3], glm::vec4(3, 0, 0, 1));
}

TEST(SkeletalSampling, RotationKeysBlendSphericallyAndEqualKeysLinearly) {
    const Mesh mesh = two_bone_mesh();
    AnimationTrack track;
    const glm::quat quarter = about_z(3.14159265f / 2.0f);
    // glm's four-argument constructor takes w first, so this is the identity.
    track.rotations = {glm::quat(1, 0, 0, 0), quarter};
    track.times = {0.0f, 1.0f};
    auto animation = animation_of({"root"}, track, 2.0f);
    // Phase 0.25 × track time 2 is s = 0.5, halfway between the two keys.
    auto sample = mesh.sample_skeletal_vertices(animation, 0, false, 0.25f);
    ASSERT_TRUE(sample);
    // Halfway: an eighth turn, conjugated, so the x axis turns by -45 degrees.
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(sample->bone_matrices[0][0].x, h, 1e-6f);
    EXPECT_NEAR(sample->bone_matrices[0][0].y, -h, 1e-6f);

    // A negated key is the same rotation: the shorter arc gives the same result.
    animation.moves[0].tracks[0].rotations[1] =
        quat_xyzw(-quarter.x, -quarter.y, -quarter.z, -quarter.w);
    const auto flipped = mesh.sample_skeletal_vertices(animation, 0, false, 0.25f);
    ASSERT_TRUE(flipped);
    EXPECT_NEAR(flipped->bone_matrices[0][0].y, -h, 1e-6f);

    // Identical keys give the quarter turn itself; conjugated, it sends the x axis to (0, -1).
    animation.moves[0].tracks[0].rotations = {quarter, quarter};
    sample = mesh.sample_skeletal_vertices(animation, 0, false, 0.25f);
    ASSERT_TRUE(sample);
    EXPECT_NEAR(sample->bone_matrices[0][0].y, -1.0f, 1e-6f);
    EXPECT_NEAR(sample->bone_matrices[0][0].x, 0.0f, 1e-6f);
}

TEST(SkeletalSampling, RootMotionMovesTheActorNotTheRootBone) {
    Mesh mesh = two_bone_mesh();
    mesh.skeletal->bones[0].position = {10, 0, 0};
    AnimationTrack track;
    track.positions = {{11, 2, 3}};
    track.times = {0.0f};
    const auto animation = animation_of({"Root"}, track);
    // The root's key (11, 2, 3) lies (1, 2, 3) from its reference (10, 0, 0). With root motion,
    // that offset is returned mirrored and the bone keeps its reference position.
    const auto with = mesh.sample_skeletal_vertices(animation, 0, true, 0.5f);
    ASSERT_TRUE(with);
    EXPECT_EQ(with->root_motion, glm::vec3(1, -2, 3));
    EXPECT_EQ(with->bone_matrices[0][3], glm::vec4(10, 0, 0, 1));
    const auto without = mesh.sample_skeletal_vertices(animation, 0, false, 0.5f);
    ASSERT_TRUE(without);
    EXPECT_EQ(without->root_motion, glm::vec3(0.0f));
    // Without root motion, the key moves the root bone itself.
    EXPECT_EQ(without->bone_matrices[0][3], glm::vec4(11, 2, 3, 1));
}

TEST(SkeletalSampling, WeaponTransformOnAnIdentitySkeleton) {
    Mesh mesh = two_bone_mesh();
    const auto animation = animation_of({"nobody"}, AnimationTrack{});
    // A mesh built in code without a weapon bone gives an empty transform, not an error.
    auto none = mesh.sample_skeletal_weapon_transform(animation, 0, false, 0.0f);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    mesh.skeletal->weapon_bone = 0;
    auto weapon = mesh.sample_skeletal_weapon_transform(animation, 0, false, 0.0f);
    ASSERT_TRUE(weapon && *weapon);
    // Y·I·I·R·Y is the quarter turn itself, whose cosine is the float one, not zero.
    const glm::mat4& m = **weapon;
    EXPECT_EQ(m[0], glm::vec4(-4.371139e-8f, 0, 1, 0));
    EXPECT_EQ(m[1], glm::vec4(0, 1, 0, 0));
    EXPECT_EQ(m[2], glm::vec4(-1, 0, -4.371139e-8f, 0));
    EXPECT_EQ(m[3], glm::vec4(0, 0, 0, 1));

    mesh.skeletal->weapon_bone = 1;  // the arm at (1, 0, 0); adjustment moves by -origin
    mesh.skeletal->weapon_adjustment[3] = glm::vec4(0, -5, 0, 1);
    weapon = mesh.sample_skeletal_weapon_transform(animation, 0, false, 0.0f);
    ASSERT_TRUE(weapon && *weapon);
    // (1, 0, 0) + (0, 5, 0) = (1, 5, 0).
    EXPECT_EQ((**weapon)[3], glm::vec4(1, 5, 0, 1));

    mesh.skeletal->weapon_bone = 2;
    const auto bad = mesh.sample_skeletal_weapon_transform(animation, 0, false, 0.0f);
    ASSERT_FALSE(bad);
    // With two bones, index 2 is one past the end.
    EXPECT_EQ(bad.error().message(), "weapon bone index 2 is outside 0..2");
}

TEST(SkeletalSampling, AttachmentFollowsThePose) {
    Mesh mesh = two_bone_mesh();
    const auto animation = animation_of({"nobody"}, AnimationTrack{});
    auto points = mesh.sample_skeletal_attachment(animation, 0, 0.0f);
    ASSERT_TRUE(points);
    // With no attachment triple the result is an empty optional, not an error.
    EXPECT_FALSE(*points);

    mesh.attachment = VertexTriple{2, 0, 1};
    points = mesh.sample_skeletal_attachment(animation, 0, 0.0f);
    ASSERT_TRUE(points && *points);
    // The corners follow the triple's order 2, 0, 1 and use the posed, mirrored points.
    EXPECT_EQ((**points)[0], glm::vec3(7, -8, 9));
    EXPECT_EQ((**points)[1], glm::vec3(0, -1, 0));
}

TEST(SkeletalSampling, RejectsWhatItCannotPose) {
    const Mesh mesh = two_bone_mesh();
    auto animation = animation_of({"arm"}, AnimationTrack{});
    struct Case {
        const char* name;
        const Mesh* mesh;
        SkeletalAnimation animation;
        std::size_t sequence;
        float phase;
        std::string message;
    };
    // Each variant breaks one thing: no frames, no move for the sequence, or a track starting at
    // bone 4 when the animation has one bone.
    auto empty = animation;
    empty.sequences[0].frame_count = 0;
    auto no_moves = animation;
    no_moves.moves.clear();
    auto stray_bone = animation;
    stray_bone.moves[0].start_bone = 4;
    const Mesh plain;
    // Sequence index 3 is checked against the animation's single sequence, and a plain Mesh lacks
    // skeletal data.
    const Case cases[] = {
        {"NaN phase", &mesh, animation, 0, nan, "animation phase must be finite, got NaN"},
        {"no skinning", &plain, animation, 0, 0.0f, "mesh has no skeletal skinning data"},
        {"sequence past the list", &mesh, animation, 3, 0.0f,
         "skeletal animation sequence index 3 is outside 0..1"},
        {"empty sequence", &mesh, empty, 0, 0.0f, "animation sequence Swing has no frames"},
        {"no move", &mesh, no_moves, 0, 0.0f,
         "skeletal animation has 1 sequences but 0 motion chunks"},
        {"track bone past the bones", &mesh, stray_bone, 0, 0.0f,
         "animation bone index 4 is outside 0..1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sample =
            c.mesh->sample_skeletal_vertices(c.animation, c.sequence, false, c.phase);
        ASSERT_FALSE(sample);
        EXPECT_EQ(sample.error().message(), c.message);
    }
    // The bone test runs even against a mesh without bones.
    const auto pose = stray_bone.sample_pose(SkeletalMesh{}, 0, false, 0.0f);
    ASSERT_FALSE(pose);
    EXPECT_TRUE(pose.error().is<InvalidIndex>());
}

TEST(SkeletalSampling, DecodedMeshAndAnimationPoseTogether) {
    MeshPackageWriter writer;
    MeshRecord record;
    record.class_name = "SkeletalMesh";
    // Wedges 0, 1, 2 name points 0, 1, 2, with no remap or offset.
    record.lod = support::LodSpec{.faces = {{0, 1, 2, 0}},
                                  .wedges = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
                                  .special_faces = {{0, 1, 2, 0}}};
    // Root pulls point 0 and Arm pulls points 1 and 2, each fully; point 2 sits one unit along y
    // from the arm.
    record.skin = support::SkinSpec{
        .points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        .bones = {{.name = "Root"}, {.name = "Arm", .position = {1, 0, 0}, .parent = 0}},
        .weight_ranges = {{0, 1}, {1, 2}},
        .weights = {{0, 65535}, {1, 65535}, {2, 65535}},
        .local_points = {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}},
        .weapon_bone = 1,
    };
    const auto mesh_index = writer.mesh(record);
    support::AnimationRecord walk;
    walk.bones = {{.name = "root"}, {.name = "ARM"}};
    // start_bone 1 sends the only track to animation bone ARM, which matches mesh bone Arm.
    walk.moves = {{.track_time = 1.0f,
                   .start_bone = 1,
                   .tracks = {{.rotations = 1, .positions = 1, .times = 1, .position_scale = 5}}}};
    walk.sequences = {{.name = "Reach", .frame_count = 4}};
    walk.rotations = {{0, 0, 0}};
    // With position scale 5 this key decodes so that the arm lands at (0, 0, 5).
    walk.positions = {{0, 0, 32767}};
    walk.times = {0};
    const auto walk_index = writer.animation(walk);
    const auto file = writer.open();
    const auto mesh = Mesh::decode(file, mesh_index);
    ASSERT_TRUE(mesh) << mesh.error().message();
    const auto animation = SkeletalAnimation::decode(file, walk_index);
    ASSERT_TRUE(animation) << animation.error().message();

    // The arm moves from (1, 0, 0) to (0, 0, 5); its two points follow, mirrored in y.
    const auto sample = mesh->sample_skeletal_vertices(*animation, 0, false, 0.5f);
    ASSERT_TRUE(sample) << sample.error().message();
    EXPECT_EQ(sample->vertices, (std::vector<glm::vec3>{{0, 0, 0}, {0, 0, 5}, {0, -1, 5}}));
    const auto attachment = mesh->sample_skeletal_attachment(*animation, 0, 0.5f);
    ASSERT_TRUE(attachment && *attachment);
    EXPECT_EQ((**attachment)[2], glm::vec3(0, -1, 5));
    const auto weapon = mesh->sample_skeletal_weapon_transform(*animation, 0, false, 0.5f);
    ASSERT_TRUE(weapon && *weapon);
    // The weapon transform's translation is the arm's posed position.
    EXPECT_EQ((**weapon)[3], glm::vec4(0, 0, 5, 1));
}

}  // namespace
}  // namespace quorvel::mesh
