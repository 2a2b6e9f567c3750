/*
 * Tests LoadedScene::load against a fixture game written to disk. Each test builds or damages a
 * support::SceneFixture, writes it, loads the map, and checks the result against known numbers:
 * counts, actor properties, zones, lights, error messages and loader log lines. The SceneLoad
 * fixture sets QUORVEL_SETTINGS_DIR to the fixture's own settings folder for the test. Its load
 * and load_error helpers write the fixture before each load. Tests that need a second, separately
 * damaged fixture set the variable for it themselves. LogCapture counts loader records when a test
 * checks warnings.
 */
#include "scene/loader/loaded_scene.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "support/env_guard.h"
#include "support/mesh_writer.h"
#include "support/scene_fixture.h"

namespace quorvel::scene {
namespace {

namespace fs = std::filesystem;

// Each test gets the fixture game and a settings folder of its own.
class SceneLoad : public ::testing::Test {
protected:
    // Sets QUORVEL_SETTINGS_DIR through m_env before any test body runs, so every load in the test
    // reads this fixture's settings folder rather than a shared one.
    SceneLoad() { m_env.set("QUORVEL_SETTINGS_DIR", fixture.game.settings().string()); }

    // Writes the fixture, then loads the path that write returns. A failed load records a
    // non-fatal expectation with the loader's message and then throws. The test stops there
    // instead of dereferencing an empty result, and gtest reports the exception as a failure.
    LoadedScene load() {
        auto scene = LoadedScene::load(fixture.write());
        EXPECT_TRUE(scene) << scene.error().message();
        if (!scene) throw std::runtime_error{"load failed"};
        return std::move(*scene);
    }
    // This is the counterpart of load for tests that expect failure. If the load wrongly succeeds,
    // the expectation fails and an empty string comes back, so later message checks fail as well.
    std::string load_error() {
        auto scene = LoadedScene::load(fixture.write());
        EXPECT_FALSE(scene);
        return scene ? std::string{} : scene.error().message();
    }
    // The actor index of a stored map reference.
    static std::size_t index_of(const LoadedScene& scene, std::int32_t reference) {
        // Stored references are one-based export references, so reference r matches export_index r
        // - 1; for example, reference 3 finds the actor whose object is export 2. A missing match
        // adds a failure but returns 0, so the caller can keep going.
        for (std::size_t i = 0; i < scene.actors.size(); ++i)
            if (scene.actors[i].object.export_index == static_cast<std::size_t>(reference - 1))
                return i;
        ADD_FAILURE() << "no actor for reference " << reference;
        return 0;
    }

