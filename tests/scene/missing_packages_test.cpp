#include "scene/loader/missing_packages.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "scene/loader/loaded_scene.h"
#include "support/env_guard.h"
#include "support/mesh_writer.h"
#include "support/scene_fixture.h"

namespace quorvel::scene {
namespace {

// The fixture room as a level made with packages this installation lacks: `Far` holds the
// floor's and one wall's texture, the class of a statue placed last, the statue's skin and a
// lamp's corona texture; `Near` holds the statue's ambient sound and the LevelInfo's song.
class MissingPackages : public ::testing::Test {
protected:
    MissingPackages() {
        m_env.set("QUORVEL_SETTINGS_DIR", fixture.game.settings().string());
        auto& map = fixture.map;
        const auto package = [&](const char* name) {
            return map.package().import_object(
                {.class_package = "Core", .class_name = "Package", .object_name = name});
        };
        const auto object = [&](std::int32_t outer, const char* name, const char* class_name) {
            return map.package().import_object({.class_package = "Engine",
                                                .class_name = class_name,
                                                .package = outer,
                                                .object_name = name});
        };
        const auto far = package("Far");
        const auto walls = map.package().import_object(
            {.class_package = "Core", .class_name = "Package", .package = far,
             .object_name = "Walls"});
        const auto brick = object(walls, "Brick", "Texture");
        const auto gold = object(far, "Gold", "Texture");
        const auto near = package("Near");
        const auto hum = object(near, "Hum", "Sound");
        const auto song = object(near, "Song", "Music");
        // An object of Near that nothing of the level names but the import table.
        object(near, "Spare", "Texture");

        fixture.model.surfaces[0].texture = brick;
        fixture.model.surfaces[2].texture = brick;
        support::PropertyWriter info{map.package()};
        info.object_value("Song", song);
        fixture.level.actors.front() = map.actor("LevelInfo", "LevelInfo1", info.bytes());
        fixture.level.actors.push_back(fixture.actor("Light", "Lamp", [&](auto& p) {
            p.bool_value("bCorona", true).object_value("Skin", gold);
        }));
        support::PropertyWriter statue{map.package()};
        statue.object_value("Skin", gold).object_value("AmbientSound", hum);
        fixture.level.actors.push_back(map.actor("Statue", "Statue0", statue.bytes(), 0, "Far"));
    }

