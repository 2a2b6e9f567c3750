/*
 * Tests the property layer of ScriptRuntime. This covers name lookup along the class chain and its
 * cache, listing of flagged properties, zero and default values, instance reads, conversion
 * between stored and frame values, reference resolution, and enum names. PropertyWorld writes
 * Engine classes and a Game package into a WorldFolder and opens one ScriptRuntime over it. Each
 * test queries that runtime and compares results against property_id lookups of the declared
 * names.
 */
#include <gtest/gtest.h>

#include "runtime/world/script_runtime.h"
#include "runtime/world/world_fixture.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using support::PropertyOptions;
using support::property_flag_config;
namespace type = support::type;
using testing::find;
using testing::ok;
using testing::open_world;
using testing::property_id;

// Core and Engine, and a Game package with the classes these tests declare.
struct PropertyWorld {
    // Runs from the `written` initializer, which sits after folder and before world in the member
    // list. That order fills the folder before open_world reads it.
    bool write() {
        game.enum_("EMood", {"Calm", "Angry"});
        // A lower-case "vector" struct, distinct from Core.Object.Vector, used by Odd.
        game.struct_("vector").property("X", type::float_());
        // Creature's dimensions include 0 and 1 << 24; zero_field_value refuses both below.
        game.class_("Creature", "Engine.Pawn")
            .property("Speed", type::float_(), {.flags = property_flag_config})
            .property("Lives", type::int_(), {.flags = property_flag_config})
            .property("Slots", type::int_(), {.dimension = 4})
            .property("Broken", type::int_(), {.dimension = 0})
            .property("Huge", type::int_(), {.dimension = 1 << 24})
            .property("Lookup", type::map())
            .property("Spot", type::struct_("Core.Object.Vector"))
            .property("Odd", type::struct_("vector"))
            .property("Turn", type::struct_("Core.Object.Rotator"))
            .property("Label", type::name())
            .property("Mood", type::byte_("EMood"))
            .property("Friends", type::array(type::object()));
        // Dragon redeclares speed in lower case. Because names match ignoring case, this hides
        // Creature's Speed.
        game.class_("Dragon", "Creature").property("speed", type::float_());
        folder.engine(classes).package(game);
        return true;
    }

    // Resolves a property by class path and name, and records a test failure if it does not
    // resolve.
    ResolvedObject property(std::string_view class_path, std::string_view name) {
        auto resolved = world.resolve_object(property_id(world, class_path, name));
        EXPECT_TRUE(resolved);
        return *resolved;
    }

    support::EngineClasses classes;
    support::ScriptPackage game{"Game"};
    support::WorldFolder folder;
    bool written = write();
    ScriptRuntime world = open_world(folder);
};

TEST(FindProperty, NearestClassWinsAndCachesOneEntryPerName) {
    PropertyWorld w;
    const auto dragon = find(w.world, "Game.Dragon");
    const auto own = w.world.find_property(dragon, "Speed");
    const auto inherited = w.world.find_property(dragon, "health");
    ASSERT_TRUE(own && *own && inherited && *inherited);
    // Lookup starts at the nearest class, so Dragon's own speed wins over the inherited Speed.
    EXPECT_EQ(**own, property_id(w.world, "Game.Dragon", "speed"));
    EXPECT_NE(**own, property_id(w.world, "Game.Creature", "Speed"));
    EXPECT_EQ(**inherited, property_id(w.world, "Engine.Pawn", "Health"));

    // The cache holds one entry per name ignoring case, so three more spellings of health add no
    // entries.
    const std::size_t cached = w.world.property_lookups.size();
    for (const auto* name : {"HEALTH", "Health", "hEaLtH"})
        EXPECT_EQ(ok(w.world.find_property(dragon, name)), *inherited);
    EXPECT_EQ(w.world.property_lookups.size(), cached);

    // A miss is cached as well, so a second miss spelled in another case adds nothing.
    EXPECT_EQ(ok(w.world.find_property(dragon, "Nowhere")), std::nullopt);
    const std::size_t with_miss = w.world.property_lookups.size();
    EXPECT_EQ(ok(w.world.find_property(dragon, "NOWHERE")), std::nullopt);
    EXPECT_EQ(w.world.property_lookups.size(), with_miss);
}

TEST(FindProperty, ListsFlaggedPropertiesNotHiddenByNearerOnes) {
    PropertyWorld w;
    const auto listed =
        w.world.class_properties_with_flags(find(w.world, "Game.Dragon"), property_flag_config);
    ASSERT_TRUE(listed) << listed.error().message();
    // Dragon's unflagged "speed" hides Creature's flagged "Speed".
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "Lives");
    EXPECT_EQ((*listed)[0].owner, object_id(find(w.world, "Game.Creature")));
}

