/*
 * Tests the rotation step of one actor's physics in a movement world. The fixture registers a
 * spinning Ball and a turning Pawn. Its tick helper runs one physics tick and collects the
 * SetRotation yaws, and it keeps the whole batch for the diagnostic and event checks. The tests
 * cover slicing, skipped deltas, diagnostics reported once per mode, the EndedRotation event and
 * the limits on a delta.
 */
#include <limits>

#include <gtest/gtest.h>

#include "runtime/world/movement/movement_world.h"

namespace quorvel::world {
namespace {

using runtime::Rotator;
using runtime::Value;
using testing::ok;

// Actor 0 a Ball spinning at a fixed yaw rate; actor 1 a Pawn turning toward its desire.
struct StepFixture : testing::MovementWorld {
    // Both actors use Physics 5 and turn 16384 yaw units per second. Only the Ball has
    // bFixedRotationDir, and the Pawn turns toward yaw 30000.
    StepFixture() {
        add(0, "Game.Ball", {0, 0, 0});
        set(0, "Physics", Value::byte(5));
        set(0, "bFixedRotationDir", Value::boolean(true));
        set(0, "RotationRate", Value::rotator(0, 16384, 0));
        add(1, "Engine.Pawn", {100, 0, 0});
        set(1, "Physics", Value::byte(5));
        set(1, "RotationRate", Value::rotator(0, 16384, 0));
        set(1, "DesiredRotation", Value::rotator(0, 30000, 0));
    }

    // The yaws of the SetRotation actions of one tick of `actor`.
    std::vector<std::int32_t> tick(ActorIndex actor, float delta) {
        ActorActions actions;
        // Clearing this set lets the same actor step again. Without it, a second call in one tick
        // adds nothing, as RunsOncePerTickAndNeverForTheDestroyed shows.
        world->simulated_actors.clear();
        ok(world->tick_actor_physics_by_id(actor, actions, delta));
        // Kept so diagnostics() and the event counts can read every action of the tick, not only
        // the yaws.
        last = actions;
        std::vector<std::int32_t> yaws;
        for (const auto& action : actions)
            if (const auto* set = action.get_if<ActorAction::SetRotation>())
                yaws.push_back(set->rotation.yaw);
        return yaws;
    }

    std::vector<std::string> diagnostics() const {
        std::vector<std::string> out;
        for (const auto& action : last)
            if (const auto* d = action.get_if<ActorAction::ScriptDiagnostic>())
                out.push_back(d->message);
        return out;
    }

    ActorActions last;
};

TEST(PhysicsStep, SlicesOtherActorsButNotPawns) {
    StepFixture w;
    // 0.05 s: slices of 0.02, 0.02 and 0.01 s, each turning by 16384 × its length.
    EXPECT_EQ(w.tick(0, 0.05f), (std::vector<std::int32_t>{327, 654, 817}));
    // The Pawn takes the whole 0.05 s in one step: 16384 × 0.05 = 819.2 gives 819, still short of
    // 30000.
    EXPECT_EQ(w.tick(1, 0.05f), (std::vector<std::int32_t>{819}));
    // Zero, negative and NaN deltas each skip the step without an action.
    for (const float nothing : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_TRUE(w.tick(0, nothing).empty());
    // With Physics 0 there is no step, even for a valid delta.
    w.set(0, "Physics", Value::byte(0));
    EXPECT_TRUE(w.tick(0, 0.05f).empty());
}

TEST(PhysicsStep, RunsOncePerTickAndNeverForTheDestroyed) {
    StepFixture w;
    ActorActions actions;
    // Both calls share the same simulated_actors, so the actor is stepped once and yields a single
    // action.
    ok(w.world->tick_actor_physics_by_id(0, actions, 0.02f));
    ok(w.world->tick_actor_physics_by_id(0, actions, 0.02f));
    EXPECT_EQ(actions.size(), 1u);
    // A destroyed actor is skipped quietly, while an unknown index fails with UnregisteredActor.
    w.world->destroyed_actors.insert(0);
    EXPECT_TRUE(w.tick(0, 0.02f).empty());
    EXPECT_TRUE(w.world->tick_actor_physics_by_id(9, actions, 0.02f)
                    .error()
                    .is<dispatch::UnregisteredActor>());
}

TEST(PhysicsStep, ReportsAFailingModeOncePerMode) {
    StepFixture w;
    const std::string not_ten = "Physics: physics mode 10 is not implemented";
    w.set(0, "Physics", Value::byte(10));
    w.tick(0, 0.02f);
    EXPECT_EQ(w.diagnostics(), std::vector<std::string>{not_ten});
    // Repeating the same failing mode stays silent.
    w.tick(0, 0.02f);
    EXPECT_TRUE(w.diagnostics().empty());
    w.set(0, "Physics", Value::byte(200));
    w.tick(0, 0.02f);
    EXPECT_EQ(w.diagnostics(),
              std::vector<std::string>{"Physics: physics mode 200 is not implemented"});
    // A successful tick in mode 5 clears the remembered mode, so mode 10 reports again.
    w.set(0, "Physics", Value::byte(5));
    w.tick(0, 0.02f);
    w.set(0, "Physics", Value::byte(10));
    w.tick(0, 0.02f);
    EXPECT_EQ(w.diagnostics(), std::vector<std::string>{not_ten}) << "a success resets it";
}

TEST(PhysicsStep, EndedRotationWhenTheDesireIsReached) {
    StepFixture w;
    w.set(1, "DesiredRotation", Value::rotator(0, 500, 0));
    const auto queued = [&] {
        int count = 0;
        for (const auto& action : w.last)
            if (const auto* q = action.get_if<ActorAction::QueueEvent>())
                count += q->event == "EndedRotation";
        return count;
    };
    // A step of 819 would pass 500, so the yaw stops at the desire and EndedRotation is queued
    // once.
    EXPECT_EQ(w.tick(1, 0.05f), (std::vector<std::int32_t>{500}));
    EXPECT_EQ(queued(), 1);
    EXPECT_TRUE(w.tick(1, 0.05f).empty());
    EXPECT_EQ(queued(), 0) << "already there at the start of the slice";

    // A fixed direction with a negative rate reaches a target just above by turning down.
    w.set(0, "bRotateToDesired", Value::boolean(true));
    w.set(0, "RotationRate", Value::rotator(0, -50000, 0));
    w.set(0, "DesiredRotation", Value::rotator(0, 100, 0));
    // Yaw starts at 0, and −50000 × 0.02 = −1000 wraps to 64536, still far from 100.
    EXPECT_EQ(w.tick(0, 0.02f), (std::vector<std::int32_t>{65536 - 1000}));
}

TEST(PhysicsStep, RefusesAnEndlessDeltaAndBoundsItsSlices) {
    StepFixture w;
    // The held properties are passed to tick_actor_physics directly, with the class looked up by
    // name.
    PropertyMap held = w.take(0);
    ActorActions actions;
    const auto endless = w.world->tick_actor_physics(0, w.class_("Ball"), held, actions,
                                                     std::numeric_limits<float>::infinity());
    ASSERT_FALSE(endless);
    EXPECT_EQ(endless.error(), "physics delta inf is not finite");
    // A huge finite delta is accepted, but its slices are capped, so 1e9 s yields 500 actions.
    ok(w.world->tick_actor_physics(0, w.class_("Ball"), held, actions, 1e9f));
    EXPECT_EQ(actions.size(), 500u);
}

}  // namespace
}  // namespace quorvel::world