    support::SceneFixture fixture;

private:
    support::EnvGuard m_env;
};

TEST_F(MissingPackages, OneWarningPerPackageCountsWhatNamesIt) {
    LogCapture log;
    auto loaded = LoadedScene::load(fixture.write());
    ASSERT_TRUE(loaded) << loaded.error().message();
    const LoadedScene& scene = *loaded;

    // Packages in the order the import table first names them; objects once however often
    // named; examples first met first: surfaces, then actors in level order.
    const std::vector<MissingPackage> expected{
        {.name = "Far",
         .surfaces = 2,
         .actors = 2,
         .classes = 1,
         .sounds = 0,
         .objects = 3,
         .examples = {"Far.Walls.Brick", "Far.Gold", "Far.Statue"}},
        {.name = "Near",
         .surfaces = 0,
         .actors = 2,
         .classes = 0,
         .sounds = 2,
         .objects = 3,
         .examples = {"Near.Song", "Near.Hum", "Near.Spare"}},
    };
    EXPECT_EQ(scene.missing_packages, expected);
    EXPECT_EQ(log.count("warning package `Far` is not installed: 2 surfaces, 2 actors use it "
                        "package=Far surfaces=2 actors=2 sounds=0 objects=3 "
                        "examples=\"Far.Walls.Brick, Far.Gold, Far.Statue\""),
              1u);
    EXPECT_EQ(log.count("warning package `Near` is not installed: 2 actors, 2 sounds use it"),
              1u);

    // What each surface and actor could not load is still said, at DEBUG.
    EXPECT_EQ(log.count("warning could not"), 0u);
    EXPECT_EQ(log.count("debug could not resolve surface texture"), 2u);
    EXPECT_EQ(log.count("debug could not resolve actor class"), 1u);

    // The actors keep their diagnostics, marked as those of a missing package.
    const SceneActor& statue = scene.actors.back();
    ASSERT_EQ(statue.name, "Statue0");
    EXPECT_FALSE(statue.klass);
    EXPECT_FALSE(statue.render_range) << "an actor of a missing class is not drawn";
    ASSERT_EQ(statue.diagnostics.size(), 1u);
    EXPECT_TRUE(statue.diagnostics[0].starts_with("class resolution failed: could not find "
                                                  "package `Far`"));
    EXPECT_TRUE(statue.of_missing_package(0));
    // The lamp's skin counts as absent: the rest of its properties hold and it keeps its
    // corona, with the class's skin (none).
    const std::size_t lamp_index = scene.actors.size() - 2;
    const SceneActor& lamp = scene.actors[lamp_index];
    ASSERT_EQ(lamp.name, "Lamp");
    EXPECT_EQ(lamp.diagnostics, std::vector<std::string>{"Skin `Far.Gold` lies in package `Far`, "
                                                         "which is not installed"});
    EXPECT_TRUE(lamp.of_missing_package(0));
    EXPECT_FALSE(scene.actor_render_states[lamp_index].state.skin);
    ASSERT_EQ(scene.render_scene.coronas.size(), 1u);
    EXPECT_EQ(scene.render_scene.coronas[0].actor, lamp_index);
    EXPECT_EQ(scene.level_info_actor, 0u);
}

// However a package the installation lacks is reached (an actor's own skin, a class's
// defaults in an installed package, a mesh's texture, a texture's macro texture), what leads
// there counts as absent, what it belongs to is drawn, and the package gets its one warning
// with what uses it.
TEST_F(MissingPackages, EveryPackageMetBeyondTheMapsImportsIsNamedOnceAndItsUsersDrawn) {
    auto& map = fixture.map.package();
    const auto package = [](support::PackageWriter& in, const char* name) {
        return in.import_object(
            {.class_package = "Core", .class_name = "Package", .package = 0, .object_name = name});
    };
    const auto object = [](support::PackageWriter& in, std::int32_t outer, const char* name,
                           const char* class_name) {
        return in.import_object({.class_package = "Engine",
                                 .class_name = class_name,
                                 .package = outer,
                                 .object_name = name});
    };
    // Meshes.u, installed: one mesh of two triangles, texture 0 the installed Tex.Rock and
    // texture 1 Moss.Bark.
    fixture.texture("Rock", 16, 16);
    support::MeshPackageWriter meshes;
    support::MeshRecord shape;
    for (auto [x, y, z] : {std::tuple{0, 0, 0}, {16, 0, 0}, {16, 0, 16}, {0, 0, 16}})
        shape.vertices.push_back(support::pack_vertex(x, y, z));
    shape.triangles = {{.vertices = {0, 1, 2}, .uv = {0, 0, 255, 0, 255, 255}},
                       {.vertices = {0, 2, 3}, .uv = {0, 0, 255, 255, 0, 255}, .texture_index = 1}};
    shape.textures = {object(meshes.package(), package(meshes.package(), "Tex"), "Rock", "Texture"),
                      object(meshes.package(), package(meshes.package(), "Moss"), "Bark",
                             "Texture")};
    meshes.mesh(shape);
    fixture.game.file("System/Meshes.u", meshes.bytes());
    const auto mesh = object(map, package(map, "Meshes"), "Mesh0", "Mesh");
    // Engine.u, installed: Shrub, a decoration whose default skin lies in Thorn.
    const auto leaf = object(fixture.engine, package(fixture.engine, "Thorn"), "Leaf", "Texture");
    fixture.engine_class("Shrub", fixture.decoration,
                         [&](support::PropertyWriter& p) { p.object_value("Skin", leaf); });
    // Tex.u, installed: Lichen, whose macro texture lies in Dye, on the first wall.
    const auto grain =
        object(fixture.textures.package(), package(fixture.textures.package(), "Dye"), "Grain",
               "Texture");
    fixture.model.surfaces[1].texture =
        fixture.texture("Lichen", 16, 16, [&](support::PropertyWriter& p) {
            p.object_value("MacroTexture", grain);
        });

    const auto ivy = object(map, package(map, "Far"), "Ivy", "Texture");
    fixture.level.actors.push_back(fixture.actor("Decoration", "Plant", [&](auto& p) {
        p.object_value("Mesh", mesh).object_value("Skin", ivy).float_value("DrawScale", 2.0f);
    }));
    fixture.level.actors.push_back(
        fixture.actor("Shrub", "Shrub0", [&](auto& p) { p.object_value("Mesh", mesh); }));

    LogCapture log;
    auto loaded = LoadedScene::load(fixture.write());
    ASSERT_TRUE(loaded) << loaded.error().message();
    const LoadedScene& scene = *loaded;

    const auto named = [&](std::string_view name) -> std::size_t {
        for (std::size_t i = 0; i < scene.actors.size(); ++i)
            if (scene.actors[i].name == name) return i;
        ADD_FAILURE() << name << " is not in the scene";
        return 0;
    };
    const std::size_t plant = named("Plant"), shrub = named("Shrub0");
    for (const std::size_t actor : {plant, shrub}) {
        const SceneActor& record = scene.actors[actor];
        SCOPED_TRACE(record.name);
        ASSERT_TRUE(record.render_range) << "the mesh is drawn";
        EXPECT_FALSE(scene.actor_render_states[actor].state.skin);  // the class's: none
        // The triangle of Tex.Rock shows it; the one of Moss.Bark shows the fallback texture.
        const auto& geometry = scene.render_scene.mesh;
        std::vector<std::pair<bool, BlendKind>> shown;
        for (std::size_t t = record.render_range->first_index / 3;
             t < record.render_range->end_index / 3; ++t) {
            const SurfaceMaterial& material =
                scene.render_scene.materials[geometry.triangle_surfaces[t]];
            shown.emplace_back(material.texture.has_value(), material.blend);
        }
        EXPECT_EQ(shown, (std::vector<std::pair<bool, BlendKind>>{{true, BlendKind::Opaque},
                                                                  {false, BlendKind::Opaque}}));
        ASSERT_EQ(record.diagnostics.size(), 1u);
        EXPECT_TRUE(record.of_missing_package(0));
    }
    EXPECT_EQ(scene.actors[plant].diagnostics[0],
              "Skin `Far.Ivy` lies in package `Far`, which is not installed");
    EXPECT_EQ(scene.actor_render_states[plant].state.draw_scale, 2.0f);
    EXPECT_EQ(scene.actors[shrub].diagnostics[0],
              "Shrub's default Skin `Thorn.Leaf` lies in package `Thorn`, which is not installed");

    // The map's own packages first, then those met beyond them in the order met: the wall's
    // macro texture before the actors.
    std::vector<std::string> names;
    for (const auto& missing : scene.missing_packages) names.push_back(missing.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Far", "Near", "Dye", "Moss", "Thorn"}));
    EXPECT_EQ(scene.missing_packages[0].actors, 3u);  // the lamp, the statue and the plant
    EXPECT_EQ(log.count("warning package `Dye` is not installed: 1 surface uses it package=Dye "
                        "surfaces=1 actors=0 sounds=0 objects=1 examples=Dye.Grain"),
              1u);
    EXPECT_EQ(log.count("warning package `Moss` is not installed: 2 actors use it"), 1u);
    EXPECT_EQ(log.count("warning package `Thorn` is not installed: 1 actor uses it package=Thorn "
                        "surfaces=0 actors=1 sounds=0 objects=1 examples=Thorn.Leaf"),
              1u);
    EXPECT_EQ(log.count("warning package"), 5u);
    EXPECT_EQ(log.count("warning"), 5u) << "each object of a missing package is a DEBUG record";
    EXPECT_EQ(log.count("debug could not decode macro texture surface_index=1"), 1u);
}

// A spawned actor or a new skin may lead into a package the load never met: it is named once
// then, and the packages already named stay as the load counted them.
TEST_F(MissingPackages, APackageFirstMetAfterTheLoadIsNamedOnce) {
    auto loaded = LoadedScene::load(fixture.write());
    ASSERT_TRUE(loaded) << loaded.error().message();
    LoadedScene& scene = *loaded;
    const auto before = scene.missing_packages;
    LogCapture log;
    auto& uses = scene.render_context.missing_package_uses;
    using User = MissingPackageUse::User;
    for (int pass = 0; pass < 2; ++pass) {
        uses.push_back({User::Actor, 12, {"Late", "Late.Fur"}});
        uses.push_back({User::Actor, 13, {"late", "Late.Fur"}});
        uses.push_back({User::Actor, 12, {"Far", "Far.Other"}});
        scene.count_missing_package_uses();
        EXPECT_TRUE(uses.empty());
    }
    ASSERT_EQ(scene.missing_packages.size(), before.size() + 1);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), scene.missing_packages.begin()));
    EXPECT_EQ(scene.missing_packages.back(),
              (MissingPackage{
                  .name = "Late", .actors = 2, .objects = 1, .examples = {"Late.Fur"}}));
    EXPECT_EQ(log.count("warning package `Late` is not installed: 2 actors use it"), 1u);
    EXPECT_EQ(log.count("warning"), 1u);
}

