#include "scene/loader/missing_packages.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "scene/loader/loaded_scene.h"
#include "support/env_guard.h"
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
    EXPECT_EQ(log.count("debug could not resolve actor properties"), 1u);

    // The actors keep their diagnostics, marked as those of a missing package.
    const SceneActor& statue = scene.actors.back();
    ASSERT_EQ(statue.name, "Statue0");
    EXPECT_FALSE(statue.klass);
    EXPECT_FALSE(statue.render_range) << "an actor of a missing class is not drawn";
    ASSERT_EQ(statue.diagnostics.size(), 1u);
    EXPECT_TRUE(statue.diagnostics[0].starts_with("class resolution failed: could not find "
                                                  "package `Far`"));
    EXPECT_TRUE(statue.of_missing_package(0));
    const SceneActor& lamp = scene.actors[scene.actors.size() - 2];
    ASSERT_EQ(lamp.name, "Lamp");
    ASSERT_EQ(lamp.diagnostics.size(), 1u);
    EXPECT_TRUE(lamp.of_missing_package(0));
    EXPECT_EQ(scene.level_info_actor, 0u);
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
