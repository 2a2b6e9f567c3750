/*
 * Checks how a Game world builds class default maps. load_class_defaults walks from a class up
 * through its parents, and each child's tagged defaults override what it inherits. The caller gets
 * its own copy of the result, while the world keeps a cache in class_defaults. DefaultsWorld looks
 * a class up by name, and it reads a property by the path of the class that declares it. The cases
 * cover inheritance, fixed arrays set element by element, each tag kind, streams whose lengths or
 * struct types are wrong, and the CallDepth limit that stops deep struct nesting and parent
 * cycles.
 */
#include <gtest/gtest.h>

#include "runtime/world/script_runtime.h"
#include "runtime/world/world_fixture.h"
#include "support/byte_writer.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using support::ByteWriter;
using support::PropertyKind;
using support::PropertyWriter;
namespace type = support::type;
using testing::find;
using testing::ok;
using testing::open_world;
using testing::property_id;

// A Game world whose tests read values out of class default maps.
struct DefaultsWorld : testing::GameWorld {
    using GameWorld::GameWorld;

    // Finds the class object through the fixture's class_ and returns either the merged default
    // map or the dispatch error that stopped the load.
    std::expected<PropertyMap, DispatchError> defaults(std::string_view name) {
        return world->load_class_defaults(class_(name));
    }
    // The property id comes from the declaring class, not from the class that was loaded, so
    // inherited entries are found under their parent's path, as Health is under Engine.Pawn. A
    // missing entry comes back as UnresolvedObject "absent", which the cases compare against to
    // show that nothing was stored.
    StoredValue value(const PropertyMap& map, std::string_view class_path, std::string_view name) {
        const auto it = map.find(property_id(*world, class_path, name));
        return it == map.end() ? StoredValue{StoredValue::UnresolvedObject{"absent"}} : it->second;
    }
};

// Builds the StoredArray form that arrays take in a default map, with one integer Value per
// element in order; an empty list gives an empty array.
StoredValue ints(std::initializer_list<std::int32_t> values) {
    StoredArray out;
    for (const auto v : values) out.emplace_back(Value::integer(v));
    return out;
}

TEST(ClassDefaults, ChildrenOverrideParentsAndCopiesLeaveTheCache) {
    DefaultsWorld w{[](support::ScriptPackage& game) {
        // Creature replaces Engine.Pawn's Health default of 100 with 50. Dragon declares no
        // defaults, so its map is what it inherits from Creature and the classes above it.
        game.class_("Creature", "Engine.Pawn").defaults([](PropertyWriter& d) {
            d.int_value("Health", 50);
        });
        game.class_("Dragon", "Creature");
    }};
    auto dragon = w.defaults("Dragon");
    ASSERT_TRUE(dragon) << dragon.error().message();
    EXPECT_EQ(w.value(*dragon, "Engine.Pawn", "Health"), StoredValue{Value::integer(50)});
    // Engine.Pawn's own map still reads 100, so Creature's override never writes back into the
    // parent's defaults.
    EXPECT_EQ(w.value(ok(w.world->load_class_defaults(find(*w.world, "Engine.Pawn"))),
                      "Engine.Pawn", "Health"),
              StoredValue{Value::integer(100)});
    // DrawScale comes from Engine.Actor, several levels above Dragon, so the merge reaches past
    // the direct parent.
    EXPECT_EQ(w.value(*dragon, "Engine.Actor", "DrawScale"), StoredValue{Value::floating(1)});

    dragon->clear();  // the caller's copy, not the cache
    // A second load after the clear still reads 50, because it comes from the cache and not from
    // the map the caller emptied.
    EXPECT_EQ(w.value(ok(w.defaults("Dragon")), "Engine.Pawn", "Health"),
              StoredValue{Value::integer(50)});
}

TEST(ClassDefaults, FixedArraysAreSetElementByElement) {
    DefaultsWorld w{[](support::ScriptPackage& game) {
        game.class_("Rack", "Engine.Actor")
            .property("Slots", type::int_(), {.dimension = 4})
            .defaults([](PropertyWriter& d) {
                // Only indices 0 and 2 are written, so elements 1 and 3 stay at zero, which gives
                // {7, 0, 8, 0}.
                d.int_value("Slots", 7, {.array_index = 0}).int_value("Slots", 8, {.array_index = 2});
            });
        game.class_("Shelf", "Rack").defaults([](PropertyWriter& d) {
            // Shelf overrides only element 2 and keeps Rack's other elements, giving {7, 0, 9, 0}
            // rather than a fresh array.
            d.int_value("Slots", 9, {.array_index = 2});
        });
        game.class_("Overfull", "Rack").defaults([](PropertyWriter& d) {
            // Index 4 is one past the last valid index of a dimension-4 array, so loading Overfull
            // must fail with ArrayPropertyIndex.
            d.int_value("Slots", 1, {.array_index = 4});
        });
    }};
    EXPECT_EQ(w.value(ok(w.defaults("Rack")), "Game.Rack", "Slots"), ints({7, 0, 8, 0}));
    EXPECT_EQ(w.value(ok(w.defaults("Shelf")), "Game.Rack", "Slots"), ints({7, 0, 9, 0}));

    const auto overfull = w.defaults("Overfull");
    ASSERT_FALSE(overfull);
    EXPECT_EQ(overfull.error().message(), "property `Slots` array index 4 is outside array length 4");
    // A failed load caches nothing for Overfull, and Rack, which was loaded earlier, stays cached.
    EXPECT_FALSE(w.world->class_defaults.contains(object_id(w.class_("Overfull"))));
    EXPECT_TRUE(w.world->class_defaults.contains(object_id(w.class_("Rack"))));
}

