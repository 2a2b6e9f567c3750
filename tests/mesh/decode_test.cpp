/*
 * Tests decoding of vertex-animated, level-of-detail and skeletal mesh exports written by the
 * support package writer. two_frame_triangle is a valid baseline, and decode_one writes one record
 * into a fresh package of a given layout version and decodes that export. The tests decode the
 * baseline across layout versions and check the 11-11-10 vertex packing. They also match the exact
 * message of each single-field damage, and inspect the structured errors for lazy array ends,
 * running out of data, oversize normal work and failed package lookups.
 */
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mesh/types.h"
#include "support/mesh_writer.h"

namespace quorvel::mesh {
namespace {

using support::MeshPackageWriter;
using support::MeshRecord;
using support::pack_vertex;

// Two frames of a triangle (0,0,0) (4,0,0) (0,4,0); the second frame lifted by 1 in z.
MeshRecord two_frame_triangle() {
    MeshRecord r;
    // Six packed vertices form two frames of three: vertices 0 to 2 are frame 0 and 3 to 5 are
    // frame 1.
    r.vertices = {pack_vertex(0, 0, 0), pack_vertex(4, 0, 0), pack_vertex(0, 4, 0),
                  pack_vertex(0, 0, 1), pack_vertex(4, 0, 1), pack_vertex(0, 4, 1)};
    r.frame_vertices = 3;
    r.animation_frames = 2;
    // UV bytes are read over 256, so 255 becomes 255/256 and 128 becomes 0.5, as the version test
    // expects.
    r.triangles = {{.vertices = {0, 1, 2},
                    .uv = {0, 0, 255, 0, 0, 128},
                    .poly_flags = 0x20,
                    .texture_index = 1}};
    r.sequences = {{.name = "Wave",
                    .group = "Gestures",
                    .start_frame = 0,
                    .frame_count = 2,
                    .notifies = {{.time = 0.5f, .function = "Splash"}},
                    .rate = 15.0f}};
    r.connections = 2;
    r.vertex_links = 3;
    // Texture reference 0 decodes to none and -1 to the first import, as the version test checks.
    r.textures = {0, -1};
    // One box per animation frame; the default box reaches 1 on each axis, the maximum that the
    // bounds checks below report.
    r.frame_bounds = {{}, {}};
    r.frame_spheres = 2;
    r.scale = {1.0f, 2.0f, 3.0f};
    r.origin = {4.0f, 5.0f, 6.0f};
    r.rotation_origin = {10, 20, 30};
    r.texture_lod = {7, 8};
    return r;
}

// The version defaults to 69, the newest layout in the version test.
std::expected<Mesh, Error> decode_one(MeshRecord record, std::uint16_t version = 69) {
    MeshPackageWriter writer{version};
    const auto index = writer.mesh(std::move(record));
    return Mesh::decode(writer.open(), index);
}

TEST(MeshDecode, ReadsTheRecordOfEveryLayoutVersion) {
    // 61: no end offsets, 12-byte spheres; 64: no texture detail; 65: one float; 66: a list.
    for (const std::uint16_t version : {61, 62, 64, 65, 66, 69}) {
        SCOPED_TRACE(version);
        const auto mesh = decode_one(two_frame_triangle(), version);
        ASSERT_TRUE(mesh) << mesh.error().message();
        ASSERT_EQ(mesh->vertices.size(), 6u);
        EXPECT_EQ(mesh->vertices[1], glm::vec3(4, 0, 0));
        EXPECT_EQ(mesh->vertices[5], glm::vec3(0, 4, 1));
        EXPECT_EQ(mesh->frame_vertices, 3u);
        EXPECT_EQ(mesh->animation_frames, 2u);
        ASSERT_EQ(mesh->triangles.size(), 1u);
        EXPECT_EQ(mesh->triangle_vertices[0], (VertexTriple{0, 1, 2}));
        const auto& t = mesh->triangles[0];
        EXPECT_EQ(t.corners[1].position, glm::vec3(4, 0, 0));
        EXPECT_EQ(t.corners[1].uv, glm::vec2(255.0f / 256.0f, 0.0f));
        EXPECT_EQ(t.corners[2].uv, glm::vec2(0.0f, 0.5f));
        // (4,0,0) × (0,4,0) points along +z, so the corner normal is (0,0,1).
        EXPECT_EQ(t.corners[0].normal, glm::vec3(0, 0, 1));
        EXPECT_EQ(t.poly_flags, 0x20u);
        EXPECT_EQ(t.texture_index, 1);
        // One normal per stored vertex, across both frames.
        EXPECT_EQ(mesh->normals.size(), 6u);
        ASSERT_EQ(mesh->sequences.size(), 1u);
        const auto& s = mesh->sequences[0];
        EXPECT_EQ(s.name, "Wave");
        EXPECT_EQ(s.group, "Gestures");
        EXPECT_EQ(s.frame_count, 2u);
        EXPECT_EQ(s.rate, 15.0f);
        ASSERT_EQ(s.notifies.size(), 1u);
        EXPECT_EQ(s.notifies[0].function, "Splash");
        EXPECT_EQ(s.notifies[0].time, 0.5f);
        ASSERT_EQ(mesh->textures.size(), 2u);
        EXPECT_TRUE(mesh->textures[0].is_none());
        EXPECT_EQ(mesh->textures[1], package::ObjectReference::import_at(0));
        ASSERT_TRUE(mesh->bounds);
        EXPECT_EQ(mesh->bounds->maximum, glm::vec3(1.0f));
        EXPECT_EQ(mesh->scale, glm::vec3(1, 2, 3));
        EXPECT_EQ(mesh->origin, glm::vec3(4, 5, 6));
        EXPECT_EQ(mesh->rotation_origin, (std::array<std::int32_t, 3>{10, 20, 30}));
        EXPECT_FALSE(mesh->attachment);
        EXPECT_FALSE(mesh->skeletal);
        EXPECT_TRUE(mesh->default_animation.is_none());
    }
}

TEST(MeshDecode, UnpacksElevenElevenTenBitVertices) {
    // x is the low 11 bits and y the next 11, both signed, and z is the top 10 bits, signed: 0x7FF
    // is x = -1, 0x400 is x = -1024, 0x800 is y = 1, 0x00400000 is z = 1 and 0x80000000 is z =
    // -512.
    const std::pair<std::uint32_t, glm::vec3> cases[] = {
        {0x00000001, {1, 0, 0}},    {0x000007FF, {-1, 0, 0}},   {0x00000800, {0, 1, 0}},
        {0x00400000, {0, 0, 1}},    {0xFFC00000, {0, 0, -1}},   {0x80000000, {0, 0, -512}},
        {0xFFFFFFFF, {-1, -1, -1}}, {0x000003FF, {1023, 0, 0}}, {0x00000400, {-1024, 0, 0}},
    };
    for (const auto& [packed, expected] : cases) {
        SCOPED_TRACE(packed);
        MeshRecord r;
        r.vertices = {packed};
        const auto mesh = decode_one(r);
        ASSERT_TRUE(mesh) << mesh.error().message();
        EXPECT_EQ(mesh->vertices.at(0), expected);
    }
}

TEST(MeshDecode, RejectsDamagedRecordsWithTheirMessages) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(MeshRecord&)> damage;
        std::string message;
    };
    // Each message is compared as a whole string and names the field and value that the decoder
    // rejects.
    const Case cases[] = {
        {"lower-case class", [](MeshRecord& r) { r.class_name = "mesh"; },
         "unsupported mesh class mesh"},
        {"texture class", [](MeshRecord& r) { r.class_name = "Texture"; },
         "unsupported mesh class Texture"},
        {"no class", [](MeshRecord& r) { r.class_name = ""; }, "unsupported mesh class "},
        {"NaN bounds", [&](MeshRecord& r) { r.bounds.minimum.x = nan; },
         "mesh bounds has invalid floating-point value NaN"},
        {"infinite second bounds", [](MeshRecord& r) { r.second_bounds.maximum.z = -INFINITY; },
         "mesh bounds has invalid floating-point value -inf"},
        {"inverted bounds",
         [](MeshRecord& r) {
             // Only the minimum moves: 2.5 on x lies above the default maximum of 1.
             r.bounds.minimum = {2.5f, 0.0f, 0.0f};
         },
         "mesh bounds minimum [2.5, 0, 0] exceeds maximum [1, 1, 1]"},
        {"inverted frame bounds",
         [](MeshRecord& r) {
             r.frame_bounds = {{}, {.minimum = {0, 3, 0}}};
         },
         "mesh bounds minimum [0, 3, 0] exceeds maximum [1, 1, 1]"},
        {"layout does not tile",
         [](MeshRecord& r) {
             // 4 vertices per frame times 3 frames needs 12, one more than the 11 stored.
             r.vertices.assign(11, 0);
             r.frame_vertices = 4;
             r.animation_frames = 3;
         },
         "mesh animation has 4 vertices per frame and 3 frames, but 11 vertices"},
        {"frames of a mesh without vertices",
         [](MeshRecord& r) {
             // With no vertices the frame layout is still checked, 4 × 3 = 12 against 0.
             r.vertices.clear();
             r.triangles.clear();
             r.frame_vertices = 4;
             r.animation_frames = 3;
         },
         "mesh animation has 4 vertices per frame and 3 frames, but 0 vertices"},
        {"sequence past the frames",
         [](MeshRecord& r) {
             // Twelve vertices tile 3 frames of 4 exactly, so only the sequence fails: it needs
             // frames 2 and 3, but frames run 0 to 2.
             r.vertices.assign(12, 0);
             r.frame_vertices = 4;
             r.animation_frames = 3;
             r.sequences = {{.name = "Walk", .start_frame = 2, .frame_count = 2}};
         },
         "animation sequence Walk uses frames 2..4, but the mesh has 3 frames"},
        {"negative notify count", [](MeshRecord& r) { r.sequences = {{.notify_count = -1}}; },
         "animation notifications has invalid count -1"},
        {"negative start frame", [](MeshRecord& r) { r.sequences = {{.start_frame = -3}}; },
         "animation sequence start frame has invalid count -3"},
        {"negative frame vertices", [](MeshRecord& r) { r.frame_vertices = -1; },
         "frame vertices has invalid count -1"},
        {"negative animation frames", [](MeshRecord& r) { r.animation_frames = -2; },
         "animation frames has invalid count -2"},
        {"negative connections", [](MeshRecord& r) { r.connections = -5; },
         "mesh connections has invalid count -5"},
        {"triangle past the first frame",
         [](MeshRecord& r) {
             // Triangle indexes must fall within the first frame's 3 vertices, 0 to 2, and 3 is
             // the first vertex of frame 1; the range in the message excludes its upper end.
             r.triangles[0].vertices = {0, 1, 3};
         },
         "mesh vertex index 3 is outside 0..3"},
        {"one trailing byte", [](MeshRecord& r) { r.trailing = {0}; }, "mesh has 1 unparsed bytes"},
    };
    // Every case starts from a fresh baseline.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = two_frame_triangle();
        c.damage(record);
        const auto mesh = decode_one(record);
        ASSERT_FALSE(mesh);
        EXPECT_EQ(mesh.error().message(), c.message);
    }
}

