/*
 * Exercises state code in the tick loop. StateWorld declares a Sleeper, a Looper and a Switcher
 * whose states log lines, sleep, jump to labels, call an unimplemented native or change state.
 * Each test adds an actor, enters a state, ticks, and checks the logged lines, the diagnostics and
 * the latent action kept in the actor's state frame. The last test drives MoveTo through the
 * latent_movement tick hook and checks how the pawn's properties change.
 */
#include <gtest/gtest.h>

#include "runtime/world/tick_fixture.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using support::ScriptAssembler;
using support::ScriptPackage;
using support::type::float_;
using testing::log_line;
using testing::ok;
using testing::state_code;
using Texts = std::vector<std::string>;

// This is the MoveTo native number, used only by the Walker's Walk state.
constexpr std::uint16_t move_to_number = 500;

// One class per behaviour of state code, each with the states the tests enter.
struct StateWorld : testing::TickWorld {
    StateWorld()
        : TickWorld{[](support::EngineClasses&, ScriptPackage& game) {
              auto& sleeper = game.class_("Sleeper", "Engine.Actor");
              sleeper.state("Napping", {.code = state_code(game, [](ScriptAssembler& code) {
                                log_line(code, "before");
                                code.native(testing::sleep_number).float_const(0.25f).end_parms();
                                log_line(code, "after");
                            })});
              auto nap = game.assembler();
              // Nap issues the same Sleep from an ordinary function rather than from state code,
              // and the runtime must refuse it.
              nap.native(testing::sleep_number).float_const(1).end_parms();
              sleeper.function("Nap", {.code = nap.finish()});

              auto& looper = game.class_("Looper", "Engine.Actor");
              looper.state("Spin", {.code = state_code(game, [](ScriptAssembler& code) {
                               log_line(code, "spin");
                               // Jumping back to Begin makes Spin loop without end in one run;
                               // only the per-tick jump limit stops it.
                               code.goto_label().name_const("Begin");
                           })});
              looper.state("Lost", {.code = state_code(game, [](ScriptAssembler& code) {
                               // The state has no label named Nowhere.
                               code.goto_label().name_const("Nowhere");
                           })});
              looper.state("Broken", {.code = state_code(game, [](ScriptAssembler& code) {
                               log_line(code, "x");
                               // No native is implemented under 1500 (0x5dc), so the run fails
                               // after logging x and before logging y.
                               code.native(1500).end_parms();
                               log_line(code, "y");
                           })});

              auto& mover = game.class_("Switcher", "Engine.Actor");
              mover.state("Go", {.code = state_code(game, [](ScriptAssembler& code) {
                              log_line(code, "go");
                              // GotoState must end this run here, so "unreached" is never logged.
                              code.native(testing::goto_state_number).name_const("Other").end_parms();
                              log_line(code, "unreached");
                          })});
              mover.state("Other", {.code = state_code(game, [](ScriptAssembler& code) {
                              log_line(code, "other");
                          })});
          }} {}
};

TEST(StateCode, SleepResumesWhenItsTimeIsUpInTheSameTick) {
    StateWorld w;
    w.add(1, "Game.Sleeper");
    w.enter(1, "Napping");
    EXPECT_EQ(testing::logged(w.tick()), Texts{"before"});
    // A sleep started in this tick has not counted down yet, so the full 0.25 s remains.
    const auto* sleeping = w.world->state_frames.at(1).latent.get_if<LatentAction::Sleep>();
    ASSERT_TRUE(sleeping);
    EXPECT_EQ(sleeping->remaining, 0.25f);
    // 0.25 -> 0.15 -> 0.05 -> 0: the code after the sleep runs in the third tick.
    EXPECT_EQ(testing::logged(w.tick()), Texts{});
    EXPECT_EQ(testing::logged(w.tick()), Texts{});
    EXPECT_EQ(testing::logged(w.tick()), Texts{"after"});
    // Once the code has run out, the frame stays but is halted, so later ticks log nothing.
    EXPECT_TRUE(w.world->state_frames.at(1).latent.is<LatentAction::Halted>());
    EXPECT_EQ(testing::logged(w.tick()), Texts{});
}

TEST(StateCode, LatentNativesRefuseCodeThatIsNotStateCode) {
    StateWorld w;
    w.add(1, "Game.Sleeper");
    const auto batch = w.world->dispatch_event_with_arguments(1, w.world->actor_classes.at(1),
                                                              "Nap", {});
    // Nap is raised as an event, not run as state code, so its Sleep fails the whole dispatch.
    ASSERT_FALSE(batch.ok());
    EXPECT_NE(batch.result.error().message().find("Sleep is only valid in state code"),
              std::string::npos)
        << batch.result.error().message();
    // No latent action is left waiting after the refusal.
    EXPECT_FALSE(w.world->pending_latent);
}

TEST(StateCode, LabelJumpsStopAfterSixtyFourInOneTick) {
    StateWorld w;
    w.add(1, "Game.Looper");
    w.enter(1, "Spin");
    for (int tick = 0; tick < 2; ++tick) {
        const auto actions = w.tick();
        // Each tick runs 64 passes of "spin" and reports the depth limit once. The second tick
        // does the same, so this limit does not drop the frame the way the Broken error does.
        EXPECT_EQ(testing::logged(actions).size(), 64u);
        EXPECT_EQ(testing::diagnostics(actions), Texts{"State: script call depth exceeds 64"});
    }
}

