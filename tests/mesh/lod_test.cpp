/*
 * Writes mesh records into a version-69 package and decodes them, checking how a LOD mesh builds
 * triangles. Each face names three wedges and a material, each wedge gives a vertex number and a u
 * byte, and the vertex number passes through the wedge offset and then the remap. Skeletal records
 * add bones, weights and a weapon adjustment, and their triangles and points come out mirrored.
 * The error tables damage one field of a fresh record per case and compare the exact message,
 * which names the list and its exclusive bound.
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

using support::LodSpec;
using support::MeshPackageWriter;
using support::MeshRecord;
using support::pack_vertex;
using support::SkinSpec;

// Seven wedges over four vertices (wedge k names vertex k % 4, u = 10 k); one face on wedges
// 4, 5, 6 with material 1.
LodSpec seven_wedges() {
    // The face's wedges 4, 5, 6 name vertices 0, 1, 2 with u bytes 40, 50, 60, and material 1
    // carries flags 2 and texture 3.
    LodSpec lod;
    lod.collapse_points = {1, 2};
    lod.face_levels = {3};
    lod.collapse_wedges = {4, 5, 6};
    for (std::uint16_t k = 0; k < 7; ++k)
        lod.wedges.push_back(
            {static_cast<std::uint16_t>(k % 4), static_cast<std::uint8_t>(10 * k), 0});
    lod.faces = {{4, 5, 6, 1}};
    lod.materials = {{.poly_flags = 1, .texture_index = 0}, {.poly_flags = 2, .texture_index = 3}};
    return lod;
}

MeshRecord lod_mesh() {
    MeshRecord r;
    r.class_name = "LodMesh";
    r.vertices = {pack_vertex(0, 0, 0), pack_vertex(1, 0, 0), pack_vertex(1, 1, 0),
                  pack_vertex(0, 1, 0)};
    r.lod = seven_wedges();
    return r;
}

// Four points and three bones; bone 1 pulls point 0, bone 2 points 1 and 2 half each; point 3
// is named by no weight.
SkinSpec three_bone_skin() {
    // Each weight range is (first weight, count): bone 0 has none, bone 1 has weight 0, and bone 2
    // has weights 1 and 2. Each weight is (point, raw value), and the value is scaled by 1/65535.
    SkinSpec skin;
    skin.extended_wedges = 2;
    skin.points = {{1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
    skin.bones = {{.name = "Root"}, {.name = "Spine", .parent = 0}, {.name = "Head", .parent = 1}};
    skin.weight_ranges = {{0, 0}, {0, 1}, {1, 2}};
    skin.weights = {{0, 65535}, {1, 0}, {2, 32768}};
    skin.local_points = {{1, 2, 3}, {0, 0, 1}, {0, 0, 2}};
    return skin;
}

MeshRecord skeletal_mesh() {
    MeshRecord r;
    r.class_name = "SkeletalMesh";
    r.lod = seven_wedges();
    r.skin = three_bone_skin();
    return r;
}

// Every call writes a fresh package, so a damaged record never carries into the next decode.
std::expected<Mesh, Error> decode_one(const MeshRecord& record) {
    MeshPackageWriter writer{69};
    const auto index = writer.mesh(record);
    return Mesh::decode(writer.open(), index);
}

TEST(LodMesh, BuildsTrianglesThroughWedgesAndMaterials) {
    const auto mesh = decode_one(lod_mesh());
    ASSERT_TRUE(mesh) << mesh.error().message();
    ASSERT_EQ(mesh->triangles.size(), 1u);
    // With no offset or remap, the wedges' vertex numbers 0, 1, 2 become the triangle's vertex
    // triple unchanged.
    EXPECT_EQ(mesh->triangle_vertices[0], (VertexTriple{0, 1, 2}));
    const auto& t = mesh->triangles[0];
    EXPECT_EQ(t.corners[0].uv.x, 40.0f / 256.0f);  // wedge 4 first: winding kept
    EXPECT_EQ(t.corners[1].position, glm::vec3(1, 0, 0));
    // The face lies in the xy plane wound 0, 1, 2, so its computed normal is +z.
    EXPECT_EQ(t.corners[2].normal, glm::vec3(0, 0, 1));
    EXPECT_EQ(t.poly_flags, 2u);
    EXPECT_EQ(t.texture_index, 3);
    // With no special faces and no skin, there is no attachment, no skeletal data and no bone
    // names.
    EXPECT_FALSE(mesh->attachment);
    EXPECT_FALSE(mesh->skeletal);
    EXPECT_TRUE(mesh->bone_names().empty());
    EXPECT_EQ(mesh->normals.size(), 4u);
}

TEST(LodMesh, MapsVertexNumbersThroughOffsetAndRemap) {
    auto record = lod_mesh();
    record.vertices.resize(8, 0);
    record.lod->wedges = {{2, 0, 0}};
    record.lod->faces = {{0, 0, 0, 0}};
    record.lod->wedge_offset = 3;
    auto mesh = decode_one(record);
    ASSERT_TRUE(mesh) << mesh.error().message();
    // Wedge vertex 2 plus offset 3 gives vertex 5.
    EXPECT_EQ(mesh->triangle_vertices[0], (VertexTriple{5, 5, 5}));

    record.lod->remap = {7, 6, 5, 4, 3, 2};
    mesh = decode_one(record);
    ASSERT_TRUE(mesh) << mesh.error().message();
    // The offset is added first, then remap[5] = 2 is looked up.
    EXPECT_EQ(mesh->triangle_vertices[0], (VertexTriple{2, 2, 2}));
}

TEST(LodMesh, AttachmentComesFromTheFirstSpecialFace) {
    auto record = lod_mesh();
    record.lod->special_faces = {{3, 1, 2, 0}, {0, 0, 0, 0}};
    auto mesh = decode_one(record);
    ASSERT_TRUE(mesh) << mesh.error().message();
    // The first special face's numbers are used as vertex numbers directly, and the second special
    // face is ignored.
    EXPECT_EQ(mesh->attachment, (VertexTriple{3, 1, 2}));

    record.lod->remap = {3, 2, 1, 0};
    mesh = decode_one(record);
    ASSERT_TRUE(mesh) << mesh.error().message();
    // With a remap, each number is looked up in it, so 3, 1, 2 become 0, 2, 1.
    EXPECT_EQ(mesh->attachment, (VertexTriple{0, 2, 1}));
}

TEST(LodMesh, RejectsBadReferencesWithTheirMessages) {
    struct Case {
        const char* name;
        std::function<void(MeshRecord&)> damage;
        std::string message;
    };
    const Case cases[] = {
        {"wedge past the list",
         [](MeshRecord& r) {
             r.lod->faces = {{0, 7, 1, 0}};
         },
         "LOD wedge index 7 is outside 0..7"},
        {"remap too short",
         [](MeshRecord& r) {
             r.lod->wedges = {{2, 0, 0}};
             r.lod->faces = {{0, 0, 0, 0}};
             r.lod->wedge_offset = 3;
             // Vertex 2 plus offset 3 is 5, one past a four-entry remap.
             r.lod->remap = {0, 1, 2, 3};
         },
         "animation vertex remap index 5 is outside 0..4"},
        {"vertex beyond the first frame",
         [](MeshRecord& r) {
             // Ten vertices form two frames of five; wedges may only name vertices of the first
             // frame, so 7 fails even though the list holds ten.
             r.vertices.assign(10, 0);
             r.frame_vertices = 5;
             r.animation_frames = 2;
             r.lod->wedges = {{7, 0, 0}};
             r.lod->faces = {{0, 0, 0, 0}};
         },
         "LOD vertex index 7 is outside 0..5"},
        {"material past the list",
         [](MeshRecord& r) {
             r.lod->faces = {{0, 1, 2, 3}};
         },
         "LOD material index 3 is outside 0..2"},
        {"attachment past the positions",
         [](MeshRecord& r) {
             r.vertices.resize(3);
             r.lod->faces.clear();
             r.lod->special_faces = {{0, 1, 3, 0}};
         },
         "mesh attachment vertex index 3 is outside 0..3"},
        {"attachment past the remap",
         [](MeshRecord& r) {
             // Nine is outside the four-entry remap, and the attachment check goes through the
             // remap rather than the position list.
             r.lod->special_faces = {{0, 9, 1, 0}};
             r.lod->remap = {0, 1, 2, 3};
         },
         "attachment animation vertex remap index 9 is outside 0..4"},
        {"negative face count", [](MeshRecord& r) { r.lod->face_count = -2; },
         "LOD faces has invalid count -2"},
    };
    for (const auto& c : cases) {
        // Each case starts from an undamaged record and is labelled by name if it fails.
        SCOPED_TRACE(c.name);
        auto record = lod_mesh();
        c.damage(record);
        const auto mesh = decode_one(record);
        ASSERT_FALSE(mesh);
        EXPECT_EQ(mesh.error().message(), c.message);
    }
}

TEST(SkeletalMesh, ReadsSkinningAndMirrorsItsTriangles) {
    auto record = skeletal_mesh();
    record.lod->special_faces = {{0, 1, 2, 0}};
    // A stored -1 is read back as a reference to import 0.
    record.skin->default_animation = -1;
    record.skin->weapon_bone = 2;
    record.skin->weapon_adjustment = {glm::vec3{1, 2, 3}, glm::vec3{0, 1, 0}, glm::vec3{-1, 0, 0},
                                      glm::vec3{0, 0, 1}};
    // A non-unit orientation is normalised on decode, so (0, 0, 0, 2) becomes w = 1.
    record.skin->bones[1].orientation = {0, 0, 0, 2};
    const auto mesh = decode_one(record);
    ASSERT_TRUE(mesh) << mesh.error().message();
    ASSERT_TRUE(mesh->skeletal);
    const auto& skin = *mesh->skeletal;

    // Wedges 4, 5, 6 become corners 5, 4, 6; positions come from the mirrored points.
    const auto& t = mesh->triangles.at(0);
    EXPECT_EQ(t.corners[0].uv.x, 50.0f / 256.0f);
    EXPECT_EQ(t.corners[1].uv.x, 40.0f / 256.0f);
    // Corners 0 and 1 swap, so the triple reads 1, 0, 2, while the attachment triple below is not
    // swapped.
    EXPECT_EQ(mesh->triangle_vertices[0], (VertexTriple{1, 0, 2}));
    // Corner 1 is wedge 4, vertex 0, point (1, 2, 3) with y negated; the stored point keeps its
    // sign.
    EXPECT_EQ(t.corners[1].position, glm::vec3(1, -2, 3));
    EXPECT_EQ(skin.points[0], glm::vec3(1, 2, 3));
    EXPECT_EQ(mesh->attachment, (VertexTriple{0, 1, 2}));

    EXPECT_EQ(mesh->bone_names(), (std::vector<std::string>{"Root", "Spine", "Head"}));
    EXPECT_EQ(skin.bones[1].orientation.w, 1.0f);
    EXPECT_EQ(skin.bones[2].parent, 1u);
    ASSERT_EQ(skin.influences.size(), 4u);
    ASSERT_EQ(skin.influences[0].size(), 1u);
    EXPECT_EQ(skin.influences[0][0].bone, 1u);
    EXPECT_EQ(skin.influences[0][0].weight, 1.0f);
    EXPECT_EQ(skin.influences[0][0].offset, glm::vec3(1, 2, 3));
    ASSERT_EQ(skin.influences[1].size(), 1u);
    EXPECT_EQ(skin.influences[1][0].weight, 0.0f);
    EXPECT_EQ(skin.influences[2][0].bone, 2u);
    EXPECT_EQ(skin.influences[2][0].weight, 32768.0f / 65535.0f);
    EXPECT_TRUE(skin.influences[3].empty());

    EXPECT_EQ(mesh->default_animation, package::ObjectReference::import_at(0));
    EXPECT_EQ(skin.weapon_bone, 2u);
    // The first stored vector is the origin and appears negated in column 3; the second and third
    // vectors become columns 0 and 1, with w set to 0.
    EXPECT_EQ(skin.weapon_adjustment[0], glm::vec4(0, 1, 0, 0));
    EXPECT_EQ(skin.weapon_adjustment[1], glm::vec4(-1, 0, 0, 0));
    EXPECT_EQ(skin.weapon_adjustment[3], glm::vec4(-1, -2, -3, 1));
}

TEST(SkeletalMesh, VertexLimitIsTheFrameSizeOrThePointCount) {
    auto record = skeletal_mesh();
    record.skin->points.resize(10);
    record.lod->wedges = {{9, 0, 0}};
    record.lod->faces = {{0, 0, 0, 0}};
    auto mesh = decode_one(record);  // no packed vertices, frame size 0: all ten points
    ASSERT_TRUE(mesh) << mesh.error().message();

    // A nonzero frame size caps vertex numbers at 4 even though ten points exist.
    record.frame_vertices = 4;
    mesh = decode_one(record);
    ASSERT_FALSE(mesh);
    EXPECT_EQ(mesh.error().message(), "LOD vertex index 9 is outside 0..4");
}

TEST(SkeletalMesh, RejectsBadSkinningWithTheirMessages) {
    struct Case {
        const char* name;
        std::function<void(SkinSpec&)> damage;
        std::string message;
    };
    // Bone 0 may only name itself as parent, so its bound is 0..1. Infinite positions and weapon
    // axes are reported as NaN, not inf.
    const Case cases[] = {
        {"parent after the bone", [](SkinSpec& s) { s.bones[0].parent = 1; },
         "reference skeleton parent index 1 is outside 0..1"},
        {"zero orientation",
         [](SkinSpec& s) {
             // A zero quaternion cannot be normalised and is rejected as value 0.
             s.bones[1].orientation = {0, 0, 0, 0};
         },
         "reference skeleton orientation has invalid floating-point value 0"},
        {"NaN orientation",
         [](SkinSpec& s) {
             s.bones[1].orientation = {NAN, 0, 0, 1};
         },
         "reference skeleton orientation has invalid floating-point value NaN"},
        {"infinite position", [](SkinSpec& s) { s.bones[2].position.y = INFINITY; },
         "reference skeleton position has invalid floating-point value NaN"},
        {"weapon bone past the bones", [](SkinSpec& s) { s.weapon_bone = 5; },
         "weapon bone index 5 is outside 0..3"},
        {"infinite weapon axis", [](SkinSpec& s) { s.weapon_adjustment[3].z = -INFINITY; },
         "weapon adjustment has invalid floating-point value NaN"},
        {"weight ranges and weights disagree",
         [](SkinSpec& s) {
             // With three bones but two ranges, the four counts are reported together.
             s.weight_ranges.resize(2);
             s.weights.resize(5);
             s.local_points.resize(5);
         },
         "skeletal mesh has 3 bones, 2 weight-index records, 5 weights, and 5 local points"},
        {"weight range past the weights",
         [](SkinSpec& s) {
             // Weights and local points grow together so that only the range check fails: 4 + 2 =
             // 6 passes the end of five.
             s.weights.resize(5);
             s.local_points.resize(5);
             s.weight_ranges[2] = {4, 2};
         },
         "bone weight index 6 is outside 0..5"},
        {"weight ranges overlapping",
         [](SkinSpec& s) {
             // The counts now sum to 2 + 1 + 2 = 5 against three stored weights.
             s.weight_ranges[0] = {0, 2};
         },
         "skeletal mesh bones use 5 weights between them, but it stores 3"},
        {"weight for a missing point",
         [](SkinSpec& s) {
             // With nine points, weight 1 naming point 9 is one past the end.
             s.points.resize(9);
             s.weights[1] = {9, 0};
         },
         "skeletal point index 9 is outside 0..9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = skeletal_mesh();
        // Damage is applied to the skin only; the LOD part stays intact.
        c.damage(*record.skin);
        const auto mesh = decode_one(record);
        ASSERT_FALSE(mesh);
        EXPECT_EQ(mesh.error().message(), c.message);
    }
}

}  // namespace
}  // namespace quorvel::mesh
