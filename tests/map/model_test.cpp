/*
 * Checks Model::decode and Model::zone_at against packages that MapWriter writes from a ModelSpec.
 * small_model fills every list, so one decode can check that each stored field survives. Damaged
 * copies of it then test each count and index check, comparing error messages around their
 * layout-dependent offsets. zone_tree supplies a two-node BSP for walking points to zones,
 * including links that point out of range or back into the tree.
 */
#include "map/model.h"

#include "package/package.h"
#include "support/map_writer.h"
#include "support/package_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::map {
namespace {

using support::MapWriter;
using support::ModelCount;
using support::ModelSpec;

// A one-triangle model with every list populated.
ModelSpec small_model() {
    ModelSpec desc;
    desc.bounds = {.min = {-1, -2, -3}, .max = {4, 5, 6}, .valid = 1};
    desc.sphere_center = {1, 1, 1};
    desc.sphere_radius = 9.5f;
    desc.vectors = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    desc.points = {{0, 0, 0}, {64, 0, 0}, {0, 64, 0}};
    // The zone mask sets the top and bottom bits, so all 64 bits must survive decoding.
    desc.nodes = {{.plane = {0, 0, 1, 0}, .zone_mask = 0x8000000000000001ull, .flags = 4,
                   .vertex_pool_start = 0, .surface = 0, .back = -1, .front = -1,
                   .coplanar = -1, .collision_bound = 0, .render_bound = 7, .zones = {-1, 1},
                   .vertex_count = 3, .leaves = {-5, 0}}};
    // Texture -1 should come back as import 0. Base point 0, normal 0, U 1 and V 2 all fall inside
    // the three vectors and points.
    desc.surfaces = {{.texture = -1, .poly_flags = 0x108, .base_point = 0, .normal = 0,
                      .texture_u = 1, .texture_v = 2, .lightmap = 0, .brush_poly = 3,
                      .pan_u = -3, .pan_v = 300, .actor = 0}};
    desc.vertex_pool = {{0, 1}, {1, 0}, {2, 0}};
    desc.shared_side_count = 11;
    desc.zones = {{.actor = 0, .connectivity = 1, .visibility = 2}, {.actor = 0}};
    desc.polys = 0;
    desc.lightmaps = {{.shadow_offset = 0, .pan = {1, 2, 3}, .width = 4, .height = 2,
                       .u_scale = 16, .v_scale = 32, .light_list_offset = -1}};
    desc.light_bits = {0xff, 0x0f};
    // This collision bound is stored as invalid and decodes with a zero sphere radius.
    desc.collision_bounds = {{.min = {1, 2, 3}, .max = {4, 5, 6}, .valid = 0}};
    // 70000 does not fit in 16 bits and must be kept as stored.
    desc.leaf_hulls = {-1, 70000};
    desc.leaves = {{.first_index = 1, .light_list_start = 0, .third_index = 2, .mask = 99}};
    desc.lights = {0};
    // A stored 5 decodes as true.
    desc.first_flag = 5;
    desc.second_flag = 0;
    return desc;
}

// Bundles the opened package with the decode result so that decode can hand both back from one
// call.
struct Decoded {
    package::Package package;
    std::expected<Model, Error> model;
};

// Writes desc as an export of a fresh package of the given version (69 unless stated), reopens it
// and decodes that export.
Decoded decode(const ModelSpec& desc, std::uint16_t version = 69) {
    MapWriter map{version};
    const auto ref = map.model(desc);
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
    // Stored light reference 0 decodes as the null reference.
    EXPECT_TRUE(m.lights[0].is_none());
    EXPECT_TRUE(m.first_flag);
    EXPECT_FALSE(m.second_flag);
}


TEST(ModelDecode, EmptyModelIsValid) {
    const auto d = decode(ModelSpec{});
    ASSERT_TRUE(d.model) << d.model.error().message();
    EXPECT_TRUE(d.model->nodes.empty());
    // With no nodes, zone_at answers zone 0 for any point.
    EXPECT_EQ(d.model->zone_at({1, 2, 3}), 0u);
}

TEST(ModelDecode, RejectsDamagedModels) {
    struct Case {
        const char* name;
        void (*damage)(ModelSpec&);
        std::string message;  // "" checks only for a package read error
    };
    // In the expected messages, '#' and '@' stand for offsets that depend on the layout and are
    // skipped when matching.
    const Case cases[] = {
        {"trailing byte", [](ModelSpec& s) { s.trailing = std::vector<std::byte>(1); },
         "model has 1 trailing bytes at @"},
        {"zones that cannot fit",
         [](ModelSpec& s) {
             // Two zones (34 bytes), the 15 bytes of the empty lists after them and one more.
             s.lightmaps.clear();
             s.light_bits.clear();
             s.collision_bounds.clear();
             s.leaf_hulls.clear();
             s.leaves.clear();
             s.lights.clear();
             s.zones.resize(2);
             // Three zones of 17 bytes would need 51 bytes, one more than the 50 that remain.
             s.counts[ModelCount::Zones] = 3;
             s.trailing = std::vector<std::byte>(1);
         },
         "model zones count 3 at byte # cannot fit in the 50 remaining bytes"},
        {"negative zone count", [](ModelSpec& s) { s.counts[ModelCount::Zones] = -1; },
         "model zones count -1 at byte # is invalid"},
        {"nodes that cannot fit", [](ModelSpec& s) { s.counts[ModelCount::Nodes] = 100; },
         "BSP nodes count 100 at byte # cannot fit in the # remaining bytes"},
        {"negative lightmap count", [](ModelSpec& s) { s.counts[ModelCount::LightMaps] = -3; },
         "light maps count -3 at byte # is invalid"},
        {"light bits past the end", [](ModelSpec& s) { s.counts[ModelCount::LightBits] = 60; },
         "light bits count 60 at byte # cannot fit in the # remaining bytes"},
        {"flags cut short", [](ModelSpec& s) { s.counts[ModelCount::Lights] = 2; }, ""},
        {"node without surfaces", [](ModelSpec& s) { s.surfaces.clear(); },
         "node surface index 0 is outside length 0"},
        {"node pool start", [](ModelSpec& s) { s.nodes[0].vertex_pool_start = 3; },
         "node vertex pool index 3 is outside length 3"},
        {"negative node surface", [](ModelSpec& s) { s.nodes[0].surface = -1; },
         "node surface index -1 is outside length 1"},
        {"base point", [](ModelSpec& s) { s.surfaces[0].base_point = 3; },
         "surface base point index 3 is outside length 3"},
        {"normal", [](ModelSpec& s) { s.surfaces[0].normal = -1; },
         "surface normal index -1 is outside length 3"},
        {"texture U", [](ModelSpec& s) { s.surfaces[0].texture_u = 3; },
         "surface texture U index 3 is outside length 3"},
        {"texture V", [](ModelSpec& s) { s.surfaces[0].texture_v = 70; },
         "surface texture V index 70 is outside length 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpec desc = small_model();
        c.damage(desc);
        const auto d = decode(desc);
        ASSERT_FALSE(d.model);
        const std::string message = d.model.error().message();
        // An empty expected message asks for a package read error. One example is the flags case,
        // where a lights count of 2 makes the reads run past the written data.
        if (c.message.empty()) {
            EXPECT_TRUE(d.model.error().is<Package>()) << message;
            continue;
        }
        // Offsets depend on the layout; compare the text around them.
        std::string pattern = c.message;
        std::size_t from = 0;
        bool matches = true;
        // Each piece of text before a mark must appear somewhere in the message. Pieces are
        // searched independently, so their order is not checked. For "count 100 at byte # cannot
        // fit in the # remaining bytes", the pieces are the text before, between and after the two
        // marks.
        for (std::size_t mark; (mark = pattern.find_first_of("#@", from)) != std::string::npos;) {
            const auto prefix = pattern.substr(from, mark - from);
            matches = matches && message.find(prefix) != std::string::npos;
            from = mark + 1;
        }
        // The text after the last mark, or the whole pattern if there is no mark, must also
        // appear.
        matches = matches && message.find(pattern.substr(from)) != std::string::npos;
        EXPECT_TRUE(matches) << message;
    }
}

TEST(ModelDecode, TrailingDataReportsItsOffset) {
    ModelSpec desc = small_model();
    desc.trailing = support::bytes_of({7, 7});
    MapWriter map;
    const auto ref = map.model(desc);
    const auto package = support::open_written(map.package());
    const auto model = Model::decode(package, static_cast<std::size_t>(ref - 1));
    ASSERT_FALSE(model);
    const auto& layout = map.package().layout();
    // The model's payload starts at payload_offsets[0] and its last two bytes are the trailing
    // ones, so the message must give end - 2, printed in hex with a 0x prefix.
    const auto end = layout.payload_offsets[0] + model_payload(map.package(), desc).size();
    EXPECT_EQ(model.error().message(), fmt::format("model has 2 trailing bytes at {:#x}", end - 2));
}

TEST(ModelDecode, ClassIsCheckedBeforeTheLegacyVersion) {
    MapWriter old{61};
    const auto model = old.model(small_model());
    const auto other = old.object("Polys", "P", {});
    const auto package = support::open_written(old.package());
    const auto legacy = Model::decode(package, static_cast<std::size_t>(model - 1));
    ASSERT_FALSE(legacy);
    EXPECT_EQ(legacy.error().message(),
              "package version 61 uses split legacy model objects, not inline BSP data");
    // The Polys export lives in the same version 61 package, yet it reports the class mismatch
    // rather than the version error, showing that the class is checked first.
    const auto wrong = Model::decode(package, static_cast<std::size_t>(other - 1));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "expected an export of class Model, found Polys");
}

// Node 0 splits on z = 0 (zone 1 in front); behind it node 1 splits on x = 0 with zone 2 in
// front and the out-of-range zone 5 behind.
ModelSpec zone_tree() {
    ModelSpec desc;
    desc.vectors = {{0, 0, 1}};
    desc.points = {{0, 0, 0}};
    // A single surface and a single pool entry let the default node indices pass the decoder's
    // range checks.
    desc.surfaces = {{}};
    desc.vertex_pool = {{}};
    // With only three zones, the zone 5 named by node 1 is out of range.
    desc.zones.resize(3);
    desc.nodes.resize(2);
    desc.nodes[0].plane = {0, 0, 1, 0};
    desc.nodes[0].back = 1;
    // zones holds the back zone first and the front zone second: node 0 answers 1 in front, and
    // node 1 answers 2 in front and 5 behind.
    desc.nodes[0].zones = {0, 1};
    desc.nodes[1].plane = {1, 0, 0, 0};
    desc.nodes[1].zones = {5, 2};
    return desc;
}

TEST(ModelZoneAt, WalksToTheLeafZone) {
    const auto d = decode(zone_tree());
    ASSERT_TRUE(d.model) << d.model.error().message();
    const Model& m = *d.model;
    EXPECT_EQ(m.zone_at({0, 0, 0}), 1u);   // on the plane: in front
    EXPECT_EQ(m.zone_at({3, 0, 1}), 1u);
    // z = -1 goes behind node 0 to node 1, where x = 3 is in front, giving zone 2.
    EXPECT_EQ(m.zone_at({3, 0, -1}), 2u);
    EXPECT_EQ(m.zone_at({-3, 0, -1}), 0u);  // zone 5 is out of range
    // A NaN coordinate also ends with zone 0.
    EXPECT_EQ(m.zone_at({std::nanf(""), 0, 0}), 0u);
}

TEST(ModelZoneAt, DamagedLinksEndTheWalkWithZoneZero) {
    ModelSpec beyond = zone_tree();
    // Back link 9 names no node among the two, so the walk stops with zone 0.
    beyond.nodes[0].back = 9;
    const auto far = decode(beyond);
    ASSERT_TRUE(far.model) << far.model.error().message();
    EXPECT_EQ(far.model->zone_at({3, 0, -1}), 0u);

    ModelSpec cycle = zone_tree();
    cycle.nodes[1].front = 0;  // behind node 0 and in front of node 1 leads back to node 0
    const auto cyclic = decode(cycle);
    ASSERT_TRUE(cyclic.model) << cyclic.model.error().message();
    // This point loops from node 0 to node 1 and back to node 0, yet the walk still ends, with
    // zone 0.
    EXPECT_EQ(cyclic.model->zone_at({3, 0, -1}), 0u);
    // Points in front of node 0 never reach the loop and still get zone 1.
    EXPECT_EQ(cyclic.model->zone_at({3, 0, 1}), 1u);
}

}  // namespace
}  // namespace quorvel::map
