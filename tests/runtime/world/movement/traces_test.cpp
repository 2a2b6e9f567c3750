/*
 * Tests the world's line traces, sight checks and shape sweeps against a room with a pillar, the
 * stepped room, or no level at all. Sight places the looker as actor 1 and the target as actor 2,
 * and runs line_of_sight_to or can_see with the looker's properties held. The cases show where
 * each check measures from, that the target's top counts, and how sight radius and facing limit
 * can_see. They also show how player_can_see_me walks the level's pawn list and what the floor,
 * line and box queries return. After a target moves, collision_actors must be cleared for the
 * change to be seen.
 */
#include <gtest/gtest.h>

#include "runtime/world/physics/physics_world.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using runtime::Vector;
using testing::ok;

constexpr ActorIndex looker = 1;
constexpr ActorIndex target = 2;

// Sight in the room with the pillar [-64, 64] × [-64, 64] × [0, 128].
struct Sight : testing::PhysicsWorld {
    Sight() { level_model(support::room_with_pillar()); }

    std::expected<bool, std::string> line_of_sight() {
        return held(looker, [&](const ResolvedObject& k, PropertyMap& m, ActorActions&) {
            return world->line_of_sight_to(looker, k, m, target);
        });
    }
    std::expected<bool, std::string> can_see() {
        return held(looker, [&](const ResolvedObject& k, PropertyMap& m, ActorActions&) {
            return world->can_see(looker, k, m, target);
        });
    }
};

TEST(FastTrace, TracesTheLevelFromTheGivenStartOrTheActor) {
    Sight w;
    w.put(looker, "Game.Walker", {-300, 0, 50});
    const auto trace = [&](std::vector<Value> arguments) {
        return w.held(looker, [&](const ResolvedObject& k, PropertyMap& m, ActorActions&) {
            return w.world->fast_trace_native(k, arguments, m);
        });
    };
    const Value beyond_pillar = Value::vector(300, 0, 200);
    // From Location at z = 50, the line to z = 200 crosses x = 0 at z = 125, under the pillar's
    // top at 128, so it is blocked. From z = 200 it is clear.
    EXPECT_EQ(ok(trace({beyond_pillar, Value{}})), Value::boolean(false)) << "from Location";
    EXPECT_EQ(ok(trace({beyond_pillar, Value::vector(-300, 0, 200)})), Value::boolean(true));
    // An int start is an error, not a blocked trace.
    EXPECT_EQ(trace({beyond_pillar, Value::integer(1)}).error(), "FastTrace start is int");
    w.world->collision.reset();
    EXPECT_EQ(ok(trace({beyond_pillar})), Value::boolean(true)) << "no level: always clear";
}

TEST(Sight, TheTopOfATargetCountsAndEachTestMeasuresFromItsOwnPoint) {
    Sight w;
    w.put(looker, "Game.Walker", {-300, 0, 120});
    w.set(looker, "SightRadius", Value::floating(1000));
    w.set(looker, "PeripheralVision", Value::floating(0.5f));
    // Centre and foot hidden behind the pillar, the top (half the height up) in view.
    w.put(target, "Game.Rock", {300, 0, 120}, 10, 100);
    EXPECT_TRUE(ok(w.line_of_sight()));
    EXPECT_TRUE(ok(w.can_see()));
    // At z = 60 the top is 110, under the pillar, so no point of the target is in view.
    w.set(target, "Location", Value::vector(300, 0, 60));
    w.world->collision_actors.clear();  // rebuild the cache from the new location
    EXPECT_FALSE(ok(w.line_of_sight()));

    // Out of the pillar's way: LineOfSightTo measures from Location, CanSee from the eye.
    Sight open;
    open.put(looker, "Game.Walker", {0, -300, 40});
    // The eye at 140 is 100 above the target, so it is about 316 away (300 across, 100 up) while
    // Location is 300 away.
    open.set(looker, "BaseEyeHeight", Value::floating(100));
    open.set(looker, "SightRadius", Value::floating(310));
    open.put(target, "Game.Rock", {300, -300, 40});
    EXPECT_TRUE(ok(open.line_of_sight()));
    EXPECT_FALSE(ok(open.can_see())) << "the eye is 316 units away";
    open.set(looker, "SightRadius", Value::floating(320));
    EXPECT_TRUE(ok(open.can_see())) << "no peripheral limit at 0";
    open.set(looker, "PeripheralVision", Value::floating(0.9f));
    // Half a turn of yaw points the looker away from the target on +X, outside a 0.9 peripheral
    // limit.
    open.set(looker, "Rotation", Value::rotator(0, 32768, 0));
    EXPECT_FALSE(ok(open.can_see())) << "facing away";
    open.world->collision_actors[target].reset();  // as Destroy leaves it
    EXPECT_FALSE(ok(open.line_of_sight())) << "no cache entry";
}

