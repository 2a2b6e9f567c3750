/*
 * Checks how collision actors are built from property maps and cached. collision_fields picks the
 * properties a class's collision depends on. collision_actor_from_fields turns a map into a shape,
 * rejecting bad values with a text naming the property. ensure_collision_actors builds the cache
 * only while every other actor's map is in the world. collision_actors is indexed by actor, and
 * collision_index orders the colliding ones by minimum X, then by actor. Moves, spawns and
 * property writes refresh single entries. Base chain queries fail past 64 links.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "runtime/world/movement/movement_world.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using testing::ok;
using testing::find;
using testing::property_id;

constexpr float inf = std::numeric_limits<float>::infinity();

TEST(CollisionFields, ReadTheActorsOwnValuesOrFailWithTheirTexts) {
    testing::MovementWorld w;
    auto& world = *w.world;
    const auto ball = w.class_("Ball");
    // Only shape-related properties are listed: CollisionRadius is one, Tag is not. Flags such as
    // main_scale and player_like come from the class.
    const auto fields = ok(world.collision_fields(ball));
    EXPECT_TRUE(fields.contains(property_id(world, "Engine.Actor", "CollisionRadius")));
    EXPECT_FALSE(fields.contains(property_id(world, "Engine.Actor", "Tag")));
    EXPECT_FALSE(fields.main_scale);
    EXPECT_TRUE(ok(world.collision_fields(find(world, "Engine.PlayerPawn"))).player_like);

    // No values at all: an upright cylinder of radius 0 at the origin, scale 1.
    const auto bare = ok(world.collision_actor_from_fields(7, {}, fields));
    EXPECT_EQ(bare.actor_index, 7u);
    EXPECT_EQ(bare.location, glm::vec3{0.0f});
    EXPECT_EQ(bare.scale, glm::vec3{1.0f});
    EXPECT_FALSE(bare.b_collide_actors);

    struct Case {
        const char* property;
        StoredValue value;
        const char* error;  // none: accepted
    };
    // Each case sets one property alone. -0.0 is an accepted height. A negative height, a
    // non-finite location and the other values listed are refused, each with the exact text shown.
    const Case cases[] = {
        {"CollisionHeight", Value::floating(-0.0f), nullptr},
        {"CollisionHeight", Value::floating(-0.5f),
         "actor property CollisionHeight is Value(Float(-0.5))"},
        {"Location", Value::vector(0, inf, 0),
         "actor property Location is Value(Vector([0.0, inf, 0.0]))"},
        {"CollideType", Value::integer(2), "actor property CollideType is Value(Int(2))"},
        {"Brush", Value::integer(1), "actor property Brush is Value(Int(1))"},
        {"bBlockActors", Value::byte(1), "actor property bBlockActors is Value(Byte(1))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        const PropertyMap map{{property_id(world, "Engine.Actor", c.property), c.value}};
        const auto built = world.collision_actor_from_fields(0, map, fields);
        if (!c.error) {
            EXPECT_TRUE(built);
            continue;
        }
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error(), c.error);
    }
}

TEST(CollisionFields, ABrushThatFailsToDecodeIsTriedAgain) {
    testing::MovementWorld w;
    auto& world = *w.world;
    const auto fields = ok(world.collision_fields(w.class_("Ball")));
    // A class export is no model.
    const PropertyMap map{{fields.brush, StoredValue::object(object_id(w.class_("Ball")))}};
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto built = world.collision_actor_from_fields(0, map, fields);
        ASSERT_FALSE(built);
        EXPECT_TRUE(built.error().starts_with("could not decode brush model: ")) << built.error();
        // The failure is not cached in brush_collisions, so every build decodes again and fails
        // again.
        EXPECT_TRUE(world.brush_collisions.empty());
    }
}

TEST(BaseChains, FollowAtMost64Links) {
    testing::MovementWorld w;
    auto& world = *w.world;
    // 0 stands on 1, 1 on 2, ... 64 on 65.
    for (ActorIndex actor = 0; actor <= 65; ++actor) {
        w.add(actor, "Game.Ball", {0, 0, 0});
        // Each actor's base is the next actor. Actor 65 points at 66, which was never added.
        world.actor_bases[actor] = runtime_actor_id(actor + 1);
    }
    // Reaching 64 from 0 takes 64 links, which is still allowed.
    EXPECT_EQ(world.actor_is_based_on(0, 64), true);  // the 64th link
    // From 60 the chain runs through 61 to 65, then stops at the unregistered 66 without reaching
    // 0.
    EXPECT_EQ(world.actor_is_based_on(60, 0), false) << "the chain ends at 66, unregistered";
    // Without 65's base the chain from 0 has 65 links. Searching it for 100 hits the depth limit,
    // which is an error rather than false.
    world.actor_bases.erase(65);
    const auto too_long = world.actor_is_based_on(0, 100);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().message(), "script call depth exceeds 64");
    // Actor 2's chain reaches 64 within the limit, so the two share a chain.
    EXPECT_EQ(world.actors_share_base_chain(64, 2), true);
}

TEST(CollisionCache, IndexesByMinimumXThenActor) {
    testing::MovementWorld w;
    auto& world = *w.world;
    w.add(2, "Game.Ball", {0.0f, 0, 0}, 0);
    w.add(3, "Game.Ball", {0.0f, 0, 0}, 0);
    // Actor 5's minimum X is -0.0, which the index sorts ahead of 0.0. Actors 2 and 3 tie at 0.0
    // and sort by actor index.
    w.add(5, "Game.Ball", {-0.0f, 0, 0}, 0);
    w.add(1, "Game.Ball", {-50, 0, 0});
    w.add(4, "Game.Ball", {100, 0, 0});
    // Actor 4 has an entry but stays out of the index, since it does not collide with actors.
    w.set(4, "bCollideActors", Value::boolean(false));
    // Bounds that overflow to infinity have no place in a bisected index.
    w.add(6, "Game.Ball", {3e38f, 0, 0}, 3e38f);
    // Actor 2 asks, so its map is held and passed in while every other map stays in the world.
    PropertyMap held = w.take(0 + 2);
    ok(world.ensure_collision_actors(2, held));
    // The list is sized to the highest actor index plus one, so 7 entries for actors 0 to 6 even
    // though 0 was never added.
    EXPECT_EQ(world.collision_actors.size(), 7u);
    EXPECT_TRUE(world.collision_actors[4] && world.collision_actors[6]);
    EXPECT_EQ(world.collision_index, (std::vector<ActorIndex>{1, 5, 2, 3}));

    // The sphere query includes the asking actor; a moved actor takes its new place once.
    EXPECT_EQ(ok(world.colliding_actors({0, 0, 0}, 2, held, 1)),
              (std::vector<ActorIndex>{2, 3, 5}));
    ActorActions actions;
    ok(world.set_actor_location(1, w.class_("Ball"), world.actor_properties.at(1), {40, 0, 0},
                                actions));
    // After moving to x=40, actor 1 leaves the front of the index and takes its new place once, at
    // the end.
    EXPECT_EQ(world.collision_index, (std::vector<ActorIndex>{5, 2, 3, 1}));
    ok(world.set_actor_rotation(1, w.class_("Ball"), world.actor_properties.at(1),
                                {0, 16384, 0}, actions));
    // Yaw 16384 is a quarter of the 65536 full turn used in move_test, so the first rotation axis
    // turns onto +Y.
    EXPECT_NEAR(world.collision_actors[1]->shape.rotation_axes[0].y, 1.0f, 1e-6f);
    EXPECT_EQ(actions.size(), 2u);

    // Spawned after the build: the list grows for it.
    w.add(9, "Game.Ball", {-100, 0, 0});
    // Actor 9 was added after the build. Refreshing it grows the list to 10 and puts it first, at
    // minimum X -100.
    ok(world.refresh_cached_collision_actor(9, w.class_("Ball"), world.actor_properties.at(9)));
    EXPECT_EQ(world.collision_actors.size(), 10u);
    EXPECT_EQ(world.collision_index.front(), 9u);
}

TEST(CollisionCache, ABuildNeedsEveryOtherMapAtRest) {
    testing::MovementWorld w;
    auto& world = *w.world;
    w.add(0, "Game.Ball", {0, 0, 0});
    w.add(1, "Game.Ball", {0, 0, 0});
    // Actor 1's map is held outside the world, so it is missing when the cache is built.
    PropertyMap held = w.take(1);
    const auto built = world.ensure_collision_actors(0, world.actor_properties.at(0));
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "actor 1 instance is active");
}

TEST(CollisionCache, TracesSkipTheTracerAndNonBrushesWithoutTheFlag) {
    testing::MovementWorld w;
    auto& world = *w.world;
    w.add(0, "Game.Ball", {0, 0, 0});
    w.add(2, "Game.Ball", {100, 0, 0});
    w.add(1, "Game.Ball", {100, 0, 0});
    PropertyMap held = w.take(0);
    const auto hits =
        ok(world.trace_collision_actors({0, 0, 0}, {200, 0, 0}, {5, 50, 5}, 0, held, true));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].actor, 1u);
    EXPECT_EQ(hits[1].actor, 2u);
    EXPECT_EQ(hits[0].time, hits[1].time);
    EXPECT_TRUE(
        ok(world.trace_collision_actors({0, 0, 0}, {200, 0, 0}, {}, 0, held, false)).empty());
}

TEST(CollisionCache, WritesToShapePropertiesRefreshTheEntry) {
    testing::MovementWorld w;
    auto& world = *w.world;
    w.add(0, "Game.Ball", {0, 0, 0});
    ok(world.ensure_collision_actors(0, world.actor_properties.at(0)));
    w.set(0, "CollisionRadius", Value::floating(30));
    // After a write, update_cached_collision_property re-reads that property into the cached
    // entry.
    ok(world.update_cached_collision_property(
        0, property_id(world, "Engine.Actor", "CollisionRadius"), nullptr));
    EXPECT_EQ(world.collision_actors[0]->shape.collision_radius, 30.0f);
    w.set(0, "bCollideActors", Value::boolean(false));
    ok(world.update_cached_collision_property(
        0, property_id(world, "Engine.Actor", "bCollideActors"), nullptr));
    // Turning bCollideActors off takes the actor out of the index.
    EXPECT_TRUE(world.collision_index.empty());
}

}  // namespace
}  // namespace quorvel::world
