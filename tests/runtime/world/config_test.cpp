/*
 * Tests how config values convert between INI text and stored values, how class defaults take an
 * INI overlay, and how saving config writes values back. The ConfigText tests call the text
 * helpers on their own and then call the world's per-property readers and writers on one sample
 * class. The ConfigDefaults tests write a system Quest.ini, load class defaults and check which
 * entries win. The SaveConfig tests build property maps, save them for a class, inspect the file
 * in the settings folder and reload the defaults.
 */
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include <gtest/gtest.h>

#include "runtime/world/config_text.h"
#include "runtime/world/script_runtime.h"
#include "runtime/world/world_fixture.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using support::PropertyWriter;
namespace type = support::type;
using support::property_flag_config;
using support::property_flag_global_config;
using testing::find;
using testing::ok;
using testing::property_id;

// Property options that mark a property as config without giving it an array dimension.
constexpr support::PropertyOptions config{.flags = property_flag_config};

// Builds a StoredArray of integers, so fixed-size and dynamic int properties can be compared in
// one expression.
StoredValue ints(std::initializer_list<std::int32_t> values) {
    StoredArray out;
    for (const auto v : values) out.emplace_back(Value::integer(v));
    return out;
}

// Reads the whole file in binary mode, so the "\n" searches in the save tests match the bytes
// exactly.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

// A Game world whose classes keep their config values in the "Quest" configuration.
struct ConfigWorld : testing::GameWorld {
    using GameWorld::GameWorld;

    // Puts the INI text in the system folder, which is the source that class default loading
    // overlays.
    void ini(std::string_view text) { folder.system_file("Quest.ini", text); }
    // The settings-folder copy of Quest.ini, which is where the save tests find the written file.
    std::filesystem::path user_copy() const { return folder.folder().settings() / "Quest.ini"; }

    // Resolves a property by class path and name, and fails the test if the property does not
    // resolve.
    ResolvedObject property(std::string_view class_path, std::string_view name) {
        return ok(world->resolve_object(property_id(*world, class_path, name)));
    }
    StoredValue value(const PropertyMap& map, std::string_view class_path, std::string_view name) {
        const auto it = map.find(property_id(*world, class_path, name));
        // A missing property gives an unresolved-object sentinel, so any comparison against a real
        // value fails instead of matching a default.
        return it == map.end() ? StoredValue{StoredValue::UnresolvedObject{"absent"}} : it->second;
    }
    StoredValue default_of(std::string_view class_name, std::string_view class_path,
                           std::string_view name) {
        // Loads the named class's defaults afresh each call, so it shows the state after any save
        // or cache edit.
        return value(ok(world->load_class_defaults(class_(class_name))), class_path, name);
    }
};

// One class with a property of every convertible kind.
void declare_sample(support::ScriptPackage& game) {
    // The enum gives Mood three names, so bytes 0 to 2 map to names and any other byte has none.
    game.enum_("EMood", {"Calm", "Angry", "Sleepy"});
    game.class_("Sample", "Engine.Actor")
        .config_name("Quest")
        .property("Count", type::int_())
        .property("Speed", type::float_())
        .property("Mood", type::byte_("EMood"))
        .property("Level", type::byte_())
        .property("Loud", type::bool_())
        .property("Title", type::string())
        .property("Tag", type::name())
        .property("Target", type::object())
        .property("Kind", type::class_())
        .property("Spot", type::struct_("Core.Object.Vector"))
        .property("Turn", type::struct_("Core.Object.Rotator"))
        .property("Tint", type::struct_("Core.Object.Color"));
}

TEST(ConfigText, IniStringRefusesWhatTheIniDialectWouldChange) {
    EXPECT_EQ(ini_string(""), "");
    EXPECT_EQ(ini_string("a b"), "a b");
    EXPECT_EQ(ini_string("\"a"), "\"a");
    // Strings are refused when INI reading would change them: leading or trailing spaces, line
    // breaks, a value wrapped in quotes, a lone quote and the last, non-ASCII case. An opening
    // quote without a closing one is kept as it is.
    for (const std::string_view text : {" a", "a ", "a\nb", "a\rb", "\"a\"", "\"", "\xC2\xA0x"})
        EXPECT_FALSE(ini_string(text)) << text;
}

