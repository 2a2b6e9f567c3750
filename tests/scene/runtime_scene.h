#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "scene/loader/loaded_scene.h"
#include "support/env_guard.h"
#include "support/mesh_writer.h"
#include "support/scene_fixture.h"

namespace quorvel::scene {

// A scene for the runtime operations: the fixture room with its first five actors (LevelInfo,
// ZoneInfo, WarpA, WarpB, Light1) and a mesh package System/Meshes.u holding "Mesh0", the flag: four
// vertices (0,0), (10,0), (0,10), (10,10), two triangles sharing an edge, and 20 frames where
// frame f lies f units up. Its sequences: "Walk" (4 frames at 4 fps), "Run" (20 frames at
// 10 fps) and "Pose" (frame 5 alone). Beside it the skeletal "Mesh1": one triangle (0,0,0),
// (4,0,0), (0,4,0) on a single bone "Root", which is also its attachment triangle, and the
// animation "Anim2" whose one sequence "Lift" raises the root 5 units. Engine classes: Flag ->
// Decoration (drawn with it, textured with Tex.Small, a 16 x 8 texture), Ghost -> Flag (hidden).
// Tests add map actors with flag(), skeleton(), sprite() or fixture.actor() before load().
class RuntimeScene : public ::testing::Test {
protected:
    RuntimeScene() {
        m_env.set("QUORVEL_SETTINGS_DIR", fixture.game.settings().string());
        fixture.level.actors.resize(5);
        small = fixture.texture("Small", 16, 8);

        support::MeshPackageWriter meshes;
        const auto tex = meshes.package().import_object(
            {.class_package = "Core", .class_name = "Package", .package = 0, .object_name = "Tex"});
        const auto texture = meshes.package().import_object({.class_package = "Engine",
                                                             .class_name = "Texture",
                                                             .package = tex,
                                                             .object_name = "Small"});
        support::MeshRecord flag;
        for (int z = 0; z < 20; ++z)
            for (auto [x, y] : {std::pair{0, 0}, {10, 0}, {0, 10}, {10, 10}})
                flag.vertices.push_back(support::pack_vertex(x, y, z));
        flag.frame_vertices = 4;
        flag.animation_frames = 20;
        flag.triangles = {{.vertices = {0, 1, 2}}, {.vertices = {1, 3, 2}}};
        flag.sequences = {{.name = "Walk", .frame_count = 4, .rate = 4.0f},
                          {.name = "Run", .frame_count = 20, .rate = 10.0f},
                          {.name = "Pose", .start_frame = 5, .frame_count = 1}};
        flag.textures = {texture};
        flag.bounds = {.minimum = {0, 0, 0}, .maximum = {10, 10, 20}};
        meshes.mesh(flag);

        support::MeshRecord skeleton;
        skeleton.class_name = "SkeletalMesh";
        skeleton.textures = {texture};
        skeleton.lod = support::LodSpec{.faces = {{0, 1, 2, 0}},
                                        .wedges = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
                                        .special_faces = {{0, 1, 2, 0}}};
        skeleton.skin = support::SkinSpec{
            .points = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}},
            .bones = {{.name = "Root"}},
            .weight_ranges = {{0, 3}},
            .weights = {{0, 65535}, {1, 65535}, {2, 65535}},
            .local_points = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}},
        };
        meshes.mesh(skeleton);
        support::AnimationRecord lift;
        lift.bones = {{.name = "root"}};
        lift.moves = {{.tracks = {{.rotations = 1, .positions = 1, .times = 1,
                                   .position_scale = 5}}}};
        lift.sequences = {{.name = "Lift", .frame_count = 1}};
        lift.rotations = {{0, 0, 0}};
        lift.positions = {{0, 0, 32767}};
        lift.times = {0};
        meshes.animation(lift);
        fixture.game.file("System/Meshes.u", meshes.bytes());

        const auto in_map = fixture.map.package().import_object(
            {.class_package = "Core", .class_name = "Package", .package = 0,
             .object_name = "Meshes"});
        mesh = fixture.map.package().import_object(
            {.class_package = "Engine", .class_name = "Mesh", .package = in_map,
             .object_name = "Mesh0"});
        skeletal_mesh = fixture.map.package().import_object(
            {.class_package = "Engine", .class_name = "SkeletalMesh", .package = in_map,
             .object_name = "Mesh1"});
        lift_animation = fixture.map.package().import_object(
            {.class_package = "Engine", .class_name = "Animation", .package = in_map,
             .object_name = "Anim2"});
        const auto in_engine = fixture.engine.import_object(
            {.class_package = "Core", .class_name = "Package", .package = 0,
             .object_name = "Meshes"});
        const auto engine_mesh = fixture.engine.import_object(
            {.class_package = "Engine", .class_name = "Mesh", .package = in_engine,
             .object_name = "Mesh0"});
        flag_class = fixture.engine_class("Flag", fixture.decoration, [&](auto& p) {
            p.object_value("Mesh", engine_mesh);
        });
        ghost_class = fixture.engine_class("Ghost", flag_class,
                                           [](auto& p) { p.bool_value("bHidden", true); });
    }

    // A map actor drawn with the Flag mesh; returns its actor index after load().
    std::size_t flag(std::string name, glm::vec3 location = {},
                     const std::function<void(support::PropertyWriter&)>& more = {}) {
        fixture.level.actors.push_back(fixture.actor("Decoration", std::move(name), [&](auto& p) {
            p.object_value("Mesh", mesh).vector_value("Location", location.x, location.y,
                                                      location.z);
            if (more) more(p);
        }));
        return fixture.level.actors.size() - 1;
    }
    // A map actor drawn with the skeletal mesh in its "Lift" pose, so it has an attachment frame.
    std::size_t skeleton(std::string name, glm::vec3 location = {}) {
        fixture.level.actors.push_back(fixture.actor("Decoration", std::move(name), [&](auto& p) {
            p.object_value("Mesh", skeletal_mesh)
                .object_value("SkelAnim", lift_animation)
                .name_value("AnimSequence", "Lift")
                .vector_value("Location", location.x, location.y, location.z);
        }));
        return fixture.level.actors.size() - 1;
    }
    // A map actor drawn as a sprite of Tex.Small.
    std::size_t sprite(std::string name, glm::vec3 location = {},
                       const std::function<void(support::PropertyWriter&)>& more = {}) {
        fixture.level.actors.push_back(fixture.actor("Actor", std::move(name), [&](auto& p) {
            p.byte_value("DrawType", 1).object_value("Texture", small).vector_value(
                "Location", location.x, location.y, location.z);
            if (more) more(p);
        }));
        return fixture.level.actors.size() - 1;
    }

    LoadedScene& load() {
        auto loaded = LoadedScene::load(fixture.write());
        if (!loaded) throw std::runtime_error{"load failed: " + loaded.error().message()};
        m_scene.emplace(std::move(*loaded));
        return *m_scene;
    }

    // The export index of an Engine class from its stored reference.
    static std::size_t export_of(std::int32_t reference) {
        return static_cast<std::size_t>(reference - 1);
    }

    // The live positions of an actor's render range.
    std::vector<glm::vec3> positions_of(std::size_t actor) const {
        const auto& record = m_scene->actors.at(actor);
        if (!record.render_range)
            throw std::runtime_error{"no render range: " + testing::PrintToString(record.diagnostics)};
        const auto& range = *record.render_range;
        const auto& all = m_scene->render_scene.mesh.positions;
        return {all.begin() + static_cast<std::ptrdiff_t>(range.first_vertex),
                all.begin() + static_cast<std::ptrdiff_t>(range.end_vertex)};
    }

    support::SceneFixture fixture;
    std::int32_t small = 0;
    std::int32_t mesh = 0;
    std::int32_t skeletal_mesh = 0;
    std::int32_t lift_animation = 0;
    std::int32_t flag_class = 0;
    std::int32_t ghost_class = 0;

private:
    support::EnvGuard m_env;
    std::optional<LoadedScene> m_scene;
};

}  // namespace quorvel::scene
