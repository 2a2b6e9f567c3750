// Seeds of meshes and skeletal animations of each layout version.

#include "fuzz/seed_corpus.h"

#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

#include "support/mesh_writer.h"

namespace quorvel::fuzz {
namespace {

using support::AnimationRecord;
using support::LodSpec;
using support::MeshPackageWriter;
using support::MeshRecord;
using support::SkinSpec;
using support::pack_vertex;

// Six vertices make two animation frames of three each (frame_vertices 3 times animation_frames
// 2), and the one triangle indexes vertices 0 to 2 of the first frame.
MeshRecord two_frame_triangle() {
    MeshRecord r;
    r.vertices = {pack_vertex(0, 0, 0), pack_vertex(4, 0, 0), pack_vertex(0, 4, 0),
                  pack_vertex(0, 0, 1), pack_vertex(4, 0, 1), pack_vertex(0, 4, 1)};
    r.frame_vertices = 3;
    r.animation_frames = 2;
    // The six uv bytes are three pairs, one per corner; texture_index 1 picks the second entry of
    // textures, which is -1.
    r.triangles = {{.vertices = {0, 1, 2}, .uv = {0, 0, 255, 0, 0, 128}, .poly_flags = 0x20,
                    .texture_index = 1}};
    // Wave spans frames 0 and 1 with a notify halfway through, and Still starts at frame 1 for one
    // frame, so both stay inside the two frames written.
    r.sequences = {{.name = "Wave", .group = "Gestures", .start_frame = 0, .frame_count = 2,
                    .notifies = {{.time = 0.5f, .function = "Splash"}}, .rate = 15.0f},
                   {.name = "Still", .start_frame = 1, .frame_count = 1}};
    r.textures = {0, -1};
    r.frame_bounds = {{}, {}};
    r.frame_spheres = 2;
    r.texture_lod = {7, 8};
    return r;
}

LodSpec seven_wedges() {
    LodSpec lod;
    lod.collapse_points = {1, 2};
    lod.face_levels = {3};
    lod.collapse_wedges = {4, 5, 6};
    // The vertex index cycles with k % 4, giving 0,1,2,3,0,1,2, and the byte steps by ten, from 0
    // to 60.
    for (std::uint16_t k = 0; k < 7; ++k)
        lod.wedges.push_back(
            {static_cast<std::uint16_t>(k % 4), static_cast<std::uint8_t>(10 * k), 0});
    // The faces use wedges 4 to 6 and 0 to 2 of the seven, and their last values, 1 and 0, select
    // the two materials.
    lod.faces = {{4, 5, 6, 1}, {0, 1, 2, 0}};
    lod.materials = {{.poly_flags = 1, .texture_index = 0}, {.poly_flags = 2, .texture_index = 3}};
    lod.special_faces = {{0, 1, 2, 0}};
    return lod;
}

MeshRecord skeletal_mesh() {
    MeshRecord r;
    r.class_name = "SkeletalMesh";
    r.lod = seven_wedges();
    SkinSpec skin;
    skin.extended_wedges = 2;
    skin.points = {{1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
    // Spine and Head each take the bone before them as parent, so the three form a chain and
    // weapon_bone 2 names Head.
    skin.bones = {{.name = "Root"}, {.name = "Spine", .parent = 0}, {.name = "Head", .parent = 1}};
    skin.weight_ranges = {{0, 0}, {0, 1}, {1, 2}};
    skin.weights = {{0, 65535}, {1, 0}, {2, 32768}};
    skin.local_points = {{1, 2, 3}, {0, 0, 1}, {0, 0, 2}};
    skin.weapon_bone = 2;
    r.skin = skin;
    r.sequences = {{.name = "Idle", .frame_count = 3}};
    return r;
}

AnimationRecord two_moves() {
    AnimationRecord r;
    r.bones = {{.name = "Root", .parent = 0}, {.name = "spine", .flags = 7, .parent = 0},
               {.name = "Tail", .parent = 1}};
    // The track counts add up to the shared pools below: rotations 1+3+1 = 5, positions 3+0+1 = 4,
    // times 3+3+1 = 7, matching each pool's size.
    r.moves = {{.root_speed = {1, 0, 0},
                .track_time = 12.0f,
                .start_bone = 1,
                .tracks = {{.rotations = 1, .positions = 3, .times = 3, .position_scale = 2.0f,
                            .time_scale = 0.5f},
                           {.rotations = 3, .positions = 0, .times = 3}}},
               {.track_time = 2.0f,
                .bone_indices = {0, 2},
                .tracks = {{.rotations = 1, .positions = 1, .times = 1}, {}}}};
    r.sequences = {{.name = "Idle", .frame_count = 3}, {.name = "Run", .frame_count = 2}};
    r.rotations = {{0, 0, 0}, {100, 0, 0}, {0, 200, 0}, {0, 0, 300}, {10, 10, 10}};
    r.positions = {{32767, -32767, 0}, {0, 0, 0}, {0, 0, 32767}, {1, 2, 3}};
    r.times = {0, 10, 10, 0, 5, 9, 0};
    return r;
}

}  // namespace

void add_mesh_seeds(Corpus& corpus) {
    for (const std::uint16_t version : {61, 62, 65, 66, 69}) {
        MeshPackageWriter w{version};
        w.mesh(two_frame_triangle());
        // The LodMesh keeps four vertices as one frame and drops the triangles, so its faces come
        // from the seven-wedge LOD, whose vertex indexes 0 to 3 stay within those four.
        auto lod = two_frame_triangle();
        lod.class_name = "LodMesh";
        lod.triangles.clear();
        lod.vertices.resize(4);
        lod.frame_vertices = 4;
        lod.animation_frames = 1;
        lod.frame_bounds = {{}};
        lod.sequences = {{.name = "All", .frame_count = 1}};
        lod.lod = seven_wedges();
        w.mesh(lod);
        corpus.add_package("mesh", "meshes_v" + std::to_string(version), w.bytes());
    }
    // Skeletal data is written only at version 69, and the same bytes seed both the mesh and the
    // animation targets.
    MeshPackageWriter w{69};
    w.mesh(skeletal_mesh());
    w.animation(two_moves());
    corpus.add_package("mesh", "skeletal", w.bytes());
    corpus.add_package("animation", "skeletal", w.bytes());
}

}  // namespace quorvel::fuzz