TEST(ConfigText, ComponentsAreFoundByKeyInAnyOrder) {
    // Keys match without regard to case, spaces around keys and values are trimmed, and component
    // order does not matter.
    EXPECT_EQ(config_component("(Y=2, X = 1 ,Z=3)", "x"), "1");
    // An entry without '=' is skipped, a value runs from the first '=' ("1=2") and spaces outside
    // the parentheses are trimmed.
    EXPECT_EQ(config_component(" (A, B=1=2) ", "B"), "1=2");
    // Text without parentheses has no components, and a key must match in full, so "XX" does not
    // find "X".
    EXPECT_FALSE(config_component("X=1", "X"));
    EXPECT_FALSE(config_component("(X=1)", "XX"));
    EXPECT_EQ(ok(config_float_component("(X=1.5)", "X", "P")), 1.5f);
    EXPECT_EQ(config_int_component("(X=1)", "Y", "P").error().message(),
              "config property `P` is invalid: the struct has no `Y` component");
    // 256 is out of byte range, so the error reports the component as invalid rather than missing.
    EXPECT_EQ(config_byte_component("(A=256)", "A", "P").error().message(),
              "config property `P` is invalid: the struct `A` component is invalid");
}

TEST(ConfigText, NumberGrammars) {
    EXPECT_EQ(parse_config_int("+42"), 42);
    // A leading '+' is accepted and the full int32 range is read, down to its minimum.
    EXPECT_EQ(parse_config_int("-2147483648"), std::numeric_limits<std::int32_t>::min());
    // Empty text, a lone sign, decimals, hex, int32 overflow and inner spaces are all rejected.
    for (const std::string_view bad : {"", "-", "+", "1.0", "0x10", "2147483648", "1 2"})
        EXPECT_FALSE(parse_config_int(bad)) << bad;
    EXPECT_EQ(parse_config_byte("+255"), 255);
    // Bytes allow '+' but no '-', not even "-0", and stop at 255.
    for (const std::string_view bad : {"-0", "256", ""}) EXPECT_FALSE(parse_config_byte(bad)) << bad;
    EXPECT_EQ(parse_config_float(".5"), 0.5f);
    EXPECT_EQ(parse_config_float("+1e3"), 1000.0f);
    // The float parser itself accepts infinity, NaN and overflow such as 1e60; finiteness is
    // checked later by the property readers.
    EXPECT_TRUE(std::isinf(*parse_config_float("-Infinity")));
    EXPECT_TRUE(std::isinf(*parse_config_float("1e60")));
    EXPECT_TRUE(std::isnan(*parse_config_float("NaN")));
    // A number needs at least one digit and a complete exponent; hex, NaN payloads and a C-style
    // suffix are rejected.
    for (const std::string_view bad : {".", "e3", "1e", "0x10", "nan(1)", "1.0f"})
        EXPECT_FALSE(parse_config_float(bad)) << bad;
}

TEST(ConfigText, FloatsAreWrittenShortAndPositional) {
    // Floats are written with the fewest digits that read back to the same value, and never with
    // an exponent.
    EXPECT_EQ(config_float_text(3.0f), "3");
    EXPECT_EQ(config_float_text(0.1f), "0.1");
    // The sign of negative zero is kept.
    EXPECT_EQ(config_float_text(-0.0f), "-0");
    // Large and small values are spelled out in full: 1e20 becomes 21 digits and 1.5e-5 becomes
    // "0.000015".
    EXPECT_EQ(config_float_text(1e20f), "100000000000000000000");
    EXPECT_EQ(config_float_text(1.5e-5f), "0.000015");
    EXPECT_EQ(config_float_text(-12.25f), "-12.25");
}

