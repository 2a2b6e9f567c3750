#include "map/model.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/package.h"
#include "support/map_writer.h"
#include "support/package_fixture.h"

namespace quorvel::map {
namespace {

using support::MapWriter;
using support::ModelCount;
using support::ModelSpec;

// A one-triangle model with every list populated.
ModelSpec small_model() {
    ModelSpec spec;
    spec.bounds = {.min = {-1, -2, -3}, .max = {4, 5, 6}, .valid = 1};
    spec.sphere_center = {1, 1, 1};
    spec.sphere_radius = 9.5f;
    spec.vectors = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    spec.points = {{0, 0, 0}, {64, 0, 0}, {0, 64, 0}};
    spec.nodes = {{.plane = {0, 0, 1, 0}, .zone_mask = 0x8000000000000001ull, .flags = 4,
                   .vertex_pool_start = 0, .surface = 0, .back = -1, .front = -1,
                   .coplanar = -1, .collision_bound = 0, .render_bound = 7, .zones = {-1, 1},
                   .vertex_count = 3, .leaves = {-5, 0}}};
    spec.surfaces = {{.texture = -1, .poly_flags = 0x108, .base_point = 0, .normal = 0,
                      .texture_u = 1, .texture_v = 2, .lightmap = 0, .brush_poly = 3,
                      .pan_u = -3, .pan_v = 300, .actor = 0}};
    spec.vertex_pool = {{0, 1}, {1, 0}, {2, 0}};
    spec.shared_side_count = 11;
    spec.zones = {{.actor = 0, .connectivity = 1, .visibility = 2}, {.actor = 0}};
    spec.polys = 0;
    spec.lightmaps = {{.shadow_offset = 0, .pan = {1, 2, 3}, .width = 4, .height = 2,
                       .u_scale = 16, .v_scale = 32, .light_list_offset = -1}};
    spec.light_bits = {0xff, 0x0f};
    spec.collision_bounds = {{.min = {1, 2, 3}, .max = {4, 5, 6}, .valid = 0}};
    spec.leaf_hulls = {-1, 70000};
    spec.leaves = {{.first_index = 1, .light_list_start = 0, .third_index = 2, .mask = 99}};
    spec.lights = {0};
    spec.first_flag = 5;
    spec.second_flag = 0;
    return spec;
}

struct Decoded {
    package::Package package;
    std::expected<Model, Error> model;
};

Decoded decode(const ModelSpec& spec, std::uint16_t version = 69) {
    MapWriter map{version};
    const auto ref = map.model(spec);
    auto package = support::open_written(map.package());
    auto model = Model::decode(package, static_cast<std::size_t>(ref - 1));
    return {std::move(package), std::move(model)};
}

TEST(ModelDecode, KeepsEveryRecordAsStored) {
    const auto d = decode(small_model());
    ASSERT_TRUE(d.model) << d.model.error().message();
    const Model& m = *d.model;
    EXPECT_EQ(m.bounds.min, glm::vec3(-1, -2, -3));
    EXPECT_EQ(m.bounds.max, glm::vec3(4, 5, 6));
    EXPECT_TRUE(m.bounds.valid);
    EXPECT_EQ(m.bounds.sphere_radius, 9.5f);
    ASSERT_EQ(m.vectors.size(), 3u);
    ASSERT_EQ(m.points.size(), 3u);
    EXPECT_EQ(m.points[1], glm::vec3(64, 0, 0));
    ASSERT_EQ(m.nodes.size(), 1u);
    const BspNode& n = m.nodes[0];
    EXPECT_EQ(n.zone_mask, 0x8000000000000001ull);
    EXPECT_EQ(n.node_flags, 4);
    EXPECT_EQ(n.render_bound, 7);
    EXPECT_EQ(n.zones[0], -1);
    EXPECT_EQ(n.zones[1], 1);
    EXPECT_EQ(n.vertex_count, 3);
    EXPECT_EQ(n.leaves[0], -5);
    ASSERT_EQ(m.surfaces.size(), 1u);
    const BspSurface& s = m.surfaces[0];
    EXPECT_EQ(s.texture, package::ObjectReference::import_at(0));
    EXPECT_EQ(s.poly_flags, 0x108u);
    EXPECT_EQ(s.brush_poly, 3);
    EXPECT_EQ(s.pan_u, -3);
    EXPECT_EQ(s.pan_v, 300);
    ASSERT_EQ(m.vertex_pool.size(), 3u);
    EXPECT_EQ(m.vertex_pool[0].side, 1);
    EXPECT_EQ(m.shared_side_count, 11);
    ASSERT_EQ(m.zones.size(), 2u);
    EXPECT_EQ(m.zones[0].visibility, 2u);
    ASSERT_EQ(m.lightmaps.size(), 1u);
    EXPECT_EQ(m.lightmaps[0].pan, glm::vec3(1, 2, 3));
    EXPECT_EQ(m.lightmaps[0].height, 2);
    EXPECT_EQ(m.lightmaps[0].v_scale, 32.0f);
    EXPECT_EQ(m.light_bits, (std::vector<std::uint8_t>{0xff, 0x0f}));
    ASSERT_EQ(m.collision_bounds.size(), 1u);
    EXPECT_FALSE(m.collision_bounds[0].valid);
    EXPECT_EQ(m.collision_bounds[0].sphere_radius, 0.0f);
    EXPECT_EQ(m.leaf_hulls, (std::vector<std::int32_t>{-1, 70000}));
    ASSERT_EQ(m.leaves.size(), 1u);
    EXPECT_EQ(m.leaves[0].light_list_start, 0);
    EXPECT_EQ(m.leaves[0].mask, 99u);
    ASSERT_EQ(m.lights.size(), 1u);
    EXPECT_TRUE(m.lights[0].is_none());
    EXPECT_TRUE(m.first_flag);
    EXPECT_FALSE(m.second_flag);
}

}  // namespace
}  // namespace quorvel::map