TEST(MeshDecode, SkipsTheChecksOfAnInvalidBox) {
    auto record = two_frame_triangle();
    // With valid set to 0 neither the NaN nor the inverted box is rejected, and the decoded mesh
    // carries no bounds at all.
    record.bounds = {.minimum = {NAN, 5, 5}, .maximum = {0, 0, 0}, .valid = 0};
    const auto mesh = decode_one(record);
    ASSERT_TRUE(mesh) << mesh.error().message();
    EXPECT_FALSE(mesh->bounds);
}

TEST(MeshDecode, SequencesOfAMeshWithoutVerticesAreNotChecked) {
    // A level-of-detail mesh: a vertex-animated one needs its first frame for its triangles.
    MeshRecord record;
    record.class_name = "LodMesh";
    record.lod = support::LodSpec{};
    record.frame_vertices = 4;
    record.animation_frames = 3;
    record.sequences = {{.name = "Walk", .start_frame = 2, .frame_count = 2}};
    // Unlike the vertex-mesh cases above, neither the 4 × 3 frame layout over no vertices nor the
    // sequence ending past frame 2 is rejected, and no normals are produced.
    const auto mesh = decode_one(record);
    ASSERT_TRUE(mesh) << mesh.error().message();
    EXPECT_TRUE(mesh->normals.empty());
}