TEST(ConfigText, ValuesReadFromTextByPropertyClass) {
    ConfigWorld w{declare_sample};
    // Reads text through the world's property-type dispatch, for the Sample property of the same
    // name.
    const auto read = [&](std::string_view name, std::string_view text) {
        return w.world->config_value_from_text(w.property("Game.Sample", name), name, text);
    };
    const auto error = [&](std::string_view name, std::string_view text) {
        const auto result = read(name, text);
        return result ? std::string{"no error"} : result.error().message();
    };
    // Integer text is trimmed before it is parsed.
    EXPECT_EQ(ok(read("Count", " 42 ")), StoredValue{Value::integer(42)});
    EXPECT_EQ(error("Count", "-"), "config property `Count` is invalid: `-` is not an integer");
    EXPECT_EQ(ok(read("Speed", "2.5")), StoredValue{Value::floating(2.5f)});
    // The parser accepts "inf", but a float property rejects a value that is not finite.
    EXPECT_EQ(error("Speed", "inf"), "config property `Speed` is invalid: the float is not finite");
    // Enum names are trimmed and matched without case, giving the index of "Sleepy" (2); plain
    // numbers are accepted as bytes as well.
    EXPECT_EQ(ok(read("Mood", " sleepy ")), StoredValue{Value::byte(2)});
    EXPECT_EQ(ok(read("Mood", "1")), StoredValue{Value::byte(1)});
    EXPECT_EQ(error("Mood", "300"),
              "config property `Mood` is invalid: `300` is not a byte or enum value");
    // Booleans accept "YES" and "0", but not "on".
    EXPECT_EQ(ok(read("Loud", "YES")), StoredValue{Value::boolean(true)});
    EXPECT_EQ(ok(read("Loud", "0")), StoredValue{Value::boolean(false)});
    EXPECT_EQ(error("Loud", "on"), "config property `Loud` is invalid: `on` is not a boolean");
    EXPECT_EQ(ok(read("Title", "")), StoredValue{Value::string("")});
    // String values use the ini_string rules, so a leading space is an error instead of being
    // trimmed.
    EXPECT_EQ(error("Title", " x"),
              "config property `Title` is invalid: the string cannot round-trip through an INI value");
    EXPECT_EQ(ok(read("Tag", "Begin")), StoredValue::name("Begin"));
    // "none" in any case reads as an empty object reference.
    EXPECT_EQ(ok(read("Target", "none")), StoredValue::object(std::nullopt));
    EXPECT_EQ(ok(read("Kind", "Engine.Pawn")),
              StoredValue::object(object_id(find(*w.world, "Engine.Pawn"))));
    // Struct values go through config_component, so the vector takes the key order and spacing of
    // the earlier test.
    EXPECT_EQ(ok(read("Spot", "(Y=2, X = 1 ,Z=3)")), StoredValue{Value::vector(1, 2, 3)});
    EXPECT_EQ(error("Spot", "(X=1,Y=2)"),
              "config property `Spot` is invalid: the struct has no `Z` component");
    // Each vector component must be finite, just as a Speed value must.
    EXPECT_EQ(error("Spot", "(X=1,Y=2,Z=inf)"),
              "config property `Spot` is invalid: the vector has a non-finite component");
    EXPECT_EQ(ok(read("Turn", "(Pitch=1,Yaw=-2,Roll=3)")), StoredValue{Value::rotator(1, -2, 3)});
    EXPECT_EQ(ok(read("Tint", "(R=1,G=2,B=3,A=4)")),
              StoredValue{Value::structure({{"R", Value::byte(1)},
                                            {"G", Value::byte(2)},
                                            {"B", Value::byte(3)},
                                            {"A", Value::byte(4)}})});
}

TEST(ConfigText, ObjectPathsOnlyNameScannedPackages) {
    ConfigWorld w{declare_sample};
    // Puts a file with a package-like name in a folder that is not scanned, and it must not become
    // reachable through a path.
    w.folder.system_file("Stray/Engine.u", "not a package");
    const auto read = [&](std::string_view text) {
        return w.world->config_value_from_text(w.property("Game.Sample", "Target"), "Target", text);
    };
    for (const std::string_view path : {"Stray/Engine.Pawn", "../System/Engine.Pawn",
                                        "Game.NoSuchThing"}) {
        const auto result = read(path);
        // Each bad path must give an error or a result whose value tests false.
        ASSERT_FALSE(result && *result) << path;
    }
    EXPECT_EQ(read("Game.NoSuchThing").error().message(),
              "config property `Target` is invalid: `Game.NoSuchThing` does not resolve to a "
              "package object");
    // The same object name resolves once it is written as a plain package path.
    EXPECT_EQ(ok(read("Engine.Pawn")), StoredValue::object(object_id(find(*w.world, "Engine.Pawn"))));
}

