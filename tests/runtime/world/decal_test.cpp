#include <cmath>

#include <gtest/gtest.h>

#include "runtime/world/decal.h"
#include "runtime/world/script_runtime.h"
#include "runtime/world/world_fixture.h"

namespace quorvel::world {
namespace {

using runtime::Vector;

float length(Vector v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float dot(Vector a, Vector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TEST(DecalGeometry, BasisLiesInThePlaneAndDiagonalModeTurnsIt) {
    const Vector up{0, 0, 1};
    const auto plain = decal_basis(up, {1, 0, 5}, false).value();
    EXPECT_NEAR(plain.first.x, 1, 1e-6);
    EXPECT_NEAR(dot(plain.second, up), 0, 1e-6);
    EXPECT_NEAR(dot(plain.first, plain.second), 0, 1e-6);
    const auto diagonal = decal_basis(up, {1, 0, 0}, true).value();
    EXPECT_NEAR(length(diagonal.first), std::sqrt(2.0f), 1e-5);
    EXPECT_NEAR(dot(diagonal.first, diagonal.second), 0, 1e-5);
    EXPECT_FALSE(decal_basis(up, {0, 0, 3}, false)) << "a direction along the normal";
}

TEST(DecalGeometry, ProbesAGridOfAtMostFourByFour) {
    const std::array<Vector, 4> quad{Vector{0, 0, 0}, Vector{0, 4, 0}, Vector{4, 4, 0},
                                     Vector{4, 0, 0}};
    EXPECT_EQ(decal_probe_points(quad, 7).size(), 16u);
    EXPECT_TRUE(decal_probe_points(quad, 0).empty());
    const auto one = decal_probe_points(quad, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].x, 4);
    EXPECT_EQ(one[0].y, 4) << "level 1 probes the corner opposite the first";
}

TEST(DecalGeometry, NeighboursSpreadUpToFortyFiveDegreesAndNeverOntoPanningSurfaces) {
    const Vector up{0, 0, 1};
    const auto tilted = [](float degrees) {
        const float r = degrees * 3.14159265f / 180.0f;
        return Vector{std::sin(r), 0, std::cos(r)};
    };
    EXPECT_TRUE(decal_neighbor_allowed(up, tilted(30), 0));
    EXPECT_FALSE(decal_neighbor_allowed(up, tilted(60), 0));
    EXPECT_FALSE(decal_neighbor_allowed(up, up, 0x200));
    EXPECT_FALSE(decal_neighbor_allowed(up, {0, 0, 0}, 0));
}

TEST(MoverTrace, KeepsTheLatestLinesOnlyWhileOn) {
    support::EngineClasses classes;
    support::WorldFolder folder;
    folder.engine(classes);
    ScriptRuntime world = testing::open_world(folder);
    world.record_mover_trace("dropped");
    EXPECT_FALSE(world.mover_trace);
    world.set_mover_trace_enabled(true);
    for (std::size_t i = 1; i <= max_mover_trace_lines + 1; ++i)
        world.record_mover_trace(std::to_string(i));
    ASSERT_EQ(world.mover_trace->size(), max_mover_trace_lines);
    EXPECT_EQ(world.mover_trace->front(), "2");
    EXPECT_EQ(world.mover_trace->back(), "8193");
    world.set_mover_trace_enabled(true);
    EXPECT_TRUE(world.mover_trace->empty()) << "turning it on again empties it";
    world.set_mover_trace_enabled(false);
    EXPECT_FALSE(world.mover_trace);
}

}  // namespace
}  // namespace quorvel::world
