/*
 * Checks how set_player_input writes one step of input onto the player pawn's properties, and how
 * the world tick then raises the pawn's player events. PlayerWorld declares a Hero pawn whose
 * events only log their names, so the tick's log shows the order in which events ran. Press state
 * is carried from input to tick by input_latches and by globals such as bspacereleased and
 * bspacepressed. For that reason AltFire appears only when a press was set before the tick.
 */
#include <limits>

#include <gtest/gtest.h>

#include "runtime/world/tick_fixture.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using support::ScriptPackage;
using support::type::bool_;
using support::type::byte_;
using support::type::float_;
using testing::ok;
using Texts = std::vector<std::string>;

// Hero, the player pawn: its input properties, and events that log their names; PlayerInput
// also pushes aForward, which the tick zeroes afterwards.
struct PlayerWorld : testing::TickWorld {
    // The pawn class is built inside the package lambda. The constructor then adds actor 1 as a
    // Hero and registers it as the player pawn.
    PlayerWorld()
        : TickWorld{[](support::EngineClasses&, ScriptPackage& game) {
              auto& hero = game.class_("Hero", "Engine.PlayerPawn");
              for (const char* axis : {"aBaseX", "aBaseY", "aStrafe", "aMouseX", "aMouseY",
                                       "aBroomYaw", "aBroomPitch", "aTurn", "aLookUp"})
                  hero.property(axis, float_());
              // field returns the member's index, which the PlayerInput body needs in order to
              // assign to aForward.
              const std::int32_t forward = hero.field("aForward", float_());
              for (const char* flag : {"bAltFire", "bBroomYawLeft", "bBroomYawRight",
                                       "bBroomPitchUp", "bBroomPitchDown", "bBroomBoost",
                                       "bBroomBrake", "bBroomAction"})
                  hero.property(flag, byte_());
              hero.property("bPressedJump", bool_())
                  .property("bSkipKeyPressed", bool_())
                  .property("CarryingActor", support::type::object());
              for (const char* event : {"AltFire", "PlayerTick", "ViewFlash"}) {
                  auto code = game.assembler();
                  testing::log_line(code, event);
                  hero.function(event, {.code = code.finish()});
              }
              auto input = game.assembler();
              testing::log_line(input, "PlayerInput");
              // PlayerInput sets aForward to 5, so finding 0 after the tick shows the tick cleared
              // it after the event ran.
              input.let().instance_variable(forward).float_const(5);
              hero.function("PlayerInput", {.code = input.finish()});
          }} {
        add(1, "Game.Hero");
        world->player_pawn = 1;
    }
};

TEST(PlayerInput, WritesTheAxesAndFlagsOfTheStep) {
    PlayerWorld w;
    // The broom values follow from the same input. mouse_x 2 goes to aBroomYaw, and mouse_y 3 goes
    // to aMouseY and, negated, to aBroomPitch. jump also sets bBroomAction.
    ok(w.world->set_player_input({.base_x = -1, .mouse_x = 2, .mouse_y = 3, .alt_fire = 1,
                                  .jump = true, .broom_boost = true}));
    const std::pair<const char*, Value> expected[] = {
        {"aBaseX", Value::floating(-1)},        {"aMouseY", Value::floating(3)},
        {"aBroomYaw", Value::floating(2)},      {"aBroomPitch", Value::floating(-3)},
        {"bAltFire", Value::byte(1)},           {"bBroomYawLeft", Value::byte(1)},
        {"bBroomYawRight", Value::byte(0)},     {"bBroomBoost", Value::byte(1)},
        {"bBroomAction", Value::byte(1)},       {"bPressedJump", Value::boolean(true)},
        {"bSkipKeyPressed", Value::boolean(false)},
    };
    for (const auto& [name, value] : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(w.property(1, name), StoredValue{value});
    }

    // One non-finite axis refuses the whole step, so even the finite base_x of 7 is not written.
    const auto refused = w.world->set_player_input(
        {.base_x = 7, .mouse_y = std::numeric_limits<float>::quiet_NaN()});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "player input is invalid: input axes must be finite");
    EXPECT_EQ(w.property(1, "aBaseX"), StoredValue{Value::floating(-1)}) << "nothing written";

    w.world->player_pawn.reset();
    EXPECT_EQ(w.world->set_player_input({}).error().message(),
              "the level has no registered player pawn");
}

TEST(PlayerInput, TheTickRaisesThePlayerEventsInOrderAndZeroesTheAxes) {
    PlayerWorld w;
    // Two presses of alt fire before one tick still raise AltFire only once, ahead of PlayerInput.
    ok(w.world->set_player_input({.alt_fire_pressed = true}));
    ok(w.world->set_player_input({.alt_fire_pressed = true}));
    EXPECT_EQ(testing::logged(w.tick()),
              (Texts{"AltFire", "PlayerInput", "PlayerTick", "ViewFlash"}));
    EXPECT_EQ(w.property(1, "aForward"), StoredValue{Value::floating(0)});
    EXPECT_EQ(w.world->globals.at("bspacereleased"), StoredValue{Value::boolean(false)});
    // The first tick consumes the press, so the next tick has no AltFire.
    EXPECT_EQ(testing::logged(w.tick()), (Texts{"PlayerInput", "PlayerTick", "ViewFlash"}));

    // A destroyed player is still handed its events after the pass; none reach it.
    w.world->destroyed_actors.insert(1);
    EXPECT_EQ(testing::logged(w.tick()), Texts{}) << "destroyed actors take no events";
}

TEST(PlayerInput, SkipWhileCarryingDropsTheJumpAndFiresAltFireNextTick) {
    PlayerWorld w;
    const auto hero = ok(w.world->resolve_object(w.world->actor_classes.at(1)));
    // Setting CarryingActor to actor 0 makes the pawn count as carrying for the skip below.
    ok(w.world->set_actor_stored(hero, w.world->actor_properties.at(1), "CarryingActor",
                                 StoredValue::object(runtime_actor_id(0))));
    ok(w.world->set_player_input({.skip_pressed = true, .jump = true}));
    // While carrying, the skip cancels the jump and sets bBroomAction. AltFire is then raised on
    // the next tick, after PlayerInput.
    EXPECT_EQ(w.property(1, "bPressedJump"), StoredValue{Value::boolean(false)});
    EXPECT_EQ(w.property(1, "bBroomAction"), StoredValue{Value::byte(1)});
    EXPECT_EQ(w.property(1, "bSkipKeyPressed"), StoredValue{Value::boolean(true)});
    EXPECT_EQ(testing::logged(w.tick()),
              (Texts{"PlayerInput", "AltFire", "PlayerTick", "ViewFlash"}));
    EXPECT_FALSE(w.world->input_latches.skip_held);

    // Pressed and released in one step: the latch ends up clear.
    ok(w.world->set_player_input({.skip_pressed = true, .skip_released = true}));
    EXPECT_FALSE(w.world->input_latches.skip_held);
    EXPECT_EQ(w.world->globals.at("bspacepressed"), StoredValue{Value::boolean(false)});
}

}  // namespace
}  // namespace quorvel::world
