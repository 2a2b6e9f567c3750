#include "physics/bsp.h"
#include "shapes.h"
#include "support/bsp_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvel::physics {
namespace {

using fixture::build;
using fixture::yaw;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

void expect_hit(const std::optional<BspHit>& hit, std::uint32_t node, float time,
                glm::vec3 normal) {
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->node, node);
    EXPECT_NEAR(hit->time, time, 1e-5f);
    EXPECT_NEAR(hit->normal.x, normal.x, 1e-5f);
    EXPECT_NEAR(hit->normal.y, normal.y, 1e-5f);
    EXPECT_NEAR(hit->normal.z, normal.z, 1e-5f);
}

// Node numbers of the fixtures: room walls 0..5 (floor, ceiling, −X, +X, −Y, +Y), then the
// pillar's faces 6..11 (+X, −X, +Y, −Y, +Z, −Z) or the ramp's slope at 6.
constexpr std::uint32_t floor_node = 0, plus_x_wall = 3, plus_y_wall = 5;
constexpr std::uint32_t pillar_plus_x = 6, pillar_minus_x = 7, pillar_top = 10;

TEST(LineTrace, HitsTheFarWallPulledBackHalfAUnit) {
    const auto room = build(support::box_room());
    expect_hit(room.line_trace({0, 0, 128}, {1024, 0, 128}), plus_x_wall, 511.5f / 1024.0f,
               {-1, 0, 0});
    // Straight down onto the floor.
    expect_hit(room.line_trace({10, 20, 100}, {10, 20, -100}), floor_node, 99.5f / 200.0f,
               {0, 0, 1});
    // Ending exactly on the wall counts; starting on it does not.
    expect_hit(room.line_trace({0, 0, 128}, {512, 0, 128}), plus_x_wall, 511.5f / 512.0f,
               {-1, 0, 0});
    EXPECT_FALSE(room.line_trace({512, 0, 128}, {1000, 0, 128}));
}

TEST(LineTrace, WallPlaneCornerAndPillar) {
    const auto room = build(support::room_with_pillar());
    // Along the +X wall's plane: the ray lies in the polygon, whose triangles it cannot pierce.
    EXPECT_FALSE(room.line_trace({512, -100, 128}, {512, 100, 128}));
    // Into the corner where the +X and +Y walls meet: both polygons hold the edge.
    const auto corner = room.line_trace({200, 200, 200}, {800, 800, 200});
    ASSERT_TRUE(corner);
    EXPECT_TRUE(corner->node == plus_x_wall || corner->node == plus_y_wall);
    const float length = std::sqrt(2.0f) * 600.0f;
    EXPECT_NEAR(corner->time, (std::sqrt(2.0f) * 312.0f - 0.5f) / length, 1e-5f);
    // Through the pillar: its −X face first.
    expect_hit(room.line_trace({-300, 0, 64}, {300, 0, 64}), pillar_minus_x, 235.5f / 600.0f,
               {-1, 0, 0});
    // Over the pillar's top, under the ceiling.
    EXPECT_FALSE(room.line_trace({-300, 0, 129}, {300, 0, 129}));
}

TEST(LineTrace, SkipsNonSolidSurfacesAndSeesBothSides) {
    auto model = support::room_with_pillar();
    model.surfaces[pillar_minus_x].poly_flags = 0x8;
    const auto room = build(model);
    // Through the non-solid −X face, then the +X face from behind: normal turned to the ray.
    expect_hit(room.line_trace({-300, 0, 64}, {300, 0, 64}), pillar_plus_x, 363.5f / 600.0f,
               {-1, 0, 0});
    // A zero-size box sweep is the polygon trace; a point sweep meets the solid hull.
    expect_hit(room.sweep_aabb({-300, 0, 64}, {300, 0, 64}, {0, 0, 0}), pillar_plus_x,
               363.5f / 600.0f, {-1, 0, 0});
    const auto point = room.sweep_point({-300, 0, 64}, {300, 0, 64});
    ASSERT_TRUE(point);
    EXPECT_EQ(point->node, pillar_minus_x);
    EXPECT_NEAR(point->time, 235.5f / 600.0f, 1e-5f);
}

