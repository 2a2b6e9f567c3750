/*
 * Drives the per-tick animation pass and the end-of-animation path on a single Dancer actor.
 * DanceWorld gives Dancer the animation properties plus Notify1, Notify2 and AnimEnd functions
 * that log their names. It keeps its own set of animated actors, which tick_animation_properties
 * reads and trims. Each pass returns the actions it produced and appends finished actors to
 * `ended` through the callback, so tests read notifies, frame, flags and waiters after a single
 * call.
 */
#include <gtest/gtest.h>

#include "runtime/world/tick_fixture.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using testing::ok;
using Texts = std::vector<std::string>;

// Game.Dancer with the animation properties; Notify1, Notify2 and AnimEnd log their names.
struct DanceWorld : testing::TickWorld {
    DanceWorld()
        : TickWorld{[](support::EngineClasses&, support::ScriptPackage& game) {
              using namespace support::type;
              auto& dancer = game.class_("Dancer", "Engine.Actor");
              for (const char* number :
                   {"AnimFrame", "AnimRate", "AnimMinRate", "TweenRate", "AnimLast"})
                  dancer.property(number, float_());
              for (const char* flag : {"bAnimLoop", "bAnimNotify", "bAnimFinished"})
                  dancer.property(flag, bool_());
              dancer.property("AnimSequence", name());
              for (const char* event : {"Notify1", "Notify2", "AnimEnd"}) {
                  auto code = game.assembler();
                  testing::log_line(code, event);
                  dancer.function(event, {.code = code.finish()});
              }
          }} {
        add(1, "Game.Dancer");
        // Starts in the animated set, so each pass advances it until it ends.
        animated.insert(1);
    }

    // Sets up a running animation: frame, rate per second, last frame and looping.
    void play(float frame, float rate, float last, bool loop) {
        set(1, "AnimFrame", Value::floating(frame));
        set(1, "AnimRate", Value::floating(rate));
        set(1, "AnimLast", Value::floating(last));
        set(1, "bAnimLoop", Value::boolean(loop));
    }
    ActorActions pass(float delta) {
        ActorActions actions;
        // The callback records each actor whose animation ended during this pass.
        world->tick_animation_properties(delta, animated, [this](ActorIndex a) { ended.push_back(a); },
                                         actions);
        return actions;
    }
    // Reads AnimFrame from the stored map and expects a float there.
    float frame() { return *property(1, "AnimFrame").get_if<Value>()->get_if<runtime::ValueKind::Float>(); }

    ActorSet animated;
    std::vector<ActorIndex> ended;
};

TEST(AnimationPass, LoopsAtAnimLastWithNotifiesInOrderAndReleasesFinishAnim) {
    DanceWorld w;
    // From 0.5 at rate 1, a 0.5 second pass crosses the notifies at 0.6, 0.65 and 0.7 and reaches
    // AnimLast 0.75, where the loop wraps.
    w.play(0.5f, 1.0f, 0.75f, true);
    w.set(1, "bAnimNotify", Value::boolean(true));
    w.world->actor_properties.at(1)[testing::property_id(*w.world, "Game.Dancer", "AnimSequence")] =
        StoredValue::name("Dance");
    ok(w.world->set_actor_animation_sequences(
        1, {{"DANCE", {.notifies = {{0.6f, "Notify1"}, {0.65f, "NoSuchFunction"},
                                    {0.7f, "Notify2"}}}}}));
    // The FinishAnim in frame 1 carries 1 and is released; the one in frame 2 carries 7 and stays.
    w.world->state_frames[1].latent = LatentAction::FinishAnim{1};
    w.world->state_frames[2].latent = LatentAction::FinishAnim{7};

    EXPECT_EQ(testing::logged(w.pass(0.5f)), (Texts{"Notify1", "Notify2", "AnimEnd"}));
    EXPECT_EQ(w.frame(), 0.0f) << "wrapped with the time left";
    EXPECT_TRUE(w.world->state_frames.at(1).latent.is<LatentAction::None>());
    EXPECT_TRUE(w.world->state_frames.at(2).latent.is<LatentAction::FinishAnim>());
    EXPECT_TRUE(w.animated.contains(1)) << "a looping animation keeps playing";
    EXPECT_TRUE(w.ended.empty());
}

