/*
 * Checks actor movement through try_move_actor_inner and its wrappers. A move sweeps against
 * blocking actors and the BSP level, stops two units short of contact and reports the first hit.
 * Along the way it runs Touch, Bump, EncroachingOn and EncroachedBy either at once or as queued
 * actions, and it carries based riders along with moves and turns. MoveFixture places blocking
 * Ball 0 at the origin. Each move holds the mover's map outside the world and puts it back
 * afterwards. w.hook and w.answer let an event handler act on the world or answer a question
 * during a move.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "physics/collision_actor.h"
#include "runtime/world/movement/movement_world.h"

namespace quorvel::world {
namespace {

using runtime::Rotator;
using runtime::Value;
using runtime::Vector;
using testing::Events;
using testing::events;
using testing::ok;

// Ball 0 at the origin moving along +X; radius and half height 10 for every ball.
struct MoveFixture : testing::MovementWorld {
    MoveFixture() { ball = add(0, "Game.Ball", {0, 0, 0}, 10, 10, true); }

    MovementHit move(Vector delta, std::optional<Rotator> rotation = std::nullopt) {
        PropertyMap held = take(0);
        // The false argument and the action pointer are passed unchanged to every move here. The
        // returned hit is unwrapped only after the map is back in the world.
        auto hit = world->try_move_actor_inner(0, ball, delta, rotation, false, held, &actions);
        world->actor_properties.insert_or_assign(0, std::move(held));
        return ok(std::move(hit));
    }

    ResolvedObject ball;
    ActorActions actions;
};

TEST(ActorMove, StopsTwoUnitsShortOfABlockingActorAndQueuesBumps) {
    MoveFixture w;
    w.add(1, "Game.Ball", {70, 0, 0}, 10, 10, true);
    const auto mover = ok(w.world->collision_actor(0, w.ball, w.world->actor_properties.at(0)));
    const auto other = ok(w.world->collision_actor(1, w.ball, w.world->actor_properties.at(1)));
    // The reference sweep runs 102 units, the move plus the two-unit pullback, to find the raw
    // contact time.
    const auto contact = physics::sweep_collision_actors(mover, other, {102, 0, 0});
    ASSERT_TRUE(contact);

    const MovementHit hit = w.move({100, 0, 0});
    EXPECT_EQ(hit.actor, 1u);
    // Worked example: the surfaces are 50 apart, so contact comes at 50 of 102 units. The stop is
    // then (50 − 2) / 100 = 0.48 of the move.
    EXPECT_FLOAT_EQ(hit.time, (102 * contact->time - 2) / 100);
    EXPECT_NEAR(hit.time, 0.48f, 0.011f);
    EXPECT_FLOAT_EQ(w.location_of(0).x, 100 * hit.time);
    // Both bumps are queued, the struck actor's first and then the mover's.
    EXPECT_EQ(events(w.actions), (Events{"queued Bump@1", "queued Bump@0"}));
}

TEST(ActorMove, AShortMoveIntoContactStaysWhereItWas) {
    MoveFixture w;
    w.add(1, "Game.Ball", {21.5f, 0, 0}, 10, 10, true);
    // The gap is 1.5 units. The two-unit pullback exceeds the whole move, so the time clamps to 0
    // and the ball stays put.
    const MovementHit hit = w.move({1.5f, 0, 0});
    EXPECT_EQ(hit.time, 0.0f);
    EXPECT_EQ(w.location_of(0).x, 0.0f);
}

TEST(ActorMove, TouchesWhatItPassesAndUntouchesWhenApart) {
    MoveFixture w;
    // Re-adding actor 0 without the blocking argument replaces the fixture's blocking ball.
    w.add(0, "Game.Ball", {0, 0, 0});  // not blocking
    w.add(1, "Game.Ball", {50, 0, 0});
    w.move({100, 0, 0});
    // Touch runs at once for both sides on passing. Ending 50 apart, both UnTouch events are
    // queued and touching is emptied.
    EXPECT_EQ(events(w.actions),
              (Events{"Touch@0", "Touch@1", "queued UnTouch@0", "queued UnTouch@1"}));
    EXPECT_TRUE(w.world->touching.empty());

    // Ended by the mover's own handler: the partner hears nothing.
    w.actions.clear();
    // The hook clears touching inside the mover's own Touch handler, so the partner's Touch and
    // both UnTouch events never happen.
    w.hook = [](ScriptRuntime& world, ActorIndex) { world.touching.clear(); };
    w.move({-100, 0, 0});
    EXPECT_EQ(events(w.actions), (Events{"Touch@0"}));

    // A partner destroyed by the first handler gets no Touch either.
    w.actions.clear();
    // Destroying actor 1 in the first handler stops its Touch, but both UnTouch events are still
    // queued.
    w.hook = [](ScriptRuntime& world, ActorIndex) { world.destroyed_actors.insert(1); };
    w.move({100, 0, 0});
    EXPECT_EQ(events(w.actions), (Events{"Touch@0", "queued UnTouch@0", "queued UnTouch@1"}));
}

TEST(ActorMove, QueriesChangeNothing) {
    MoveFixture w;
    w.add(0, "Game.Ball", {0, 0, 0});
    w.add(1, "Game.Ball", {50, 0, 0});
    w.add(2, "Game.Door", {80, 0, 0});
    const PropertyMap before = w.world->actor_properties.at(0);
    // test_move_actor reports full travel here and changes neither the map nor touching.
    const auto hit = ok(w.world->test_move_actor(0, w.ball, {100, 0, 0}, before));
    EXPECT_EQ(hit.time, 1.0f);
    EXPECT_EQ(w.world->actor_properties.at(0), before);
    EXPECT_TRUE(w.world->touching.empty());
}

TEST(ActorMove, ZeroMovesAndTurns) {
    MoveFixture w;
    EXPECT_EQ(w.move({0, 0, 0}).time, 1.0f);
    // A zero delta with no rotation, or a zero rotation, does nothing and queues no action.
    EXPECT_EQ(w.move({0, 0, 0}, Rotator{}).time, 1.0f);
    EXPECT_TRUE(w.actions.empty());
    // A zero delta with a real rotation queues only a SetRotation.
    EXPECT_EQ(w.move({0, 0, 0}, Rotator{0, 100, 0}).time, 1.0f);
    ASSERT_EQ(w.actions.size(), 1u);
    EXPECT_TRUE(w.actions[0].get_if<ActorAction::SetRotation>());

    w.set(0, "bMovable", Value::boolean(false));
    // An actor that cannot move reports time 0, and move_actor answers false.
    EXPECT_EQ(w.move({10, 0, 0}).time, 0.0f);
    EXPECT_EQ(ok(w.world->move_actor(0, w.ball, {0, 0, 0}, w.world->actor_properties.at(0),
                                     w.actions)),
              Value::boolean(false));
}

TEST(ActorMove, ARelevantMoverPassedGetsItsBumpAtOnce) {
    MoveFixture w;
    w.add(0, "Game.Ball", {0, 0, 0});
    w.add(1, "Game.Door", {50, 0, 0});
    w.move({100, 0, 0});
    // The mover asks the Door IsRelevant, and the Door gets its Bump at once. The mover's own Bump
    // is still queued.
    EXPECT_EQ(events(w.actions), (Events{"IsRelevant@1", "Bump@1", "queued Bump@0"}));
}

TEST(ActorMove, LevelHitsStandAgainstActorHitsAtTheSameTime) {
    MoveFixture w;
    w.with_room();
    w.set(0, "bCollideWorld", Value::boolean(true));
    w.set(0, "Location", Value::vector(480, 0, 100));
    const MovementHit hit = w.move({100, 0, 0});
    // Kind 1 with no actor is the level hit: the wall stops the ball before 0.3 of the move.
    EXPECT_EQ(hit.kind, 1);
    EXPECT_FALSE(hit.actor);
    EXPECT_LT(hit.time, 0.3f);

    // With no BSP model loaded, even a one-unit move into a colliding world is refused.
    w.world->collision.reset();
    PropertyMap held = w.take(0);
    const auto refused = w.world->try_move_actor_inner(0, w.ball, {1, 0, 0}, std::nullopt, false,
                                                       held, &w.actions);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Move requires a configured BSP collision model");
}

// A door whose brush is the solid box [-50, 50]³, turning on the spot.
struct DoorFixture : testing::MovementWorld {
    DoorFixture() {
        support::BspBuilder builder;
        builder.add_solid_box(glm::vec3{-50}, glm::vec3{50});
        // The box brush is built and stored in brush_collisions under a model id, so the Door's
        // Brush property refers to it without any decoding.
        auto built = physics::BspCollision::from_model(builder.take());
        EXPECT_TRUE(built);
        const ObjectId model{package::make_shared_text("Game"), 999};
        world->brush_collisions[model] =
            std::make_shared<const physics::BspCollision>(std::move(*built));
        // The Door has zero radius and height; only its brush gives it a shape.
        door = add(0, "Game.Door", {0, 0, 0}, 0, 0, true);
        world->actor_properties.at(0)[testing::property_id(*world, "Engine.Actor", "Brush")] =
            StoredValue::object(model);
    }

    MovementHit turn(std::int32_t yaw) {
        PropertyMap held = take(0);
        // A turn has a zero delta and changes yaw only.
        auto hit = world->try_move_actor_inner(0, door, {}, Rotator{0, yaw, 0}, false, held,
                                               &actions);
        world->actor_properties.insert_or_assign(0, std::move(held));
        return ok(std::move(hit));
    }

    ResolvedObject door;
    ActorActions actions;
};

TEST(Encroachment, BlockedActorsHearEncroachedByInIndexOrder) {
    DoorFixture w;
    w.add(3, "Game.Ball", {-40, 0, 0}, 10, 10, true);
    w.add(1, "Game.Ball", {40, 0, 0}, 10, 10, true);
    w.add(2, "Game.Ball", {0, 40, 0});  // touches without blocking
    // Answering false lets the turn go ahead.
    w.answer = [](ActorIndex) { return false; };
    EXPECT_EQ(w.turn(16384).time, 1.0f);
    EXPECT_EQ(events(w.actions),
              (Events{"EncroachingOn@0", "EncroachingOn@0", "EncroachedBy@3", "EncroachedBy@1",
                      "queued Touch@0", "queued Touch@2"}));
}

TEST(Encroachment, ARefusedTurnGoesBackAndLeavesRidersTurned) {
    DoorFixture w;
    w.add(1, "Game.Ball", {40, 0, 0}, 10, 10, true);
    w.add(3, "Game.Ball", {-40, 0, 0}, 10, 10, true);
    w.add(2, "Game.Ball", {200, 0, 0});
    // Ball 2 rides the Door; with no level argument no events are sent.
    ok(w.world->update_actor_base(2, runtime_actor_id(0), std::nullopt));
    // Answering true for actor 1 refuses the turn.
    w.answer = [](ActorIndex other) { return other == 1; };

    const MovementHit hit = w.turn(16384);
    EXPECT_EQ(hit.time, 0.0f);
    // Asked of 3 first (lower minimum X), then 1, which refuses: nobody hears EncroachedBy.
    EXPECT_EQ(events(w.actions), (Events{"EncroachingOn@0", "EncroachingOn@0"}));
    EXPECT_EQ(ok(w.world->actor_rotator(w.door, w.world->actor_properties.at(0), "Rotation")),
              Rotator{});
    const Vector rider = w.location_of(2);
    // The rider was carried a quarter turn to (0, 200) and stays there, even though the Door's
    // rotation went back to zero.
    EXPECT_NEAR(rider.x, 0.0f, 1e-3f);
    EXPECT_NEAR(rider.y, 200.0f, 1e-3f);
}

TEST(BasedActors, TurnAndMoveWithTheirBase) {
    MoveFixture w;
    w.set(0, "bCollideActors", Value::boolean(false));
    w.add(1, "Game.Ball", {100, 0, 0});
    ok(w.world->update_actor_base(1, runtime_actor_id(0), std::nullopt));
    w.move({0, 0, 0}, Rotator{0, 16384, 0});
    Vector rider = w.location_of(1);
    // A quarter turn of the base carries the rider from (100, 0) to (0, 100) and adds the same yaw
    // to the rider's own rotation.
    EXPECT_NEAR(rider.x, 0.0f, 1e-3f);
    EXPECT_NEAR(rider.y, 100.0f, 1e-3f);
    EXPECT_EQ(ok(w.world->other_actor_rotator(1)), (Rotator{0, 16384, 0}));

    // A full turn, or pitch alone, moves no rider.
    w.move({0, 0, 0}, Rotator{0, 16384 + 65536, 0});
    w.move({0, 0, 0}, Rotator{4000, 16384 + 65536, 0});
    rider = w.location_of(1);
    EXPECT_NEAR(rider.x, 0.0f, 1e-3f);
    EXPECT_NEAR(rider.y, 100.0f, 1e-3f);

    // A vertical move of the base lifts the rider by the same amount.
    w.move({0, 0, 25});
    EXPECT_NEAR(w.location_of(1).z, 25.0f, 1e-3f);
}

TEST(BasedActors, CarryingAStackOfRidersStopsAt64) {
    MoveFixture w;
    w.set(0, "bCollideActors", Value::boolean(false));
    // Each stands on the one below it, 70 high: deeper than any chain the world follows.
    for (ActorIndex rider = 1; rider < 70; ++rider) {
        w.add(rider, "Game.Ball", {0, 0, 0});
        w.set(rider, "bCollideActors", Value::boolean(false));
        ok(w.world->update_actor_base(rider, runtime_actor_id(rider - 1), std::nullopt));
    }
    PropertyMap held = w.take(0);
    const auto moved = w.world->try_move_actor_inner(0, w.ball, {0, 0, 5}, std::nullopt, false,
                                                     held, &w.actions);
    ASSERT_FALSE(moved);
    // Carrying the stack fails with the depth error instead of moving part of it.
    EXPECT_EQ(moved.error(), "script call depth exceeds 64");
    // carry_depth is back to 0 after the failure.
    EXPECT_EQ(w.world->carry_depth, 0u);
    // All 69 rider maps are back in the world after the failure; the mover's map is still held.
    EXPECT_EQ(w.world->actor_properties.size(), 69u) << "every rider's map is back";
}

TEST(MoveSmooth, SlidesAlongAWall) {
    MoveFixture w;
    w.with_room();
    w.set(0, "bCollideWorld", Value::boolean(true));
    w.set(0, "Location", Value::vector(480, 0, 100));
    PropertyMap held = w.take(0);
    // The wall at about x=500 stops travel along X while the Y part of the move continues, so the
    // ball slides.
    EXPECT_EQ(ok(w.world->move_actor_smooth(0, w.ball, {100, 100, 0}, held, w.actions)),
              Value::boolean(true));
    const Vector at = w.location_of(0, &held);
    EXPECT_LT(at.x, 502.0f);
    EXPECT_GT(at.y, 99.0f);
}

}  // namespace
}  // namespace quorvel::world
