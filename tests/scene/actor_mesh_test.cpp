/*
 * Checks how scene loading turns actors' mesh references into render geometry, animation playback,
 * bounds and diagnostics. The fixture builds a mesh package in memory holding a vertex mesh, a
 * skeletal mesh and a skeletal animation, and writes it as System/Meshes.u in the fixture game. It
 * also imports those three objects into the map package so actor properties can refer to them.
 * Each test adds Decoration actors, calls `load` to write and load the map, then finds actors by
 * name to read their render ranges, playback state, bones and materials.
 */
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "scene/loader/loaded_scene.h"
#include "support/env_guard.h"
#include "support/mesh_writer.h"
#include "support/scene_fixture.h"

namespace quorvel::scene {
namespace {

using support::PropertyWriter;

// A two-frame vertex mesh "Mesh0" in System/Meshes.u: one triangle (texture slot 0) and one
// with texture slot 5, sequences "wave" (2 frames) and "idle" (no frames), textured with
// Tex.Small (16 x 16). Frame 1 lies 20 units above frame 0.
// Beside it "Mesh1", a skeletal triangle on the chain Root -> Upper -> Lower, one point per bone,
// and an animation "Anim2" ("stretch") that lifts each bone 5 units above its parent.
class ActorMeshes : public ::testing::Test {
protected:
    // Settings are read from the fixture game's own directory while the fixture lives.
    ActorMeshes() {
        m_env.set("QUORVEL_SETTINGS_DIR", fixture.game.settings().string());
        // Small (16 x 16) is the texture the meshes refer to. Big (32 x 32) is kept only as a
        // handle for the skin test.
        fixture.texture("Small", 16, 16);
        skin = fixture.texture("Big", 32, 32);
        support::MeshPackageWriter meshes;
        // The mesh package imports a package `Tex` and `Small` inside it, so the meshes' texture
        // slot resolves to `Tex.Small`.
        const auto tex = meshes.package().import_object(
            {.class_package = "Core", .class_name = "Package", .package = 0, .object_name = "Tex"});
        const auto small = meshes.package().import_object({.class_package = "Engine",
                                                           .class_name = "Texture",
                                                           .package = tex,
                                                           .object_name = "Small"});
        support::MeshRecord blob;
        // Eight vertices: frame 0's four corners at z 0, then frame 1's at z 20, in the order
        // (0,0), (10,0), (0,10), (10,10). Hence four vertices per frame and two frames.
        for (int z : {0, 20})
            for (auto [x, y] : {std::pair{0, 0}, {10, 0}, {0, 10}, {10, 10}})
                blob.vertices.push_back(support::pack_vertex(x, y, z));
        blob.frame_vertices = 4;
        blob.animation_frames = 2;
        // In the first triangle, a u of 128 becomes texel 8 on the 16-wide texture, as
        // ReferencePoseWithTheActorsPlacement checks. The second triangle uses slot 5, but only
        // slot 0 has a texture.
        blob.triangles = {{.vertices = {0, 1, 2}, .uv = {0, 0, 128, 0, 0, 128}},
                          {.vertices = {1, 3, 2}, .texture_index = 5}};
        blob.sequences = {{.name = "wave", .frame_count = 2}, {.name = "idle", .frame_count = 0}};
        blob.textures = {small};
        // These bounds are what `visual_bounds` reports for an actor at the origin.
        blob.bounds = {.minimum = {0, 0, 0}, .maximum = {10, 10, 20}};
        meshes.mesh(blob);

        support::MeshRecord skeletal;
        skeletal.class_name = "SkeletalMesh";
        skeletal.textures = {small};
        // One face over three wedges; each wedge points at skin point 0, 1 or 2.
        skeletal.lod = support::LodSpec{.faces = {{0, 1, 2, 0}},
                                        .wedges = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}};
        // Points sit at x 0, 1 and 2, and each is fully weighted to one bone. Each bone sits 1
        // unit along x from its parent and every local point is zero, so every point lies on its
        // bone. With the actor at x 100 the bind pose is x 100, 101 and 102.
        skeletal.skin = support::SkinSpec{
            .points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
            .bones = {{.name = "Root"},
                      {.name = "Upper", .position = {1, 0, 0}, .parent = 0},
                      {.name = "Lower", .position = {1, 0, 0}, .parent = 1}},
            .weight_ranges = {{0, 1}, {1, 1}, {2, 1}},
            .weights = {{0, 65535}, {1, 65535}, {2, 65535}},
            .local_points = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        };
        meshes.mesh(skeletal);
        support::AnimationRecord stretch;
        // The animation's bone names differ from the mesh's only in case; the pose test depends on
        // them being matched to Root, Upper and Lower.
        stretch.bones = {{.name = "root"}, {.name = "upper", .parent = 0},
                         {.name = "LOWER", .parent = 1}};
        // Each track has one rotation, one position and one time key, with positions scaled by 5.
        const support::TrackSpec lift{.rotations = 1, .positions = 1, .times = 1,
                                      .position_scale = 5};
        // Moves start at bone 1, so the two tracks drive Upper and Lower while Root keeps its
        // place.
        stretch.moves = {{.start_bone = 1, .tracks = {lift, lift}}};
        stretch.sequences = {{.name = "stretch", .frame_count = 3}};
        stretch.rotations = {{0, 0, 0}, {0, 0, 0}};  // one key per track
        // A z of 32767 with position scale 5 is the 5-unit lift that the pose tests expect.
        stretch.positions = {{0, 0, 32767}, {0, 0, 32767}};
        stretch.times = {0, 0};
        meshes.animation(stretch);
        // The package is written into the game folder, where loading will look for
        // System/Meshes.u.
        fixture.game.file("System/Meshes.u", meshes.bytes());
        // The map imports the Meshes package and then the three objects inside it, by the names
        // the header comment gives them.
        const auto package = fixture.map.package().import_object(
            {.class_package = "Core", .class_name = "Package", .package = 0,
             .object_name = "Meshes"});
        mesh = fixture.map.package().import_object({.class_package = "Engine",
                                                    .class_name = "Mesh",
                                                    .package = package,
                                                    .object_name = "Mesh0"});
        skeletal_mesh = fixture.map.package().import_object({.class_package = "Engine",
                                                             .class_name = "SkeletalMesh",
                                                             .package = package,
                                                             .object_name = "Mesh1"});
        stretch_animation = fixture.map.package().import_object({.class_package = "Engine",
                                                                 .class_name = "Animation",
                                                                 .package = package,
                                                                 .object_name = "Anim2"});
    }