TEST(AnimationPass, EndsOncePlayedAndTweens) {
    struct Case {
        const char* name;
        float frame, rate, last, delta;
        float expected_frame;
        bool ends;
    };
    // At rate 2, 0.5 seconds would reach 1.5 and is capped at AnimLast 0.9, so the animation ends;
    // 0.1 seconds gives 0.5+0.2 = 0.7. A negative frame tweens toward 0 at TweenRate 2: 0.3
    // seconds would reach 0.1, so it stops at 0 and ends, while 0.1 seconds gives -0.3.
    const Case cases[] = {
        {"plays to the end", 0.5f, 2.0f, 0.9f, 0.5f, 0.9f, true},
        {"plays part way", 0.5f, 2.0f, 0.9f, 0.1f, 0.7f, false},
        {"pure tween arrives", -0.5f, 0.0f, 0.0f, 0.3f, 0.0f, true},
        {"tween part way", -0.5f, 0.0f, 0.0f, 0.1f, -0.3f, false},
        {"delta 0 advances nothing", 0.5f, 2.0f, 0.9f, 0.0f, 0.5f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DanceWorld w;
        w.play(c.frame, c.rate, c.last, false);
        // TweenRate 2 is set in every case; the played cases show that it does not move a frame
        // that is already at or above 0.
        w.set(1, "TweenRate", Value::floating(2));
        const auto logged = testing::logged(w.pass(c.delta));
        EXPECT_FLOAT_EQ(w.frame(), c.expected_frame);
        EXPECT_EQ(logged, c.ends ? Texts{"AnimEnd"} : Texts{});
        EXPECT_EQ(w.animated.contains(1), !c.ends);
        EXPECT_EQ(w.ended, c.ends ? std::vector<ActorIndex>{1} : std::vector<ActorIndex>{});
        // bAnimFinished is set exactly when the animation ended.
        EXPECT_EQ(w.property(1, "bAnimFinished"), StoredValue{Value::boolean(c.ends)});
    }
}

TEST(AnimationPass, StepsAreBoundedAndBadSequencesAreDiagnosed) {
    DanceWorld w;
    w.play(0.0f, 1.0f, 0.99f, true);
    w.set(1, "bAnimNotify", Value::boolean(true));
    w.world->actor_properties.at(1)[testing::property_id(*w.world, "Game.Dancer", "AnimSequence")] =
        StoredValue::name("Dance");
    std::vector<std::pair<float, std::string>> notifies;
    // Twenty notifies from 0.01 to 0.20 all lie within the 0.5 seconds played, yet only ten fire.
    for (int i = 1; i <= 20; ++i) notifies.emplace_back(i * 0.01f, "Notify1");
    ok(w.world->set_actor_animation_sequences(1, {{"dance", {.notifies = notifies}}}));
    EXPECT_EQ(testing::logged(w.pass(0.5f)).size(), 10u) << "at most 10 steps a tick";

    // An int in AnimSequence is reported as a diagnostic action, not as an error result.
    w.set(1, "AnimSequence", Value::integer(3));
    EXPECT_EQ(testing::diagnostics(w.pass(0.5f)),
              Texts{"Animation: actor property AnimSequence is Value(Int(3))"});
}

TEST(AnimationFinished, ReleasesWaitersOnceAndIgnoresWorldDrivenActors) {
    DanceWorld w;
    w.play(0.2f, 1.0f, 0.8f, false);
    w.world->state_frames[1].latent = LatentAction::FinishAnim{1};
    // While the actor is in the animated set, the world's pass owns its ending, so this call does
    // nothing.
    EXPECT_TRUE(w.world->animation_finished(1, w.animated, {}).actions.empty())
        << "the world drives this animation";
    w.animated.clear();
    const auto ended = w.world->animation_finished(1, w.animated, {});
    ASSERT_TRUE(ended.ok()) << ended.result.error().message();
    EXPECT_EQ(testing::logged(ended.actions), Texts{"AnimEnd"});
    // Ending sets the frame to AnimLast, 0.8.
    EXPECT_FLOAT_EQ(w.frame(), 0.8f);
    EXPECT_TRUE(w.world->state_frames.at(1).latent.is<LatentAction::None>());

    // The waiter is restored after the animation has finished, and the second call must leave it
    // waiting.
    w.world->state_frames[1].latent = LatentAction::FinishAnim{1};
    EXPECT_TRUE(w.world->animation_finished(1, w.animated, {}).actions.empty());
    EXPECT_TRUE(w.world->state_frames.at(1).latent.is<LatentAction::FinishAnim>())
        << "a finished animation releases nothing again";

    // A NaN in the root motion delta is refused.
    EXPECT_EQ(w.world->apply_root_motion(1, {0, std::nanf(""), 0}).result.error().message(),
              "runtime object is unresolved: root motion delta is not finite");
}

}  // namespace
}  // namespace quorvel::world