TEST(ZeroValues, FollowThePropertyType) {
    PropertyWorld w;
    const auto zero = [&](std::string_view name) {
        return w.world.zero_field_value(w.property("Game.Creature", name));
    };
    const auto zero_ok = [&](std::string_view name) { return ok(zero(name)); };
    // A dimension of 4 zeroes to an array of four integer zeros.
    EXPECT_EQ(zero_ok("Slots"), Value::array(runtime::ValueArray(4, Value::integer(0))));
    // A map property has no zero value.
    EXPECT_EQ(zero_ok("Lookup"), std::nullopt);
    EXPECT_EQ(zero_ok("Spot"), Value::vector(0, 0, 0));
    EXPECT_EQ(zero_ok("Turn"), Value::rotator(0, 0, 0));
    EXPECT_EQ(zero_ok("Odd"), Value::structure({}));  // "vector" is not the Vector structure
    EXPECT_EQ(zero_ok("Friends"), Value::array({}));
    EXPECT_EQ(zero_ok("Label"), Value::name_text("None"));
    // A dimension of 0 and one of 1 << 24 are both refused as invalid array dimensions.
    for (const auto* name : {"Broken", "Huge"}) {
        const auto refused = zero(name);
        ASSERT_FALSE(refused) << name;
        EXPECT_TRUE(refused.error().is<dispatch::InvalidArrayDimension>());
    }
    // Label's default, with no class default declared, is the None name in stored form.
    EXPECT_EQ(ok(w.world.default_field_value(property_id(w.world, "Game.Creature", "Label"))),
              StoredValue::name("None"));
}

TEST(InstanceProperty, IsTheInstanceValueElseTheZeroValue) {
    PropertyWorld w;
    const auto creature = find(w.world, "Game.Creature");
    PropertyMap instance{{property_id(w.world, "Game.Creature", "Lives"),
                          StoredValue{Value::integer(3)}}};
    // "lives" finds Lives ignoring case and returns the instance value.
    EXPECT_EQ(ok(w.world.instance_property(creature, instance, "lives")),
              StoredValue{Value::integer(3)});
    // Slots is absent from the instance map, so its zero value is returned.
    EXPECT_EQ(ok(w.world.instance_property(creature, instance, "Slots")),
              (StoredValue{StoredArray(4, StoredValue{Value::integer(0)})}));
    // An undeclared name yields no value rather than an error.
    EXPECT_EQ(ok(w.world.instance_property(creature, instance, "Undeclared")), std::nullopt);
}

TEST(ValueForms, ConvertBetweenStoredAndScriptForm) {
    PropertyWorld w;
    const auto context = find(w.world, "Game.Creature");
    // In frame form, Self is -1 and null is 0, and both convert back the same way.
    EXPECT_EQ(ok(w.world.frame_value(StoredValue::SelfObject{})), Value::object(-1));
    EXPECT_EQ(ok(w.world.stored_value(context, Value::object(-1))),
              StoredValue{StoredValue::SelfObject{}});
    EXPECT_EQ(ok(w.world.frame_value(StoredValue::object(std::nullopt))), Value::object(0));
    EXPECT_EQ(ok(w.world.stored_value(context, Value::object(0))),
              StoredValue::object(std::nullopt));
    EXPECT_EQ(ok(w.world.frame_value(StoredValue::name("Begin"))), Value::name_text("Begin"));

    // A real object becomes a handle and comes back as the same object.
    const auto handle = w.world.frame_value(StoredValue::object(object_id(context)));
    ASSERT_TRUE(handle);
    EXPECT_EQ(ok(w.world.stored_value(context, *handle)), StoredValue::object(object_id(context)));

    const auto unresolved = w.world.frame_value(StoredValue::UnresolvedObject{"no Foo"});
    ASSERT_FALSE(unresolved);
    EXPECT_EQ(unresolved.error().message(), "runtime object is unresolved: no Foo");

    // A name index two past the package's name count cannot be converted.
    const auto names = context.package->summary.names.size();
    const auto missing =
        w.world.stored_value(context, Value::name(static_cast<std::uint32_t>(names + 2)));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              fmt::format("name `#{}` is missing from package `{}`", names + 2,
                          *context.package->name()));
    // Object handle 99 is refused as an invalid handle.
    EXPECT_TRUE(w.world.stored_value(context, Value::object(99)).error().is<
                dispatch::InvalidObjectHandle>());
}

TEST(ResolveReference, RemembersNullAndResolvedAnswers) {
    PropertyWorld w;
    const auto context = find(w.world, "Game.Creature");
    // Reference 0 resolves to null, and that null answer is cached too.
    EXPECT_EQ(ok(w.world.resolve_reference(context, 0)), std::nullopt);
    EXPECT_EQ(w.world.resolved_references.size(), 1u);
    // Positive references count exports from 1, so export_index + 1 names the class itself. The
    // cache then holds two entries.
    const auto self = ok(w.world.resolve_reference(
        context, static_cast<std::int32_t>(context.export_index + 1)));
    EXPECT_EQ(self, object_id(context));
    EXPECT_EQ(w.world.resolved_references.size(), 2u);
}

TEST(EnumNames, AreTheByteTypesValues) {
    PropertyWorld w;
    EXPECT_EQ(ok(w.world.enum_names(w.property("Game.Creature", "Mood"))),
              (std::vector<std::string>{"Calm", "Angry"}));
    // Physics yields no enum names.
    EXPECT_EQ(ok(w.world.enum_names(w.property("Engine.Actor", "Physics"))), std::nullopt);
}

}  // namespace
}  // namespace quorvel::world
