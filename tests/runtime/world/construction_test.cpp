/*
 * Tests how a ScriptRuntime opened over a test world folder starts out, how set_collision loads a
 * map's reach specs together with a collision model, and how set_level_startup writes the
 * LevelInfo flags. Maps are built with MapWriter. map_with_links places two NavigationPoint actors
 * and lets each test supply the reach specs between their stored references, and link fills a
 * spec's start, end and distance. Each test opens its own world with open_world, so no state
 * carries over between tests. Within a test the calls run in order, and later checks rely on what
 * the earlier failed calls left untouched.
 */
#include <functional>

#include <gtest/gtest.h>

#include "physics/bsp.h"
#include "runtime/world/script_runtime.h"
#include "runtime/world/world_fixture.h"
#include "support/bsp_fixtures.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using support::MapWriter;
using support::PropertyWriter;
using testing::find;
using testing::ok;
using testing::open_world;
using testing::property_id;

// Each call builds a fresh model, so two calls give distinct pointers. The test uses this to tell
// the model that was kept apart from one that was passed in and rejected.
std::shared_ptr<const physics::BspCollision> room() {
    auto built = physics::BspCollision::from_model(support::box_room());
    EXPECT_TRUE(built);
    return std::make_shared<const physics::BspCollision>(std::move(*built));
}

// A map with two path nodes (stored references `a` and `b`) and the links `links` gives.
MapWriter map_with_links(
    const std::function<std::vector<support::ReachSpecSpec>(MapWriter&, std::int32_t a,
                                                            std::int32_t b)>& links) {
    MapWriter map;
    PropertyWriter none{map.package()};
    // Both actors are written before links runs, so their stored references exist when the specs
    // name them. The level lists exactly these two actors.
    const auto a = map.actor("NavigationPoint", "PathNode0", none.bytes());
    const auto b = map.actor("NavigationPoint", "PathNode1", none.bytes());
    support::LevelSpec level;
    level.actors = {a, b};
    // links gets the writer itself so it can add imports to the package, as the Failing map does,
    // before the level is written.
    level.reach_specs = links(map, a, b);
    map.level(level);
    return map;
}

// distance defaults to 0. The collision fields keep ReachSpecSpec's defaults unless a caller sets
// them, as the First map does.
support::ReachSpecSpec link(std::int32_t start, std::int32_t end, std::int32_t distance = 0) {
    support::ReachSpecSpec spec;
    spec.start = start;
    spec.end = end;
    spec.distance = distance;
    return spec;
}

TEST(WorldConstruction, StartsEmpty) {
    support::WorldFolder folder;
    auto world = open_world(folder);
    // A world opened without a map has no actor handles, level info, player pawn, collision model
    // or console host.
    EXPECT_EQ(world.actor_handle_end, 0u);
    EXPECT_FALSE(world.level_info);
    EXPECT_FALSE(world.player_pawn);
    EXPECT_FALSE(world.collision);
    EXPECT_FALSE(world.console_host);
    // The random state starts from a fixed value, not from anything that varies between openings.
    EXPECT_EQ(world.random_state, 0x6D2B79F5u);
    EXPECT_FALSE(world.input_latches.alt_fire || world.input_latches.skip_held);

    // The last write wins, and false is stored under the key binhubflow as a boolean rather than
    // removed.
    world.set_in_hub_flow(true);
    world.set_in_hub_flow(false);
    EXPECT_EQ(world.globals.at("binhubflow"), StoredValue{Value::boolean(false)});
}

