#include "physics/actor.h"
#include "shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace quorvel::physics {
namespace {

using fixture::yaw;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
const glm::mat3 identity{1.0f};

void expect_hit(const std::optional<ShapeHit>& hit, float time, glm::vec3 normal) {
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->time, time, 1e-5f);
    EXPECT_NEAR(hit->normal.x, normal.x, 1e-5f);
    EXPECT_NEAR(hit->normal.y, normal.y, 1e-5f);
    EXPECT_NEAR(hit->normal.z, normal.z, 1e-5f);
}

TEST(CylindersOverlap, StrictOnBothAxes) {
    struct Case {
        const char* name;
        glm::vec3 a, b;
        float ha, ra, hb, rb;
        bool expected;
    };
    const Case cases[] = {
        {"same centre", {0, 0, 0}, {0, 0, 0}, 10, 5, 10, 5, true},
        {"sides touch", {0, 0, 0}, {10, 0, 0}, 10, 5, 10, 5, false},
        {"sides just overlap", {0, 0, 0}, {9.99f, 0, 0}, 10, 5, 10, 5, true},
        {"caps touch", {0, 0, 0}, {0, 0, 20}, 10, 5, 10, 5, false},
        {"caps overlap", {0, 0, 0}, {0, 0, 19.5f}, 10, 5, 10, 5, true},
        {"diagonal apart", {0, 0, 0}, {7.1f, 7.1f, 0}, 10, 5, 10, 5, false},
        {"diagonal within", {0, 0, 0}, {7, 7, 0}, 10, 5, 10, 5, true},
        {"negative radius", {0, 0, 0}, {0, 0, 0}, 10, -1, 10, 5, false},
        {"minus zero passes", {0, 0, 0}, {0, 0, 0}, 10, -0.0f, 10, 5, true},
        {"infinite size", {0, 0, 0}, {0, 0, 0}, inf, 5, 10, 5, false},
        {"nan centre", {nan, 0, 0}, {0, 0, 0}, 10, 5, 10, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cylinders_overlap(c.a, c.b, c.ha, c.ra, c.hb, c.rb), c.expected);
    }
}

