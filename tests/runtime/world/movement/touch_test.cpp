/*
 * Tests how touch events are queued, for the player and for an actor at a location.
 * update_player_touches compares the overlaps at a given location with the set saved at the last
 * refresh. It queues a Touch pair for each new partner, then an UnTouch pair for each lost one,
 * both ascending by partner, and refuses a non-finite location. queue_location_touches records new
 * overlaps only once, and queue_ended_touches ends them when the actor has moved away, emptying
 * the touching set.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "runtime/world/movement/movement_world.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using testing::Events;
using testing::events;
using testing::ok;

TEST(PlayerTouches, QueueStartedThenEndedEachAscending) {
    testing::MovementWorld w;
    auto& world = *w.world;
    w.add(0, "Engine.PlayerPawn", {0, 0, 0});
    world.player_pawn = 0;
    for (const ActorIndex actor : {4, 2}) w.add(actor, "Game.Ball", {15, 0, 0});
    for (const ActorIndex actor : {5, 3}) w.add(actor, "Game.Ball", {-15, 0, 0});
    w.add(1, "Game.Ball", {300, 0, 0});
    world.player_touches = {1};  // touched at the last refresh, not now

    // At x = -5 only the balls at -15 overlap, so 3 and 5 start; 1 was saved but is 300 away, so
    // it ends.
    auto queued = ok(world.update_player_touches({-5, 0, 0}));
    EXPECT_EQ(events(queued),
              (Events{"queued Touch@0", "queued Touch@3", "queued Touch@0", "queued Touch@5",
                      "queued UnTouch@0", "queued UnTouch@1"}));
    // Moving to +5 starts 2 and 4 and ends 3 and 5, which shows the last call replaced the saved
    // set.
    queued = ok(world.update_player_touches({5, 0, 0}));
    EXPECT_EQ(events(queued),
              (Events{"queued Touch@0", "queued Touch@2", "queued Touch@0", "queued Touch@4",
                      "queued UnTouch@0", "queued UnTouch@3", "queued UnTouch@0",
                      "queued UnTouch@5"}));

    const auto invalid = world.update_player_touches({std::nanf(""), 0, 0});
    ASSERT_FALSE(invalid);
    EXPECT_TRUE(invalid.error().is<dispatch::InvalidPlayerLocation>());
    // Without a player pawn nothing is queued, whatever the location.
    world.player_pawn.reset();
    EXPECT_TRUE(ok(world.update_player_touches({0, 0, 0})).empty());
}

TEST(LocationTouches, RecordNewOverlapsOnceAndEndThemInPartnerOrder) {
    testing::MovementWorld w;
    auto& world = *w.world;
    w.add(0, "Game.Ball", {0, 0, 0});
    // Inserted as 3, 1, 2, yet queued ascending.
    for (const ActorIndex actor : {3, 1, 2}) w.add(actor, "Game.Ball", {5, 0, 0}, 10, 10, true);
    PropertyMap held = w.take(0);
    const auto shape = ok(world.collision_actor(0, w.class_("Ball"), held));
    ActorActions actions;
    ok(world.queue_location_touches(0, shape, held, actions));
    // The second call queues nothing new, since these overlaps are already recorded.
    ok(world.queue_location_touches(0, shape, held, actions));
    EXPECT_EQ(events(actions),
              (Events{"queued Touch@0", "queued Touch@1", "queued Touch@0", "queued Touch@2",
                      "queued Touch@0", "queued Touch@3"}));

    actions.clear();
    // At x = 500 nothing overlaps any more.
    ok(world.queue_ended_touches(0, shape, {500, 0, 0}, held, actions));
    EXPECT_EQ(events(actions),
              (Events{"queued UnTouch@0", "queued UnTouch@1", "queued UnTouch@0",
                      "queued UnTouch@2", "queued UnTouch@0", "queued UnTouch@3"}));
    EXPECT_TRUE(world.touching.empty());
}

}  // namespace
}  // namespace quorvel::world