TEST(Sight, PlayerCanSeeMeWalksThePawnList) {
    // The seen actor 2 at the origin; pawn 1 faces away along -X from `distance` on +X.
    struct Case {
        const char* name;
        float distance;
        bool behind_view;
        bool sees;
    };
    // Facing away, a pawn at 499 does not see the target. In behind view it does at 499 but not at
    // 501.
    const Case cases[] = {
        {"499 facing away", 499, false, false},
        {"499 behind view", 499, true, true},
        {"501 behind view", 501, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PhysicsWorld w;
        w.put(target, "Game.Rock", {0, 0, 0});
        w.put(looker, "Game.Runner", {c.distance, 0, 0});
        w.set(looker, "bBehindView", Value::boolean(c.behind_view));
        // The level's pawn list starts at the looker, which is its only entry here.
        w.set_object(testing::PhysicsWorld::level, "PawnList", looker);
        const auto seen = w.held(target, [&](const ResolvedObject& k, PropertyMap& m, ActorActions&) {
            return w.world->player_can_see_me(target, k, m);
        });
        EXPECT_EQ(ok(seen), c.sees);
    }

    // The asking pawn never sees itself, and a list that loops is refused.
    testing::PhysicsWorld w;
    w.put(looker, "Game.Runner", {0, 0, 0});
    w.set(looker, "bBehindView", Value::boolean(true));
    w.put(target, "Game.Walker", {600, 0, 0});
    w.set_object(testing::PhysicsWorld::level, "PawnList", looker);
    w.set_object(looker, "nextPawn", target);
    const auto ask = [&] {
        return w.held(looker, [&](const ResolvedObject& k, PropertyMap& m, ActorActions&) {
            return w.world->player_can_see_me(looker, k, m);
        });
    };
    // The list runs looker then target. The asker is skipped, and the Walker 600 away does not see
    // it.
    EXPECT_FALSE(ok(ask()));
    // Linking the target back to the looker makes the walk loop, which is refused with an error
    // rather than followed.
    w.set_object(target, "nextPawn", looker);
    EXPECT_EQ(ask().error(), "PlayerCanSeeMe PawnList has a cycle");
}

TEST(Traces, FloorHeightAndShapeSweeps) {
    testing::PhysicsWorld w;
    w.put(looker, "Game.Walker", {0, 0, 100});
    const auto floor = [&](Vector point) {
        return ok(w.held(looker, [&](const ResolvedObject&, PropertyMap& m, ActorActions&) {
            return w.world->floor_height_at(looker, m, point, 50, 10);
        }));
    };
    EXPECT_EQ(floor({200, 0, 30}), std::nullopt) << "no level, no actors";
    w.level_model(support::stepped_room());
    // The probe box is 1 high: it rests on the step's top at 16 (within the sweep's skin).
    EXPECT_NEAR(floor({200, 0, 30}).value_or(-1), 17, 0.6f);
    // A rock of half height 10 at z = 20 has its top at 30, above the step's top at 16.
    w.put(target, "Game.Rock", {200, 0, 20}, 20, 10);
    w.world->collision_actors.clear();  // rebuild the cache with the rock
    EXPECT_GT(floor({200, 0, 50}).value_or(-1), 30.0f) << "the actor's top is nearer";

    const auto between = ok(w.held(looker, [&](const ResolvedObject& k, PropertyMap& m, ActorActions&) {
        return w.world->single_line_check_between(looker, k, m, {0, 0, 100}, {0, 0, 200});
    }));
    // A line straight up through an empty world hits nothing: time 1 is the full length, and kind
    // is 0.
    EXPECT_EQ(between.time, 1.0f);
    EXPECT_EQ(between.kind, 0);
    const auto box = ok(w.held(looker, [&](const ResolvedObject& k, PropertyMap& m, ActorActions&) {
        return w.world->world_collision_box(looker, k, m, true);
    }));
    // The box is Location ± the Walker's radius of 20 and half height of 40: z from 60 to 140
    // around 100.
    EXPECT_EQ(testing::as_value(box.first), Value::vector(-20, -20, 60));
    EXPECT_EQ(testing::as_value(box.second), Value::vector(20, 20, 140));
}

}  // namespace
}  // namespace quorvel::world