TEST(LineTrace, TestsEveryPolygonOfTheCoplanarChain) {
    // The +X wall's polygon cut in two: node 3 keeps y <= 0, a coplanar node 6 holds y >= 0.
    support::BspBuilder b;
    b.add_room({-512, -512, 0}, {512, 512, 256}, -1);
    const auto half = b.add_node(
        {{-1, 0, 0}, -512, {{512, 0, 0}, {512, 0, 256}, {512, 512, 256}, {512, 512, 0}}});
    auto model = b.take();
    auto& wall = model.nodes[plus_x_wall];
    for (int i : {2, 3}) model.points[model.vertex_pool[wall.vertex_pool_start + i].point].y = 0;
    wall.coplanar = half;
    // Its surface index is out of range: no surface, so solid.
    model.nodes[static_cast<std::size_t>(half)].surface = 77;
    const auto room = build(model);
    expect_hit(room.line_trace({0, 300, 128}, {1024, 300, 128}), static_cast<std::uint32_t>(half),
               511.5f / 1024.0f, {-1, 0, 0});
    expect_hit(room.line_trace({0, -300, 128}, {1024, -300, 128}), plus_x_wall,
               511.5f / 1024.0f, {-1, 0, 0});
}

TEST(LineTrace, IgnoresBrokenPolygonsAndDegenerateSegments) {
    auto model = support::box_room();
    model.vertex_pool[model.nodes[plus_x_wall].vertex_pool_start + 3].point = 9999;
    model.nodes[floor_node].vertex_pool_start = 100000;
    model.nodes[floor_node].surface = 1000;  // no surface: still solid, but its pool is broken
    const auto room = build(model);
    EXPECT_FALSE(room.line_trace({0, 0, 128}, {1024, 0, 128}));
    EXPECT_FALSE(room.line_trace({10, 20, 100}, {10, 20, -100}));
    EXPECT_FALSE(room.line_trace({0, 0, 128}, {0, 0, 128 + 1e-8f}));
    EXPECT_FALSE(room.line_trace({0, 0, nan}, {1024, 0, 128}));
    EXPECT_FALSE(build(map::Model{}).line_trace({0, 0, 0}, {10, 0, 0}));
}

TEST(HullSweep, BoxesStopShortOfWallsAndPillars) {
    const auto room = build(support::room_with_pillar());
    // Into the +X wall: contact after 296 of 1024, minus the 0.5 pull-back.
    expect_hit(room.sweep_aabb({200, 300, 128}, {1224, 300, 128}, {16, 16, 16}), plus_x_wall,
               295.5f / 1024.0f, {-1, 0, 0});
    // Into the pillar's −X face, and down onto its top.
    expect_hit(room.sweep_aabb({-300, 0, 64}, {300, 0, 64}, {16, 16, 16}), pillar_minus_x,
               219.5f / 600.0f, {-1, 0, 0});
    expect_hit(room.sweep_aabb({0, 0, 200}, {0, 0, 100}, {16, 16, 16}), pillar_top,
               55.5f / 100.0f, {0, 0, 1});
    // Against the pillar's +X face the clip box lies 0.1 inside the face and decides.
    expect_hit(room.sweep_aabb({300, 0, 64}, {-300, 0, 64}, {16, 16, 16}), pillar_plus_x,
               (220.1f - 0.5f) / 600.0f, {1, 0, 0});
    // Beside the pillar.
    EXPECT_FALSE(room.sweep_aabb({-300, 81, 64}, {300, 81, 64}, {16, 16, 16}));
    EXPECT_FALSE(room.sweep_aabb({-300, 0, 64}, {-300, 0, 64}, {16, 16, 16}));
    EXPECT_FALSE(room.sweep_aabb({-300, 0, 64}, {300, 0, 64}, {16, -1, 16}));
    EXPECT_FALSE(room.sweep_aabb({-300, 0, 64}, {300, 0, inf}, {16, 16, 16}));
}

TEST(HullSweep, CylindersTakeTheClosedFormAgainstBoxHulls) {
    const auto room = build(support::room_with_pillar());
    // The clip box spans x from −64.1, so the side meets it 80.1 from its centre line; the
    // closed form pulls back 1 unit.
    const auto cylinder = SweepShape::cylinder(16, 32);
    expect_hit(room.sweep_shape({-300, 0, 64}, {300, 0, 64}, cylinder), pillar_minus_x,
               (219.9f - 1.0f) / 600.0f, {-1, 0, 0});
    // Diagonally into the −X/−Y corner: the round side touches the corner edge 16 units out
    // along the diagonal, later than a box would; no face plane matches that normal, so the
    // hull's own node is reported.
    const float root2 = std::sqrt(2.0f);
    expect_hit(room.sweep_shape({-200, -200, 64}, {0, 0, 64}, cylinder), 11,
               (root2 * (200.0f - 64.1f) - 16.0f - 1.0f) / (root2 * 200.0f),
               {-1.0f / root2, -1.0f / root2, 0});
}