    // Every added actor gets `Mesh0` first; `properties` may add more values and may be empty.
    void add(std::string name, const std::function<void(PropertyWriter&)>& properties) {
        fixture.level.actors.push_back(fixture.actor("Decoration", std::move(name),
                                                     [&](PropertyWriter& p) {
                                                         p.object_value("Mesh", mesh);
                                                         if (properties) properties(p);
                                                     }));
    }
    // The expectation prints the load error before the throw ends the test. A later call replaces
    // `m_scene`.
    const LoadedScene& load() {
        auto loaded = LoadedScene::load(fixture.write());
        EXPECT_TRUE(loaded) << loaded.error().message();
        if (!loaded) throw std::runtime_error{"load failed"};
        m_scene.emplace(std::move(*loaded));
        return *m_scene;
    }
    // Returns the first scene actor with the name; throws when none has it.
    const SceneActor& actor(const std::string& name) const {
        for (const auto& a : m_scene->actors)
            if (a.name == name) return a;
        throw std::runtime_error{"no actor " + name};
    }
    // Looks up the vertex's surface index, then the material at that index.
    const SurfaceMaterial& material_of_vertex(std::size_t vertex) const {
        return m_scene->render_scene.materials[m_scene->render_scene.mesh.vertex_surfaces[vertex]];
    }

    support::SceneFixture fixture;
    std::int32_t mesh = 0;
    std::int32_t skeletal_mesh = 0;
    std::int32_t stretch_animation = 0;
    std::int32_t skin = 0;

