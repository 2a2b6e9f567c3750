#include "physics/placement.h"
#include "shapes.h"
#include "support/bsp_fixtures.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace quorvel::physics {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

CollisionActor cylinder(glm::vec3 at, float radius, float height) {
    return {.location = at, .collision_height = height, .collision_radius = radius};
}

CollisionActor visual_box(glm::vec3 at, glm::vec3 pre_pivot, glm::vec3 half) {
    return {.visual_bounds = VisualBounds{-half, half},
            .location = at,
            .pre_pivot = pre_pivot,
            .collide_type = collide_visual_bounds};
}

// Any brush will do: the level queries look only at the actor's own shape fields.
std::shared_ptr<const BspCollision> some_brush() {
    return std::make_shared<const BspCollision>(fixture::build(support::box_room()));
}

// The box room's interior is [-512, 512] × [-512, 512] × [0, 256].
class Placement : public ::testing::Test {
protected:
    BspCollision room = fixture::build(support::box_room());
};

TEST_F(Placement, BlockedTestsTheActorsOwnShape) {
    CollisionActor brush_in_wall = cylinder({-495, 0, 100}, 20, 40);
    brush_in_wall.brush = some_brush();
    CollisionActor turned = cylinder({-500, 0, 100}, 20, 40);
    turned.collide_type = collide_turned_box;
    turned.collision_width = 5;
    turned.rotation_axes = fixture::yaw(90);  // 5 wide along x: clear of the wall
    struct Case {
        const char* name;
        CollisionActor actor;
        bool blocked;
    };
    const Case cases[] = {
        {"cylinder in the open", cylinder({0, 0, 100}, 20, 40), false},
        {"cylinder sunk into the floor", cylinder({0, 0, 30}, 20, 40), true},
        {"cylinder 3 units into a wall", cylinder({-495, 0, 100}, 20, 40), true},
        {"brush actor by its cylinder", brush_in_wall, true},
        {"quarter-turned narrow box", turned, false},
        {"visual box shifted into the wall by its pre-pivot",
         visual_box({-480, 0, 100}, {-30, 0, 0}, {10, 10, 10}), true},
        {"visual box shifted out of it", visual_box({-505, 0, 100}, {30, 0, 0}, {10, 10, 10}),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bsp_placement_blocked(room, c.actor), c.blocked);
    }
}

TEST_F(Placement, FreeTargetIsTakenAsItIs) {
    CollisionActor actor = cylinder({300, 300, 300}, 20, 40);
    const glm::vec3 target{10, 20, 100};
    EXPECT_EQ(find_placement_location(room, actor, target), target);
    EXPECT_EQ(actor.location, target);
}

TEST_F(Placement, PushesAnActorOutOfAWall) {
    // The −X probe from x = −495 meets the wall's clip face at −512.1 after 17.1 of its 20
    // units: t = (17.1 − 0.5)/20 = 0.83, and the push is (1.05 − (0.83 + 1/20))·20 = 3.4.
    CollisionActor actor = cylinder({}, 20, 40);
    const auto found = find_placement_location(room, actor, {-495, 0, 100});
    ASSERT_TRUE(found);
    EXPECT_NEAR(found->x, -491.6f, 1e-3f);
    EXPECT_EQ(found->y, 0.0f);
    EXPECT_EQ(found->z, 100.0f);
    EXPECT_EQ(actor.location, *found);
    EXPECT_FALSE(bsp_placement_blocked(room, actor));

    // A turned box with width 0 is as wide as its radius: its −Y probe reaches 20 units.
    CollisionActor box = cylinder({}, 20, 40);
    box.collide_type = collide_turned_box;
    const auto found_box = find_placement_location(room, box, {0, -495, 100});
    ASSERT_TRUE(found_box);
    EXPECT_NEAR(found_box->y, -491.6f, 1e-3f);
}

TEST_F(Placement, RefusesAPlaceTooFarFromTheTarget) {
    // Two 1-unit shelves 8 apart: the probes throw a small cylinder out of the lower one,
    // through the gap and out above the upper one, to a free place more than 1.5·D away.
    const auto shelves = fixture::build(support::room_with_shelves({100, 108}, 1));
    CollisionActor actor = cylinder({}, 5, 5);
    const glm::vec3 target{0, 0, 100.5f};
    EXPECT_FALSE(find_placement_location(shelves, actor, target));
    const float reach = std::sqrt(25.0f + 25.0f + 25.0f) + 2.0f;
    EXPECT_GT(glm::length(actor.location - target), 1.5f * reach);
    EXPECT_FALSE(bsp_placement_blocked(shelves, actor));
}

TEST_F(Placement, NoPlaceForANonFiniteTarget) {
    CollisionActor actor = cylinder({}, 20, 40);
    EXPECT_FALSE(find_placement_location(room, actor, {nan, 0, 100}));
    EXPECT_FALSE(
        find_placement_location(room, actor, {0, 0, std::numeric_limits<float>::infinity()}));
}

TEST_F(Placement, LevelSweepUsesTheWorldBoxOrTheShrunkBrushBox) {
    const glm::vec3 delta{1000, 0, 0};
    // The +X wall stops a box of half width w at 512 − w, pulled back 0.5 unit.
    const auto time_for = [&](const CollisionActor& actor) {
        const auto hit = sweep_world_collision(room, actor, delta);
        if (!hit) {
            ADD_FAILURE() << "no hit";
            return -1.0f;
        }
        EXPECT_EQ(hit->normal, glm::vec3(-1, 0, 0));
        return hit->time;
    };
    EXPECT_NEAR(time_for(cylinder({0, 0, 100}, 20, 40)), (492.0f - 0.5f) / 1000.0f, 1e-6f);
    // A brush actor: its cylinder's box 0.51 smaller on each side; a height of 0.4 becomes 0.
    CollisionActor brush = cylinder({0, 0, 100}, 20, 0.4f);
    brush.brush = some_brush();
    EXPECT_NEAR(time_for(brush), (492.51f - 0.5f) / 1000.0f, 1e-6f);
    // A visual box starts from its centre, 100 units ahead of its location.
    EXPECT_NEAR(time_for(visual_box({0, 0, 100}, {100, 0, 0}, {10, 10, 10})),
                (402.0f - 0.5f) / 1000.0f, 1e-6f);
    EXPECT_FALSE(sweep_world_collision(room, cylinder({0, 0, 100}, 20, 40), {nan, 0, 0}));
}

}  // namespace
}  // namespace quorvel::physics
