/*
 * Applies random damage to copies of the pillar-room model for 400 rounds with a fixed seed, so
 * each run makes the same changes. Each round edits one to four fields: child and coplanar links,
 * vertex-pool ranges, hull bounds, plane parts set to NaN, infinity, −0 or extreme values, flags,
 * leaf-hull stream words and vertex point indices. A build may fail with a non-empty message, or
 * else every query runs on it with its result thrown away. The test passes when nothing crashes or
 * hangs and more than 50 damaged models build, so the queries really run on damaged data.
 */
#include "physics/bsp.h"
#include "support/bsp_fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>

namespace quorvel::physics {
namespace {

// Damaged models either fail to build or answer every query without crashing or hanging.
TEST(BspDamage, DamagedModelsBuildOrFailCleanly) {
    const map::Model original = support::room_with_pillar();
    // A fixed seed makes any failing round repeatable.
    std::mt19937 random{12345};
    const auto pick = [&](std::int32_t low, std::int32_t high) {
        return std::uniform_int_distribution<std::int32_t>{low, high}(random);
    };
    const std::int32_t n = static_cast<std::int32_t>(original.nodes.size());
    const float odd_values[] = {std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(), -0.0f, 1e30f, -1e-30f};
    int built = 0;
    for (int round = 0; round < 400; ++round) {
        map::Model model = original;
        // 1 + round % 4 gives one, two, three, then four changes, cycling.
        for (int change = 0; change < 1 + round % 4; ++change) {
            auto& node = model.nodes[static_cast<std::size_t>(pick(0, n - 1))];
            switch (pick(0, 9)) {
                // The range runs from −2 to n + 2, so links can be negative, valid or past the
                // last node.
                case 0: node.front = pick(-2, n + 2); break;
                case 1: node.back = pick(-2, n + 2); break;
                case 2: node.coplanar = pick(-2, n + 2); break;
                case 3: node.vertex_pool_start = pick(-5, 100); break;
                case 4: node.vertex_count = static_cast<std::uint8_t>(pick(0, 255)); break;
                case 5: node.collision_bound = pick(-1, 200); break;
                case 6: node.plane[pick(0, 3)] = odd_values[pick(0, 4)]; break;
                case 7: node.node_flags = static_cast<std::uint8_t>(pick(0, 255)); break;
                case 8:
                    // A stream word may become anything from the most negative int up to just past
                    // the node count.
                    model.leaf_hulls[static_cast<std::size_t>(
                        pick(0, static_cast<std::int32_t>(model.leaf_hulls.size()) - 1))] =
                        pick(std::numeric_limits<std::int32_t>::min(), n + 3);
                    break;
                default:
                    model.vertex_pool[static_cast<std::size_t>(pick(
                        0, static_cast<std::int32_t>(model.vertex_pool.size()) - 1))].point =
                        pick(-3, 1000);
                    break;
            }
        }
        const auto bsp = BspCollision::from_model(model);
        if (!bsp) {
            EXPECT_FALSE(bsp.error().message().empty());
            continue;
        }
        ++built;
        const glm::vec3 a{-300, -20, 64};
        const glm::vec3 b{300, 40, 70};
        (void)bsp->line_trace(a, b);
        (void)bsp->sweep_aabb(a, b, {16, 16, 16});
        (void)bsp->sweep_shape(a, b, SweepShape::cylinder(16, 32));
        (void)bsp->sweep_point(a, b);
        (void)bsp->overlaps_aabb({0, 0, 64}, {16, 16, 16});
        (void)bsp->overlaps_cylinder({0, 0, 64}, 16, 32);
        (void)bsp->single_line_clear(a, b);
        (void)bsp->zone_at(a);
        (void)bsp->clipped_surface_nodes(static_cast<std::size_t>(pick(0, n)),
                                         {a, b, glm::vec3{0, 0, 0}, glm::vec3{10, 10, 10}});
        (void)bsp->transformed_bounds({0, 0, 0}, glm::mat3{1.0f}, {0, 0, 0}, {1, 1, 1});
    }
    // Without enough successful builds the queries would barely run, and the test would prove
    // little.
    EXPECT_GT(built, 50);
}

}  // namespace
}  // namespace quorvel::physics