TEST(WorldConstruction, SetCollisionTakesTheLevelsLinks) {
    support::EngineClasses classes;
    MapWriter empty;
    empty.object("Model", "Model0", {});
    // Broken starts as a normal two-node map with one link. Its Level export's payload is then
    // emptied, so the level can no longer be decoded.
    MapWriter broken = map_with_links([](MapWriter&, auto a, auto b) {
        return std::vector{link(a, b)};
    });
    broken.package().payload(2, {});  // the Level export without data
    support::WorldFolder folder;
    folder.engine(classes)
        .map("Empty", empty)
        .map("First", map_with_links([](MapWriter&, auto a, auto b) {
            auto full = link(a, b, 200);
            full.collision_radius = 30;
            full.collision_height = 40;
            full.reach_flags = 5;
            full.pruned = 1;
            // link(a, 0, 100) has no end object. The second spec sets every optional field, so
            // each one can be checked after loading.
            return std::vector{link(a, 0, 100), full};
        }))
        .map("Second", map_with_links([](MapWriter&, auto a, auto b) {
            return std::vector{link(a, b, 7)};
        }))
        .map("Broken", broken)
        .map("Failing", map_with_links([](MapWriter& map, auto a, auto b) {
            // The first link resolves. The second link's end is an import of a class from package
            // Nowhere, which the folder never adds, so resolving it fails partway through the
            // list.
            return std::vector{link(a, b), link(a, map.package().import_class("Thing", "Nowhere"))};
        }));
    auto world = open_world(folder);

    // Empty holds only a Model object and no Level export, so set_collision fails before it
    // assigns collision.
    const auto no_level = world.set_collision(folder.map_path("Empty"), room());
    ASSERT_FALSE(no_level);
    EXPECT_EQ(no_level.error().message(),
              "runtime object is unresolved: level package has no Level export");
    EXPECT_FALSE(world.collision);

    const auto model = room();
    ASSERT_TRUE(world.set_collision(folder.map_path("First"), model));
    EXPECT_EQ(world.collision, model);
    ASSERT_EQ(world.reach_specs.size(), 1u);  // the link without an end is skipped
    const auto& link = world.reach_specs[0];
    // index is the spec's position among the level's specs, so the survivor keeps 1 even though
    // the spec at 0 was dropped.
    EXPECT_EQ(link.index, 1u);
    EXPECT_EQ(link.distance, 200);
    EXPECT_EQ(link.collision_radius, 30);
    EXPECT_EQ(link.collision_height, 40);
    EXPECT_EQ(link.reach_flags, 5);
    EXPECT_EQ(link.pruned, 1);
    // The two exports are PathNode0 and PathNode1, and both resolve in the world's level package.
    EXPECT_EQ(link.start.export_index, 0u);
    EXPECT_EQ(link.end.export_index, 1u);
    EXPECT_EQ(link.start.package, world.level_package);

    // A link that fails to resolve leaves the links and the model as they were.
    const auto failed = world.set_collision(folder.map_path("Failing"), room());
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<dispatch::Resolve>()) << failed.error().message();
    ASSERT_EQ(world.reach_specs.size(), 1u);
    EXPECT_EQ(world.reach_specs[0].distance, 200);
    EXPECT_EQ(world.collision, model);

    // Here the level's data cannot be read at all, which gives UnresolvedObject rather than the
    // Resolve error of a bad link.
    const auto undecodable = world.set_collision(folder.map_path("Broken"), room());
    ASSERT_FALSE(undecodable);
    EXPECT_TRUE(undecodable.error().is<dispatch::UnresolvedObject>());

    // A successful load replaces the earlier links instead of appending to them: one spec, with
    // distance 7.
    ASSERT_TRUE(world.set_collision(folder.map_path("Second"), room()));
    ASSERT_EQ(world.reach_specs.size(), 1u);
    EXPECT_EQ(world.reach_specs[0].distance, 7);
}

TEST(WorldConstruction, LevelStartupWritesTheLevelInfo) {
    support::EngineClasses classes;
    support::ScriptPackage game{"Game"};
    game.class_("BareInfo", "Engine.Actor").property("TimeSeconds", support::type::float_());
    support::WorldFolder folder;
    folder.engine(classes).package(game);
    auto world = open_world(folder);

    // The preconditions are met one at a time: first a level_info index, then a registered class,
    // then a property map. The errors show that the checks run in that order.
    EXPECT_TRUE(world.set_level_startup(true).error().is<dispatch::MissingLevelInfo>());
    world.level_info = 3;
    EXPECT_EQ(world.set_level_startup(true).error().message(), "runtime actor 3 is not registered");
    world.actor_classes.emplace(3, object_id(find(world, "Engine.LevelInfo")));
    // An actor that is registered but has no entry in actor_properties is reported as already
    // active, the same as one whose code is running.
    EXPECT_EQ(world.set_level_startup(true).error().message(), "actor 3 instance is already active");

    world.actor_properties[3] = {};
    // A successful startup writes bBegunPlay and bStartup as true and resets TimeSeconds to 0.
    ASSERT_TRUE(world.set_level_startup(true));
    const auto level_info = find(world, "Engine.LevelInfo");
    const auto& map = world.actor_properties.at(3);
    EXPECT_EQ(world.actor_bool(level_info, map, "bBegunPlay"), true);
    EXPECT_EQ(world.actor_bool(level_info, map, "bStartup"), true);
    EXPECT_EQ(world.actor_float(level_info, map, "TimeSeconds"), 0.0f);
    // Passing false clears bStartup again.
    ASSERT_TRUE(world.set_level_startup(false));
    EXPECT_EQ(world.actor_bool(level_info, world.actor_properties.at(3), "bStartup"), false);

    // A class without bBegunPlay: TimeSeconds is written, then the write fails, and the map
    // is back in place.
    world.actor_classes[3] = object_id(find(world, "Game.BareInfo"));
    world.actor_properties[3] = {};
    const auto failed = world.set_level_startup(true);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(),
              "runtime object is unresolved: actor property bBegunPlay is missing");
    // The write that succeeded is not undone: the returned map holds the single TimeSeconds entry.
    ASSERT_TRUE(world.actor_properties.contains(3));
    EXPECT_EQ(world.actor_properties.at(3).size(), 1u);
    EXPECT_TRUE(world.actor_properties.at(3).contains(
        property_id(world, "Game.BareInfo", "TimeSeconds")));
}

}  // namespace
}  // namespace quorvel::world