TEST(BoxesOverlap, ProjectsBoxAOntoTheAxesOfB) {
    struct Case {
        const char* name;
        glm::vec3 ca, ea, cb, eb;
        glm::mat3 rb;
        bool expected;
    };
    const Case cases[] = {
        {"apart on x", {0, 0, 0}, {1, 1, 1}, {3, 0, 0}, {1, 1, 1}, identity, false},
        {"faces touch", {0, 0, 0}, {1, 1, 1}, {2, 0, 0}, {1, 1, 1}, identity, false},
        {"overlap", {0, 0, 0}, {1, 1, 1}, {1.9f, 0.5f, -0.5f}, {1, 1, 1}, identity, true},
        // Rotated 45°: a's corner reaches sqrt(2) along b's axes.
        {"rotated reach", {0, 0, 0}, {1, 1, 1}, {3.3f, 0, 0}, {1, 1, 1}, yaw(45), true},
        {"rotated apart", {0, 0, 0}, {1, 1, 1}, {3.5f, 0, 0}, {1, 1, 1}, yaw(45), false},
        {"nan rotation", {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, glm::mat3{nan}, false},
        {"negative extent", {0, 0, 0}, {1, -1, 1}, {0, 0, 0}, {1, 1, 1}, identity, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(boxes_overlap(c.ca, c.ea, c.cb, c.eb, c.rb), c.expected);
    }
}

TEST(SweepCylinder, HitsSidesAndCapsWithPullBack) {
    // Mover r=5 h=10 against other r=5 h=10 at the origin: contact at |xy| = 10 or |z| = 20.
    const glm::vec3 o{0, 0, 0};
    expect_hit(sweep_cylinder({-30, 0, 0}, {0, 0, 0}, o, 10, 5, 10, 5), 19.0f / 30.0f,
               {-1, 0, 0});
    expect_hit(sweep_cylinder({0, 0, 50}, {0, 0, 0}, o, 10, 5, 10, 5), 29.0f / 50.0f, {0, 0, 1});
    expect_hit(sweep_cylinder({0, 0, -40}, {0, 0, 0}, o, 10, 5, 10, 5), 19.0f / 40.0f,
               {0, 0, -1});
    // Contact exactly at the end of the movement still hits.
    expect_hit(sweep_cylinder({-30, 0, 0}, {-10, 0, 0}, o, 10, 5, 10, 5), 19.0f / 20.0f,
               {-1, 0, 0});
    // A movement shorter than the pull-back reports time 0.
    expect_hit(sweep_cylinder({-10.5f, 0, 0}, {-9.5f, 0, 0}, o, 10, 5, 10, 5), 0.0f, {-1, 0, 0});
}

TEST(SweepCylinder, GrazingTheSideCounts) {
    // Passing at exactly R = 10 from the axis: one double root, a contact with a side normal.
    expect_hit(sweep_cylinder({-30, 10, 0}, {30, 10, 0}, {0, 0, 0}, 10, 5, 10, 5), 29.0f / 60.0f,
               {0, 1, 0});
    // Skimming the top at exactly H = 20 above: the side contact is on the rim, where neither
    // overlap is larger, so the normal is vertical.
    expect_hit(sweep_cylinder({-30, 0, 20}, {30, 0, 20}, {0, 0, 0}, 10, 5, 10, 5), 19.0f / 60.0f,
               {0, 0, 1});
}

TEST(SweepCylinder, RimContactTakesTheVerticalNormal) {
    // Falling onto the rim: at contact the horizontal overlap (R - rho = 0.5) is larger than
    // the vertical one (0), so the normal is vertical.
    expect_hit(sweep_cylinder({9.5f, 0, 40}, {9.5f, 0, 0}, {0, 0, 0}, 10, 5, 10, 5),
               19.0f / 40.0f, {0, 0, 1});
}

TEST(SweepCylinder, MissesAndRefusals) {
    const glm::vec3 o{0, 0, 0};
    // Passing beside, passing above, stopping short, overlapping at the start.
    EXPECT_FALSE(sweep_cylinder({-30, 10.5f, 0}, {30, 10.5f, 0}, o, 10, 5, 10, 5));
    EXPECT_FALSE(sweep_cylinder({-30, 0, 21}, {30, 0, 21}, o, 10, 5, 10, 5));
    EXPECT_FALSE(sweep_cylinder({-30, 0, 0}, {-11, 0, 0}, o, 10, 5, 10, 5));
    EXPECT_FALSE(sweep_cylinder({-9, 0, 0}, {0, 0, 0}, o, 10, 5, 10, 5));
    // A movement below 2^-23 and invalid input.
    EXPECT_FALSE(sweep_cylinder({-30, 0, 0}, {-30, 0, 1e-8f}, o, 10, 5, 10, 5));
    EXPECT_FALSE(sweep_cylinder({-30, 0, 0}, {0, 0, nan}, o, 10, 5, 10, 5));
    EXPECT_FALSE(sweep_cylinder({-30, 0, 0}, {0, 0, 0}, o, 10, -5, 10, 5));
}

TEST(SweepCylinderAabb, HitsFacesEdgesAndCaps) {
    // Box half size (10, 20, 30) at the origin; mover r=5 h=10.
    const glm::vec3 o{0, 0, 0};
    const glm::vec3 e{10, 20, 30};
    struct Case {
        const char* name;
        glm::vec3 start, end;
        float time;
        glm::vec3 normal;
    };
    const Case cases[] = {
        {"-x face", {-50, 0, 0}, {0, 0, 0}, 34.0f / 50.0f, {-1, 0, 0}},
        {"+x face", {50, 0, 0}, {0, 0, 0}, 34.0f / 50.0f, {1, 0, 0}},
        {"-y face", {0, -50, 0}, {0, 0, 0}, 24.0f / 50.0f, {0, -1, 0}},
        {"+y face", {0, 50, 0}, {0, 0, 0}, 24.0f / 50.0f, {0, 1, 0}},
        {"top cap", {0, 0, 100}, {0, 0, 0}, 59.0f / 100.0f, {0, 0, 1}},
        {"bottom cap", {0, 0, -100}, {0, 0, 0}, 59.0f / 100.0f, {0, 0, -1}},
        // Past the +x/+y corner along y: the circle of radius 5 around (10, 20) at x = 13
        // meets y = 20 + 4.
        {"vertical edge", {13, 60, 0}, {13, 0, 0}, 35.0f / 60.0f, {0.6f, 0.8f, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_hit(sweep_cylinder_aabb(c.start, c.end, o, e, 10, 5), c.time, c.normal);
    }
    // Grazing the corner at exactly the radius: the double root counts.
    expect_hit(sweep_cylinder_aabb({-50, 25, 0}, {50, 25, 0}, o, e, 10, 5), 39.0f / 100.0f,
               {0, 1, 0});
    // Beyond the corner's reach, and above the box.
    EXPECT_FALSE(sweep_cylinder_aabb({15.5f, 60, 0}, {15.5f, 0, 0}, o, e, 10, 5));
    EXPECT_FALSE(sweep_cylinder_aabb({-50, 0, 41}, {50, 0, 41}, o, e, 10, 5));
    EXPECT_FALSE(sweep_cylinder_aabb({-50, 0, 0}, {-50, 0, 1e-8f}, o, e, 10, 5));
}

TEST(SweepCylinderAabb, LandsOnTheTopAtAnyAngle) {
    // A slanted descent onto the top face: the contact height is exactly the cap height, which
    // rounding of dir.z·t + z0 must not push past it.
    const glm::vec3 e{100, 100, 10};
    // Every slope here lands inside the top face (x at contact below 100 + 15).
    for (int i = 1; i < 42; ++i) {
        const float slope = static_cast<float>(i) * 0.137f;
        const auto hit = sweep_cylinder_aabb({0, 0, 60}, {slope * 40.0f, 3.0f, 0}, {0, 0, 0}, e,
                                             20, 15);
        ASSERT_TRUE(hit.has_value()) << slope;
        EXPECT_EQ(hit->normal, glm::vec3(0, 0, 1));
    }
}

TEST(SweepCylinderAabb, StartOverlapHitsOnlyWhenMovingInwards) {
    const glm::vec3 o{0, 0, 0};
    const glm::vec3 e{10, 10, 10};
    // Just sunk 0.5 into the top: the vertical overlap is the smallest.
    expect_hit(sweep_cylinder_aabb({0, 0, 19.5f}, {0, 0, 0}, o, e, 10, 5), 0.0f, {0, 0, 1});
    EXPECT_FALSE(sweep_cylinder_aabb({0, 0, 19.5f}, {0, 0, 40}, o, e, 10, 5));
    // Overlapping the side at mid height: horizontal push-out.
    expect_hit(sweep_cylinder_aabb({14, 0, 0}, {0, 0, 0}, o, e, 10, 5), 0.0f, {1, 0, 0});
    // Beside a corner: the normal points from the corner to the centre.
    expect_hit(sweep_cylinder_aabb({12.4f, 13.2f, 0}, {0, 0, 0}, o, e, 10, 5), 0.0f,
               {0.6f, 0.8f, 0});
    // Centre over the rectangle, nearer the y side.
    expect_hit(sweep_cylinder_aabb({2, -9, 0}, {2, 0, 0}, o, e, 10, 5), 0.0f, {0, -1, 0});
    EXPECT_FALSE(sweep_cylinder_aabb({2, -9, 0}, {2, -20, 0}, o, e, 10, 5));
}

TEST(SweepBox, EntersTheGrownBoxThroughOneSlab) {
    const glm::vec3 e{1, 1, 1};
    // Box b of half size 4 at the origin: the grown box reaches 5.
    expect_hit(sweep_box({-15, 0, 0}, {5, 0, 0}, e, {0, 0, 0}, {4, 4, 4}, identity),
               9.0f / 20.0f, {-1, 0, 0});
    expect_hit(sweep_box({0, 0, 25}, {0, 0, 0}, e, {0, 0, 0}, {4, 4, 4}, identity),
               19.0f / 25.0f, {0, 0, 1});
    // Rotated 90° about z: b's x axis is world +y, so approaching from -y hits its -x face.
    expect_hit(sweep_box({0, -15, 0}, {0, 5, 0}, e, {0, 0, 0}, {4, 2, 4}, yaw(90)), 9.0f / 20.0f,
               {0, -1, 0});
    // A movement shorter than 1 unit that hits reports time 0.
    expect_hit(sweep_box({-5.5f, 0, 0}, {-4.5f, 0, 0}, e, {0, 0, 0}, {4, 4, 4}, identity), 0.0f,
               {-1, 0, 0});
}

TEST(SweepBox, NoHitFromInsideOrFromTheSurface) {
    const glm::vec3 e{1, 1, 1};
    const glm::vec3 b{4, 4, 4};
    struct Case {
        const char* name;
        glm::vec3 start, end;
    };
    const Case cases[] = {
        {"strictly inside", {0, 0, 0}, {20, 0, 0}},
        {"on a face, moving along it", {-5, 0, 0}, {-5, 3, 0}},
        {"on a face, moving into it", {-5, 0, 0}, {5, 0, 0}},
        {"passing beside", {-15, 5.5f, 0}, {15, 5.5f, 0}},
        {"stopping short", {-15, 0, 0}, {-6, 0, 0}},
        {"parallel outside", {-15, 6, 0}, {-15, 6, 9}},
        {"too short", {-15, 0, 0}, {-15, 0, 1e-8f}},
        {"nan", {-15, 0, 0}, {nan, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(sweep_box(c.start, c.end, e, {0, 0, 0}, b, identity));
    }
    EXPECT_FALSE(sweep_box({-15, 0, 0}, {5, 0, 0}, e, {0, 0, 0}, b, glm::mat3{inf}));
}

}  // namespace
}  // namespace quorvel::physics
