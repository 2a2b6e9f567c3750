/*
 * Fuzzes decoding: each payload is written whole, then cut at every shorter length, then written
 * with every single byte flipped by 0xFF and by 0x40. A cut must always fail. A flip may fail, but
 * only with a non-empty message. Whatever decodes is run through every sampling call against a
 * known-good partner, so a bad count or index must surface as an error rather than a crash.
 */
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "mesh/types.h"
#include "support/mesh_writer.h"

namespace quorvel::mesh {
namespace {

using support::AnimationRecord;
using support::Damage;
using support::MeshPackageWriter;
using support::MeshRecord;
using support::pack_vertex;

// Two frames of three vertices, one triangle, one two-frame sequence with a notify, and single
// entries in the remaining lists.
MeshRecord classic_mesh() {
    MeshRecord r;
    r.vertices = {pack_vertex(0, 0, 0), pack_vertex(4, 0, 0), pack_vertex(0, 4, 0),
                  pack_vertex(0, 0, 1), pack_vertex(4, 0, 1), pack_vertex(0, 4, 1)};
    r.frame_vertices = 3;
    r.animation_frames = 2;
    r.triangles = {{.vertices = {0, 1, 2}, .uv = {1, 2, 3, 4, 5, 6}}};
    r.sequences = {{.name = "Wave", .frame_count = 2, .notifies = {{.time = 0.5f}}}};
    r.connections = 1;
    r.vertex_links = 1;
    r.textures = {-1};
    r.frame_bounds = {{}};
    r.frame_spheres = 1;
    r.texture_lod = {1};
    return r;
}

// Its bones Root and Arm match the animation's root and arm when case is ignored. The ranges (0,
// 2) and (2, 1) cover all three weights.
MeshRecord skeletal_mesh() {
    MeshRecord r;
    r.class_name = "SkeletalMesh";
    r.sequences = {{.name = "Swing", .frame_count = 1}};
    r.lod = support::LodSpec{
        .collapse_points = {0},
        .face_levels = {0},
        .faces = {{0, 1, 2, 0}},
        .collapse_wedges = {0},
        .wedges = {{0, 1, 2}, {1, 3, 4}, {2, 5, 6}},
        .materials = {{}},
        .special_faces = {{0, 1, 2, 0}},
        .remap = {0, 1, 2},
    };
    r.skin = support::SkinSpec{
        .extended_wedges = 1,
        .points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        .bones = {{.name = "Root"}, {.name = "Arm", .position = {1, 0, 0}, .parent = 0}},
        .weight_ranges = {{0, 2}, {2, 1}},
        .weights = {{0, 65535}, {1, 32768}, {2, 65535}},
        .local_points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        .weapon_bone = 1,
    };
    return r;
}

// One move whose single track drives bone 1 with two rotation keys, one position key and two
// times.
AnimationRecord animation() {
    AnimationRecord r;
    r.bones = {{.name = "root"}, {.name = "arm"}};
    r.moves = {{.track_time = 2.0f,
                .bone_indices = {1},
                .tracks = {{.rotations = 2, .positions = 1, .times = 2, .time_scale = 0.1f}}}};
    r.sequences = {{.name = "Swing", .frame_count = 1}};
    r.rotations = {{0, 0, 0}, {0, 0, 16000}};
    r.positions = {{1, 2, 3}};
    r.times = {0, 10};
    return r;
}

// Every way of posing a mesh: none may crash, whatever it returns.
void exercise(const Mesh& mesh, const SkeletalAnimation& animation) {
    // Negative and above-zero phases both go through phase reduction, alongside the plain zero
    // case.
    for (const float phase : {0.0f, 0.4f, -0.7f}) {
        for (const auto& sequence : mesh.sequences) {
            (void)mesh.sample_sequence_vertices(sequence, phase);
            (void)mesh.sample_sequence(sequence, phase);
        }
        // The bound is inclusive, so one sequence index past the list is also tried.
        for (std::size_t s = 0; s <= animation.sequences.size(); ++s) {
            (void)mesh.sample_skeletal_vertices(animation, s, true, phase);
            (void)mesh.sample_skeletal_sequence(animation, s, phase);
            (void)mesh.sample_skeletal_attachment(animation, s, phase);
            (void)mesh.sample_skeletal_bone_positions(animation, s, false, phase);
            (void)mesh.sample_skeletal_weapon_transform(animation, s, true, phase);
        }
    }
    (void)mesh.bone_names();
}

// Each cut length, then each byte flipped with two masks.
void for_each_damage(std::size_t length, const std::function<void(const Damage&)>& check) {
    // Cuts run from 0 to length - 1, so every cut drops at least one byte.
    for (std::size_t cut = 0; cut < length; ++cut) check({.cut = cut});
    for (std::size_t at = 0; at < length; ++at)
        for (const std::uint8_t mask : {0xFF, 0x40}) check({.flips = {{at, mask}}});
}

// Measured from the object's payload start to the end of the whole package.
std::size_t payload_length(MeshPackageWriter& writer, std::size_t index) {
    const auto bytes = writer.bytes();
    return bytes.size() - writer.payload_offset(index);
}

TEST(MeshRobustness, DamagedMeshesFailCleanly) {
    SkeletalAnimation good_animation;
    {
        MeshPackageWriter writer;
        const auto index = writer.animation(animation());
        // value() throws if the intact animation fails, ending the test.
        good_animation = SkeletalAnimation::decode(writer.open(), index).value();
    }
    struct Case {
        const char* name;
        MeshRecord record;
        std::uint16_t version;
    };
    // Version 61 and 69 layouts of the same vertex mesh, plus a version-66 skeletal mesh.
    const Case cases[] = {
        {"vertex mesh, oldest layout", classic_mesh(), 61},
        {"vertex mesh", classic_mesh(), 69},
        {"skeletal mesh", skeletal_mesh(), 66},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MeshPackageWriter whole{c.version};
        const auto whole_index = whole.mesh(c.record);
        // The intact record must decode and pose first, so later failures come from the damage
        // alone.
        const auto intact = Mesh::decode(whole.open(), whole_index);
        ASSERT_TRUE(intact) << intact.error().message();
        exercise(*intact, good_animation);
        const std::size_t length = payload_length(whole, whole_index);

        std::size_t decoded = 0;
        for_each_damage(length, [&](const Damage& damage) {
            // A fresh copy per damage keeps each case to exactly one cut or flip.
            auto record = c.record;
            record.damage = damage;
            MeshPackageWriter writer{c.version};
            const auto index = writer.mesh(record);
            const auto mesh = Mesh::decode(writer.open(), index);
            // Truncation must fail, while a flip may still produce a valid object.
            if (damage.cut) {
                EXPECT_FALSE(mesh) << "cut at " << *damage.cut;
            }
            if (!mesh) {
                EXPECT_FALSE(mesh.error().message().empty());
                return;
            }
            ++decoded;
            exercise(*mesh, good_animation);
        });
        EXPECT_GT(decoded, 0u);  // some flips land on values, not structure
    }
}

TEST(MeshRobustness, DamagedAnimationsFailCleanly) {
    MeshPackageWriter mesh_writer{69};
    const auto mesh_index = mesh_writer.mesh(skeletal_mesh());
    // value() throws if the mesh does not decode; this one mesh poses every damaged animation.
    const Mesh mesh = Mesh::decode(mesh_writer.open(), mesh_index).value();

    MeshPackageWriter whole;
    const auto whole_index = whole.animation(animation());
    const std::size_t length = payload_length(whole, whole_index);
    ASSERT_TRUE(SkeletalAnimation::decode(whole.open(), whole_index));
    for_each_damage(length, [&](const Damage& damage) {
        auto record = animation();
        record.damage = damage;
        MeshPackageWriter writer;
        const auto index = writer.animation(record);
        const auto decoded = SkeletalAnimation::decode(writer.open(), index);
        if (damage.cut) {
            EXPECT_FALSE(decoded) << "cut at " << *damage.cut;
        }
        // Animations that survive the damage must still pose the mesh without crashing.
        if (decoded) exercise(mesh, *decoded);
    });
}

}  // namespace
}  // namespace quorvel::mesh