TEST(ClassDefaults, ReadEveryTagType) {
    DefaultsWorld w{[](support::ScriptPackage& game) {
        game.class_("Sample", "Engine.Actor")
            .property("Flag", type::bool_())
            .property("Other", type::bool_())
            .property("Title", type::string())
            .property("Tint", type::struct_("Core.Object.Color"))
            .property("Spot", type::struct_("Core.Object.Color"))
            .property("Turn", type::struct_("Core.Object.Rotator"))
            .property("Target", type::object())
            .property("Missing", type::object())
            .property("Numbers", type::array(type::int_()))
            .property("Nothing", type::array(type::int_()))
            .property("Lookup", type::map());
        // A reference that the world cannot resolve, used to show how an unresolved import is
        // stored.
        const auto missing = game.ref("Nowhere.Thing");
        const auto self = game.ref("Sample");
        ByteWriter numbers;
        // An array payload is a compact count followed by that many 32-bit integers; here the
        // count is 3, then 1, 2 and 3.
        numbers.compact(3).i32(1).i32(2).i32(3);
        ByteWriter none;
        // A count of zero with no elements is the encoding of an empty array.
        none.compact(0);
        game.class_("Sampled", "Sample").defaults([&](PropertyWriter& d) {
            // Other is a Bool tag with an empty payload, and it reads back false. Lookup is a Map
            // tag that carries array bytes. Tag is declared on Engine.Actor, not on Sample.
            d.bool_value("Flag", true)
                .tag("Other", PropertyKind::Bool, {})
                .string_value("Title", "Hello")
                .color_value("Tint", 1, 2, 3, 4)
                .vector_value("Spot", 1.5f, -2.0f, 3.0f)  // a Vector tag wins over the type
                .rotator_value("Turn", 1, -2, 3)
                .object_value("Target", self)
                .object_value("Missing", missing)
                .tag("Numbers", PropertyKind::Array, numbers.data())
                .tag("Nothing", PropertyKind::Array, none.data())
                .tag("Lookup", PropertyKind::Map, numbers.data())
                .int_value("Undeclared", 5)
                .name_value("Tag", "Marked");
        });
    }};
    const auto map = w.defaults("Sampled");
    ASSERT_TRUE(map) << map.error().message();
    const auto at = [&](std::string_view name) { return w.value(*map, "Game.Sample", name); };
    EXPECT_EQ(at("Flag"), StoredValue{Value::boolean(true)});
    EXPECT_EQ(at("Other"), StoredValue{Value::boolean(false)});
    EXPECT_EQ(at("Title"), StoredValue{Value::string("Hello")});
    EXPECT_EQ(at("Tint"), StoredValue{Value::structure({{"R", Value::byte(1)},
                                                        {"G", Value::byte(2)},
                                                        {"B", Value::byte(3)},
                                                        {"A", Value::byte(4)}})});
    EXPECT_EQ(at("Spot"), StoredValue{Value::vector(1.5f, -2.0f, 3.0f)});
    EXPECT_EQ(at("Turn"), StoredValue{Value::rotator(1, -2, 3)});
    // Target referred to the Sample class itself, so the stored value is that class's object id.
    EXPECT_EQ(at("Target"), StoredValue::object(object_id(w.class_("Sample"))));
    EXPECT_EQ(at("Numbers"), ints({1, 2, 3}));
    EXPECT_EQ(at("Nothing"), ints({}));
    // The Map tag leaves no entry in the map, so the lookup falls back to value's "absent" result.
    EXPECT_EQ(at("Lookup"), StoredValue{StoredValue::UnresolvedObject{"absent"}});
    // Tag belongs to Engine.Actor, so it is looked up under that path even though Sampled set it.
    EXPECT_EQ(w.value(*map, "Engine.Actor", "Tag"), StoredValue::name("Marked"));

    // An import that does not resolve is kept with its message and fails when read.
    const auto missing = at("Missing");
    const auto* unresolved = missing.get_if<StoredValue::UnresolvedObject>();
    ASSERT_TRUE(unresolved) << debug_text(missing);
    EXPECT_NE(unresolved->message.find("Nowhere"), std::string::npos) << unresolved->message;
    // frame_value turns a stored UnresolvedObject into an error whose text is the stored message
    // behind a fixed prefix.
    const auto read = w.world->frame_value(missing);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "runtime object is unresolved: " + unresolved->message);
}