    // Empty until `load` succeeds.
    std::optional<LoadedScene> m_scene;

private:
    support::EnvGuard m_env;
};

// With the actor at x 100, two triangles give 6 vertices and 6 indices, so vertices are not shared
// between triangles.
TEST_F(ActorMeshes, ReferencePoseWithTheActorsPlacement) {
    add("Still", [](PropertyWriter& p) { p.vector_value("Location", 100, 0, 0); });
    const LoadedScene& scene = load();
    const SceneActor& still = actor("Still");
    ASSERT_TRUE(still.render_range) << testing::PrintToString(still.diagnostics);
    const auto& range = *still.render_range;
    ASSERT_EQ(range.end_vertex - range.first_vertex, 6u);
    ASSERT_EQ(range.end_index - range.first_index, 6u);
    const auto& geometry = scene.render_scene.mesh;
    // Vertex (10, 0, 0) moved by the location (100, 0, 0) gives (110, 0, 0).
    EXPECT_EQ(geometry.positions[range.first_vertex], glm::vec3(100, 0, 0));
    EXPECT_EQ(geometry.positions[range.first_vertex + 1], glm::vec3(110, 0, 0));
    // Corners are wound the other way round.
    EXPECT_EQ(geometry.indices[range.first_index + 1], range.first_vertex + 2);
    // Texture coordinates in texels of the 16 x 16 texture.
    EXPECT_EQ(geometry.uvs[range.first_vertex + 1], glm::vec2(8, 0));
    // No AnimSequence is set, so there is no playback.
    EXPECT_FALSE(still.playback);
    ASSERT_TRUE(still.visual_bounds);
    EXPECT_EQ(still.visual_bounds->max, glm::vec3(10, 10, 20));
    // The mesh has sequences, so it can be animated later, though it plays nothing now.
    ASSERT_EQ(scene.animated_meshes.size(), 1u);
    EXPECT_FALSE(scene.animated_meshes[0].playing);
    EXPECT_EQ(scene.animated_actor_mesh_count, 0u);
    // Slot 5 has no texture anywhere: its triangle is not drawn.
    EXPECT_EQ(material_of_vertex(range.first_vertex + 3).blend, BlendKind::Invisible);
}

// "WAVE" must match "wave". A frame of 1.25 over two frames wraps to 0.25, and -0.5 becomes 0.
// Only Waving and Early count as animated actors, because "idle" has no frames.
TEST_F(ActorMeshes, SequencesAreFoundIgnoringCaseAndFramesWrap) {
    add("Waving", [](PropertyWriter& p) {
        p.name_value("AnimSequence", "WAVE").float_value("AnimFrame", 1.25f).float_value(
            "AnimRate", 3.0f);
    });
    add("Idle", [](PropertyWriter& p) { p.name_value("AnimSequence", "idle"); });
    add("Early", [](PropertyWriter& p) {
        p.name_value("AnimSequence", "wave").float_value("AnimFrame", -0.5f);
    });
    const LoadedScene& scene = load();
    const SceneActor& waving = actor("Waving");
    ASSERT_TRUE(waving.playback);
    EXPECT_EQ(waving.playback->sequence, "wave");
    EXPECT_EQ(waving.playback->frame_count, 2u);
    EXPECT_EQ(waving.playback->frame, 0.25f);
    EXPECT_EQ(waving.playback->rate, 3.0f);
    EXPECT_FALSE(actor("Idle").playback);  // a sequence without frames keeps the reference pose
    ASSERT_TRUE(actor("Early").playback);
    EXPECT_EQ(actor("Early").playback->frame, 0.0f);
    EXPECT_EQ(scene.animated_actor_mesh_count, 2u);
    // A quarter through two frames lies halfway from frame 0 to frame 1; the reference pose is
    // frame 0.
    const auto& geometry = scene.render_scene.mesh;
    EXPECT_EQ(geometry.positions[waving.render_range->first_vertex], glm::vec3(0, 0, 10));
    EXPECT_EQ(geometry.positions[actor("Idle").render_range->first_vertex].z, 0.0f);
}

// Each actor is named after its sequence, so "Stretch" and "Unknown" are found by name later.
TEST_F(ActorMeshes, SkeletalMeshesArePosedThroughTheWholeBoneChain) {
    for (const char* sequence : {"Stretch", "Unknown"}) {
        const auto posed = [&](PropertyWriter& p) {
            p.object_value("Mesh", skeletal_mesh)
                .object_value("SkelAnim", stretch_animation)
                .vector_value("Location", 100, 0, 0)
                .name_value("AnimSequence", sequence)
                .float_value("AnimFrame", 0.5f);
        };
        fixture.level.actors.push_back(fixture.actor("Decoration", sequence, posed));
    }
    const LoadedScene& scene = load();
    // Corners are sorted so the comparison does not depend on vertex order.
    const auto corners = [&](const std::string& name) {
        const SceneActor& a = actor(name);
        EXPECT_TRUE(a.render_range) << testing::PrintToString(a.diagnostics);
        std::vector<glm::vec3> out;
        if (!a.render_range) return out;
        for (auto v = a.render_range->first_vertex; v < a.render_range->end_vertex; ++v)
            out.push_back(scene.render_scene.mesh.positions[v]);
        std::ranges::sort(out, {}, [](const glm::vec3& p) { return std::tuple{p.x, p.y, p.z}; });
        return out;
    };
    // Lower sits on Upper's posed place, not on its own reference offset.
    EXPECT_EQ(corners("Stretch"),
              (std::vector<glm::vec3>{{100, 0, 0}, {100, 0, 5}, {100, 0, 10}}));
    ASSERT_TRUE(actor("Stretch").playback);
    EXPECT_EQ(actor("Stretch").playback->sequence, "stretch");
    // An unknown sequence keeps the bind pose.
    EXPECT_EQ(corners("Unknown"), (std::vector<glm::vec3>{{100, 0, 0}, {101, 0, 0}, {102, 0, 0}}));
    EXPECT_FALSE(actor("Unknown").playback);
}

// After looping "Stretch" at frame 0.5 and one 0.01 s tick, bone positions include the actor's
// offset. Root is at (100, 0, 0), Upper 5 above it and Lower 10 above it.
TEST_F(ActorMeshes, SkeletalPlaybackPosesTheBonesHandedToTheWorld) {
    fixture.level.actors.push_back(fixture.actor("Decoration", "Skeleton", [&](PropertyWriter& p) {
        p.object_value("Mesh", skeletal_mesh)
            .object_value("SkelAnim", stretch_animation)
            .vector_value("Location", 100, 0, 0);
    }));
    load();
    LoadedScene& scene = *m_scene;
    // The skeleton was pushed last, so the test takes it as the last scene actor.
    const std::size_t skeleton = scene.actors.size() - 1;
    EXPECT_EQ(scene.actor_bone_names(skeleton),
              (std::vector<std::string>{"Root", "Upper", "Lower"}));
    // `*` unwraps the call's expected value, and the assertion checks the flag inside it.
    ASSERT_TRUE(*scene.loop_actor_animation_with_tween(skeleton, "Stretch", 1.0f, 0.0f));
    ASSERT_TRUE(*scene.set_actor_animation_frame(skeleton, 0.5f));
    const auto step = scene.tick_animations_with_completions(0.01f);
    ASSERT_TRUE(step) << step.error().message();
    EXPECT_TRUE(step->changed);
    const auto& bones = scene.animated_mesh_of(skeleton)->bone_positions;
    ASSERT_EQ(bones.size(), 3u);
    EXPECT_EQ(bones[2], glm::vec3(100, 0, 10));  // Lower on Upper's lifted place
}

// The 32-wide texture shows the skin, not Tex.Small, fills slot 0.
TEST_F(ActorMeshes, SkinReplacesTheMeshsFirstTexture) {
    add("Skinned", [&](PropertyWriter& p) { p.object_value("Skin", skin); });
    const LoadedScene& scene = load();
    const auto& range = *actor("Skinned").render_range;
    const SurfaceMaterial& first = material_of_vertex(range.first_vertex);
    ASSERT_TRUE(first.texture);
    EXPECT_EQ(scene.render_scene.textures[*first.texture].logical_width, 32u);
    // With a skin, slot 5 falls back to the skin too.
    EXPECT_EQ(material_of_vertex(range.first_vertex + 3).blend, BlendKind::Opaque);
}

// `Broken` holds three bytes that cannot be decoded as a mesh. `Gone` is an import with no
// package. A and B share `Broken`, so one log line with two matching diagnostics shows it is
// decoded once but reported per actor. C fails earlier, while its properties are resolved.
TEST_F(ActorMeshes, AMissingMeshIsDecodedOnceAndReportedPerActor) {
    const auto gone = fixture.map.package().import_object(
        {.class_package = "Engine", .class_name = "Mesh", .package = 0, .object_name = "Gone"});
    const auto broken = fixture.map.object("Mesh", "Broken", support::bytes_of({1, 2, 3}));
    for (const char* name : {"A", "B"})
        fixture.level.actors.push_back(fixture.actor("Decoration", name, [&](PropertyWriter& p) {
            p.object_value("Mesh", broken);
        }));
    fixture.level.actors.push_back(fixture.actor("Decoration", "C", [&](PropertyWriter& p) {
        p.object_value("Mesh", gone);
    }));
    // Only the log lines written during `load` are counted.
    LogCapture log;
    load();
    EXPECT_EQ(log.count("could not decode actor mesh actor=\"A\""), 1u);
    EXPECT_EQ(log.count("could not decode actor mesh"), 1u);
    EXPECT_EQ(actor("A").diagnostics, std::vector<std::string>{"mesh Broken could not be decoded"});
    EXPECT_EQ(actor("B").diagnostics, actor("A").diagnostics);
    ASSERT_EQ(actor("C").diagnostics.size(), 1u);
    EXPECT_TRUE(actor("C").diagnostics[0].starts_with("actor property resolution failed: "));
}

}  // namespace
}  // namespace quorvel::scene