TEST(MeshDecode, ChecksLazyArrayEndsAgainstAbsolutePositions) {
    MeshPackageWriter writer{69};
    auto record = two_frame_triangle();
    // Shifting the recorded end 4 bytes short makes the position actually reached after the
    // vertices differ from it; the message gives the reached position first.
    record.vertex_end_shift = -4;
    const auto index = writer.mesh(record);
    const auto mesh = Mesh::decode(writer.open(), index);
    ASSERT_FALSE(mesh);
    const auto* e = mesh.error().get_if<InvalidLazyArray>();
    ASSERT_TRUE(e) << mesh.error().message();
    // Properties (1), box (25), sphere (16), end offset (4), count (1), six vertices (24).
    const std::size_t end = writer.payload_offset(index) + 1 + 25 + 16 + 4 + 1 + 24;
    EXPECT_EQ(mesh.error().message(),
              fmt::format("mesh vertices lazy array ended at {:#x}, expected {:#x}", end, end - 4));
}

TEST(MeshDecode, AHugeVertexCountFailsAtTheEndOfTheData) {
    auto record = two_frame_triangle();
    // Only two vertices are written while the count claims a million, and the data ends right
    // after them.
    record.vertices.resize(2);
    record.vertex_count = 1'000'000;
    record.end_after_vertices = true;
    MeshPackageWriter writer{69};
    const auto index = writer.mesh(record);
    const auto mesh = Mesh::decode(writer.open(), index);
    ASSERT_FALSE(mesh);
    const auto* wrapped = mesh.error().get_if<Package>();
    ASSERT_TRUE(wrapped) << mesh.error().message();
    const auto* end = wrapped->source.get_if<package::UnexpectedEnd>();
    ASSERT_TRUE(end) << mesh.error().message();
    // 4 bytes is the size of one packed vertex.
    EXPECT_EQ(end->needed, 4u);
    EXPECT_EQ(end->offset, end->file_len);  // failed reading the third vertex
    // The mesh error's text is the wrapped package error's text, unchanged.
    EXPECT_EQ(mesh.error().message(), wrapped->source.message());
}