TEST(ClassDefaults, RefuseDamagedStreams) {
    DefaultsWorld w{[](support::ScriptPackage& game) {
        game.class_("Listed", "Engine.Actor")
            .property("Numbers", type::array(type::int_()))
            .property("Untyped", type::array(type::int_()))
            .property("Blob", type::struct_(""));
        ByteWriter too_many;
        // The count says 5 elements but only one 4-byte integer follows; the error reports those 4
        // bytes left after the count.
        too_many.compact(5).i32(1);
        game.class_("TooMany", "Listed").defaults([&](PropertyWriter& d) {
            d.tag("Numbers", PropertyKind::Array, too_many.data());
        });
        game.class_("NoStruct", "Listed").defaults([&](PropertyWriter& d) {
            // The same bytes, given as a struct tag for Blob, fail because the property declares
            // no struct type to read them with.
            d.struct_tag("Blob", "Blob", too_many.data());
        });
    }};
    const auto too_many = w.defaults("TooMany");
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error().message(),
              "array property `Numbers` has invalid length 5 for 4 payload bytes");
    const auto no_struct = w.defaults("NoStruct");
    ASSERT_FALSE(no_struct);
    EXPECT_EQ(no_struct.error().message(), "struct property `Blob` has no struct type");
}

TEST(ClassDefaults, StructNestingAndClassChainsAreBounded) {
    DefaultsWorld w{[](support::ScriptPackage& game) {
        // S64 holds an int; each S<n> holds one S<n+1>: 65 structures deep.
        game.struct_("S64").property("X", type::int_());
        // Counts down from 63, so the chain runs S0, S1, up to S64, and reading S0 nests deep
        // enough to reach the CallDepth limit.
        for (int i = 63; i >= 0; --i)
            game.struct_(fmt::format("S{}", i))
                .property("Inner", type::struct_(fmt::format("S{}", i + 1)));
        game.struct_("Shallow2").property("X", type::int_());
        game.struct_("Shallow1").property("Inner", type::struct_("Shallow2"));
        game.class_("Nested", "Engine.Actor")
            .property("Deep", type::struct_("S0"))
            .property("Shallow", type::struct_("Shallow1"));
        game.class_("DeepDefaults", "Nested").defaults([](PropertyWriter& d) {
            // Four zero bytes, the size of the single int at the bottom of the chain.
            d.struct_tag("Deep", "S0", std::vector<std::byte>(4));
        });
        game.class_("ShallowDefaults", "Nested").defaults([](PropertyWriter& d) {
            // The bytes 7, 0, 0, 0 fill X inside Shallow2 and read back as 7, so two levels of
            // nesting stay within the limit.
            const std::byte seven[] = {std::byte{7}, {}, {}, {}};
            d.struct_tag("Shallow", "Shallow1", seven);
        });
        // Two classes that are each other's parent.
        auto& head = game.class_("Ouroboros").property("Scale", type::int_());
        game.class_("Tail", "Ouroboros");
        // Giving Ouroboros its parent after Tail is declared closes the loop Tail, Ouroboros,
        // Tail.
        head.parent("Tail");
    }};
    const auto tail = w.class_("Tail");
    const auto cyclic = w.world->load_class_defaults(tail);
    ASSERT_FALSE(cyclic);
    // Walking the cyclic parent chain stops at the depth limit and reports CallDepth instead of
    // looping.
    EXPECT_TRUE(cyclic.error().is<dispatch::CallDepth>()) << cyclic.error().message();
    const auto lookup = w.world->find_property(tail, "Nowhere");
    ASSERT_FALSE(lookup);
    EXPECT_TRUE(lookup.error().is<dispatch::CallDepth>()) << lookup.error().message();
    // A property on the first parent is found before the cycle matters, and the lookup ignores
    // case, so "scale" finds Scale.
    EXPECT_EQ(ok(w.world->find_property(tail, "scale")), property_id(*w.world, "Game.Ouroboros", "Scale"));
    // Actor is not on the cyclic chain, so the name search never finds a match and runs into the
    // depth limit.
    const auto named = w.world->class_has_name(tail, "Actor");
    ASSERT_FALSE(named);
    EXPECT_TRUE(named.error().is<dispatch::CallDepth>());
    // With every flag bit set, the listing succeeds on the same cycle where the calls above fail.
    const auto listed = w.world->class_properties_with_flags(tail, ~0u);
    ASSERT_TRUE(listed) << listed.error().message();  // the listing just stops

    const auto deep = w.defaults("DeepDefaults");
    ASSERT_FALSE(deep);
    EXPECT_TRUE(deep.error().is<dispatch::CallDepth>()) << deep.error().message();
    // The shallow payload arrives as nested structures, Inner holding X = 7, rather than as a flat
    // field list.
    EXPECT_EQ(w.value(ok(w.defaults("ShallowDefaults")), "Game.Nested", "Shallow"),
              StoredValue{Value::structure(
                  {{"Inner", Value::structure({{"X", Value::integer(7)}})}})});
}

}  // namespace
}  // namespace quorvel::world