// Objects of a missing package that nothing placed in the level names are counted still: a
// brush, a texture chain or a script may use them.
TEST_F(MissingPackages, ObjectsOnlyTheImportTableNamesAreCounted) {
    fixture.model.surfaces[0].texture = 0;
    fixture.model.surfaces[2].texture = 0;
    fixture.level.actors = {fixture.levelinfo, fixture.zone};
    LogCapture log;
    auto loaded = LoadedScene::load(fixture.write());
    ASSERT_TRUE(loaded) << loaded.error().message();
    ASSERT_EQ(loaded->missing_packages.size(), 2u);
    EXPECT_EQ(loaded->missing_packages[0].objects, 3u);
    EXPECT_EQ(loaded->missing_packages[0].actors, 0u);
    EXPECT_EQ(log.count("warning package `Far` is not installed: the level names 3 objects in "
                        "it"),
              1u);
    EXPECT_EQ(log.count("warning could not"), 0u);
}

TEST(MissingPackageText, SaysWhatUsesThePackage) {
    struct Case {
        std::size_t surfaces, actors, sounds, objects;
        const char* text;
    };
    const Case cases[] = {
        {412, 3, 0, 9, "package `X` is not installed: 412 surfaces, 3 actors use it"},
        {1, 1, 1, 2, "package `X` is not installed: 1 surface, 1 actor, 1 sound use it"},
        {1, 0, 0, 1, "package `X` is not installed: 1 surface uses it"},
        {0, 1, 0, 3, "package `X` is not installed: 1 actor uses it"},
        {0, 0, 1, 1, "package `X` is not installed: 1 sound uses it"},
        {0, 0, 2, 2, "package `X` is not installed: 2 sounds use it"},
        {0, 0, 0, 1, "package `X` is not installed: the level names 1 object in it"},
    };
    for (const Case& c : cases) {
        MissingPackage missing;
        missing.name = "X";
        missing.surfaces = c.surfaces;
        missing.actors = c.actors;
        missing.sounds = c.sounds;
        missing.objects = c.objects;
        EXPECT_EQ(missing_package_text(missing), c.text);
    }
}

}  // namespace
}  // namespace quorvel::scene
