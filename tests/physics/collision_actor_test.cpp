/*
 * Unit tests that pin down how collision actors behave, using plain data built by small factory
 * helpers: the extents and world bounds of each shape, swept hits between pairs of shapes and
 * against solid brushes, overlap between actors and between a sphere and an actor, and the
 * blocking rule between player-like and other actors. They also check sight-cone tests, the total
 * order and text form of sweep records, and the sort key of the collision index. Expected numbers
 * are worked out by hand from the shapes' sizes, so changing a size means redoing that arithmetic.
 */
#include "physics/collision_actor.h"
#include "shapes.h"
#include "support/bsp_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace quorvel::physics {
namespace {

using fixture::yaw;

// Quiet NaN used to feed non-finite positions, deltas and times, which each function under test
// must reject or order last.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Checks each component on its own, so a failure reports which axis is off; the default tolerance
// of 1e-4 absorbs float rounding in rotated bounds.
void expect_vec(glm::vec3 actual, glm::vec3 expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Radius and height land in the collision fields unchanged; the sweep tests give the target index
// 2 so it differs from the mover's default of 1.
CollisionActor cylinder(glm::vec3 at, float radius, float height, std::size_t index = 1) {
    return {.actor_index = index,
            .location = at,
            .collision_height = height,
            .collision_radius = radius,
            .b_collide_actors = true};
}

// Size maps x to collision_radius, y to collision_width and z to collision_height; the cases below
// show that a width of 0 yields a square box with both horizontal extents equal to the radius.
CollisionActor turned_box(glm::vec3 at, glm::vec3 size, const glm::mat3& turn = glm::mat3{1.0f},
                          std::size_t index = 1) {
    return {.actor_index = index,
            .location = at,
            .collision_height = size.z,
            .collision_radius = size.x,
            .collision_width = size.y,
            .rotation_axes = turn,
            .b_collide_actors = true,
            .collide_type = collide_turned_box};
}

// Visual-bounds actor carrying no radius or height; its box comes from the bounds shifted by
// pre_pivot, then turned and placed at the location.
CollisionActor visual_box(glm::vec3 at, VisualBounds bounds, glm::vec3 pre_pivot,
                          const glm::mat3& turn = glm::mat3{1.0f}) {
    return {.visual_bounds = bounds,
            .location = at,
            .rotation_axes = turn,
            .pre_pivot = pre_pivot,
            .b_collide_actors = true,
            .collide_type = collide_visual_bounds};
}

// A solid brush [-64, 64] × [-64, 64] × [0, 128] in its own frame; its +Y face is node 2.
std::shared_ptr<const BspCollision> box_brush() {
    support::BspBuilder b;
    b.add_solid_box({-64, -64, 0}, {64, 64, 128});
    b.model().first_flag = true;
    // The built collision is shared immutably, so several actors in one test may hold the same
    // brush.
    return std::make_shared<const BspCollision>(fixture::build(b.take()));
}

TEST(CollisionActorShape, ExtentsAndBoundsOfEachShape) {
    // The yaw of 90 swaps the box's horizontal extents to {4, 10, 20}, while the square brush's
    // bounds stay the same under the turn.
    CollisionActor brush_mover = turned_box({1000, 0, 0}, {10, 4, 20}, yaw(90));
    brush_mover.brush = box_brush();
    // A visual-bounds actor with default (empty) bounds; the case below expects it to fall back to
    // its cylinder sizes.
    CollisionActor type3_without_bounds = cylinder({0, 0, 0}, 8, 16);
    type3_without_bounds.collide_type = collide_visual_bounds;
    struct Case {
        const char* name;
        CollisionActor actor;
        glm::vec3 extents;
        glm::vec3 centre;
        glm::vec3 half;
    };
    // Worked example for the quarter-turned visual box: yaw(90) sends x 0..20 to y 0..20 and y
    // 0..10 to x -10..0, giving centre (-5, 10, 5) and half (5, 10, 5); the pre-pivot case moves
    // the bounds' z centre 20 down to 0, so the centre sits at the location's z of 100.
    const Case cases[] = {
        {"cylinder", cylinder({100, 0, 5}, 20, 40), {20, 20, 40}, {100, 0, 5}, {20, 20, 40}},
        {"square turned box", turned_box({0, 0, 0}, {20, 0, 40}), {20, 20, 40}, {}, {20, 20, 40}},
        {"narrow turned box, quarter turn", turned_box({0, 0, 0}, {20, 5, 40}, yaw(90)),
         {5, 20, 40}, {}, {5, 20, 40}},
        {"visual box with pre-pivot", visual_box({50, 0, 100}, {{-10, -10, 0}, {10, 10, 40}},
                                                 {0, 0, -20}),
         {10, 10, 20}, {50, 0, 100}, {10, 10, 20}},
        {"visual box, quarter turn", visual_box({0, 0, 0}, {{0, 0, 0}, {20, 10, 10}}, {}, yaw(90)),
         {5, 10, 5}, {-5, 10, 5}, {5, 10, 5}},
        {"collide type 3 without bounds", type3_without_bounds, {8, 8, 16}, {}, {8, 8, 16}},
        // Extents follow the collide type; bounds are the placed brush's, grown by 0.1.
        {"brush", brush_mover, {4, 10, 20}, {1000, 0, 64}, {64.1f, 64.1f, 64.1f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_vec(collision_actor_world_extents(c.actor), c.extents);
        const auto bounds = collision_actor_world_bounds(c.actor);
        ASSERT_TRUE(bounds);
        expect_vec(bounds->centre, c.centre);
        expect_vec(bounds->half_extents, c.half);
    }

    // A brush placed where its bounds cannot be had gives none.
    brush_mover.location.x = nan;
    // With a NaN location the brush's bounds are not computed at all, rather than being returned
    // as non-finite values.
    EXPECT_FALSE(collision_actor_world_bounds(brush_mover));

    // Same quarter turn as above but placed at x 100, so x spans 90..100 and y spans 0..20.
    const auto [min, max] =
        transform_visual_bounds({0, 0, 0}, {20, 10, 10}, {100, 0, 0}, yaw(90));
    expect_vec(min, {90, 0, 0});
    expect_vec(max, {100, 20, 10});
}

TEST(CollisionActorSweep, EachPairOfShapesTakesItsTest) {
    const glm::vec3 along_x{100, 0, 0};
    // 19 units to the side a cylinder grazes the other's round side; a box meets its face.
    const auto off_axis = cylinder({50, 19, 0}, 10, 10, 2);
    // Combined radius 20 against a side offset of 19, so contact happens before the centres line
    // up in x.
    const auto round_hit = sweep_collision_actors(cylinder({0, 0, 0}, 10, 10), off_axis, along_x);
    ASSERT_TRUE(round_hit);
    EXPECT_FALSE(round_hit->node);
    // Contact x is 50 - sqrt(20² - 19²) ≈ 43.76; the mover then stops 1 unit short, giving the
    // time below.
    const float graze = 50.0f - std::sqrt(400.0f - 361.0f);
    EXPECT_NEAR(round_hit->time, (graze - 1.0f) / 100.0f, 1e-5f);
    // Normal points from the target's centre back toward the mover at contact: (-sqrt(39), -19)
    // over the combined radius of 20.
    expect_vec(round_hit->normal, {-std::sqrt(39.0f) / 20.0f, -19.0f / 20.0f, 0});

    const auto face_hit =
        sweep_collision_actors(turned_box({0, 0, 0}, {10, 0, 10}), off_axis, along_x);
    ASSERT_TRUE(face_hit);
    // The box's half width of 10 plus the cylinder's radius 10 leaves a gap of 30 in x; minus the
    // 1-unit pull-back that is 29 of 100.
    EXPECT_NEAR(face_hit->time, 0.29f, 1e-5f);
    expect_vec(face_hit->normal, {-1, 0, 0});

    // A turned box is met on its own axes: a quarter turn puts its width of 2 along x.
    const auto thin = turned_box({50, 0, 0}, {10, 2, 10}, yaw(90), 2);
    const auto thin_hit = sweep_collision_actors(cylinder({0, 0, 0}, 10, 10), thin, along_x);
    ASSERT_TRUE(thin_hit);
    // Contact at 50 - 2 - 10 = 38, less the 1-unit pull-back gives 37 of 100.
    EXPECT_NEAR(thin_hit->time, 0.37f, 1e-5f);
    expect_vec(thin_hit->normal, {-1, 0, 0});

    // A brush mover sweeps a box 0.51 smaller on every side.
    auto brush_mover = turned_box({0, 0, 0}, {10, 0, 10});
    const auto target = turned_box({100, 0, 0}, {10, 0, 10}, glm::mat3{1.0f}, 2);
    // Plain boxes: 100 - 10 - 10 - 1 = 79 of 100.
    EXPECT_NEAR(sweep_collision_actors(brush_mover, target, along_x)->time, 0.79f, 1e-5f);
    brush_mover.brush = box_brush();
    // With a brush the mover's half size becomes 9.49, so the gap is 100 - 10 - 9.49 = 80.51 and
    // the time after pull-back is 79.51 / 100.
    EXPECT_NEAR(sweep_collision_actors(brush_mover, target, along_x)->time, 0.7951f, 1e-5f);

    // Against a brush the hit names its node: a cylinder mover is swept as a cylinder (1-unit
    // pull-back), a box mover as a box (0.5-unit pull-back).
    auto brush = turned_box({1000, 0, 0}, {0, 0, 0}, yaw(90), 3);
    // The yaw of 90 turns the brush's +Y face (node 2) to face -x, toward movers coming from lower
    // x.
    brush.brush = box_brush();
    const auto into_brush = sweep_collision_actors(cylinder({800, 0, 64}, 16, 32), brush,
                                                   {400, 0, 0});
    ASSERT_TRUE(into_brush);
    EXPECT_EQ(into_brush->node, 2u);
    // The mover starts 120.1 units short of the contact the test expects and moves 400, so the
    // time is that distance less the pull-back, over 400.
    EXPECT_NEAR(into_brush->time, (120.1f - 1.0f) / 400.0f, 1e-5f);
    expect_vec(into_brush->normal, {-1, 0, 0});
    const auto box_into_brush =
        sweep_collision_actors(turned_box({800, 0, 64}, {16, 0, 16}), brush, {400, 0, 0});
    ASSERT_TRUE(box_into_brush);
    EXPECT_EQ(box_into_brush->node, 2u);
    // Same approach as the cylinder above, but the box mover's pull-back is half a unit.
    EXPECT_NEAR(box_into_brush->time, (120.1f - 0.5f) / 400.0f, 1e-5f);

    // Invalid input answers no hit.
    EXPECT_FALSE(sweep_collision_actors(cylinder({0, 0, 0}, 10, 10), off_axis, {nan, 0, 0}));
    // A negative radius is rejected like a non-finite delta.
    EXPECT_FALSE(sweep_collision_actors(cylinder({0, 0, 0}, -1, 10), off_axis, along_x));
}

TEST(CollisionActorOverlap, ShapesAndBrushes) {
    struct Case {
        const char* name;
        CollisionActor a, b;
        bool overlap;
    };
    auto brush = turned_box({1000, 0, 0}, {0, 0, 0}, yaw(90));
    brush.brush = box_brush();  // world x 936..1064
    // Overlap is strict for cylinder pairs: centres 20 apart with radii 10 and 10 only touch, and
    // heights of 10 stacked 20 apart only touch. The quarter-turned thin box reaches 2 units in x,
    // so it meets the cylinder below 12 units and misses at 12.5; each pair is tried in both
    // orders.
    const Case cases[] = {
        {"cylinders touching", cylinder({0, 0, 0}, 10, 10), cylinder({20, 0, 0}, 10, 10), false},
        {"cylinders", cylinder({0, 0, 0}, 10, 10), cylinder({19.9f, 0, 0}, 10, 10), true},
        {"cylinders stacked", cylinder({0, 0, 0}, 10, 10), cylinder({0, 0, 20}, 10, 10), false},
        {"cylinder and thin box", cylinder({0, 0, 0}, 10, 10),
         turned_box({11.5f, 0, 0}, {10, 2, 10}, yaw(90)), true},
        {"cylinder and thin box apart", cylinder({0, 0, 0}, 10, 10),
         turned_box({12.5f, 0, 0}, {10, 2, 10}, yaw(90)), false},
        {"thin box and cylinder", turned_box({11.5f, 0, 0}, {10, 2, 10}, yaw(90)),
         cylinder({0, 0, 0}, 10, 10), true},
        {"thin box and cylinder apart", turned_box({12.5f, 0, 0}, {10, 2, 10}, yaw(90)),
         cylinder({0, 0, 0}, 10, 10), false},
        {"brush and cylinder", brush, cylinder({930, 0, 64}, 10, 10), true},
        {"brush and cylinder apart", brush, cylinder({920, 0, 64}, 10, 10), false},
        {"cylinder and brush", cylinder({930, 0, 64}, 10, 10), brush, true},
        {"cylinder and brush apart", cylinder({920, 0, 64}, 10, 10), brush, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collision_actors_overlap(c.a, c.b), c.overlap);
    }
}

TEST(CollisionActorOverlap, SphereAgainstCapsuleAndBox) {
    // The capsule's top reaches 30, so a sphere of radius 5 at z 35 touches it; unlike cylinder
    // pairs, touching counts as overlap here.
    const auto tall = cylinder({0, 0, 0}, 10, 30);   // capsule: ends 20 above and below
    // The ball has the collision radius of 10 about the location: a sphere at (0, 8, 8) is
    // sqrt(128) ≈ 11.31 away, past 10 + 1.
    const auto short_one = cylinder({0, 0, 0}, 10, 4);  // shorter than its radius: a ball
    // Turned 45 degrees, the corner sits at 10·sqrt(2) ≈ 14.14 on the x axis, between the two test
    // spheres' near edges of 13.5 and 14.5.
    const auto box = turned_box({0, 0, 0}, {10, 10, 10}, yaw(45));
    auto brush = cylinder({0, 0, 0}, 10, 10);
    brush.brush = box_brush();
    struct Case {
        const char* name;
        CollisionActor actor;
        glm::vec3 centre;
        float radius;
        bool overlap;
    };
    // A radius of -0 still counts touching, while any negative radius or NaN centre gives false; a
    // brush actor gives no overlap even with a radius of 100 covering it.
    const Case cases[] = {
        {"touching the capsule's top", tall, {0, 0, 35}, 5, true},
        {"above the capsule", tall, {0, 0, 35.01f}, 5, false},
        {"touching the side", tall, {15, 0, -10}, 5, true},
        {"beside the side", tall, {15.01f, 0, -10}, 5, false},
        {"ball of a short cylinder", short_one, {0, 0, 11}, 1, true},
        {"beyond the ball", short_one, {0, 8, 8}, 1, false},
        {"by a turned box's corner", box, {14.5f, 0, 0}, 1, true},
        {"past a turned box's corner", box, {15.5f, 0, 0}, 1, false},
        {"radius -0 on the surface", tall, {10, 0, 0}, -0.0f, true},
        {"negative radius", tall, {0, 0, 0}, -1, false},
        {"not a number", tall, {nan, 0, 0}, 5, false},
        {"brush", brush, {0, 0, 64}, 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sphere_collision_actor_overlap(c.centre, c.actor, c.radius), c.overlap);
    }
}

TEST(CollisionActorBlocking, PlayerLikeActorsFollowBlockPlayers) {
    // Both actors block actors and neither is player-like, so the first check blocks.
    CollisionActor a = cylinder({}, 1, 1), b = cylinder({}, 1, 1);
    a.b_block_actors = b.b_block_actors = true;
    EXPECT_TRUE(collision_actors_block(a, b));
    // With b player-like, b_block_actors stops deciding; both actors then need b_block_players,
    // which the last step shows even with a's b_block_actors cleared.
    b.player_like = true;
    EXPECT_FALSE(collision_actors_block(a, b));
    a.b_block_players = true;
    EXPECT_FALSE(collision_actors_block(a, b));
    b.b_block_players = true;
    a.b_block_actors = false;
    EXPECT_TRUE(collision_actors_block(a, b));
}

TEST(Sight, WithinSightCone) {
    const glm::vec3 eye{0, 0, 0}, ahead{1, 0, 0};
    struct Case {
        const char* name;
        glm::vec3 target;
        float radius, peripheral;
        bool seen;
    };
    // The sight radius is inclusive. A peripheral value of 0 accepts every direction, including a
    // target on the eye, where no direction exists; the two 0.5 cases sit either side of the
    // 60-degree cone.
    const Case cases[] = {
        {"at exactly the sight radius", {100, 0, 0}, 100, 0.7f, true},
        {"beyond the sight radius", {100.01f, 0, 0}, 100, 0.7f, false},
        {"behind, narrow vision", {-50, 0, 0}, 100, 0.1f, false},
        {"behind, all-round vision", {-50, 0, 0}, 100, 0, true},
        {"on the eye", {0, 0, 0}, 100, 0.5f, false},
        {"on the eye, all-round vision", {0, 0, 0}, 100, 0, true},
        {"61 degrees off at cosine 0.5", {48.5f, 87.5f, 0}, 200, 0.5f, false},
        {"59 degrees off at cosine 0.5", {51.5f, 85.7f, 0}, 200, 0.5f, true},
        {"not a number", {nan, 0, 0}, 100, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(within_sight(eye, c.target, ahead, c.radius, c.peripheral), c.seen);
    }
}

TEST(Sight, PlayerCanSeeMeCandidate) {
    const glm::vec3 player{10, 10, 10}, ahead{1, 0, 0};
    // Places a target in the player's horizontal plane at the given bearing and distance from the
    // player.
    const auto at_angle = [&](float degrees, float distance) {
        const float r = degrees * 3.14159265f / 180.0f;
        return player + glm::vec3{std::cos(r), std::sin(r), 0} * distance;
    };
    // Range 500 is inclusive; without the flag the cone edge lies between 74 and 76 degrees off
    // ahead.
    EXPECT_TRUE(player_can_see_me_candidate(player, at_angle(0, 500), ahead, false));
    EXPECT_TRUE(player_can_see_me_candidate(player, at_angle(74, 400), ahead, false));
    EXPECT_FALSE(player_can_see_me_candidate(player, at_angle(76, 400), ahead, false));
    // With the flag set, a target behind is accepted, but the 500-unit range still holds.
    EXPECT_TRUE(player_can_see_me_candidate(player, at_angle(180, 400), ahead, true));
    EXPECT_FALSE(player_can_see_me_candidate(player, at_angle(0, 501), ahead, true));
    // A target on the player's own position counts as a candidate.
    EXPECT_TRUE(player_can_see_me_candidate(player, player, ahead, false));
}

TEST(ActorSweeps, SortByTimeInTotalOrderThenActor) {
    const auto hit = [](std::size_t actor, float time, float tag = 0) {
        return ActorSweep{.actor = actor, .time = time, .normal = {tag, 0, 0}};
    };
    // The tag in normal.x tells apart the two records with actor 3 and time 0.5, so the check can
    // see they keep their input order.
    std::vector<ActorSweep> hits{hit(5, 0.5f), hit(3, 0.5f), hit(1, nan),    hit(9, -0.0f),
                                 hit(2, 0.0f), hit(4, 0.25f), hit(3, 0.5f, 1)};
    sort_actor_sweeps(hits);
    std::vector<std::pair<std::size_t, float>> order;
    for (const auto& h : hits) order.emplace_back(h.actor, h.normal.x);
    const std::vector<std::pair<std::size_t, float>> expected{{9, 0}, {2, 0}, {4, 0}, {3, 0},
                                                              {3, 1}, {5, 0}, {1, 0}};
    EXPECT_EQ(order, expected);  // -0 before +0, NaN last, equal records keep their order

    // A long list takes the same order.
    std::vector<ActorSweep> many;
    // Times repeat every 7 records and actors fall as i rises, so many equal times are ordered by
    // actor.
    for (std::size_t i = 0; i < 100; ++i)
        many.push_back(hit(100 - i, static_cast<float>(i % 7) / 8.0f, static_cast<float>(i)));
    std::vector<ActorSweep> expected_many = many;
    // Plain < is enough for the reference here, since these times hold no NaN or -0.
    std::stable_sort(expected_many.begin(), expected_many.end(), [](const auto& a, const auto& b) {
        return a.time != b.time ? a.time < b.time : a.actor < b.actor;
    });
    sort_actor_sweeps(many);
    EXPECT_EQ(many, expected_many);
}

TEST(ActorSweeps, MoverTraceText) {
    const ActorSweep sweep{.node = 4, .actor = 7, .time = 0.25f, .normal = {0, 0, 1},
                           .blocking = true};
    // Time prints with six decimals and the normal with one; the node is not part of the text.
    EXPECT_EQ(actor_sweep_text(sweep),
              "#7@0.250000 normal=[0.0, 0.0, 1.0] blocking=true bumping=false");
}

TEST(CollisionIndex, KeysAndOrder) {
    // The key is the minimum X of the world bounds: centre 0 minus half extent 10.
    EXPECT_EQ(collision_index_key(cylinder({0, 0, 0}, 10, 10)), -10.0f);
    // Turned a quarter, the box's width of 5 becomes its x half extent, so the key is -5.
    EXPECT_NEAR(*collision_index_key(turned_box({0, 0, 0}, {20, 5, 1}, yaw(90))), -5.0f, 1e-5f);
    auto quiet = cylinder({0, 0, 0}, 10, 10);
    quiet.b_collide_actors = false;
    EXPECT_FALSE(collision_index_key(quiet));
    // Bounds that are not finite stay out of the index, whatever their minimum X.
    EXPECT_FALSE(collision_index_key(cylinder({nan, 0, 0}, 10, 10)));
    // z of 3e38 plus a height of 3e38 overflows to infinity, so these bounds are not finite even
    // though their minimum X is.
    EXPECT_FALSE(collision_index_key(cylinder({0, 0, 3e38f}, 10, 3e38f)));
    auto placed_nowhere = cylinder({nan, 0, 0}, 10, 10);
    placed_nowhere.brush = box_brush();
    EXPECT_FALSE(collision_index_key(placed_nowhere));

    // −0 orders before +0 though they compare equal; equal keys go by actor index.
    const float minus_zero = *collision_index_key(cylinder({-0.0f, 0, 0}, 0, 1));
    const float plus_zero = *collision_index_key(cylinder({0.0f, 0, 0}, 0, 1));
    EXPECT_TRUE(std::signbit(minus_zero));
    // The order puts -0 before +0 even against a lower actor index, then falls back to actor
    // index; it is strict, so a key with itself is not before.
    EXPECT_TRUE(collision_index_before(minus_zero, 9, plus_zero, 2));
    EXPECT_FALSE(collision_index_before(plus_zero, 2, minus_zero, 9));
    EXPECT_TRUE(collision_index_before(1.0f, 2, 1.0f, 3));
    EXPECT_FALSE(collision_index_before(1.0f, 3, 1.0f, 3));
    EXPECT_TRUE(collision_index_before(-5.0f, 9, 1.0f, 2));
    EXPECT_FALSE(collision_index_before(1.0f, 2, -5.0f, 9));
}

}  // namespace
}  // namespace quorvel::physics
