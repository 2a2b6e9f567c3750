/*
 * Tests decoding of skeletal animation exports: each test writes an animation record into a
 * version-69 package with the support writer, decodes that one export, and checks either the
 * bones, moves and tracks it yields or the exact error message. one_track is the valid baseline
 * that every test starts from. Each damage case changes one field of it, so each expected message
 * is tied to that single change.
 */
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mesh/types.h"
#include "support/mesh_writer.h"

namespace quorvel::mesh {
namespace {

using support::AnimationRecord;
using support::MeshPackageWriter;

// Two bones; one move whose single track holds one rotation, three positions and three times.
AnimationRecord one_track() {
    AnimationRecord r;
    // Both bones name bone 0 as their parent, so every parent index is in range.
    r.bones = {{.name = "Root", .parent = 0}, {.name = "Arm", .flags = 7, .parent = 0}};
    // The track's counts of 1 rotation, 3 positions and 3 times must match the pool sizes set
    // below, since the decoder cuts the shared pools by these counts; a single rotation is
    // accepted alongside three times, while two are rejected in a case below.
    r.moves = {{.track_time = 12.0f,
                .start_bone = 1,
                .tracks = {{.rotations = 1,
                            .positions = 3,
                            .times = 3,
                            .position_scale = 2.0f,
                            .time_scale = 0.5f}}}};
    r.sequences = {{.name = "Idle", .frame_count = 3}};
    r.rotations = {{0, 0, 0}};
    // With a position scale of 2, 32767 decodes to 2 and -32767 to -2, as the first test expects.
    r.positions = {{32767, -32767, 0}, {0, 0, 0}, {0, 0, 32767}};
    // With a time scale of 0.5 the first test expects 0, 5 and 10, which matches a running sum of
    // the stored times halved: 0, then 0 + 5, then 5 + 5.
    r.times = {0, 10, 10};
    return r;
}

std::expected<SkeletalAnimation, Error> decode_one(const AnimationRecord& record) {
    // 69 is the layout version the package is written with.
    MeshPackageWriter writer{69};
    const auto index = writer.animation(record);
    return SkeletalAnimation::decode(writer.open(), index);
}

TEST(AnimationDecode, CutsTheSharedPoolsIntoTracks) {
    const auto animation = decode_one(one_track());
    ASSERT_TRUE(animation) << animation.error().message();
    ASSERT_EQ(animation->bones.size(), 2u);
    EXPECT_EQ(animation->bones[1].name, "Arm");
    ASSERT_EQ(animation->sequences.size(), 1u);
    EXPECT_EQ(animation->sequences[0].name, "Idle");
    ASSERT_EQ(animation->moves.size(), 1u);
    const auto& move = animation->moves[0];
    EXPECT_EQ(move.start_bone, 1u);
    EXPECT_EQ(move.track_time, 12.0f);
    // Without explicit bone indices the decoded move keeps an empty list.
    EXPECT_TRUE(move.bone_indices.empty());
    ASSERT_EQ(move.tracks.size(), 1u);
    const auto& track = move.tracks[0];
    ASSERT_EQ(track.rotations.size(), 1u);
    EXPECT_EQ(track.rotations[0], glm::quat(1, 0, 0, 0));  // identity, w first
    EXPECT_EQ(track.positions, (std::vector<glm::vec3>{{2, -2, 0}, {0, 0, 0}, {0, 0, 2}}));
    EXPECT_EQ(track.times, (std::vector<float>{0.0f, 5.0f, 10.0f}));
}

TEST(AnimationDecode, DecodesPackedRotationsThroughASine) {
    auto record = one_track();
    // The expected values fit each packed component being read as sin(v / 32767 · π/2), with w
    // from unit length: 32767 gives x = 1 and w = 0, and -16384 gives about sin(-π/4) with w =
    // cos(π/4).
    record.rotations = {{32767, 0, 0}};
    auto animation = decode_one(record);
    ASSERT_TRUE(animation) << animation.error().message();
    const auto q = animation->moves[0].tracks[0].rotations[0];
    EXPECT_EQ(q.x, 1.0f);
    EXPECT_EQ(q.w, 0.0f);

    record.rotations = {{-16384, 0, 0}};
    animation = decode_one(record);
    ASSERT_TRUE(animation) << animation.error().message();
    const auto half = animation->moves[0].tracks[0].rotations[0];
    EXPECT_NEAR(half.x, -std::sin(3.14159265f / 4.0f), 1e-4f);
    EXPECT_NEAR(half.w, std::cos(3.14159265f / 4.0f), 1e-4f);
}

TEST(AnimationDecode, ExplicitBoneIndicesAndNegativeZeroTrackTime) {
    auto record = one_track();
    // With explicit bone indices, a start bone of 99, far past the two bones, still decodes; and a
    // track time of -0.0 is accepted, where -1 is rejected below.
    record.moves[0].bone_indices = {0};
    record.moves[0].start_bone = 99;
    record.moves[0].track_time = -0.0f;
    const auto animation = decode_one(record);
    ASSERT_TRUE(animation) << animation.error().message();
    EXPECT_EQ(animation->moves[0].bone_indices, (std::vector<std::size_t>{0}));
}

TEST(AnimationDecode, RejectsDamagedExportsWithTheirMessages) {
    struct Case {
        const char* name;
        std::function<void(AnimationRecord&)> damage;
        std::string message;
    };
    // Each case names the exact message expected, compared as a whole string, so any change to a
    // message's wording breaks this test.
    const Case cases[] = {
        {"class in other case", [](AnimationRecord& r) { r.class_name = "animation"; },
         "unsupported animation class animation"},
        {"class object", [](AnimationRecord& r) { r.class_name = ""; },
         "unsupported animation class "},
        {"trailing byte", [](AnimationRecord& r) { r.trailing = {0}; },
         "skeletal animation has 1 unparsed bytes"},
        {"left-over time", [](AnimationRecord& r) { r.times.push_back(1); },
         "skeletal animation track has 0 rotations, 0 positions, and 1 times"},
        {"more moves than sequences",
         [](AnimationRecord& r) {
             // An empty second sequence and three moves give 2 sequences against 3 motion chunks.
             r.sequences.push_back({});
             r.moves.resize(3);
         },
         "skeletal animation has 2 sequences but 3 motion chunks"},
        {"negative track time", [](AnimationRecord& r) { r.moves[0].track_time = -1.0f; },
         "animation track time has invalid floating-point value -1"},
        {"NaN root speed", [](AnimationRecord& r) { r.moves[0].root_speed[2] = INFINITY; },
         "animation root speed has invalid floating-point value NaN"},
        {"parent past the bones", [](AnimationRecord& r) { r.bones[1].parent = 5; },
         "animation bone parent index 5 is outside 0..2"},
        {"bone index past the bones", [](AnimationRecord& r) { r.moves[0].bone_indices = {2}; },
         "animation bone index 2 is outside 0..2"},
        {"tracks past the bones", [](AnimationRecord& r) { r.moves[0].start_bone = 2; },
         "animation start bone index 3 is outside 0..2"},
        {"bone indices and tracks disagree",
         [](AnimationRecord& r) {
             // Two bone indices against the one stored track put the record's counts out of step
             // with the pools, and the error reports the counts read for the mismatched track.
             r.moves[0].bone_indices = {0, 1};
         },
         "skeletal animation track has 1 rotations, 2 positions, and 0 times"},
        {"rotations neither one nor per time",
         [](AnimationRecord& r) { r.moves[0].tracks[0].rotations = 2; },
         "skeletal animation track has 2 rotations, 3 positions, and 3 times"},
        {"negative rotation count", [](AnimationRecord& r) { r.moves[0].tracks[0].rotations = -1; },
         "animation rotations has invalid count -1"},
        {"negative position scale",
         [](AnimationRecord& r) { r.moves[0].tracks[0].position_scale = -1.0f; },
         "animation position scale has invalid floating-point value -1"},
        {"NaN time scale", [](AnimationRecord& r) { r.moves[0].tracks[0].time_scale = NAN; },
         "animation time scale has invalid floating-point value NaN"},
        {"rotation pool too short", [](AnimationRecord& r) { r.rotations.clear(); },
         "packed animation rotations index 1 is outside 0..0"},
        {"time pool too short", [](AnimationRecord& r) { r.times.resize(2); },
         "packed animation times index 3 is outside 0..2"},
        {"rotation longer than a unit",
         [](AnimationRecord& r) {
             // Two full components each decode to 1, and their squares sum to 2, beyond the unit
             // length a rotation must have.
             r.rotations = {{32767, 32767, 0}};
         },
         "packed animation rotation has invalid floating-point value 2"},
        {"negative notify count", [](AnimationRecord& r) { r.sequences[0].notify_count = -1; },
         "animation notifications has invalid count -1"},
    };
    // Every case starts from a fresh baseline, so one case's damage never carries into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = one_track();
        c.damage(record);
        const auto animation = decode_one(record);
        ASSERT_FALSE(animation);
        EXPECT_EQ(animation.error().message(), c.message);
    }
}

}  // namespace
}  // namespace quorvel::mesh
