/*
 * Covers player_view, which turns the pawn's FovAngle, FlashFog and an optional PlayerCalcView
 * script event into the camera for a frame. It also covers skip_active_cutscene,
 * cutscene_camera_is_moving, and the travel-state pair that carries pawn properties into a new
 * world. Most tests are table-driven: each case builds a fresh PlayerBridgeWorld, sets a few pawn
 * properties, and compares either the result or the error text. Script behaviour comes from
 * classes declared in the game package handed to the fixture, so the view actor and CutSkip come
 * from script code that the world runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/world/player/player_fixture.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using runtime::ValueStruct;
using testing::ok;
using Texts = std::vector<std::string>;

// The camera location and rotation handed to player_view. Without a PlayerCalcView they come back
// unchanged.
constexpr runtime::Vector here{1, 2, 3};
constexpr runtime::Rotator facing{10, 20, 30};

// Builds a four-member float structure. `last` renames the fourth member, so a case can show that
// W is matched only in its exact case.
Value plane(float x, float y, float z, float w, const char* last = "W") {
    return Value::structure(ValueStruct{{"X", Value::floating(x)},
                                        {"Y", Value::floating(y)},
                                        {"Z", Value::floating(z)},
                                        {last, Value::floating(w)}});
}

TEST(PlayerView, FieldOfViewMustLieInItsRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::optional<Value> fov;  // none: left unset
        std::optional<float> expected;
        const char* message;
    };
    // From these cases, an accepted angle is at least 1 and below 179, and NaN is refused. An
    // unset angle reads as 0 and is refused, while a non-float angle is ignored so the 90 fallback
    // applies.
    const Case cases[] = {
        {std::nullopt, {}, "player view is invalid: FovAngle is 0"},  // the class default
        {Value::floating(179), {}, "player view is invalid: FovAngle is 179"},
        {Value::floating(178.99f), 178.99f, ""},
        {Value::floating(0.5f), {}, "player view is invalid: FovAngle is 0.5"},
        {Value::floating(1), 1.0f, ""},
        {Value::floating(nan), {}, "player view is invalid: FovAngle is NaN"},
        {Value::integer(60), 90.0f, ""},  // not a float: counts as absent
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fov ? runtime::debug_text(*c.fov) : "unset");
        testing::PlayerBridgeWorld w;
        if (c.fov) w.put(1, "FovAngle", *c.fov);
        const auto view = w.world->player_view(here, facing);
        if (!c.expected) {
            ASSERT_FALSE(view);
            EXPECT_EQ(view.error().message(), c.message);
            continue;
        }
        ASSERT_TRUE(view) << view.error().message();
        EXPECT_EQ(view->fov_angle, *c.expected);
        // Without PlayerCalcView the view is the pawn's own, unchanged.
        EXPECT_EQ(view->view_actor, 1u);
        EXPECT_EQ(Value::vector(view->location.x, view->location.y, view->location.z),
                  Value::vector(here.x, here.y, here.z));
        EXPECT_EQ(Value::rotator(view->rotation.pitch, view->rotation.yaw, view->rotation.roll),
                  Value::rotator(facing.pitch, facing.yaw, facing.roll));
        EXPECT_TRUE(view->actions.empty());
    }
}

TEST(PlayerView, FlashFogNeedsFourFiniteFloatMembers) {
    // The fog reported whenever FlashFog cannot be read as four finite floats.
    const std::array<float, 4> fallback{0, 0, 0, 1};
    struct Case {
        const char* name;
        Value fog;
        std::array<float, 4> expected;
    };
    // Any single fault replaces the whole fog with the fallback, not just the bad member. The
    // faults tested are a lower-case W, an infinite member, an integer member, and a value that is
    // not a structure.
    const Case cases[] = {
        {"complete", plane(0.1f, 0.2f, 0.3f, 0.4f), {0.1f, 0.2f, 0.3f, 0.4f}},
        {"lower-case member", plane(0.1f, 0.2f, 0.3f, 0.4f, "w"), fallback},
        {"infinite member", plane(0.1f, INFINITY, 0.3f, 0.4f), fallback},
        {"integer member",
         Value::structure(ValueStruct{{"X", Value::integer(1)},
                                      {"Y", Value::floating(0)},
                                      {"Z", Value::floating(0)},
                                      {"W", Value::floating(0)}}),
         fallback},
        {"not a structure", Value::floating(1), fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PlayerBridgeWorld w;
        w.put(1, "FovAngle", Value::floating(90));
        w.put(1, "FlashFog", c.fog);
        EXPECT_EQ(ok(w.world->player_view(here, facing)).flash_fog, c.expected);
    }
}

// PlayerCalcView(out Actor ViewActor, out vector CameraLocation, out rotator CameraRotation)
// { ViewActor = <what>; } for a pawn class of its own, which also names a Watched actor.
void declare_viewer(support::ScriptPackage& game, const std::string& name,
                    const std::function<void(support::ScriptAssembler&, std::int32_t)>& what) {
    // Each viewer class derives from Game.Hero and gets its own Watched object field. The field's
    // index is passed to `what` so the method body can read it.
    auto& viewer = game.class_(name, "Game.Hero");
    const auto watched = viewer.field("Watched", support::type::object());
    auto& view = viewer.method("PlayerCalcView");
    const auto actor = view.parameter("ViewActor", support::type::object(), true);
    view.parameter("CameraLocation", support::type::struct_("Core.Object.Vector"), true);
    view.parameter("CameraRotation", support::type::struct_("Core.Object.Rotator"), true);
    // The body is a single assignment: the ViewActor parameter receives whatever expression `what`
    // emits.
    auto code = game.assembler();
    code.let().local_variable(actor);
    what(code, watched);
    view.code(code.finish());
}

// A pawn's script names itself as `Self`: the host gets the pawn's actor, not the stand-in.
TEST(PlayerView, PlayerCalcViewNamesTheViewActor) {
    using Assembler = support::ScriptAssembler;
    // The fixture calls this lambda while building the game package, so all three viewer classes
    // exist before the world opens.
    testing::PlayerBridgeWorld w{[](support::ScriptPackage& game) {
        declare_viewer(game, "SelfViewer", [](Assembler& code, std::int32_t) { code.self(); });
        declare_viewer(game, "NoViewer", [](Assembler& code, std::int32_t) { code.no_object(); });
        declare_viewer(game, "OtherViewer", [](Assembler& code, std::int32_t watched) {
            code.instance_variable(watched);
        });
    }};
    // Actor 2 is the Watched target. As a plain Hero it has no PlayerCalcView of its own.
    w.add(2, "Game.Hero");
    const std::pair<const char*, bool> cases[] = {
        {"SelfViewer", false}, {"NoViewer", false}, {"OtherViewer", true}};
    // Each case adds a new pawn at index 3, 4 or 5 and registers it as the player pawn. The cases
    // share actor 2 but never a pawn.
    ActorIndex pawn = 3;
    for (const auto& [name, watches] : cases) {
        SCOPED_TRACE(name);
        w.add(pawn, std::string{"Game."} + name);
        w.world->player_pawn = pawn;
        w.put(pawn, "FovAngle", Value::floating(90));
        w.put(pawn, "Watched", w.reference(2));
        const auto view = w.world->player_view(here, facing);
        ASSERT_TRUE(view) << view.error().message();
        // Self and None both leave the view on the pawn; only a reference to a different actor
        // moves it.
        EXPECT_EQ(view->view_actor, watches ? 2 : pawn);
        ++pawn;
    }
}

// The HUD's current cutscene hears CutSkip; with nothing to skip, nothing runs.
TEST(PlayerView, SkippingACutsceneRaisesCutSkipOnlyWhenThereIsOne) {
    testing::PlayerBridgeWorld w{[](support::ScriptPackage& game) {
        // Cutscene's CutSkip only logs its name, so the log shows whether the event ran.
        game.class_("Cutscene", "Engine.Actor")
            .function("CutSkip", {.code = testing::logging(game, "CutSkip")});
    }};
    // Each missing link gives an empty result rather than an error: no HUD, no cutscene, or a
    // cutscene id that is not a registered actor.
    EXPECT_EQ(ok(w.world->skip_active_cutscene()), std::nullopt) << "no HUD";
    w.add(2, "Game.MyHud");
    w.put(1, "myHUD", w.reference(2));
    EXPECT_EQ(ok(w.world->skip_active_cutscene()), std::nullopt) << "no cutscene";
    w.add(3, "Game.Cutscene");
    // Refers to runtime id 99, for which no actor was added.
    w.put(2, "curCutScene", StoredValue::object(runtime_actor_id(99)));
    EXPECT_EQ(ok(w.world->skip_active_cutscene()), std::nullopt) << "not a registered actor";
    w.put(2, "curCutScene", w.reference(3));
    const auto skipped = ok(w.world->skip_active_cutscene());
    ASSERT_TRUE(skipped);
    // The returned value carries the log of the script that ran.
    EXPECT_EQ(testing::logged(*skipped), Texts{"CutSkip"});

    w.put(2, "curCutScene", Value::integer(3));
    // An integer where an object is expected is an error, unlike the empty cases above.
    EXPECT_FALSE(w.world->skip_active_cutscene()) << "a HUD cutscene of the wrong kind";
}

TEST(PlayerView, CutsceneCameraMovesByStateNameOrTrackingPoint) {
    struct Case {
        std::optional<std::string_view> state;
        std::optional<StoredValue> tracking;
        bool moving;
    };
    // The state name must be CutState; "cutstatex" does not count. A tracking vector with a member
    // of 0.5 does not move the camera, while one with -0.51 does. A tracking value that is not a
    // vector counts as none.
    const Case cases[] = {
        {"CutState", std::nullopt, true},
        {"cutstatex", std::nullopt, false},
        {std::nullopt, Value::vector(0.5f, 0, 0), false},
        {std::nullopt, Value::vector(0, -0.51f, 0), true},
        {"Idle", Value::floating(9), false},
        {std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state.value_or("none"));
        EXPECT_EQ(cutscene_camera_is_moving(c.state, c.tracking), c.moving);
    }
}

// The flag value set on each property that should travel. Stays is declared without it.
constexpr std::uint32_t travel = 0x10000;

// A pawn class with travel properties of each kind, in the new world spelled in other case.
void declare_traveller(support::ScriptPackage& game, bool other_case) {
    using namespace support::type;
    // With `other_case` set, Health is spelled HEALTH, so restoring must match names ignoring
    // case.
    game.class_("Traveller", "Engine.PlayerPawn")
        .property(other_case ? "HEALTH" : "Health", int_(), {.flags = travel})
        .property("Friend", object(), {.flags = travel})
        .property("Spot", struct_("Core.Object.Vector"), {.flags = travel})
        .property("Spells", array(name()), {.flags = travel})
        .property("Armour", float_(), {.flags = travel})
        .property("Stays", int_())
        .defaults([](support::PropertyWriter& d) { d.float_value("Armour", 2.5f); });
}

TEST(PlayerTravel, PortablePropertiesTravelToTheNextWorld) {
    testing::PlayerBridgeWorld old{[](auto& game) { declare_traveller(game, false); }};
    old.add(2, "Game.Traveller");
    old.world->player_pawn = 2;
    old.put(2, "Health", Value::integer(70));
    old.put(2, "Friend", old.reference(1));
    old.put(2, "Spot", Value::vector(1, 2, 3));
    old.put(2, "Spells", StoredArray{StoredValue::name("Lumos"), StoredValue::name("Flip")});
    old.put(2, "Stays", Value::integer(5));
    // In this case the travel state lists name and value pairs in the order the class declares
    // them.
    const auto state = ok(old.world->player_travel_state());
    Texts names;
    for (const auto& [name, value] : state) names.push_back(name);
    EXPECT_EQ(names, (Texts{"Health", "Spot", "Spells", "Armour"}))
        << "object references stay; the class default travels";

    testing::PlayerBridgeWorld next{[](auto& game) { declare_traveller(game, true); }};
    next.add(2, "Game.Traveller");
    next.world->player_pawn = 2;
    // Stays is set before restoring, so the check below can show that restoring leaves unflagged
    // properties alone.
    next.put(2, "Stays", Value::integer(9));
    // Restoring writes each saved value into the new pawn's property of the same name.
    ok(next.world->restore_player_travel_state(state));
    EXPECT_EQ(next.property(2, "HEALTH"), StoredValue{Value::integer(70)})
        << "names match in any case";
    EXPECT_EQ(next.property(2, "Spot"), StoredValue{Value::vector(1, 2, 3)});
    EXPECT_EQ(next.property(2, "Spells"),
              (StoredValue{StoredArray{StoredValue::name("Lumos"), StoredValue::name("Flip")}}));
    EXPECT_EQ(next.property(2, "Stays"), StoredValue{Value::integer(9)});
}

}  // namespace
}  // namespace quorvel::world
