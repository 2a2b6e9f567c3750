/*
 * Tests loading a script object's instance from its export, and the per-world script cache. A test
 * package built with the support writer holds one Creature object with a property stream and one
 * object with no class; it sits in a folder beside the engine classes and is opened as a world.
 * load_object_instance returns the class object and a property map of class defaults with the
 * object's stream laid over them. world.script decodes an export into a shared script kept in
 * world.scripts.
 */
#include <gtest/gtest.h>

#include "runtime/world/script_runtime.h"
#include "runtime/world/world_fixture.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using support::PropertyWriter;
namespace type = support::type;
using testing::find;
using testing::ok;
using testing::open_world;
using testing::property_id;

TEST(ObjectInstances, ApplyTheirStreamOverTheClassDefaults) {
    support::EngineClasses classes;
    support::ScriptPackage game{"Game"};
    const auto creature = game.class_("Creature", "Engine.Pawn").ref();
    PropertyWriter rex{game.writer()};
    // GroundSpeed is written twice, first as an int and then as a float. The map ends with the
    // float 440 from the later write.
    rex.int_value("GroundSpeed", 0).float_value("GroundSpeed", 440.0f);
    game.writer().export_object({.name = "Rex", .class_ref = creature, .payload = rex.bytes()});
    PropertyWriter loose{game.writer()};
    game.writer().export_object({.name = "Loose", .payload = loose.bytes()});
    support::WorldFolder folder;
    folder.engine(classes).package(game);
    auto world = open_world(folder);

    const auto instance = world.load_object_instance(find(world, "Game.Rex", "Creature"));
    ASSERT_TRUE(instance) << instance.error().message();
    EXPECT_EQ(object_id(instance->first), object_id(find(world, "Game.Creature")));
    const auto& map = instance->second;
    EXPECT_EQ(map.at(property_id(world, "Engine.Pawn", "GroundSpeed")),
              StoredValue{Value::floating(440.0f)});
    // Health is not in the stream, so Pawn's default of 100 comes through.
    EXPECT_EQ(map.at(property_id(world, "Engine.Pawn", "Health")), StoredValue{Value::integer(100)});

    const auto loose_object = find(world, "Game.Loose");
    const auto classless = world.load_object_instance(loose_object);
    ASSERT_FALSE(classless);
    // An export with no class fails as unresolved, and the message names its export index.
    EXPECT_EQ(classless.error().message(),
              fmt::format("runtime object is unresolved: object export {} has no class",
                          loose_object.export_index));
    // Index 1000 is past the package's exports and fails as a package error.
    const auto past = world.load_object_instance({loose_object.package, 1000});
    ASSERT_FALSE(past);
    EXPECT_TRUE(past.error().is<dispatch::Package>());
}

TEST(ScriptCache, DecodesEachExportOnceAndNeverKeepsFailures) {
    support::EngineClasses classes;
    support::WorldFolder folder;
    folder.engine(classes);
    auto world = open_world(folder);
    const auto pawn = find(world, "Engine.Pawn");
    const auto first = ok(world.script(pawn));
    const auto second = ok(world.script(pawn));
    // Both calls return the same shared script, and the cache holds one entry.
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(world.scripts.size(), 1u);

    // A property export is no script: the failure is repeated, never stored.
    const auto health = ok(world.resolve_object(property_id(world, "Engine.Pawn", "Health")));
    const auto failed = world.script(health);
    ASSERT_FALSE(failed);
    const auto* script_error = failed.error().get_if<dispatch::Script>();
    ASSERT_TRUE(script_error);
    EXPECT_TRUE(script_error->source.is<script::UnsupportedExportClass>());
    // The second try decodes again and fails with the same message, leaving the cache at one
    // entry.
    const auto again = world.script(health);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), failed.error().message());
    EXPECT_EQ(world.scripts.size(), 1u);
}

}  // namespace
}  // namespace quorvel::world
