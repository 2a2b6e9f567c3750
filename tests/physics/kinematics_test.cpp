#include "physics/kinematics.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvel::physics {
namespace {

void expect_vec(glm::vec3 actual, glm::vec3 expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(Kinematics, TurnToShortestTakesTheShortWayAndSplitsHalfTurns) {
    struct Case { std::int32_t current, desired, rate, out; };
    const Case cases[] = {
        {100, 200, 30, 130},
        {100, 200, 500, 200},
        {100, 65000, 50, 50},           // down through 0, not the long way up
        {0, 32768, 10, 65526},          // half turn with desired above: down
        {32768, 0, 10, 32778},          // half turn with desired below: up
        {65536 * 3 + 100, 200, 30, 130},  // whole turns in the current angle drop out
        {-100, 100, 1000, 100},         // -100 is 65436: up through 0
        {INT32_MAX, 0, 1, 0},           // low bits 0xFFFF: one step up wraps to 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " -> " << c.desired << " by " << c.rate);
        EXPECT_EQ(turn_to_shortest(c.current, c.desired, c.rate), c.out);
    }
}

TEST(Kinematics, SplinesWeighTheirNeighbours) {
    const auto on_x = [](float x) { return glm::vec3{x, 0.0f, 0.0f}; };
    // At t = 0 the weights are 0.5625, 1, 0.5625, 0 over their sum 2.125.
    EXPECT_NEAR(spline_vector(on_x(0), on_x(1), on_x(2), on_x(3), 0.0f).x, 1.0f, 1e-6f);
    EXPECT_NEAR(spline_vector(on_x(0), on_x(1), on_x(4), on_x(9), 0.0f).x, 3.25f / 2.125f, 1e-6f);
    // Halfway the middle points weigh the same, the outer ones the same.
    EXPECT_NEAR(spline_vector(on_x(0), on_x(10), on_x(20), on_x(30), 0.5f).x, 15.0f, 1e-4f);

    // Each weighted term is truncated before the sum (562.5 → 562, 1687.5 → 1687), so the
    // blend of 1000, 2000, 3000 is 4249 / 2.125 → 1999, not 2000.
    const Rotator r0{0, 1000, 0}, r1{0, 2000, 0}, r2{0, 3000, 0}, r3{};
    EXPECT_EQ(spline_rotator(r0, r1, r2, r3, 0.0f), (Rotator{0, 1999, 0}));
}

TEST(Kinematics, LerpRotatorBlendsPlainIntegers) {
    EXPECT_EQ(lerp_rotator({0, 65000, 0}, {0, 500, 0}, 0.5f), (Rotator{0, 32750, 0}));
    // Each side truncates on its own: 3·0.5 → 1 twice.
    EXPECT_EQ(lerp_rotator({3, 0, 0}, {3, 0, 0}, 0.5f).pitch, 2);
    // Conversions saturate and NaN gives 0; their sum wraps.
    EXPECT_EQ(lerp_rotator({0, 0, INT32_MAX}, {0, 0, INT32_MAX}, 1.0f).roll, INT32_MAX);
    EXPECT_EQ(lerp_rotator({1, 1, 1}, {1, 1, 1}, std::nanf("")), (Rotator{}));
    EXPECT_EQ(lerp_rotator({0, 0, INT32_MAX}, {0, 0, 100}, 0.0f).roll, INT32_MAX);
    EXPECT_EQ(lerp_rotator({0, 0, INT32_MAX}, {0, 0, INT32_MAX}, 0.5f).roll, INT32_MIN);
}

TEST(Kinematics, BezierCurveAndTangent) {
    const glm::vec3 p0{0, 0, 0}, p1{0, 10, 0}, p2{10, 10, 0}, p3{10, 0, 0};
    expect_vec(bezier_vector(p0, p1, p2, p3, 0.0f), p0);
    expect_vec(bezier_vector(p0, p1, p2, p3, 1.0f), p3);
    expect_vec(bezier_vector(p0, p1, p2, p3, 0.5f), {5.0f, 7.5f, 0.0f});
    expect_vec(bezier_tangent(p0, p1, p2, p3, 0.0f), 3.0f * (p1 - p0));
    expect_vec(bezier_tangent(p0, p1, p2, p3, 0.5f), {15.0f, 0.0f, 0.0f});
}

TEST(Kinematics, PawnRollLeansTowardTheSideways) {
    const glm::vec3 y_axis{0, 1, 0};
    // Speed 100 exactly is not above it: target 0 at rate 8; 8·0.25 ≥ 1 jumps straight there.
    EXPECT_EQ(pawn_roll(1000, {0, 100, 0}, y_axis, 4000, 500, 0.25f), 0);
    EXPECT_EQ(pawn_roll(1000, {0, 100, 0}, y_axis, 4000, 500, 0.0625f), 500);
    // Sideways 200 at acceleration rate 2000: target 200·28000/2000 = 2800; rate 5 over 0.1 s
    // moves half way from 0.
    EXPECT_EQ(pawn_roll(0, {0, 200, 0}, y_axis, 4000, 2000, 0.1f), 1400);
    // The target is clamped by the maximum roll, on both sides.
    EXPECT_EQ(pawn_roll(0, {0, 200, 0}, y_axis, 1000, 2000, 1.0f), 1000);
    EXPECT_EQ(pawn_roll(0, {0, -200, 0}, y_axis, 1000, 2000, 1.0f), -1000);
    // The current roll is its low 16 bits as signed: 65535 is -1.
    EXPECT_EQ(pawn_roll(65535, {0, 0, 0}, y_axis, 1000, 2000, 0.0f), -1);
    // Ties round to even: -1 + 0.5·(0 - (-1)) = -0.5 → 0; 3 + 0.5·(0 − 3) = 1.5 → 2.
    EXPECT_EQ(pawn_roll(65535, {0, 0, 0}, y_axis, 1000, 2000, 0.0625f), 0);
    EXPECT_EQ(pawn_roll(3, {0, 0, 0}, y_axis, 1000, 2000, 0.0625f), 2);
    // Without an acceleration rate the velocity is ignored.
    EXPECT_EQ(pawn_roll(0, {0, 200, 0}, y_axis, 4000, 0, 1.0f), 0);
}

TEST(Kinematics, MoveToDirection) {
    struct Case {
        const char* name;
        bool walking;
        glm::vec3 to_target, velocity;
        float remaining;
        std::optional<glm::vec3> out;
    };
    const Case cases[] = {
        {"timed out", false, {100, 0, 0}, {}, -0.1f, std::nullopt},
        {"walking ignores height", true, {15, 0, -100}, {}, 1, std::nullopt},
        {"walking flat", true, {30, 40, -100}, {}, 1, glm::vec3{0.6f, 0.8f, 0.0f}},
        {"flying toward it", false, {15, 0, -100}, {}, 1,
         glm::vec3{15, 0, -100} / std::sqrt(15.0f * 15 + 100 * 100)},
        {"flying within a unit", false, {0.5f, 0.5f, 0.5f}, {}, 1, std::nullopt},
        // 0.05·|v|² = 0.05·250000 = 12500 > 10225.
        {"flying too fast to stop", false, {15, 0, -100}, {500, 0, 0}, 1, std::nullopt},
        {"zero time left still moves", false, {0, 0, 10}, {}, 0.0f, glm::vec3{0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = move_to_direction(c.walking, c.to_target, c.velocity, c.remaining);
        ASSERT_EQ(out.has_value(), c.out.has_value());
        if (out) expect_vec(*out, *c.out);
    }
}

TEST(Kinematics, BrakeGroundVelocity) {
    expect_vec(brake_ground_velocity({20, 0, 0}, 1.0f, 0.1f), {16, 0, 0});
    expect_vec(brake_ground_velocity({9, 0, 0}, 1.0f, 0.1f), {0, 0, 0});
    // The speed never turns negative: a long step stops the actor.
    expect_vec(brake_ground_velocity({0, 300, 400}, 1.0f, 1.0f), {0, 0, 0});
    // Only the squared length below 100 stops it: 10 exactly keeps going.
    expect_vec(brake_ground_velocity({6, 8, 0}, 0.0f, 0.1f), {6, 8, 0});
}

TEST(Kinematics, SmoothRemainingDelta) {
    const glm::vec3 wall{-1, 0, 0};
    // Into a wall at 45 degrees, half the move done: slide along it for the other half.
    expect_vec(*smooth_remaining_delta({10, 10, 0}, wall, 0.5f), {0, 5, 0});
    EXPECT_FALSE(smooth_remaining_delta({10, 10, 0}, wall, 1.0f));
    // Straight into the wall leaves nothing to slide, which still counts (0 ≥ 0).
    expect_vec(*smooth_remaining_delta({10, 0, 0}, wall, 0.5f), {0, 0, 0});
    // A normal that turns the slide back against the move gives none; NaN gives none.
    EXPECT_FALSE(smooth_remaining_delta({10, 0, 0}, glm::normalize(glm::vec3{-1, 1, 0}) * 2.0f,
                                        0.0f));
    EXPECT_FALSE(smooth_remaining_delta({10, 0, 0}, {std::nanf(""), 0, 0}, 0.0f));
}

TEST(Kinematics, TwoWallAdjust) {
    const glm::vec3 delta{-10, -10, 6};
    // A 90-degree corner keeps only the part along the crease (0, 0, ±1), scaled by 1 − time,
    // turned to agree with the desired direction.
    expect_vec(two_wall_adjust(delta, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0.5f), {0, 0, 3});
    expect_vec(two_wall_adjust(delta, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 0.5f), {0, 0, -3});
    // A wider corner slides along the new wall, or stops when that runs against the wish.
    expect_vec(two_wall_adjust(delta, {1, 0, 0}, {0.6f, 0.8f, 0}, {0, -1, 0}, 0.5f),
               {0, -5, 3});
    expect_vec(two_wall_adjust(delta, {1, 0, 0}, {0.6f, 0.8f, 0}, {0, 1, -1}, 0.5f), {0, 0, 0});
    // Parallel walls have no crease: the slide becomes zero, never NaN.
    expect_vec(two_wall_adjust(delta, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, 0.5f), {0, 0, 0});
}

TEST(Kinematics, MountTracePoints) {
    const glm::vec3 at{100, 50, 10};
    const MountTrace wall = mount_trace_points(at, {-1, 0, 0}, 10, 32);
    expect_vec(wall.start, at + glm::vec3{0, 0, 32});
    expect_vec(wall.middle, wall.start + glm::vec3{20, 0, 0});
    expect_vec(wall.end, wall.middle - glm::vec3{0, 0, 32});
    // A sloped wall reaches further in by height·n.z and drops along it.
    const glm::vec3 n = glm::normalize(glm::vec3{-3, 0, 4});
    const MountTrace slope = mount_trace_points(at, n, 10, 32);
    expect_vec(slope.middle, slope.start + glm::vec3{20 + 32 * n.z, 0, 0}, 1e-4f);
    expect_vec(slope.end, slope.middle - glm::vec3{32 * n.z, 0, 32}, 1e-4f);
    // A floor has no horizontal part: the probe goes straight up and down.
    const MountTrace floor = mount_trace_points(at, {0, 0, 1}, 10, 32);
    expect_vec(floor.middle, floor.start);
    expect_vec(floor.end, at);
}

}  // namespace
}  // namespace quorvel::physics