    // Tests edit this before calling load or load_error, because those helpers write whatever
    // state it holds at that moment.
    support::SceneFixture fixture;

private:
    support::EnvGuard m_env;
};

// The untouched fixture is the baseline the other tests change: one room, eight actors, and no sky
// zone or fake backdrops.
TEST_F(SceneLoad, FixtureMapLoadsWithItsCounts) {
    LogCapture log;
    const LoadedScene scene = load();
    // map_path is compared with the canonical form of the map path, so the loader must resolve the
    // folder to its real path.
    const fs::path canonical = fs::canonical(fixture.game.root() / "Maps/Room.unr");
    EXPECT_EQ(scene.map_path, canonical);
    EXPECT_EQ(scene.map_paths, std::vector<fs::path>{canonical});
    EXPECT_EQ(scene.point_count, 12u);
    EXPECT_EQ(scene.node_count, 3u);
    EXPECT_EQ(scene.surface_count, 3u);
    EXPECT_EQ(scene.zone_count, 4u);
    EXPECT_EQ(scene.bsp_nodes.size(), 3u);
    EXPECT_EQ(scene.render_scene.mesh.indices.size(), 18u);
    EXPECT_EQ(scene.render_scene.materials.size(), 3u);
    EXPECT_EQ(scene.render_scene.lightmap_images.size(), 1u);
    EXPECT_FALSE(scene.has_sky_zone);
    // Corona visibility uses the same collision model as the scene itself; the test compares it
    // for equality.
    EXPECT_EQ(scene.render_scene.corona_visibility.collision, scene.collision);
    EXPECT_EQ(scene.billboard_basis, glm::mat4{1.0f});
    EXPECT_EQ(scene.actors.size(), 8u);
    EXPECT_EQ(scene.actor_render_states.size(), scene.actors.size());
    EXPECT_EQ(log.count("loaded map map="), 1u);
    EXPECT_EQ(log.count("points=12 nodes=3 surfaces=3 triangles=6 textures=0"), 1u);
    EXPECT_EQ(log.count("fake backdrops"), 0u);
}

// FNV-1a over the bytes of the values, so a hash moves with any bit of them.
template <typename T>
std::uint64_t hash_bytes(std::uint64_t hash, const std::vector<T>& values) {
    // Copies the values into a byte buffer instead of reading them through another pointer type.
    // The copy is skipped for an empty vector, whose data() need not point anywhere, which leaves
    // the hash unchanged.
    std::vector<unsigned char> bytes(values.size() * sizeof(T));
    if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    // One FNV-1a step per byte: XOR the byte in, then multiply by the 64-bit FNV prime. The
    // product wraps modulo 2^64 because the type is unsigned.
    for (unsigned char b : bytes) hash = (hash ^ b) * 0x100000001b3u;
    return hash;
}

// The fixture room with one of each actor form: a mesh, a sprite and a light with a corona.
// The numbers are pinned so that a change anywhere in the load shows up here; when one moves on
// purpose, check the new value before pinning it.
TEST_F(SceneLoad, WholeLoadMatchesItsGoldenSummary) {
    const auto flare = fixture.texture("Flare", 8, 8);
    const auto rock = fixture.texture("Rock", 16, 32);
    // Builds a separate Meshes package holding one mesh of one triangle. Its texture is an import
    // of Rock from a package named Tex.
    support::MeshPackageWriter meshes;
    const auto tex = meshes.package().import_object(
        {.class_package = "Core", .class_name = "Package", .package = 0, .object_name = "Tex"});
    support::MeshRecord blob;
    // These three packed vertices make the mesh's 3 positions and, with the one triangle below,
    // its 3 indices in the totals further down.
    for (auto [x, y, z] : {std::tuple{0, 0, 0}, {10, 0, 0}, {0, 10, 5}})
        blob.vertices.push_back(support::pack_vertex(x, y, z));
    // uv holds a u, v byte pair for each of the three corners, in the same order as the vertices.
    blob.triangles = {{.vertices = {0, 1, 2}, .uv = {0, 0, 255, 0, 0, 255}}};
    blob.textures = {meshes.package().import_object({.class_package = "Engine",
                                                     .class_name = "Texture",
                                                     .package = tex,
                                                     .object_name = "Rock"})};
    meshes.mesh(blob);
    // Writes the package as System/Meshes.u so that the map's import of Meshes.Mesh0, declared
    // next, resolves to it.
    fixture.game.file("System/Meshes.u", meshes.bytes());
    const auto mesh_package = fixture.map.package().import_object(
        {.class_package = "Core", .class_name = "Package", .package = 0, .object_name = "Meshes"});
    const auto mesh = fixture.map.package().import_object(
        {.class_package = "Engine", .class_name = "Mesh", .package = mesh_package,
         .object_name = "Mesh0"});
    // The statue is drawn through its mesh, so it adds geometry but not a sprite.
    fixture.level.actors.push_back(fixture.actor("Decoration", "Statue", [&](auto& p) {
        p.object_value("Mesh", mesh).vector_value("Location", 30, 40, 8);
    }));
    // DrawType 1 with a texture makes the sign one of the two sprites counted below.
    fixture.level.actors.push_back(fixture.actor("Decoration", "Sign", [&](auto& p) {
        p.object_value("Texture", rock).byte_value("DrawType", 1).vector_value("Location", -20, 0,
                                                                                64);
    }));
    // The lamp carries a texture, a skin and bCorona. That gives it both a sprite and the one
    // corona counted below.
    fixture.level.actors.push_back(fixture.actor("Light", "Lamp", [&](auto& p) {
        p.object_value("Texture", flare)
            .object_value("Skin", flare)
            .bool_value("bCorona", true)
            .byte_value("LightType", 1)
            .byte_value("LightRadius", 8)
            .vector_value("Location", 0, 0, 100);
    }));

    const LoadedScene scene = load();
    const RenderScene& render = scene.render_scene;
    const auto& geometry = render.mesh;
    // The FNV-1a 64-bit offset basis. Positions, UVs and indices are then folded into the hash in
    // that order, so reordering them changes the pinned value.
    std::uint64_t hash = 0xcbf29ce484222325u;
    hash = hash_bytes(hash, geometry.positions);
    hash = hash_bytes(hash, geometry.uvs);
    hash = hash_bytes(hash, geometry.indices);
    // Room 12 corners and 6 triangles, the mesh 3 and 1, each sprite quad 4 and 2.
    EXPECT_EQ(geometry.positions.size(), 23u);
    EXPECT_EQ(geometry.indices.size(), 33u);
    // The room's 3, then one each for the mesh, the sign and the lamp's sprite.
    EXPECT_EQ(render.materials.size(), 6u);
    EXPECT_EQ(render.textures.size(), 2u);  // Rock and Flare, each once however often used
    EXPECT_EQ(render.lightmap_images.size(), 1u);
    EXPECT_EQ(scene.actors.size(), 11u);
    EXPECT_EQ(scene.sprites.size(), 2u);  // the lamp shows its texture as a sprite
    EXPECT_EQ(render.coronas.size(), 1u);
    EXPECT_EQ(scene.actor_mesh_count, 3u);
    // The hash pins the exact bytes of the merged geometry, so any change to vertex order, UV
    // packing or triangulation moves it, even when all the counts above still match.
    EXPECT_EQ(hash, 0x137cf50880ec6e17u);
}

// An actor's values come from its class chain, overlaid with its own properties. Class decoding is
// cached per class.
TEST_F(SceneLoad, ActorsTakeTheirClassChainAndOwnProperties) {
    const LoadedScene scene = load();
    const std::size_t vase1 = index_of(scene, fixture.vase1);
    const SceneActor& actor = scene.actors[vase1];
    EXPECT_EQ(actor.name, "Vase1");
    EXPECT_EQ(actor.class_name, "Vase");
    EXPECT_EQ(actor.location, glm::vec3(10, 20, 0));
    EXPECT_EQ(actor.draw_type, 2);  // from Decoration, two levels up
    EXPECT_TRUE(actor.diagnostics.empty());
    EXPECT_EQ(scene.actor_render_states[vase1].state.scale_glow, 2.0f);
    // light_class is set only for actors whose class chain includes Light: the vase lacks it and
    // light1 has it.
    EXPECT_FALSE(scene.actor_render_states[vase1].light_class);
    EXPECT_TRUE(scene.actor_render_states[index_of(scene, fixture.light1)].light_class);
    EXPECT_EQ(scene.actor_render_states[index_of(scene, fixture.light1)].state.light_brightness,
              200);
    // Nine classes in Engine, eight used, each read once although two vases share one.
    EXPECT_EQ(scene.render_context.class_states.decodes, 8u);
    EXPECT_EQ(scene.render_context.class_states.states.size(), 8u);
}

// pan_speeds holds one vec4 per vertex. Components 0 and 1 come from the zone on one side of the
// surface, and components 2 and 3 from the zone on the other.
TEST_F(SceneLoad, PanSpeedsComeFromTheZonesOnEitherSide) {
    const LoadedScene scene = load();
    const auto& speeds = scene.render_scene.mesh.pan_speeds;
    ASSERT_EQ(speeds.size(), scene.render_scene.mesh.positions.size());
    // Floor (auto U pan): zone 0 has no actor and takes the LevelInfo's (3, 0.5); zone 1 is
    // the ZoneInfo, U 2 of its own. The portal walls do not pan.
    for (std::size_t v = 0; v < 4; ++v) EXPECT_EQ(speeds[v], glm::vec4(3, 0, 2, 0));
    // Vertices 4 through 11 belong to the two portal walls, which get all-zero speeds.
    for (std::size_t v = 4; v < 12; ++v) EXPECT_EQ(speeds[v], glm::vec4(0));
}

// Each warp portal records its surface, the warp zone actor, which side the zone lies on, and that
// zone's WarpCoords frame. With no destination set in the fixture, both destination fields stay
// empty.
TEST_F(SceneLoad, WarpPortalsCarryTheirZonesFrame) {
    const LoadedScene scene = load();
    const auto& portals = scene.render_scene.warp_portals;
    ASSERT_EQ(portals.size(), 2u);
    EXPECT_EQ(portals[0].surface, 1u);
    EXPECT_EQ(portals[0].zone_actor, index_of(scene, fixture.warp_a));
    EXPECT_TRUE(portals[0].zone_on_back);
    EXPECT_EQ(portals[0].plane, glm::vec4(1, 0, 0, -128));
    EXPECT_EQ(portals[0].coordinates.origin, glm::vec3(-128, 0, 0));
    // The fixture's warp zones name no destination, so neither the destination nor its coordinates
    // are filled in.
    EXPECT_FALSE(portals[0].destination);
    EXPECT_FALSE(portals[0].destination_coordinates);
    EXPECT_EQ(portals[1].zone_actor, index_of(scene, fixture.warp_b));
    EXPECT_EQ(portals[1].coordinates.x_axis, glm::vec3(-1, 0, 0));
}

// Only the fixture's model light appears in lightmap 0. Its owner is mapped back to an actor index
// through the stored reference.
TEST_F(SceneLoad, RealTimeLightsBelongToTheirActors) {
    const LoadedScene scene = load();
    ASSERT_EQ(scene.render_scene.lightmaps.size(), 1u);
    const auto& lights = scene.render_scene.lightmaps[0].lights;
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0].owner, index_of(scene, fixture.light1));
    EXPECT_EQ(lights[0].position, glm::vec3(0, 64, 0));
    EXPECT_EQ(lights[0].radius, 8);
    EXPECT_EQ(lights[0].visibility.size(), 16u);
    EXPECT_FALSE(lights[0].subtractive);
}