TEST(ConfigText, ValuesWrittenAsText) {
    ConfigWorld w{declare_sample};
    const auto write = [&](std::string_view name, const StoredValue& value) {
        const auto result =
            w.world->config_field_value(w.property("Game.Sample", name), name, value);
        // Returns the written text, or the error message with an "error: " prefix, so both cases
        // compare as strings.
        return result ? *result : "error: " + result.error().message();
    };
    EXPECT_EQ(write("Count", Value::integer(-7)), "-7");
    EXPECT_EQ(write("Speed", Value::floating(3.0f)), "3");
    EXPECT_EQ(write("Mood", Value::byte(1)), "Angry");
    // Byte 9 is past the three EMood names, so it is written as a number; byte 1 is written as its
    // name.
    EXPECT_EQ(write("Mood", Value::byte(9)), "9");
    EXPECT_EQ(write("Loud", Value::boolean(true)), "True");
    EXPECT_EQ(write("Title", Value::string("")), "");
    // Writing uses the same round-trip check as reading, so a padded string cannot be saved.
    EXPECT_EQ(write("Title", Value::string(" x")),
              "error: config property `Title` is invalid: the string cannot round-trip through an "
              "INI value");
    EXPECT_EQ(write("Target", StoredValue::object(std::nullopt)), "None");
    EXPECT_EQ(write("Kind", StoredValue::object(object_id(find(*w.world, "Engine.Pawn")))),
              "Engine.Pawn");
    EXPECT_EQ(write("Spot", Value::vector(1.5f, -0.0f, 3)), "(X=1.5,Y=-0,Z=3)");
    EXPECT_EQ(write("Turn", Value::rotator(1, 2, 3)), "(Pitch=1,Yaw=2,Roll=3)");
    // A Color without its B byte cannot be written, even though R and G are present.
    EXPECT_EQ(write("Tint", Value::structure({{"R", Value::byte(1)}, {"G", Value::byte(2)}})),
              "error: config property `Tint` is invalid: the Color struct has no byte `B` component");
    // The stored value must match the property's kind; a float given for an int property is an
    // error.
    EXPECT_EQ(write("Count", Value::floating(1)),
              "error: config property `Count` is invalid: unsupported `IntProperty` value");
}

TEST(ConfigDefaults, IniOverlayWinsAndFillsArrays) {
    ConfigWorld w{[](support::ScriptPackage& game) {
        game.class_("Hero", "Engine.Actor")
            .config_name("Quest")
            .property("Lives", type::int_(), config)
            .property("Plain", type::int_())
            .property("Slots", type::int_(), {.dimension = 3, .flags = property_flag_config})
            .property("Names", type::array(type::string()), config)
            .property("Absent", type::array(type::int_()), config)
            .defaults([](PropertyWriter& d) {
                d.int_value("Lives", 3)
                    .int_value("Plain", 4)
                    .int_value("Slots", 5, {.array_index = 0})
                    .int_value("Slots", 6, {.array_index = 1})
                    .int_value("Slots", 7, {.array_index = 2});
            });
    }};
    // Lives and the array entries carry the config flag, but Plain does not, so Plain=8 is
    // ignored.
    w.ini("[Game.Hero]\nLives=9\nPlain=8\nSlots=1\nSlots[0]=10\nSlots[2]=12\n"
          "Names=a\nNames=b\nNames=c\n");
    const auto defaults = ok(w.world->load_class_defaults(w.class_("Hero")));
    EXPECT_EQ(w.value(defaults, "Game.Hero", "Lives"), StoredValue{Value::integer(9)});
    EXPECT_EQ(w.value(defaults, "Game.Hero", "Plain"), StoredValue{Value::integer(4)});
    // Slots starts at 5,6,7. Slots[0]=10 and Slots[2]=12 set their indexes, the bare Slots=1 does
    // not survive at index 0, and index 1 keeps its 6, giving {10,6,12}.
    EXPECT_EQ(w.value(defaults, "Game.Hero", "Slots"), ints({10, 6, 12}));
    const StoredArray names{Value::string("a"), Value::string("b"), Value::string("c")};
    // Repeated Names lines are collected in file order into the dynamic array.
    EXPECT_EQ(w.value(defaults, "Game.Hero", "Names"), StoredValue{names});
    // An array config property with no INI lines is not filled in as an array.
    EXPECT_EQ(w.value(defaults, "Game.Hero", "Absent").get_if<StoredArray>(), nullptr);
}

