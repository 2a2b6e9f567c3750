/*
 * Checks how level collision decides where a Crate may be put. It covers three calls:
 * find_spawn_location on a stored map, set_actor_location_placing on a map taken out the way
 * moving code holds it, and place_actor, which serves the host. The flags bCollideWorld and
 * bCollideWhenPlacing choose between keeping the requested spot exactly and fitting the crate
 * against the level. Fitting can shift the crate a little or find no room at all. Placement
 * results are optional locations, so "no room" is a success with an empty result, distinct from an
 * error.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "runtime/world/movement/movement_world.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using runtime::Vector;
using testing::Events;
using testing::ok;

// Crate 1 (radius 10, height 10) with the placement flag of its own, in the box room.
struct PlacementWorld : testing::MovementWorld {
    PlacementWorld()
        : MovementWorld{[](support::ScriptPackage& game) {
              game.class_("Crate", "Engine.Actor")
                  .property("bCollideWhenPlacing", support::type::bool_());
          }} {
        // Crate 1 starts at (0, 0, 100) with the default radius and height of 10.
        add(1, "Game.Crate", {0, 0, 100});
    }

    // Two 1-unit shelves 8 apart: a crate of radius and height 5 put between them is thrown
    // clear of both only far from where it was asked for, so there is no room there.
    void with_shelves() {
        auto built = physics::BspCollision::from_model(support::room_with_shelves({100, 108}, 1));
        ASSERT_TRUE(built);
        world->collision = std::make_shared<const physics::BspCollision>(std::move(*built));
    }

    // Sets both flags that ask for the crate to be fitted against the level.
    void flags(bool world_flag, bool placing) {
        set(1, "bCollideWorld", Value::boolean(world_flag));
        set(1, "bCollideWhenPlacing", Value::boolean(placing));
    }
};

TEST(SpawnLocation, KeepsFitsOrRefusesByTheLevel) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    enum class Level { none, room, shelves };
    struct Case {
        const char* name;
        Level level;
        bool world_flag, placing;
        Vector request;
        std::optional<Vector> expected;  // x only compared when NaN-free; none: no room
        const char* error;
    };
    const Case cases[] = {
        {"no flags, no level", Level::none, false, false, {900, 0, 0}, Vector{900, 0, 0},
         nullptr},
        {"placing flag without a level", Level::none, false, true, {0, 0, 100}, std::nullopt,
         "Spawn requires a configured BSP collision model"},
        {"free spot kept", Level::room, true, false, {0, 0, 100}, Vector{0, 0, 100}, nullptr},
        {"pushed out of the wall", Level::room, false, true, {507, 0, 100},
         Vector{nan, 0, 100}, nullptr},
        {"no room between the shelves", Level::shelves, true, false, {0, 0, 100.5f},
         std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlacementWorld w;
        if (c.level == Level::room) w.with_room();
        if (c.level == Level::shelves) {
            w.with_shelves();
            w.set(1, "CollisionRadius", Value::floating(5));
            w.set(1, "CollisionHeight", Value::floating(5));
        }
        w.flags(c.world_flag, c.placing);
        w.set(1, "Location", Value::vector(c.request.x, c.request.y, c.request.z));
        const auto& properties = w.world->actor_properties.at(1);
        const PropertyMap before = properties;
        // The stored map is handed over directly, and the snapshot taken above proves nothing in
        // it changes.
        const auto found = w.world->find_spawn_location(w.class_("Crate"), properties);
        EXPECT_EQ(w.world->actor_properties.at(1), before) << "spawning writes nothing";
        if (c.error) {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error(), c.error);
            continue;
        }
        ASSERT_TRUE(found) << found.error();
        // Separates "no room", which is an empty location, from a kept or shifted spot.
        ASSERT_EQ(found->has_value(), c.expected.has_value());
        if (!c.expected) continue;
        if (std::isnan(c.expected->x)) {
            // A crate asked for at x 507 is pushed back to somewhere in (480, 502].
            EXPECT_LE((*found)->x, 502.0f + 1e-3f);
            EXPECT_GT((*found)->x, 480.0f);
        } else {
            EXPECT_EQ(testing::xyz(**found), testing::xyz(*c.expected));
        }
    }
}

TEST(PlacingSetLocation, PutsShiftsOrRefuses) {
    PlacementWorld w;
    w.with_room();
    ActorActions actions;
    // The crate's map is taken out, so the placing calls below work on held.
    PropertyMap held = w.take(1);
    const auto crate = w.class_("Crate");

    // No flag: exactly where asked, even in the wall.
    Vector into_wall{600, 0, 100};
    // Without either flag, the crate goes to x 600 exactly, even though that is inside the wall.
    EXPECT_TRUE(ok(w.world->set_actor_location_placing(1, crate, held, into_wall, actions)));
    EXPECT_EQ(testing::xyz(w.location_of(1, &held)), testing::xyz({600, 0, 100}));

    // Colliding with the world: no room leaves everything as it was.
    ok(w.world->set_actor_value(crate, held, "bCollideWorld", Value::boolean(true)));
    ok(w.world->set_actor_value(crate, held, "CollisionRadius", Value::floating(5)));
    ok(w.world->set_actor_value(crate, held, "CollisionHeight", Value::floating(5)));
    w.with_shelves();
    actions.clear();
    Vector between{0, 0, 100.5f};
    // With radius and height 5 between the shelves at 100 and 108 there is no room. The call
    // returns false, emits no actions, keeps the old x of 600, and leaves between as it was
    // passed.
    EXPECT_FALSE(ok(w.world->set_actor_location_placing(1, crate, held, between, actions)));
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(testing::xyz(w.location_of(1, &held)), testing::xyz({600, 0, 100}));
    EXPECT_EQ(testing::xyz(between), testing::xyz({0, 0, 100.5f}));

    // Near the wall: shifted, and the action and the argument agree with the property.
    w.with_room();
    Vector near{509, 0, 100};
    // near is rewritten to the chosen spot, at most 507. The property and the single SetLocation
    // action both carry that same spot.
    EXPECT_TRUE(ok(w.world->set_actor_location_placing(1, crate, held, near, actions)));
    EXPECT_LE(near.x, 507.0f + 1e-3f);
    EXPECT_EQ(testing::xyz(w.location_of(1, &held)), testing::xyz(near));
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(testing::xyz(actions[0].get_if<ActorAction::SetLocation>()->location), testing::xyz(near));
    // Returns the map, so the crate is at rest again.
    w.world->actor_properties[1] = std::move(held);
}

TEST(PlacingSetLocation, QueuesTouchesAfterTheMoveAndServesTheHost) {
    PlacementWorld w;
    w.with_room();
    w.add(2, "Game.Ball", {200, 0, 100});
    // The radius-10 crate at x 205 overlaps the radius-10 ball at x 200. Both get a queued Touch
    // after the SetLocation, the crate's first.
    const auto [placed, actions] = ok(w.world->place_actor(1, {205, 0, 100}));
    EXPECT_TRUE(placed);
    ASSERT_FALSE(actions.empty());
    EXPECT_TRUE(actions[0].get_if<ActorAction::SetLocation>() != nullptr);
    EXPECT_EQ(testing::events(actions), (Events{"queued Touch@1", "queued Touch@2"}));
    EXPECT_TRUE(w.world->actor_properties.contains(1)) << "the map is back at rest";

    // A NaN coordinate is refused, and the message includes the location.
    const auto invalid =
        w.world->place_actor(1, {std::numeric_limits<float>::quiet_NaN(), 0, 0});
    ASSERT_FALSE(invalid);
    EXPECT_TRUE(invalid.error().message().ends_with("location [NaN, 0.0, 0.0] is invalid"))
        << invalid.error().message();
    PropertyMap held = w.take(1);
    // While the crate's map is taken out, place_actor refuses with an ActiveActorContext error.
    EXPECT_TRUE(w.world->place_actor(1, {0, 0, 100}).error().is<dispatch::ActiveActorContext>());
    w.world->actor_properties[1] = std::move(held);
}

}  // namespace
}  // namespace quorvel::world