TEST(MeshDecode, RefusesAnimationsTooLargeToComputeNormalsFor) {
    // 65,536 one-vertex frames under 1,025 triangles: a 280 KB export asking for 67 million
    // face normals.
    MeshRecord record;
    // 65,536 frames times 1,025 triangles is 67,174,400 face normals.
    record.vertices.assign(65536, pack_vertex(1, 2, 3));
    record.frame_vertices = 1;
    record.animation_frames = 65536;
    record.triangles.assign(1025, support::TriangleSpec{});
    const auto mesh = decode_one(record);
    ASSERT_FALSE(mesh);
    EXPECT_EQ(mesh.error().message(),
              "mesh animation has 65536 frames of 1025 triangles, too many to compute normals "
              "for");
}

TEST(MeshDecode, MirrorsTheBoxAndYawOfSkeletalMeshes) {
    MeshRecord record;
    record.class_name = "SkeletalMesh";
    record.bounds = {.minimum = {1, 2, 3}, .maximum = {4, 5, 6}};
    record.rotation_origin = {10, 20, 30};
    record.lod = support::LodSpec{};
    record.skin = support::SkinSpec{};
    auto mesh = decode_one(record);
    ASSERT_TRUE(mesh) << mesh.error().message();
    // Skeletal meshes are mirrored in y: the y range 2 to 5 negates to -2 to -5, so the minimum
    // and maximum swap to -5 and -2, while x and z stay as written.
    EXPECT_EQ(mesh->bounds->minimum, glm::vec3(1, -5, 3));
    EXPECT_EQ(mesh->bounds->maximum, glm::vec3(4, -2, 6));
    // Only the second rotation component is negated, 20 becoming -20.
    EXPECT_EQ(mesh->rotation_origin, (std::array<std::int32_t, 3>{10, -20, 30}));

    // The most negative int32 has no positive counterpart, and the decoded value stays the most
    // negative int32.
    record.rotation_origin = {0, std::numeric_limits<std::int32_t>::min(), 0};
    mesh = decode_one(record);
    ASSERT_TRUE(mesh) << mesh.error().message();
    EXPECT_EQ(mesh->rotation_origin[1], std::numeric_limits<std::int32_t>::min());
}

TEST(MeshDecode, PackageFailuresKeepTheirTextAndSource) {
    MeshPackageWriter writer{69};
    writer.mesh(two_frame_triangle());
    const auto file = writer.open();
    // The package holds a single export, at index 0, so index 5 fails in the package lookup.
    const auto mesh = Mesh::decode(file, 5);
    ASSERT_FALSE(mesh);
    ASSERT_TRUE(mesh.error().is<Package>());
    EXPECT_EQ(mesh.error().message(), "`Meshes.u` has no export at index 5; it contains 1 exports");
    // The debug text names the Package error kind, which the plain message leaves out.
    EXPECT_NE(mesh.error().debug().find("Package"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::mesh