TEST(ConfigDefaults, TargetsFollowTheClassChain) {
    ConfigWorld w{[](support::ScriptPackage& game) {
        game.class_("Base", "Engine.Actor")
            .config_name("Quest")
            .property("Shared", type::int_(), {.flags = property_flag_global_config})
            .property("Own", type::int_(), config);
        game.class_("Child", "Base").config_name("None");
        game.class_("Loose", "Engine.Actor");
    }};
    using Target = std::pair<std::string, std::string>;
    // Child's "None" config name defers to Base's "Quest", and the section is named after Child
    // itself.
    EXPECT_EQ(ok(w.world->config_target(w.class_("Child"))), (Target{"Quest", "Game.Child"}));
    // A class with no config name anywhere in its chain targets "System".
    EXPECT_EQ(ok(w.world->config_target(w.class_("Loose"))), (Target{"System", "Game.Loose"}));

    w.ini("[Game.Base]\nShared=1\nOwn=2\n[Game.Child]\nShared=3\nOwn=4\n");
    // The global-config Shared value is read from the declaring class's section, so Child's
    // Shared=3 is ignored.
    EXPECT_EQ(w.default_of("Child", "Game.Base", "Shared"), StoredValue{Value::integer(1)});
    // Own is per-class, so Child reads it from its own section.
    EXPECT_EQ(w.default_of("Child", "Game.Base", "Own"), StoredValue{Value::integer(4)});
}

TEST(ConfigDefaults, BadValuesFailTheClassDefaults) {
    ConfigWorld w{[](support::ScriptPackage& game) {
        game.class_("Hero", "Engine.Actor")
            .config_name("Quest")
            .property("Lives", type::int_(), config);
    }};
    w.ini("[Game.Hero]\nLives=many\n");
    const auto defaults = w.world->load_class_defaults(w.class_("Hero"));
    // One unreadable entry fails the whole defaults load, not just that property.
    ASSERT_FALSE(defaults);
    EXPECT_EQ(defaults.error().message(),
              "config property `Lives` is invalid: `many` is not an integer");
}

// Classes that save their config values, to one configuration file.
void declare_savers(support::ScriptPackage& game) {
    // Base and Child set class_flags(0x4) and Quiet does not; the save tests depend on that
    // difference.
    game.class_("Base", "Engine.Actor")
        .config_name("Quest")
        .class_flags(0x4)
        .property("Shared", type::int_(), {.flags = property_flag_global_config})
        .property("Speed", type::float_(), config)
        .property("Slots", type::int_(), {.dimension = 2, .flags = property_flag_config})
        .property("Names", type::array(type::name()), config)
        .property("Title", type::string(), config)
        .property("Plain", type::int_());
    // Child inherits every property from Base and, through "None", Base's Quest file.
    game.class_("Child", "Base").config_name("None").class_flags(0x4);
    game.class_("Quiet", "Engine.Actor")
        .config_name("Quest")
        .property("Volume", type::int_(), config);
}