TEST(HullSweep, RampUsesPlaneClipping) {
    const auto room = build(support::ramp_room());
    const float root5 = std::sqrt(5.0f);
    const glm::vec3 slope{-1.0f / root5, 0.0f, 2.0f / root5};
    // A cylinder falling onto the slope at x = 128: support 32·2/√5 + 16·1/√5 = 80/√5, so its
    // centre stops at z = 104.
    expect_hit(room.sweep_shape({128, 0, 220}, {128, 0, 0}, SweepShape::cylinder(16, 32)), 6,
               115.5f / 220.0f, slope);
    // A box: support 48/√5, stopping at z = 88.
    expect_hit(room.sweep_aabb({128, 0, 220}, {128, 0, 0}, {16, 16, 16}), 6, 131.5f / 220.0f,
               slope);
}

TEST(HullSweep, StartsInsideOrWithinTheSkin) {
    const auto room = build(support::room_with_pillar());
    const glm::vec3 e{16, 16, 16};
    // Deep inside the pillar, a short move gets out: every entry lies before −1.
    EXPECT_FALSE(room.sweep_aabb({0, 0, 64}, {10, 0, 64}, e));
    // A long move from the same start enters at a time after −1: stuck, time 0.
    const auto stuck = room.sweep_aabb({0, 0, 64}, {200, 0, 64}, e);
    ASSERT_TRUE(stuck);
    EXPECT_EQ(stuck->time, 0.0f);
    // In front of the −X face but within the box's reach of it: enters at once. The clip
    // box face and the hull face enter at the same time; the hull plane names the node.
    expect_hit(room.sweep_aabb({-70, 0, 64}, {-50, 0, 64}, e), pillar_minus_x, 0.0f,
               {-1, 0, 0});
    // The same start moving away is free.
    EXPECT_FALSE(room.sweep_aabb({-70, 0, 64}, {-90, 0, 64}, e));
}

TEST(HullSweep, EqualTimesKeepTheHullReachedFirst) {
    // Two pillars side by side with a shared face plane at x = -64, the walk meeting the
    // first chain first: the box spanning both hits them at the same time.
    support::BspBuilder b;
    b.add_room({-512, -512, 0}, {512, 512, 256}, 6);
    const auto split = b.add_split({0, 1, 0}, 0.0f, -1, -1);
    const auto low = b.add_solid_box({-64, -128, 0}, {64, -1, 128});
    const auto high = b.add_solid_box({-64, 1, 0}, {64, 128, 128});
    b.set_children(split, low, high);
    const auto room = build(b.take());
    const auto hit = room.sweep_aabb({-300, 0, 64}, {300, 0, 64}, {16, 16, 16});
    ASSERT_TRUE(hit);
    // The start lies on the split plane (ds = 0 >= −r): the front side (high) comes first.
    EXPECT_EQ(hit->node, static_cast<std::uint32_t>(high + 1));
}

