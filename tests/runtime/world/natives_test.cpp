/*
 * Tests the script natives. The pure scalar table is called directly through scalar_native,
 * alongside the bone and target-score helpers and the xorshift random generator. Natives that need
 * a world are dispatched as actor 0 through dispatch_native_call. NativeWorld builds an
 * engine-only world. StateWorld adds a Guard class whose Idle and Alert states log from EndState
 * and BeginState, so GotoState's events appear in the actions. Each native is checked for its
 * results at the edges and for its exact error text on a wrong count or kind of argument, and
 * refused random calls must leave the generator state as it was.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "runtime/world/native/scalar.h"
#include "runtime/world/script_runtime.h"
#include "runtime/world/world_fixture.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using runtime::ValueKind;
using testing::find;
using testing::ok;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();

// Short builders for operand values, so the case table stays readable.
Value i(std::int32_t v) { return Value::integer(v); }
Value f(float v) { return Value::floating(v); }
Value b(bool v) { return Value::boolean(v); }
Value s(std::string v) { return Value::string(std::move(v)); }
Value vec(float x, float y, float z) { return Value::vector(x, y, z); }
Value rot(std::int32_t p, std::int32_t y, std::int32_t r) { return Value::rotator(p, y, r); }

// One scalar call: the native number, its operands, and either the value or the error text it must
// give.
struct ScalarCase {
    std::uint16_t number;
    std::vector<Value> operands;
    std::expected<Value, std::string> expected;
};

std::unexpected<std::string> error(std::string text) { return std::unexpected(std::move(text)); }

TEST(ScalarNatives, OperatorResultsAndErrorsAtTheEdges) {
    // Some numbers are named by their error texts. Add_IntInt (146) wraps int_max + 1 to int_min,
    // and the integer division (145) gives -3 for -7 / 2. FMin (244) returns 1 for 1 and NaN.
    // Native 125 counts é as one character, so héllo gives 5. Native 236 gives A for 321 (321 −
    // 256 = 65) and ÿ for -1, while 237 gives 195, the first byte of ÿ in UTF-8. Native 289 with a
    // zero float gives int_max for a nonzero part and 0 for zero.
    const std::vector<ScalarCase> cases{
        // Integers wrap; division refuses zero and the one overflowing quotient.
        {146, {i(int_max), i(1)}, i(int_min)},
        {143, {i(int_min)}, i(int_min)},
        {144, {i(65536), i(65536)}, i(0)},
        {145, {i(int_min), i(-1)}, error("integer division by zero or overflow")},
        {145, {i(7), i(0)}, error("integer division by zero or overflow")},
        {145, {i(-7), i(2)}, i(-3)},
        {148, {i(1), i(33)}, i(2)},
        {149, {i(-8), i(1)}, i(-4)},
        {196, {i(-8), i(28)}, i(15)},
        {251, {i(5), i(10), i(0)}, i(10)},
        {150, {i(-1), i(0)}, b(true)},
        // None counts as zero for most numeric operators, but not for >> or %.
        {146, {Value{}, i(4)}, i(4)},
        {149, {Value{}, i(1)}, error("GreaterGreater_IntInt does not accept operands (none, int)")},
        {173, {Value{}, f(1)}, error("Percent_FloatFloat does not accept operands (none, float)")},
        {186, {Value{}}, f(0)},
        {235, {Value{}}, s("")},
        {146, {i(1), f(1)}, error("Add_IntInt does not accept operands (int, float)")},
        {146, {}, error("Add_IntInt does not accept operands ()")},
        {244, {i(1), f(1)}, error("FMin expects two floats, found int, float")},
        // Floats follow IEEE: NaN compares false except for inequality.
        {169, {f(0)}, f(-0.0f)},
        {172, {f(1), f(0)}, f(inf)},
        {173, {f(-7), f(3)}, f(-1)},
        {176, {f(nan), f(1)}, b(false)},
        {180, {f(nan), f(nan)}, b(false)},
        {181, {f(nan), f(nan)}, b(true)},
        {244, {f(1), f(nan)}, f(1)},  // a > b is false with NaN: a
        {244, {f(3), f(1)}, f(1)},
        {245, {f(1), f(nan)}, f(1)},
        {246, {f(nan), f(0), f(1)}, f(1)},
        {186, {f(-2)}, f(2)},
        // Texts: ASCII case-insensitive equality, character counts and indexes.
        {112, {s("ab"), s("cd")}, s("abcd")},
        {168, {s("ab"), s("cd")}, s("ab cd")},
        {122, {s("abc"), s("ABC")}, b(true)},
        {123, {s("abc"), s("ABC")}, b(false)},
        {124, {s("abc"), s("abcd")}, b(false)},
        {122, {s("é"), s("É")}, b(false)},
        {125, {s("héllo")}, i(5)},
        {126, {s("héllo"), s("l")}, i(2)},
        {126, {s("hello"), s("")}, i(0)},
        {126, {s("hello"), s("z")}, i(-1)},
        {127, {s("hello"), i(-2), i(2)}, s("he")},
        {127, {s("hello"), i(1)}, s("ello")},
        {127, {s("hello"), i(1), Value{}}, s("ello")},
        {127, {s("héllo"), i(1), i(2)}, s("él")},
        {128, {s("hello"), i(-1)}, s("")},
        {234, {s("hello"), i(9)}, s("hello")},
        {234, {s("héllo"), i(4)}, s("éllo")},
        {235, {s("straße")}, s("STRASSE")},
        {235, {s("héllo")}, s("HÉLLO")},
        {236, {i(321)}, s("A")},
        {236, {i(-1)}, s("\u00ff")},
        {237, {s("")}, i(0)},
        {237, {s("\u00ff")}, i(195)},
        // Booleans convert with the interpreter's truth rules and short-circuit.
        {129, {vec(0, 0, 0)}, error("expected boolean-compatible value, found vector")},
        {129, {s("")}, b(true)},
        {130, {b(false), vec(0, 0, 0)}, b(false)},
        {132, {b(true), vec(0, 0, 0)}, b(true)},
        {130, {i(1), Value::name_text("none")}, b(false)},
        {131, {b(true), i(0)}, b(true)},
        {242, {i(2), b(true)}, b(true)},
        // Objects: none is handle 0.
        {114, {Value{}, Value::object(0)}, b(true)},
        {119, {Value::object(3), Value{}}, b(true)},
        {114, {i(0), Value{}}, error("EqualEqual_ObjectObject does not accept operands (int, none)")},
        // Vectors and rotators.
        {226, {vec(0, 0, 0)}, vec(0, 0, 0)},
        {226, {vec(0, 3, 4)}, vec(0, 0.6f, 0.8f)},
        {225, {vec(0, 3, 4)}, f(5)},
        {300, {vec(1, -1, 0), vec(0, 1, 0)}, vec(1, 1, 0)},
        {220, {vec(1, 0, 0), vec(0, 1, 0)}, vec(0, 0, 1)},
        {219, {vec(1, 2, 3), vec(4, 5, 6)}, f(32)},
        {217, {vec(nan, 0, 0), vec(nan, 0, 0)}, b(false)},
        {218, {vec(1, 2, 3), vec(1, 2, 4)}, b(true)},
        {214, {vec(2, 4, 6), f(2)}, vec(1, 2, 3)},
        {213, {f(2), vec(1, 2, 3)}, vec(2, 4, 6)},
        {276, {vec(1, 0, 0), rot(0, 0, 0)}, vec(1, 0, 0)},
        {287, {rot(16384, 0, 0), f(0.5f)}, rot(8192, 0, 0)},
        {288, {f(-0.5f), rot(3, 0, 0)}, rot(-1, 0, 0)},
        {289, {rot(16384, 0, 0), f(0)}, rot(int_max, 0, 0)},
        {289, {rot(0, 0, 0), f(0)}, rot(0, 0, 0)},
        {316, {rot(int_max, 1, 2), rot(1, 1, 1)}, rot(int_min, 2, 3)},
        {317, {rot(int_min, 0, 0), rot(1, 0, 0)}, rot(int_max, 0, 0)},
        // Numbers without a variant.
        {100, {}, error("native 0x064 is not implemented")},
        {113, {}, error("native 0x071 is not implemented")},
        {4096, {}, error("native 0x1000 is not implemented")},
    };
    // Each case first checks success against error, printing the actual kind or text, and then
    // compares the value or the message.
    for (const auto& c : cases) {
        const auto result = scalar_native(c.number, c.operands);
        SCOPED_TRACE(::testing::Message() << "native " << c.number);
        ASSERT_EQ(result.has_value(), c.expected.has_value())
            << (result ? std::string{result->kind_name()} : result.error());
        if (result) {
            EXPECT_EQ(*result, *c.expected);
        } else {
            EXPECT_EQ(result.error(), c.expected.error());
        }
    }
}

TEST(ScalarNatives, NumberTableCoversEightyVariants) {
    // The table holds exactly 80 numbers, each of which resolves to a native, while 111 and 318
    // fall outside it.
    EXPECT_EQ(scalar_native_numbers().size(), 80u);
    for (const std::uint16_t number : scalar_native_numbers()) {
        const auto native = scalar_native_for(number);
        ASSERT_TRUE(native) << number;
    }
    EXPECT_EQ(scalar_native_name(*scalar_native_for(317)), "Subtract_RotatorRotator");
    EXPECT_FALSE(scalar_native_for(111));
    EXPECT_FALSE(scalar_native_for(318));
}

TEST(ScalarHelpers, BoneNumberAndTargetScore) {
    const std::vector<std::string> bones{"Root", "Head", "head"};
    // The lookup ignores case and takes the first match, Head at 1 rather than head at 2. A
    // missing bone or a null list gives 0.
    EXPECT_EQ(bone_number(&bones, "HEAD"), 1);
    EXPECT_EQ(bone_number(&bones, "Tail"), 0);
    EXPECT_EQ(bone_number(nullptr, "Head"), 0);

    const runtime::Vector origin{0, 0, 0}, ahead{1, 0, 0};
    // A target straight ahead at 2500 scores (1, 2500). Refused are one just past 2500, one at the
    // origin itself, one behind even with a limit of -1, and one at 45 degrees (about 0.707)
    // against a 0.9 limit.
    EXPECT_EQ(target_score(origin, ahead, {2500, 0, 0}, 0.5f), (std::pair{1.0f, 2500.0f}));
    EXPECT_FALSE(target_score(origin, ahead, {2500.01f, 0, 0}, 0.5f));
    EXPECT_FALSE(target_score(origin, ahead, {0, 0, 0}, 0.5f));
    EXPECT_FALSE(target_score(origin, ahead, {-10, 0, 0}, -1.0f));
    EXPECT_FALSE(target_score(origin, ahead, {10, 10, 0}, 0.9f));
}

TEST(RandomGenerator, XorshiftFromTheSeedAndNeverStuckAtZero) {
    // The draw is xorshift with shifts of 13, 17 and 5, and it returns the new state, so the
    // expected values are stepped by hand alongside it.
    std::uint32_t state = random_seed;
    std::uint32_t expected = random_seed;
    for (int n = 0; n < 3; ++n) {
        expected ^= expected << 13;
        expected ^= expected >> 17;
        expected ^= expected << 5;
        EXPECT_EQ(random_draw(state), expected);
    }

    // A damaged saved state of 0 restarts from the seed instead of drawing zeros forever.
    std::uint32_t zero = 0, seeded = random_seed;
    // A zero state draws exactly as the seed does.
    EXPECT_EQ(random_draw(zero), random_draw(seeded));
    zero = 0;
    const auto v = random_unit_vector(zero);
    EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1.0f, 1e-5f);

    // Comparing final states shows random_rotator draws twice without roll and three times with
    // it.
    std::uint32_t without = random_seed, with = random_seed, twice = random_seed;
    (void)random_rotator(without, false);
    (void)random_rotator(with, true);
    (void)random_draw(twice);
    EXPECT_EQ(without, random_draw(twice));
    EXPECT_EQ(with, random_draw(twice));
}

// A world with an Actor subclass in state "Idle" whose natives the tests call as actor 0.
struct NativeWorld {
    // Builds an engine-only world and places actor 0 of Engine.Actor. Its properties are moved out
    // of the world, so the test holds them and passes them in through each call's context.
    NativeWorld() {
        folder.engine(classes);
        world.emplace(testing::open_world(folder));
        actor_class = find(*world, "Engine.Actor");
        testing::place_actor(*world, 0, runtime_actor_id(0), actor_class);
        properties = std::move(world->actor_properties.at(0));
        world->actor_properties.erase(0);
    }

    std::expected<Value, std::string> call(std::uint16_t native, std::vector<Value> arguments) {
        const ScriptContext context{0, actor_class, actor_class, properties, actions, 0};
        // Dispatch picks the native by its number and the kinds of its arguments; a failure comes
        // back as its message text.
        auto result = world->dispatch_native_call(context, actor_class.package, native, arguments);
        if (!result) return std::unexpected(result.error().message());
        return result->value;
    }

    // The failure text of a call; empty (and a test failure) when it succeeded.
    std::string failure(std::uint16_t native, std::vector<Value> arguments) {
        auto result = call(native, std::move(arguments));
        EXPECT_FALSE(result) << "native " << native << " succeeded";
        return result ? std::string{} : result.error();
    }

    support::EngineClasses classes;
    support::WorldFolder folder;
    std::optional<ScriptRuntime> world;
    ResolvedObject actor_class;
    PropertyMap properties;
    ActorActions actions;
};

::testing::AssertionResult contains(const std::string& text, std::string_view part) {
    // Passes when `part` occurs anywhere in `text`; the failure message shows both strings.
    if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << '"' << text << "\" lacks \"" << part << '"';
}

TEST(RandomNatives, DrawFromTheWorldGenerator) {
    NativeWorld first, second;
    // Two worlds give the same sequence when called in the same order.
    for (const auto& [number, arguments] :
         std::vector<std::pair<std::uint16_t, std::vector<Value>>>{
             {195, {}}, {167, {i(10)}}, {1033, {f(1), f(2)}}, {252, {}}, {320, {b(true)}}}) {
        EXPECT_EQ(ok(first.call(number, arguments)), ok(second.call(number, arguments))) << number;
    }

    NativeWorld w;
    // Rand with a max of zero or less returns 0 but still advances the state.
    for (const std::int32_t max : {0, -5, int_min}) {
        const std::uint32_t before = w.world->random_state;
        EXPECT_EQ(ok(w.call(167, {i(max)})), i(0));
        EXPECT_NE(w.world->random_state, before);
    }
    // Over fifty draws, Rand stays below 32768 even for 100000 and RandRange stays within its
    // bounds when given high before low. FRand stays in [0, 1).
    for (int n = 0; n < 50; ++n) {
        const auto big = ok(w.call(167, {i(100000)}));
        EXPECT_LT(*big.get_if<ValueKind::Int>(), 32768);
        const float swapped = *ok(w.call(1033, {f(5), f(1)})).get_if<ValueKind::Float>();
        EXPECT_GE(swapped, 1.0f);
        EXPECT_LE(swapped, 5.0f);
        const float unit = *ok(w.call(195, {})).get_if<ValueKind::Float>();
        EXPECT_GE(unit, 0.0f);
        EXPECT_LT(unit, 1.0f);
    }
    // RotRand with no argument leaves roll at 0.
    EXPECT_EQ(ok(w.call(320, {})).get_if<ValueKind::Rotator>()->roll, 0);

    // Each refused call must leave the generator state unchanged.
    const std::uint32_t before = w.world->random_state;
    EXPECT_TRUE(contains(w.failure(195, {i(1)}), "FRand expects no arguments, found 1"));
    EXPECT_TRUE(contains(w.failure(167, {f(1)}), "Rand expects one int, found float"));
    EXPECT_TRUE(contains(w.failure(1033, {i(1), f(2)}), "RandRange expects two floats, found int, float"));
    EXPECT_TRUE(contains(w.failure(1033, {f(inf), f(2)}), "RandRange bounds are not finite"));
    EXPECT_TRUE(contains(w.failure(320, {i(1)}), "RotRand expects an optional bool, found int"));
    EXPECT_EQ(w.world->random_state, before);
}

TEST(StateNatives, StateNamesTimersEventsAndNames) {
    NativeWorld w;
    // With no state the name is None, and IsInState (281) is false.
    EXPECT_EQ(ok(w.call(284, {})), Value::name_text("None"));
    EXPECT_EQ(ok(w.call(281, {Value::name_text("Idle")})), b(false));
    w.world->actor_states[0] = "Idle";
    EXPECT_EQ(ok(w.call(284, {})), Value::name_text("Idle"));
    // State names compare ignoring case.
    EXPECT_EQ(ok(w.call(281, {Value::name_text("idle")})), b(true));
    EXPECT_TRUE(contains(w.failure(281, {}), "IsInState expects one name, found 0"));
    EXPECT_TRUE(contains(w.failure(281, {i(3)}), "expected name, found int"));

    // Timers: a positive rate sets one, zero or less removes it, infinity is refused.
    ok(w.call(280, {f(2), b(true), i(9)}));
    ASSERT_TRUE(w.world->timers.contains(0));
    EXPECT_EQ(w.world->timers.at(0).remaining, 2.0f);
    EXPECT_TRUE(w.world->timers.at(0).loop);
    // A negative rate removes the timer.
    ok(w.call(280, {f(-1)}));
    EXPECT_FALSE(w.world->timers.contains(0));
    EXPECT_TRUE(contains(w.failure(280, {f(inf)}), "SetTimer rate is not finite"));
    EXPECT_TRUE(contains(w.failure(280, {f(1), i(1)}), "SetTimer loop flag is int"));
    // An int rate matches no SetTimer variant, so dispatch reports native 280 (0x118) as not
    // implemented.
    EXPECT_TRUE(contains(w.failure(280, {i(1)}), "native 0x118 is not implemented"));
    EXPECT_FALSE(w.world->timers.contains(0));

    // Enabling Tick in any case gives a failed Tick another chance.
    w.world->tick_failed.insert(0);
    // Disabling (118) keeps the failed mark, while 117 re-enables Tick named in capitals and
    // clears the mark.
    ok(w.call(118, {Value::name_text("Tick")}));
    EXPECT_TRUE(event_disabled(w.world->disabled_events, 0, "Idle", "Tick"));
    ok(w.call(117, {Value::name_text("TICK")}));
    EXPECT_FALSE(event_disabled(w.world->disabled_events, 0, "Idle", "Tick"));
    EXPECT_FALSE(w.world->tick_failed.contains(0));
    EXPECT_TRUE(contains(w.failure(118, {}), "Disable expects one name, found 0"));

    // 254 and 255 compare names as equal and unequal, ignoring case. None equals "none", and a
    // single argument matches no variant.
    EXPECT_EQ(ok(w.call(254, {Value::name_text("Foo"), Value::name_text("FOO")})), b(true));
    EXPECT_EQ(ok(w.call(255, {Value::name_text("Foo"), Value::name_text("FOO")})), b(false));
    EXPECT_EQ(ok(w.call(254, {Value{}, Value::name_text("none")})), b(true));
    EXPECT_TRUE(contains(w.failure(254, {Value::name_text("Foo")}), "native 0x0fe is not implemented"));

    // 303 is true for the actor's own class name written in lower case and false for Pawn.
    EXPECT_EQ(ok(w.call(303, {Value::name_text("actor")})), b(true));
    EXPECT_EQ(ok(w.call(303, {Value::name_text("Pawn")})), b(false));
}

TEST(StateNatives, LogAndUpdateUrlAppendActions) {
    NativeWorld w;
    // Log (231) appends a Log action carrying the text and an optional tag; a none tag leaves it
    // unset.
    ok(w.call(231, {s("hello"), Value::name_text("Tag")}));
    ok(w.call(231, {s("plain"), Value{}}));
    ASSERT_EQ(w.actions.size(), 2u);
    const auto* tagged = w.actions[0].get_if<ActorAction::Log>();
    ASSERT_TRUE(tagged);
    EXPECT_EQ(tagged->text, "hello");
    EXPECT_EQ(tagged->tag, "Tag");
    EXPECT_EQ(w.actions[1].get_if<ActorAction::Log>()->tag, std::nullopt);
    EXPECT_TRUE(contains(w.failure(231, {Value::name_text("x")}),
                         "Log expects a string and optional name, found name"));
    EXPECT_TRUE(contains(w.failure(231, {s("x"), i(1)}), "expected name, found int"));

    // UpdateURL (546) appends an action with the option, the value and the save-default flag.
    ok(w.call(546, {s("Name"), s("Player"), b(true)}));
    ASSERT_EQ(w.actions.size(), 3u);
    const auto* url = w.actions[2].get_if<ActorAction::UpdateUrl>();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->option, "Name");
    EXPECT_EQ(url->value, "Player");
    EXPECT_TRUE(url->save_as_default);
    EXPECT_TRUE(contains(w.failure(546, {s("a"), s("b"), b(true), b(true)}),
                         "UpdateURL expects an option, value, and optional save-default flag, found 4"));
    EXPECT_TRUE(contains(w.failure(546, {s("a"), s("b"), i(1)}),
                         "UpdateURL save-default flag is int, expected bool"));
    // Refused calls append nothing.
    EXPECT_EQ(w.actions.size(), 3u);
}

// A Guard in states Idle and Alert, each logging as it is left and entered.
struct StateWorld : testing::GameWorld {
    // Each state's code is a Begin label followed by stop, and its EndState and BeginState call
    // the log native with their own name and the state's name.
    StateWorld()
        : GameWorld{[](support::ScriptPackage& game) {
              auto& guard = game.class_("Guard", "Engine.Actor");
              for (const std::string state : {"Idle", "Alert"}) {
                  auto code = game.assembler();
                  const auto begin = code.label();
                  code.place(begin).stop();
                  code.label_table({{"Begin", begin}});
                  auto& scope = guard.state(state, {.code = code.finish()});
                  for (const std::string event : {"EndState", "BeginState"}) {
                      auto body = game.assembler();
                      body.native(testing::log_native).string_const(event + " " + state).end_parms();
                      scope.function(event, {.code = body.finish()});
                  }
              }
          }} {
        // Installs the test natives the state functions call.
        testing::install_test_natives(*world);
        guard = class_("Guard");
        testing::place_actor(*world, 0, runtime_actor_id(0), guard);
        properties = std::move(world->actor_properties.at(0));
        world->actor_properties.erase(0);
    }

    // Calls native 113, GotoState, as actor 0 of Guard with the held properties.
    std::expected<Value, std::string> go(std::vector<Value> arguments) {
        const ScriptContext context{0, guard, guard, properties, actions, 0};
        auto result = world->dispatch_native_call(context, guard.package, 113, arguments);
        if (!result) return std::unexpected(result.error().message());
        return result->value;
    }

    ResolvedObject guard;
    PropertyMap properties;
    ActorActions actions;
};

TEST(StateNatives, GotoStateRunsEndAndBeginStateOnlyOnAChange) {
    StateWorld w;
    using Logged = std::vector<std::string>;
    // The name resolves ignoring case: idle enters Idle, and only BeginState runs because no state
    // was left.
    ok(w.go({Value::name_text("idle")}));
    EXPECT_EQ(testing::logged(w.actions), Logged{"BeginState Idle"});
    EXPECT_EQ(w.world->actor_states.at(0), "Idle");

    // The same state restarts its code without leaving it.
    w.actions.clear();
    // With no arguments the current state restarts, and neither EndState nor BeginState runs.
    ok(w.go({}));
    EXPECT_TRUE(testing::logged(w.actions).empty());
    EXPECT_EQ(w.world->actor_states.at(0), "Idle");

    w.actions.clear();
    // Going to Alert at its Begin label runs EndState for Idle before BeginState for Alert.
    ok(w.go({Value::name_text("Alert"), Value::name_text("Begin")}));
    EXPECT_EQ(testing::logged(w.actions), (Logged{"EndState Idle", "BeginState Alert"}));

    // An unknown state leaves every state; so does None in any case.
    w.actions.clear();
    ok(w.go({Value::name_text("NoSuchState")}));
    EXPECT_EQ(testing::logged(w.actions), Logged{"EndState Alert"});
    EXPECT_EQ(w.world->actor_states.at(0), std::nullopt);
    ok(w.go({Value::name_text("Idle")}));
    ok(w.go({Value::name_text("NONE")}));
    EXPECT_EQ(w.world->actor_states.at(0), std::nullopt);

    // Three arguments are one too many, and an int in place of a name is refused.
    const auto too_many = w.go({Value{}, Value{}, Value{}});
    ASSERT_FALSE(too_many);
    EXPECT_TRUE(contains(too_many.error(), "GotoState expects at most 2 arguments, found 3"));
    const auto not_a_name = w.go({Value::integer(1)});
    ASSERT_FALSE(not_a_name);
    EXPECT_TRUE(contains(not_a_name.error(), "expected name, found int"));
}

}  // namespace
}  // namespace quorvel::world