TEST(StateCode, GotoStateEndsTheRunAndTheNewCodeRunsNextTick) {
    StateWorld w;
    w.add(1, "Game.Switcher");
    w.enter(1, "Go");
    EXPECT_EQ(testing::logged(w.tick()), Texts{"go"});
    // The state changes at once, but Other's code waits for the next tick.
    EXPECT_EQ(w.world->actor_states.at(1), "Other");
    EXPECT_FALSE(w.world->pending_latent);
    EXPECT_EQ(testing::logged(w.tick()), Texts{"other"});
}

TEST(StateCode, MissingLabelsHaltQuietlyAndErrorsDropTheCode) {
    StateWorld w;
    w.add(1, "Game.Looper");
    w.enter(1, "Lost");
    // A jump to a missing label ends the code without any action or diagnostic.
    EXPECT_TRUE(w.tick().empty());
    EXPECT_TRUE(w.world->state_frames.at(1).latent.is<LatentAction::Halted>());

    w.enter(1, "Broken");
    const auto actions = w.tick();
    EXPECT_EQ(testing::logged(actions), Texts{"x"});
    const auto reported = testing::diagnostics(actions);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_TRUE(reported[0].starts_with("State: ")) << reported[0];
    EXPECT_TRUE(reported[0].ends_with("native 0x5dc is not implemented")) << reported[0];
    // A script error removes the frame entirely, so the next tick has nothing to run until the
    // state is entered again.
    EXPECT_FALSE(w.world->state_frames.contains(1));
    EXPECT_TRUE(w.tick().empty());
    w.enter(1, "Broken");
    EXPECT_EQ(testing::logged(w.tick()), Texts{"x"}) << "a state change gives it new code";
}

// A walking pawn's MoveTo: the move step (a hook here) finishes on its second call, which
// stops the pawn's acceleration and lets the code go on in that same tick.
TEST(StateCode, AFinishedMoveStopsTheWalkerAndResumesItsCode) {
    testing::TickWorld w{[](support::EngineClasses& classes, ScriptPackage& game) {
        classes.pawn()
            .property("MaxDesiredSpeed", float_())
            .property("DesiredSpeed", float_())
            .property("MoveTimer", float_())
            .property("bReducedSpeed", support::type::bool_())
            .property("MoveTarget", support::type::object())
            .property("Destination", support::type::struct_("Core.Object.Vector"))
            .property("Focus", support::type::struct_("Core.Object.Vector"));
        game.class_("Walker", "Engine.Pawn")
            .state("Walk", {.code = state_code(game, [](ScriptAssembler& code) {
                       // The target is 130 units along +X.
                       code.native(move_to_number).vector_const(130, 0, 0).end_parms();
                       log_line(code, "arrived");
                   })});
    }};
    w.add(1, "Game.Walker");
    w.set(1, "Physics", Value::byte(1));
    w.set(1, "GroundSpeed", Value::floating(100));
    w.set(1, "MaxDesiredSpeed", Value::floating(1));
    w.set(1, "Acceleration", Value::vector(5, 0, 0));
    // Counts hook calls; the hook reports the move as finished on its second call.
    int steps = 0;
    w.world->tick_hooks.latent_movement =
        [&](ScriptRuntime&, std::size_t mover, const ResolvedObject&, PropertyMap&,
            const LatentAction& latent, float) -> std::expected<bool, std::string> {
        EXPECT_EQ(mover, 1u);
        EXPECT_TRUE(latent.is<LatentAction::MoveTo>());
        return ++steps == 2;
    };
    w.enter(1, "Walk");

    EXPECT_EQ(testing::logged(w.tick()), Texts{});
    EXPECT_TRUE(w.world->state_frames.at(1).latent.is<LatentAction::MoveTo>());
    EXPECT_EQ(w.property(1, "Destination"), StoredValue{Value::vector(130, 0, 0)});
    // The expected MoveTimer is 130 × 1.3 / 100 + 1 = 2.69, from the 130-unit target and a
    // GroundSpeed of 100.
    EXPECT_NEAR(*w.property(1, "MoveTimer").get_if<Value>()->get_if<runtime::ValueKind::Float>(),
                130 * 1.3f / 100 + 1, 1e-5f);
    // The move is not finished yet, so the pawn's acceleration is left at (5, 0, 0).
    EXPECT_EQ(testing::logged(w.tick()), Texts{});
    EXPECT_EQ(w.property(1, "Acceleration"), StoredValue{Value::vector(5, 0, 0)});
    // The step that finishes the move zeroes the acceleration and lets the code resume and log in
    // that same tick.
    EXPECT_EQ(testing::logged(w.tick()), Texts{"arrived"});
    EXPECT_EQ(w.property(1, "Acceleration"), StoredValue{Value::vector(0, 0, 0)});

    // A failing step halts the code with one diagnostic.
    w.world->tick_hooks.latent_movement = [](ScriptRuntime&, std::size_t, const ResolvedObject&,
                                             PropertyMap&, const LatentAction&,
                                             float) -> std::expected<bool, std::string> {
        return std::unexpected(std::string{"blocked"});
    };
    w.enter(1, "Walk");
    // This tick issues the MoveTo; the failing step comes in the next tick.
    w.tick();
    EXPECT_EQ(testing::diagnostics(w.tick()), Texts{"latent movement: blocked"});
    // Unlike the unimplemented native, a failed step keeps the frame, now halted.
    EXPECT_TRUE(w.world->state_frames.at(1).latent.is<LatentAction::Halted>());
}

}  // namespace
}  // namespace quorvel::world