TEST(HullSweep, TransformedBrushesReportWorldNormals) {
    support::BspBuilder b;
    b.add_solid_box({-64, -64, 0}, {64, 64, 128});
    b.model().first_flag = true;
    const auto brush = build(b.take());
    const glm::vec3 location{1000, 0, 0};
    const glm::mat3 turn = yaw(90);
    // Local frame: the world +X movement runs along local −Y into the +Y face (node 2),
    // whose clip-box face lies 0.1 inside it.
    expect_hit(brush.sweep_transformed_aabb({800, 0, 64}, {1200, 0, 64}, {16, 16, 16}, location,
                                            turn, {0, 0, 0}, {1, 1, 1}),
               2, (120.1f - 0.5f) / 400.0f, {-1, 0, 0});
    expect_hit(brush.sweep_transformed_cylinder({800, 0, 64}, {1200, 0, 64}, location, turn, 16,
                                                32, {0, 0, 0}, {1, 1, 1}),
               2, (120.1f - 1.0f) / 400.0f, {-1, 0, 0});
    // Turned: the brush spans world y ±64 at x = 1000, and x ±64 around it.
    EXPECT_TRUE(brush.sweep_transformed_aabb({1000, -300, 64}, {1000, 300, 64}, {16, 16, 16},
                                             location, turn, {0, 0, 0}, {1, 1, 1}));
    EXPECT_FALSE(brush.sweep_transformed_aabb({1100, -300, 64}, {1100, 300, 64}, {16, 16, 16},
                                              location, turn, {0, 0, 0}, {1, 1, 1}));
    // Scaled twice along x the cylinder is no longer round in the brush frame (plane clipping),
    // yet its world radius stays 16: it stops 16 short of the face at world x = 1000 − 128,
    // after 78 of the 300 local units.
    expect_hit(brush.sweep_transformed_cylinder({700, 0, 64}, {1300, 0, 64}, location,
                                                glm::mat3{1.0f}, 16, 32, {0, 0, 0}, {2, 1, 1}),
               1, 77.5f / 300.0f, {-1, 0, 0});
    // Scaled twice along x, the brush reaches x = 1000 − 128.
    EXPECT_TRUE(brush.sweep_transformed_aabb({900, -300, 64}, {900, 300, 64}, {1, 1, 1},
                                             location, glm::mat3{1.0f}, {0, 0, 0}, {2, 1, 1}));
    EXPECT_FALSE(brush.sweep_transformed_aabb({900, -300, 64}, {900, 300, 64}, {1, 1, 1},
                                              location, glm::mat3{1.0f}, {0, 0, 0}, {1, 1, 1}));
    EXPECT_FALSE(brush.sweep_transformed_aabb({800, 0, 64}, {1200, 0, 64}, {16, 16, 16},
                                              location, turn, {0, 0, 0}, {1, 0, 1}));
    EXPECT_FALSE(brush.sweep_transformed_cylinder({800, 0, 64}, {1200, 0, 64}, location,
                                                  glm::mat3{nan}, 16, 32, {0, 0, 0}, {1, 1, 1}));
}

