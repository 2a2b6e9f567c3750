#include <cmath>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "map/model.h"
#include "package/package.h"
#include "physics/bsp.h"
#include "support/sample_game/box_level.h"

namespace quorvel::support {
namespace {

// Two rooms of zone 1 joined by a passage at floor level, and a box of zone 2 far above.
BoxLevel two_rooms() {
    BoxLevel level;
    level.room({0, 0, 0}, {512, 512, 256}, 1);
    level.room({512, 192, 0}, {576, 320, 128}, 1);
    level.room({576, 0, 0}, {1088, 512, 256}, 1);
    level.room({0, 0, 2048}, {256, 256, 2304}, 2);
    level.style({-1e5f, -1e5f, -1e5f}, {1e5f, 1e5f, 1e5f}, any_facing,
                {.texture = 0, .lightmap_texel = 32.0f});
    level.light({.actor = 1, .location = {480, 256, 64}, .radius = 500.0f});
    return level;
}

// The compiled model as the level's decoders and collision read it.
map::Model decoded(const ModelSpec& spec) {
    MapWriter map;
    map.model(spec);
    auto package = package::Package::from_bytes(map.bytes(), "Rooms.unr");
    if (!package) throw std::runtime_error{package.error().message()};
    auto model = map::Model::decode(*package, 0);
    if (!model) throw std::runtime_error{model.error().message()};
    return std::move(*model);
}

TEST(BoxLevel, CompilesRoomsIntoAModelThatCollidesAndZonesAsTheyLie) {
    const BoxLevel level = two_rooms();
    const map::Model model = decoded(level.build({0, 0, 0}));
    auto built = physics::BspCollision::from_model(model);
    ASSERT_TRUE(built) << built.error().message();
    const physics::BspCollision& collision = *built;

    EXPECT_EQ(collision.zone_at({256, 256, 128}), 1u);
    EXPECT_EQ(collision.zone_at({544, 256, 64}), 1u);
    EXPECT_EQ(collision.zone_at({800, 256, 128}), 1u);
    EXPECT_EQ(collision.zone_at({128, 128, 2176}), 2u);
    EXPECT_EQ(collision.zone_at({544, 100, 64}), 0u);
    EXPECT_EQ(collision.zone_at({256, 256, 1000}), 0u);

    // Boxes collide with the walls and nothing else.
    EXPECT_FALSE(collision.overlaps_aabb({256, 256, 128}, {16, 16, 16}));
    EXPECT_FALSE(collision.overlaps_aabb({544, 256, 64}, {16, 16, 16}));
    EXPECT_TRUE(collision.overlaps_aabb({500, 100, 128}, {16, 16, 16}));
    EXPECT_TRUE(collision.overlaps_aabb({544, 100, 64}, {1, 1, 1}));
    // A line through the passage ends at the far room's wall; one beside it, at the first.
    const auto through = collision.line_trace({256, 256, 64}, {2000, 256, 64});
    ASSERT_TRUE(through);
    EXPECT_NEAR(256.0f + through->time * 1744.0f, 1088.0f, 1.0f);
    const auto beside = collision.line_trace({256, 100, 64}, {2000, 100, 64});
    ASSERT_TRUE(beside);
    EXPECT_NEAR(256.0f + beside->time * 1744.0f, 512.0f, 1.0f);

    // The polygons cover the shell exactly once, each facing into a room.
    double area = 0;
    for (const map::BspNode& node : model.nodes) {
        if (node.vertex_count < 3) continue;
        ASSERT_EQ(node.vertex_count, 4);
        const auto corner = [&](int i) {
            return model.points[static_cast<std::size_t>(
                model.vertex_pool[static_cast<std::size_t>(node.vertex_pool_start + i)].point)];
        };
        const glm::vec3 normal{node.plane};
        const glm::vec3 cross = glm::cross(corner(1) - corner(0), corner(2) - corner(0));
        EXPECT_GT(glm::dot(cross, normal), 0.0f) << "counter-clockwise seen from the front";
        area += glm::length(cross);
        const glm::vec3 centre = (corner(0) + corner(2)) * 0.5f;
        EXPECT_NE(collision.zone_at(centre + normal), 0u);
        EXPECT_EQ(collision.zone_at(centre - normal), 0u);
    }
    const double room = 2.0 * 512 * 512 + 4.0 * 512 * 256 - 128 * 128;
    const double passage = 4.0 * 64 * 128;
    EXPECT_DOUBLE_EQ(area, 2 * room + passage + 6.0 * 256 * 256);

    // Lightmaps carry the light where it reaches, and its shadows follow the walls.
    std::size_t lit = 0;
    for (const map::LightMap& lightmap : model.lightmaps) lit += lightmap.light_list_offset >= 0;
    EXPECT_GT(lit, 0u);
    EXPECT_LT(lit, model.lightmaps.size());
    EXPECT_TRUE(level.clear({480, 256, 64}, {600, 256, 1}));
    EXPECT_FALSE(level.clear({480, 256, 64}, {580, 20, 1}));
}

}  // namespace
}  // namespace quorvel::support