TEST(SaveConfig, WritesGroupedEntriesAndRefreshesDefaults) {
    ConfigWorld w{declare_savers};
    (void)ok(w.world->load_class_defaults(w.class_("Child")));
    PropertyMap object;
    object[property_id(*w.world, "Game.Base", "Shared")] = Value::integer(5);
    object[property_id(*w.world, "Game.Base", "Speed")] = Value::floating(3.0f);
    object[property_id(*w.world, "Game.Base", "Slots")] = ints({1, 2});
    object[property_id(*w.world, "Game.Base", "Names")] =
        StoredArray{StoredValue::name("A"), StoredValue::name("B")};
    // Saving for Child writes Base's values as well.
    const auto saved = w.world->save_config(w.class_("Child"), object);
    ASSERT_TRUE(saved) << saved.error().message();

    const std::string text = read_file(w.user_copy());
    // The global-config Shared is written under the declaring class's section.
    EXPECT_NE(text.find("[Game.Base]\nShared=5"), std::string::npos) << text;
    // Fixed-size arrays are written with an index per element, dynamic arrays as repeated keys,
    // and Title, not in the map, still gets an empty line.
    for (const std::string_view line : {"Speed=3\n", "Slots[0]=1\n", "Slots[1]=2\n", "Names=A\n",
                                        "Names=B\n", "Title=\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    // Properties without the config flag are never written.
    EXPECT_EQ(text.find("Plain"), std::string::npos) << text;
    EXPECT_LT(text.find("[Game.Base]"), text.find("[Game.Child]")) << text;
    // After the save the defaults hold the saved values, so a reload sees Speed 3 and Slots {1,2}.
    EXPECT_EQ(w.default_of("Child", "Game.Base", "Speed"), StoredValue{Value::floating(3)});
    EXPECT_EQ(w.default_of("Child", "Game.Base", "Slots"), ints({1, 2}));
}

TEST(SaveConfig, WritesNothingWithoutTheFlagOrWithABadValue) {
    ConfigWorld w{declare_savers};
    PropertyMap quiet;
    quiet[property_id(*w.world, "Game.Quiet", "Volume")] = Value::integer(5);
    // Saving Quiet succeeds but creates no file.
    ASSERT_TRUE(w.world->save_config(w.class_("Quiet"), quiet));
    EXPECT_FALSE(std::filesystem::exists(w.user_copy()));

    PropertyMap object;
    object[property_id(*w.world, "Game.Base", "Shared")] = Value::integer(5);
    object[property_id(*w.world, "Game.Base", "Title")] = Value::string(" padded");
    const auto saved = w.world->save_config(w.class_("Child"), object);
    // One bad value fails the whole save, even though Shared was valid.
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(),
              "config property `Title` is invalid: the string cannot round-trip through an INI "
              "value");
    // A failed save leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(w.user_copy()));
}

TEST(SaveConfig, ScriptChangesToDefaultsSurviveTheRefresh) {
    ConfigWorld w{declare_savers};
    const auto quiet = object_id(w.class_("Quiet"));
    const auto volume = property_id(*w.world, "Game.Quiet", "Volume");
    const auto plain = property_id(*w.world, "Game.Base", "Plain");
    (void)ok(w.world->load_class_defaults(w.class_("Quiet")));
    (void)ok(w.world->load_class_defaults(w.class_("Base")));
    // What a script's writes to class defaults leave in the cache.
    w.world->class_defaults[quiet][volume] = Value::integer(11);
    // Plain is not a config property, so only the cache holds the value 12.
    w.world->class_defaults[object_id(w.class_("Base"))][plain] = Value::integer(12);

    // Saves Base with an empty map, which starts the refresh of the defaults.
    const auto saved = w.world->save_config(w.class_("Base"), PropertyMap{});
    ASSERT_TRUE(saved) << saved.error().message();
    // The refresh keeps the cached value set for Quiet, a class other than the one saved.
    EXPECT_EQ(w.world->class_defaults[quiet][volume], StoredValue{Value::integer(11)});
    // Base's own non-config Plain also keeps its cached value through the refresh.
    EXPECT_EQ(w.default_of("Base", "Game.Base", "Plain"), StoredValue{Value::integer(12)});
}

TEST(SaveConfig, ConfigNamesStayInTheSettingsFolder) {
    ConfigWorld w{[](support::ScriptPackage& game) {
        game.class_("Sneaky", "Engine.Actor")
            .config_name("../Sneaky")
            .class_flags(0x4)
            .property("Volume", type::int_(), config);
    }};
    const auto saved = w.world->save_config(w.class_("Sneaky"), PropertyMap{});
    ASSERT_FALSE(saved);
    // A config name that climbs out with ".." makes the save fail, and no file appears at the root
    // or beside the settings folder.
    EXPECT_FALSE(std::filesystem::exists(w.folder.folder().root() / "Sneaky.ini"));
    EXPECT_FALSE(std::filesystem::exists(w.folder.folder().settings().parent_path() / "Sneaky.ini"));
}

}  // namespace
}  // namespace quorvel::world
