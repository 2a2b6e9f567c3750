/*
 * Checks how actors attach to bases. set_actor_base detaches from the old base, attaches to the
 * new one and reports BaseChange to the rider. link_actor_base and update_actor_base keep the
 * rider lists and StandingCount in step without events. BaseFixture adds four Balls and uses actor
 * 3's runtime id as the level object, which actors 0 to 2 carry in Engine.Actor.Level. set_base
 * holds the rider's map outside the world during the call, then returns the actions as
 * "Event@actor" strings.
 */
#include <gtest/gtest.h>

#include "runtime/world/movement/movement_world.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using testing::Events;
using testing::events;
using testing::ok;

struct BaseFixture : testing::MovementWorld {
    BaseFixture() {
        for (ActorIndex actor = 0; actor < 4; ++actor) add(actor, "Game.Ball", {0, 0, 0});
        // Actor 3 serves as the level object that actors 0 to 2 refer to.
        level = runtime_actor_id(3);
        for (ActorIndex actor = 0; actor < 3; ++actor)
            world->actor_properties.at(actor)[testing::property_id(*world, "Engine.Actor",
                                                                   "Level")] =
                StoredValue::object(level);
    }

    // SetBase of actor 0 (held, as the native holds it) to `base`.
    Events set_base(std::optional<ObjectId> base, ActorIndex actor = 0) {
        // The rider's map leaves the world for the call and is put back afterwards, so the world
        // sees it as held.
        PropertyMap held = take(actor);
        ActorActions actions;
        ok(world->set_actor_base(actor, class_("Ball"), held, std::move(base), actions));
        world->actor_properties.insert_or_assign(actor, std::move(held));
        return events(actions);
    }

    std::uint8_t standing_count(ActorIndex actor) {
        // StandingCount on the base counts its riders as a byte.
        return ok(world->actor_byte(class_("Ball"), world->actor_properties.at(actor),
                                    "StandingCount"));
    }

    ObjectId level;
};

TEST(SetBase, DetachesAttachesThenTellsTheActor) {
    BaseFixture w;
    // With no previous base nothing detaches. Attach goes to the base, then BaseChange to the
    // rider.
    EXPECT_EQ(w.set_base(runtime_actor_id(1)), (Events{"Attach@1", "BaseChange@0"}));
    EXPECT_EQ(w.standing_count(1), 1);
    EXPECT_EQ(w.set_base(runtime_actor_id(2)), (Events{"Detach@1", "Attach@2", "BaseChange@0"}));
    EXPECT_EQ(w.standing_count(1), 0);
    EXPECT_EQ(w.standing_count(2), 1);
    EXPECT_EQ(ok(w.world->based_actors(2)), (std::vector<ActorIndex>{0}));

    // The level is no base to attach to; the same base again, itself or a cycle change nothing.
    EXPECT_EQ(w.set_base(w.level), (Events{"Detach@2", "BaseChange@0"}));
    EXPECT_EQ(w.set_base(w.level), Events{});
    // An actor cannot be its own base.
    EXPECT_EQ(w.set_base(runtime_actor_id(0)), Events{});
    EXPECT_EQ(w.set_base(runtime_actor_id(1)), (Events{"Attach@1", "BaseChange@0"}));
    // Actor 0 already stands on 1, so basing 1 on 0 would make a cycle. It is ignored, and actor 1
    // stays unbased.
    EXPECT_EQ(w.set_base(runtime_actor_id(0), 1), Events{});
    EXPECT_FALSE(w.world->actor_bases.contains(1));
}

TEST(SetBase, StandingCountStopsAt255AndRidersLeaveWhenDestroyed) {
    BaseFixture w;
    const ObjectId base = runtime_actor_id(1);
    // Links 300 riders, actors 100 to 399, to actor 1 directly, without events.
    for (ActorIndex rider = 100; rider < 400; ++rider) ok(w.world->link_actor_base(rider, base, {}));
    // The byte count stops at 255 instead of wrapping, even though 300 riders are linked.
    EXPECT_EQ(w.standing_count(1), 255);
    w.world->destroyed_actors.insert(150);
    const auto riders = ok(w.world->based_actors(1));
    // The rider list itself holds all 300 links. based_actors leaves out destroyed riders, which
    // gives 299 here.
    EXPECT_EQ(riders.size(), 299u);
    EXPECT_EQ(std::count(riders.begin(), riders.end(), 150u), 0);
}

TEST(UpdateActorBase, KeepsTheListsInStepWithoutEvents) {
    BaseFixture w;
    // The third argument is the level object. Neither call queues events, since update_actor_base
    // takes no action list.
    ok(w.world->update_actor_base(0, runtime_actor_id(1), w.level));
    ok(w.world->update_actor_base(2, runtime_actor_id(1), w.level));
    EXPECT_EQ(w.standing_count(1), 2);
    ok(w.world->update_actor_base(0, runtime_actor_id(2), w.level));
    // Moving rider 0 to base 2 removes it from base 1's list and lowers base 1's count.
    EXPECT_EQ(ok(w.world->based_actors(1)), (std::vector<ActorIndex>{2}));
    EXPECT_EQ(ok(w.world->based_actors(2)), (std::vector<ActorIndex>{0}));
    EXPECT_EQ(w.standing_count(1), 1);
}

}  // namespace
}  // namespace quorvel::world