TEST_F(SceneLoad, ADarkLightRemovesLight) {
    const auto dark = fixture.actor("Light", "Dark", [](auto& p) {
        p.vector_value("Location", 0, 0, 64).bool_value("bDarkLight", true);
    });
    fixture.level.actors.push_back(dark);
    // Replaces the model's first light with the dark actor, so the one real-time light found is
    // that actor rather than light1.
    fixture.model.lights[0] = dark;
    const LoadedScene scene = load();
    const auto& light = scene.render_scene.lightmaps.at(0).lights.at(0);
    EXPECT_EQ(light.owner, index_of(scene, dark));
    EXPECT_TRUE(light.subtractive);
}

// Each case damages one part of a fresh fixture and names the prefix of the message the loader
// should fail with. The message is matched with starts_with because the underlying cause is
// appended after ": ".
TEST_F(SceneLoad, StructuralFailuresNameTheirStep) {
    struct Case {
        const char* name;
        void (*damage)(support::SceneFixture&);
        const char* message;
    };
    const Case cases[] = {
        {"model is an import", [](support::SceneFixture& f) { f.level.model = -1; },
         "level world model is not a local export"},
        {"model does not decode",
         [](support::SceneFixture& f) { f.model.counts[support::ModelCount::Nodes] = -1; },
         "failed to decode the world model: "},
        {"tree with a cycle", [](support::SceneFixture& f) { f.model.nodes[2].front = 0; },
         "failed to build BSP collision model: "},
        {"polygon past the vertex pool",
         [](support::SceneFixture& f) { f.model.nodes[2].vertex_count = 9; },
         "failed to triangulate BSP: "},
        {"lightmap without texels", [](support::SceneFixture& f) { f.model.lightmaps[0].width = 0; },
         "failed to reconstruct static lightmaps: "},
        {"warp zone without coordinates",
         [](support::SceneFixture& f) {
             // A WarpZoneInfo written with no properties lacks WarpCoords. It replaces warp_b both
             // in the level's actor list and as zone 3's actor.
             f.warp_b = f.actor("WarpZoneInfo", "Bare");
             f.level.actors[3] = f.warp_b;
             f.model.zones[3].actor = f.warp_b;
         },
         "warp zone has no authored WarpCoords"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own fixture and settings guard. The damage from one case cannot reach
        // the next, and the fixture's settings folder is in effect while that case loads.
        support::SceneFixture damaged;
        support::EnvGuard env;
        env.set("QUORVEL_SETTINGS_DIR", damaged.game.settings().string());
        c.damage(damaged);
        const auto scene = LoadedScene::load(damaged.write());
        ASSERT_FALSE(scene);
        EXPECT_TRUE(scene.error().message().starts_with(c.message)) << scene.error().message();
    }
}

// Paths that do not lead to a usable map fail with a message naming the step that failed.
// fixture.write() runs first so that the game folder exists.
TEST_F(SceneLoad, FilesThatAreNoMapFailWithTheirStep) {
    fixture.write();
    const fs::path maps = fixture.game.root() / "Maps";
    {
        // A path that does not exist fails before anything is canonicalised, so its message quotes
        // the path as given.
        const auto missing = LoadedScene::load(maps / "Nowhere.unr");
        ASSERT_FALSE(missing);
        EXPECT_TRUE(missing.error().message().starts_with(
            "failed to locate " + (maps / "Nowhere.unr").string() + ": "))
            << missing.error().message();
    }
    {
        support::PackageWriter empty;
        // A valid package with no objects has no level to find.
        fixture.game.package("Maps/Empty.unr", empty);
        const auto scene = LoadedScene::load(maps / "Empty.unr");
        ASSERT_FALSE(scene);
        EXPECT_EQ(scene.error().message(), "failed to find the level");
    }
    {
        support::MapWriter lower;
        // An object named "Lower" written with "level" in lower case is not taken as the level, so
        // the message is the same as for the empty package.
        lower.object("level", "Lower", support::level_payload(lower.package(), {}));
        fixture.game.package("Maps/Lower.unr", lower.package());
        const auto scene = LoadedScene::load(maps / "Lower.unr");
        ASSERT_FALSE(scene);
        EXPECT_EQ(scene.error().message(), "failed to find the level");
    }
    {
        fixture.game.file("Maps/Broken.unr", "not a package at all");
        const auto scene = LoadedScene::load(maps / "Broken.unr");
        ASSERT_FALSE(scene);
        // Once the file is found, its open error quotes the canonical path rather than the one
        // passed in.
        EXPECT_TRUE(scene.error().message().starts_with(
            "failed to open " + fs::canonical(maps / "Broken.unr").string() + ": "))
            << scene.error().message();
    }
    {
        // This file lies outside the fixture game's tree. Discovery of game packages fails, and
        // that happens before the file's contents are read.
        fixture.game.file("Elsewhere/Maps/Room.unr", "x");
        const auto scene = LoadedScene::load(fixture.game.root() / "Elsewhere/Maps/Room.unr");
        ASSERT_FALSE(scene);
        EXPECT_TRUE(scene.error().message().starts_with("failed to discover game packages: "))
            << scene.error().message();
    }
}

// map_paths lists every package in the map's folder, sorted by lower-case name. Byte order would
// put Room before mapC, because 'R' sorts before 'm', but lower case gives MapB, mapC, Room, zzz.
TEST_F(SceneLoad, MapPathsAreThePackagesBesideTheMapByLowerCaseName) {
    support::PackageWriter other;
    fixture.game.package("Maps/mapC.unr", other);
    fixture.game.package("Maps/MapB.unr", other);
    fixture.game.package("Maps/zzz.unr", other);
    const LoadedScene scene = load();
    const fs::path maps = fs::canonical(fixture.game.root() / "Maps");
    EXPECT_EQ(scene.map_paths, (std::vector<fs::path>{maps / "MapB.unr", maps / "mapC.unr",
                                                      maps / "Room.unr", maps / "zzz.unr"}));
}

TEST_F(SceneLoad, SkyZoneIsLookedUpOnlyWhenSurfacesAskForIt) {
    const auto sky = fixture.actor("SkyZoneInfo", "Sky", [](support::PropertyWriter& p) {
        p.vector_value("Location", 1, 2, 3);
    });
    // A SkyZoneInfo in zone 0 alone is not enough: with no surface asking for a sky, it is not
    // looked up.
    fixture.model.zones[0].actor = sky;
    {
        const LoadedScene scene = load();
        EXPECT_FALSE(scene.has_sky_zone);
        EXPECT_FALSE(scene.render_scene.sky_zone);
    }
    {
        // With a fake backdrop on the floor; a fresh fixture, as each one is written once.
        support::SceneFixture fresh;
        support::EnvGuard env;
        env.set("QUORVEL_SETTINGS_DIR", fresh.game.settings().string());
        const auto fresh_sky = fresh.actor("SkyZoneInfo", "Sky", [](support::PropertyWriter& p) {
            p.vector_value("Location", 1, 2, 3);
        });
        fresh.model.zones[0].actor = fresh_sky;
        // Setting this bit on the floor surface is what the load counts as a fake backdrop, as the
        // count of 1 below confirms. That count is what makes the sky zone get looked up.
        fresh.model.surfaces[0].poly_flags |= 0x80;
        LogCapture log;
        const auto scene = LoadedScene::load(fresh.write());
        ASSERT_TRUE(scene) << scene.error().message();
        EXPECT_TRUE(scene->has_sky_zone);
        ASSERT_TRUE(scene->render_scene.sky_zone);
        EXPECT_EQ(scene->render_scene.sky_zone->location, glm::vec3(1, 2, 3));
        EXPECT_EQ(scene->fake_backdrop_surface_count, 1u);
        EXPECT_EQ(log.count("fake backdrops"), 0u);
    }
}

TEST_F(SceneLoad, FakeBackdropsWithoutSkyZoneWarn) {
    // Two flagged surfaces and no SkyZoneInfo produce exactly one warning, which carries the count
    // 2.
    fixture.model.surfaces[0].poly_flags |= 0x80;
    fixture.model.surfaces[2].poly_flags |= 0x80;
    LogCapture log;
    const LoadedScene scene = load();
    EXPECT_FALSE(scene.has_sky_zone);
    EXPECT_EQ(log.count("map has fake backdrops but no BSP SkyZoneInfo fake_backdrop_surfaces=2"),
              1u);
}

// An unknown class for the LevelInfo only costs the values read from it. The load still succeeds,
// with two decode messages and fallbacks for the texture and the pan speed.
TEST_F(SceneLoad, LevelInfoThatCannotBeResolvedCostsOnlyItsValues) {
    fixture.levelinfo = fixture.actor("NoSuchClass", "Info");
    fixture.level.actors[0] = fixture.levelinfo;
    LogCapture log;
    const LoadedScene scene = load();
    EXPECT_EQ(log.count("could not decode LevelInfo default texture"), 1u);
    EXPECT_EQ(log.count("could not decode LevelInfo texture pan speed"), 1u);
    // The level pan speed falls back to (1, 1) for zone 0.
    EXPECT_EQ(scene.render_scene.mesh.pan_speeds[0], glm::vec4(1, 0, 2, 0));
    EXPECT_FALSE(scene.render_context.level_environment_map);
}

TEST_F(SceneLoad, ZoneActorsCostOnlyTheirOwnValues) {
    const auto shiny = fixture.map.object("Texture", "Shiny", {});
    // The LevelInfo gives U pan speed 3 and an environment map, so the fallbacks below can be told
    // apart from these values.
    fixture.levelinfo = fixture.actor("LevelInfo", "Info", [&](support::PropertyWriter& p) {
        p.float_value("TexUPanSpeed", 3.0f).object_value("EnvironmentMap", shiny);
    });
    fixture.level.actors[0] = fixture.levelinfo;
    fixture.zone = fixture.actor("ZoneInfo", "Wild", [](support::PropertyWriter& p) {
        // A non-finite pan speed is rejected for this zone only. Zone 1 then takes the level's U
        // speed, 3, which gives (3, 0, 3, 0) on the floor.
        p.float_value("TexUPanSpeed", std::numeric_limits<float>::infinity());
    });
    fixture.level.actors[1] = fixture.zone;
    fixture.model.zones[1].actor = fixture.zone;
    LogCapture log;
    const LoadedScene scene = load();
    // The logged export_index is the stored reference minus one, matching the one-based references
    // used in index_of.
    EXPECT_EQ(log.count("could not decode zone texture pan speed zone_index=1 export_index=" +
                        std::to_string(fixture.zone - 1) +
                        " error=\"zone texture pan speed is not finite\""),
              1u);
    EXPECT_EQ(scene.render_scene.mesh.pan_speeds[0], glm::vec4(3, 0, 3, 0));
    ASSERT_TRUE(scene.render_context.level_environment_map);
    EXPECT_EQ(scene.render_context.level_environment_map->name(), "Shiny");
    ASSERT_EQ(scene.render_context.zone_environment_maps.size(), 4u);
    for (const auto& zone_map : scene.render_context.zone_environment_maps)
        EXPECT_FALSE(zone_map);  // zones do not inherit the level's
}

// Bad entries in the level's actor list are dropped without shifting the good ones. Only the
// out-of-range reference and the repeat are logged.
TEST_F(SceneLoad, ActorListEntriesOutsideTheTableOrRepeatedAreSkipped) {
    // Reference 9999 is logged as export_index 9998, one below the reference, because it exceeds
    // the export table.
    fixture.level.actors.insert(fixture.level.actors.begin() + 1, 9999);  // no such export
    // A second mention of vase1 is dropped as a duplicate, so Vase1 stays at position 1 and
    // ZoneInfo0 follows it.
    fixture.level.actors.insert(fixture.level.actors.begin() + 2, fixture.vase1);
    fixture.level.actors.push_back(0);
    // Neither 0 nor -1 is logged, and neither adds an actor, so the count stays at the fixture's
    // 8.
    fixture.level.actors.push_back(-1);  // an import: not an actor of this level
    LogCapture log;
    const LoadedScene scene = load();
    EXPECT_EQ(log.count("level actor reference is outside the export table export_index=9998"),
              1u);
    EXPECT_EQ(log.count("level contains a duplicate actor reference"), 1u);
    ASSERT_EQ(scene.actors.size(), 8u);
    EXPECT_EQ(scene.actors[1].name, "Vase1");  // the first mention keeps its place
    EXPECT_EQ(scene.actors[2].name, "ZoneInfo0");
}

// Loading through a symlink to the game folder resolves every package name to the canonical root.
// The map and its classes get one name each, however the folder was reached.
TEST_F(SceneLoad, AGameFolderReachedThroughALinkHasOneNamePerPackage) {
    fixture.write();
    const fs::path link = fixture.game.root().parent_path() / "Link";
    // The link is created beside the game root and points at it. Both the map path and the package
    // names must come back through the real folder.
    fs::create_directory_symlink(fixture.game.root(), link);
    auto scene = LoadedScene::load(link / "Maps" / "Room.unr");
    ASSERT_TRUE(scene) << scene.error().message();
    const fs::path root = fs::canonical(fixture.game.root());
    EXPECT_EQ(scene->map_path, root / "Maps/Room.unr");
    EXPECT_EQ(*scene->render_context.package->name(), (root / "Maps/Room.unr").string());
    // Packages reached through the store share the canonical root, and the map by name is the
    // map opened by path.
    const auto& vase = scene->actors[index_of(*scene, fixture.vase1)];
    ASSERT_TRUE(vase.klass);
    EXPECT_EQ(vase.klass->package, (root / "System/Engine.u").string());
    // Looking up "room" by its lower-case name returns the same package object the scene already
    // opened by path, not a second copy; the check compares the two for equality.
    const auto by_name = scene->render_context.store.load("room");
    ASSERT_TRUE(by_name);
    EXPECT_EQ(*by_name, scene->render_context.package);
}

}  // namespace
}  // namespace quorvel::scene