TEST(Overlap, BoxesAndCylindersAgainstThePillarAndFloor) {
    const auto room = build(support::room_with_pillar());
    struct Case {
        const char* name;
        glm::vec3 centre;
        bool expected;
    };
    const glm::vec3 e{16, 16, 16};
    const Case cases[] = {
        {"inside the pillar", {0, 0, 64}, true},
        {"touching the -X face", {-80, 0, 64}, true},
        {"clear of the -X face", {-80.5f, 0, 64}, false},
        // At +X the clip box lies 0.1 inside the face.
        {"touching the +X face", {80, 0, 64}, false},
        {"0.15 into the +X face", {79.85f, 0, 64}, true},
        {"in the air", {200, 200, 128}, false},
        {"resting on the floor", {200, 200, 16}, true},
        {"above the floor", {200, 200, 16.5f}, false},
        {"in the wall", {520, 0, 128}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(room.overlaps_aabb(c.centre, e), c.expected);
    }
    EXPECT_TRUE(room.overlaps_cylinder({-80, 0, 64}, 16, 32));
    EXPECT_FALSE(room.overlaps_cylinder({-81, 0, 64}, 16, 32));
    EXPECT_FALSE(room.overlaps_cylinder({0, 0, 64}, -1, 32));
    EXPECT_FALSE(room.overlaps_aabb({0, 0, nan}, e));
    EXPECT_FALSE(room.overlaps_aabb({0, 0, 64}, {16, inf, 16}));
    EXPECT_FALSE(build(map::Model{}).overlaps_aabb({0, 0, 0}, e));

    support::BspBuilder b;
    b.add_solid_box({-64, -64, 0}, {64, 64, 128});
    b.model().first_flag = true;
    const auto brush = build(b.take());
    EXPECT_TRUE(brush.overlaps_transformed_aabb({921, 0, 64}, e, {1000, 0, 0}, yaw(90),
                                                {0, 0, 0}, {1, 1, 1}));
    EXPECT_FALSE(brush.overlaps_transformed_aabb({920, 0, 64}, e, {1000, 0, 0}, yaw(90),
                                                 {0, 0, 0}, {1, 1, 1}));
    EXPECT_FALSE(brush.overlaps_transformed_aabb({1000, 0, 64}, e, {1000, 0, 0}, yaw(90),
                                                 {0, 0, 0}, {1e-8f, 1, 1}));
}

TEST(SingleLineClear, FollowsEmptySpace) {
    const auto room = build(support::room_with_pillar());
    struct Case {
        const char* name;
        glm::vec3 start, end;
        bool expected;
    };
    const Case cases[] = {
        {"through the pillar", {-300, 0, 64}, {300, 0, 64}, false},
        {"over the pillar", {-300, 0, 200}, {300, 0, 200}, true},
        {"out through a wall", {0, 0, 128}, {600, 0, 128}, false},
        {"along the floor, just above", {-300, 100, 0.0005f}, {300, 100, 0.0005f}, true},
        {"along the floor, just below", {-300, 100, -0.0005f}, {300, 100, -0.0005f}, true},
        {"under the floor", {-300, 100, -0.01f}, {300, 100, -0.01f}, false},
        {"nan", {nan, 0, 0}, {300, 0, 64}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(room.single_line_clear(c.start, c.end), c.expected);
    }
    EXPECT_TRUE(build(map::Model{}).single_line_clear({0, 0, 0}, {10, 0, 0}));
}

TEST(ClippedSurfaceNodes, FindsPolygonsUnderTheQuad) {
    auto model = support::room_with_pillar();
    const auto room = build(model);
    const auto quad = [](float x, float y, float z, float half) {
        return std::array<glm::vec3, 4>{glm::vec3{x - half, y - half, z},
                                        glm::vec3{x + half, y - half, z},
                                        glm::vec3{x + half, y + half, z},
                                        glm::vec3{x - half, y + half, z}};
    };
    EXPECT_EQ(room.clipped_surface_nodes(0, quad(0, 0, 0, 10)), std::vector<std::uint32_t>{0});
    EXPECT_EQ(room.clipped_surface_nodes(0, quad(515, 0, 0, 10)), std::vector<std::uint32_t>{0});
    EXPECT_TRUE(room.clipped_surface_nodes(0, quad(530, 0, 0, 10)).empty());
    // Height does not matter: the prism over the polygon is tested, not its plane.
    EXPECT_EQ(room.clipped_surface_nodes(pillar_top, quad(60, 60, 500, 10)),
              std::vector<std::uint32_t>{pillar_top});
    EXPECT_TRUE(room.clipped_surface_nodes(pillar_top, quad(100, 100, 128, 10)).empty());
    EXPECT_TRUE(room.clipped_surface_nodes(500, quad(0, 0, 0, 10)).empty());

    // Fewer than three valid points: no polygon.
    for (int i = 1; i < 4; ++i) model.vertex_pool[static_cast<std::size_t>(i)].point = -1;
    EXPECT_TRUE(build(model).clipped_surface_nodes(0, quad(0, 0, 0, 10)).empty());
}

TEST(TransformedBounds, PlacesTheHullBox) {
    support::BspBuilder b;
    b.add_solid_box({-64, -64, 0}, {64, 64, 128});
    const auto brush = build(b.take());
    const auto bounds =
        brush.transformed_bounds({1000, 0, 0}, yaw(90), {0, 0, 0}, {2, 1, 1});
    ASSERT_TRUE(bounds);
    EXPECT_NEAR(bounds->first.x, 1000, 1e-3f);
    EXPECT_NEAR(bounds->first.y, 0, 1e-3f);
    EXPECT_NEAR(bounds->first.z, 64, 1e-3f);
    EXPECT_NEAR(bounds->second.x, 64.1f, 1e-3f);
    EXPECT_NEAR(bounds->second.y, 128.1f, 1e-3f);
    EXPECT_NEAR(bounds->second.z, 64.1f, 1e-3f);
    EXPECT_FALSE(brush.transformed_bounds({nan, 0, 0}, yaw(90), {0, 0, 0}, {1, 1, 1}));
    EXPECT_FALSE(build(map::Model{}).transformed_bounds({0, 0, 0}, yaw(0), {0, 0, 0}, {1, 1, 1}));
    // A flat brush still has extents of 0.1.
    support::BspBuilder flat;
    flat.add_hull(flat.add_node({{0, 0, 1}, 0, {}}), {}, {0, 0, 0}, {0, 0, 0});
    const auto flat_bounds =
        build(flat.take()).transformed_bounds({0, 0, 0}, yaw(0), {0, 0, 0}, {1, 1, 1});
    ASSERT_TRUE(flat_bounds);
    EXPECT_EQ(flat_bounds->second, glm::vec3(0.1f));
}

}  // namespace
}  // namespace quorvel::physics
