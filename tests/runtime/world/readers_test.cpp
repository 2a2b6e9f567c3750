/*
 * Tests ScriptRuntime's typed actor property readers and its writer, and class_has_name's walk up
 * a class chain. ReaderWorld adds Speed and Label to Engine.Actor and opens a world; holding
 * builds one-entry instance maps for it. Each reader accepts only its own stored kind and range
 * and otherwise returns an error text naming the property and the stored value. A declared
 * property absent from the map reads as its zero value.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "runtime/world/script_runtime.h"
#include "runtime/world/world_fixture.h"

namespace quorvel::world {
namespace {

using runtime::Value;
namespace type = support::type;
using testing::find;
using testing::ok;
using testing::open_world;
using testing::property_id;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

struct ReaderWorld {
    // world is optional so it can be opened in the constructor body, after the folder has received
    // the engine classes.
    ReaderWorld() {
        classes.actor().property("Speed", type::float_()).property("Label", type::name());
        folder.engine(classes);
        world.emplace(open_world(folder));
        actor = find(*world, "Engine.Actor");
    }
    // An instance map holding `value` under the Actor property `name`.
    PropertyMap holding(std::string_view name, StoredValue value) {
        return {{property_id(*world, "Engine.Actor", name), std::move(value)}};
    }

    support::EngineClasses classes;
    support::WorldFolder folder;
    std::optional<ScriptRuntime> world;
    ResolvedObject actor;
};

TEST(ActorReaders, AcceptOnlyTheirKindAndRange) {
    ReaderWorld w;
    auto& world = *w.world;
    const auto speed = [&](float v) {
        return world.actor_float(w.actor, w.holding("Speed", Value::floating(v)), "Speed");
    };
    // -0.0 is accepted with its sign kept, and so is a positive subnormal. -1, infinity and NaN
    // are refused.
    const auto negative_zero = speed(-0.0f);
    ASSERT_TRUE(negative_zero);
    EXPECT_TRUE(std::signbit(*negative_zero));
    EXPECT_EQ(speed(1e-40f), 1e-40f);  // a positive subnormal
    for (const float refused : {-1.0f, inf, nan}) {
        const auto read = speed(refused);
        ASSERT_FALSE(read) << refused;
        EXPECT_EQ(read.error(), "actor property Speed is " +
                                    debug_text(StoredValue{Value::floating(refused)}));
    }

    // actor_byte takes only a byte, not an integer of the same value.
    const auto byte_of_int =
        world.actor_byte(w.actor, w.holding("Physics", Value::integer(2)), "Physics");
    ASSERT_FALSE(byte_of_int);
    EXPECT_EQ(byte_of_int.error(), "actor property Physics is Value(Int(2))");
    EXPECT_EQ(world.actor_byte(w.actor, w.holding("Physics", Value::byte(2)), "Physics"), 2);

    // A vector with a NaN member is refused.
    const auto bad_vector = world.actor_vector(
        w.actor, w.holding("Location", Value::vector(1, nan, 3)), "Location");
    ASSERT_FALSE(bad_vector);
    EXPECT_EQ(bad_vector.error(), "actor property Location is Value(Vector([1.0, NaN, 3.0]))");

    // A null object reads as an empty optional, but a name stored under an object property is
    // refused.
    EXPECT_EQ(ok(world.actor_object(w.actor, w.holding("Owner", StoredValue::object(std::nullopt)),
                                    "Owner")),
              std::nullopt);
    const auto name_as_object =
        world.actor_object(w.actor, w.holding("Owner", StoredValue::name("Bob")), "Owner");
    ASSERT_FALSE(name_as_object);
    EXPECT_EQ(name_as_object.error(), R"(actor property Owner is Name("Bob"))");

    // Absent from the map: the property's zero value; undeclared: missing.
    EXPECT_EQ(world.actor_bool(w.actor, {}, "bHidden"), false);
    EXPECT_EQ(world.actor_bool(w.actor, {}, "bNowhere").error(),
              "actor property bNowhere is missing");
    // The name "rotation" finds Rotation ignoring case.
    EXPECT_EQ(ok(world.actor_rotator(w.actor, w.holding("Rotation", Value::rotator(1, 2, 3)),
                                     "rotation")),
              (runtime::Rotator{1, 2, 3}));
}

TEST(ActorReaders, WritesGoToTheDeclaredProperty) {
    ReaderWorld w;
    PropertyMap map;
    // The write finds DrawScale through a lower-case name, and a read under the declared spelling
    // sees the new value.
    ASSERT_TRUE(w.world->set_actor_value(w.actor, map, "drawscale", Value::floating(2)));
    EXPECT_EQ(w.world->actor_float(w.actor, map, "DrawScale"), 2.0f);
    EXPECT_EQ(w.world->set_actor_value(w.actor, map, "Nowhere", Value::integer(1)).error(),
              "actor property Nowhere is missing");
}

// The last class declared in `package`: the end of its chain.
ResolvedObject chain(ScriptRuntime& world, std::string_view package) {
    // Loads the package through the world's store. Each class in these packages derives from the
    // one declared before it, so the last export is the deepest class.
    const auto summary = world.store.load(package);
    EXPECT_TRUE(summary);
    const auto& exports = (*summary)->summary.exports;
    return {*summary, exports.size() - 1};
}

TEST(ClassHasName, WalksAtMost64Classes) {
    support::EngineClasses classes;
    support::ScriptPackage exact{"Exact"};
    support::ScriptPackage longer{"Longer"};
    exact.class_("C0");
    // Exact declares C0 to C63, which is 64 classes; Longer declares C0 to C64, which is 65.
    for (int i = 1; i < 64; ++i) exact.class_(fmt::format("C{}", i), fmt::format("C{}", i - 1));
    longer.class_("C0");
    for (int i = 1; i < 65; ++i) longer.class_(fmt::format("C{}", i), fmt::format("C{}", i - 1));
    support::WorldFolder folder;
    folder.engine(classes).package(exact).package(longer);
    auto world = open_world(folder);

    const auto sixty_four = chain(world, "Exact");
    // A 64-class chain is walked to its root. c0 is found ignoring case, and a miss is a plain
    // false.
    EXPECT_EQ(world.class_has_name(sixty_four, "c0"), true);
    EXPECT_EQ(world.class_has_name(sixty_four, "Nothing"), false);
    const auto sixty_five = chain(world, "Longer");
    // In the 65-class chain, C1 is the 64th class walked and is found. A miss would need a 65th
    // step, so the walk fails with the depth error.
    EXPECT_EQ(world.class_has_name(sixty_five, "C1"), true);
    const auto too_long = world.class_has_name(sixty_five, "Nothing");
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().message(), "script call depth exceeds 64");
    // PlayerPawn has a Pawn ancestor among the engine classes, matched ignoring case.
    EXPECT_EQ(world.class_has_name(find(world, "Engine.PlayerPawn"), "pawn"), true);
}

}  // namespace
}  // namespace quorvel::world
