/*
 * Builds `BspCollision` from small hand-made `map::Model` values and checks both what it refuses
 * and what a successful build exposes. Hulls are read from the flat `leaf_hulls` int32 stream. A
 * node's `collision_bound` is the offset of a run of plane-node entries, then a -1 terminator,
 * then six floats stored bit for bit as min xyz and max xyz. Entries carrying the `flip` bit name
 * a node whose plane is used negated. Later tests cover tree-shape checks, surface and zone
 * resolution, zone lookup and the axis-aligned box classifier.
 */
#include "physics/bsp.h"
#include "support/bsp_fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace quorvel::physics {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// Set on a hull entry, this bit negates the named node's plane: `flip | 0` on node 0's (0, 0, 1,
// 1) reads back as normal (0, 0, -1) with w -1.
constexpr std::int32_t flip = 0x40000000;

// Bit-casting stores a float bound in the int stream unchanged, NaN included.
std::int32_t bits(float f) { return std::bit_cast<std::int32_t>(f); }

// Two nodes whose planes are +Z at height 1 and +X at 2, node 0 the root with node 1 in front.
map::Model two_nodes(std::vector<std::int32_t> stream, std::int32_t bound) {
    // Only node 0 is given a bound. The "every bound negative" case relies on node 1's default
    // bound producing no hull.
    map::Model model;
    model.nodes.resize(2);
    model.nodes[0].plane = {0, 0, 1, 1};
    model.nodes[0].front = 1;
    model.nodes[0].collision_bound = bound;
    model.nodes[1].plane = {1, 0, 0, 2};
    model.leaf_hulls = std::move(stream);
    return model;
}

std::vector<std::int32_t> with_bounds(std::vector<std::int32_t> entries,
                                      std::array<float, 6> bounds = {0, 0, 0, 1, 1, 1}) {
    // The stream is the entries followed by the -1 terminator and six bound words, which defaults
    // to the unit box 0..1.
    entries.push_back(-1);
    for (const float b : bounds) entries.push_back(bits(b));
    return entries;
}

TEST(BspBuild, RejectsDamagedHullStreams) {
    struct Case {
        const char* name;
        map::Model model;
        const char* message;
    };
    // `with_bounds({})` has 7 words at offsets 0..6. Offset 8 lies past the end; offset 7 is
    // exactly the end, so the read finds no terminator. "five bounds" has entry 1 and -1, then
    // only five words. In "nan bound before inversion", min y 5 > max y 1 would also be inverted,
    // but the non-finite check is reported first.
    const Case cases[] = {
        {"offset past the end", two_nodes(with_bounds({}), 8),
         "BSP node 0 collision hull starts outside the leaf-hull stream at 8"},
        {"offset at the end", two_nodes(with_bounds({}), 7),
         "BSP node 0 collision hull at 7 has no terminating marker"},
        {"no terminator", two_nodes({0, 1, 0}, 0),
         "BSP node 0 collision hull at 0 has no terminating marker"},
        {"five bounds", two_nodes({1, -1, 0, 0, 0, 0, 0}, 0),
         "BSP node 0 collision hull at 0 is missing its bounds"},
        {"nan bound before inversion", two_nodes(with_bounds({0}, {nan, 5, 0, 1, 1, 1}), 0),
         "BSP node 0 collision hull has non-finite bounds"},
        {"inverted", two_nodes(with_bounds({0}, {0, 0, 2, 1, 1, 1}), 0),
         "BSP node 0 collision hull has inverted bounds"},
        {"missing plane node", two_nodes(with_bounds({1, 5}), 0),
         "BSP node 0 collision hull references missing plane node 5"},
        {"missing flipped plane node", two_nodes(with_bounds({flip | 2}), 0),
         "BSP node 0 collision hull references missing plane node 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto built = BspCollision::from_model(c.model);
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error().message(), c.message);
    }

    // The stream is well formed and refers to node 1, so the rejection comes from checking the
    // referenced node's plane, whose w is now infinite.
    auto non_finite = two_nodes(with_bounds({1}), 0);
    non_finite.nodes[1].plane.w = std::numeric_limits<float>::infinity();
    const auto built = BspCollision::from_model(non_finite);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message(), "BSP node 0 collision hull has a non-finite plane");
}

TEST(BspBuild, RejectsTreesThatWalksCouldNotFinish) {
    // Node 1's back child points back to the root, so node 0 is reached twice and a walk would
    // loop.
    auto shared = two_nodes({}, -1);
    shared.nodes[1].back = 0;
    auto built = BspCollision::from_model(shared);
    ASSERT_FALSE(built);
    EXPECT_TRUE(built.error().is<RepeatedTreeNode>());
    EXPECT_EQ(built.error().message(), "BSP node 0 is reached more than once through child links");

    auto coplanar = two_nodes({}, -1);
    // Nodes 0 and 1 name each other as coplanar, a chain with no end.
    coplanar.nodes[0].coplanar = 1;
    coplanar.nodes[1].coplanar = 0;
    built = BspCollision::from_model(coplanar);
    ASSERT_FALSE(built);
    EXPECT_TRUE(built.error().is<CyclicCoplanarChain>());

    // A chain ending out of range and a chain joining another are fine.
    coplanar.nodes[1].coplanar = 7;
    // Node 0 now leads to node 1, and node 1 leads to 7, which does not exist and ends the chain.
    EXPECT_TRUE(BspCollision::from_model(coplanar));

    map::Model deep;
    // One more node than `max_tree_depth`, all linked through `front` into a single chain.
    deep.nodes.resize(BspCollision::max_tree_depth + 1);
    for (std::size_t i = 0; i + 1 < deep.nodes.size(); ++i)
        deep.nodes[i].front = static_cast<std::int32_t>(i + 1);
    built = BspCollision::from_model(deep);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message(), "BSP tree is deeper than 1024 nodes");
    // Dropping the extra node and ending the chain at -1 leaves exactly `max_tree_depth` nodes,
    // which builds, so the limit is inclusive.
    deep.nodes.pop_back();
    deep.nodes.back().front = -1;
    EXPECT_TRUE(BspCollision::from_model(deep));
}

TEST(BspBuild, ReadsHullsPlanesAndBounds) {
    // Node 0: no plane entries; node 1: node 0 flipped, then node 1; flat bounds are fine.
    auto model = two_nodes(with_bounds({}), 0);
    // The first hull took seven words, so the second starts at offset 7.
    const auto second = static_cast<std::int32_t>(model.leaf_hulls.size());
    // Min (-1, -2, 3) and max (4, -2, 3) are equal in y and z; equal is not inverted, so this flat
    // box is accepted.
    for (const auto entry : with_bounds({flip, 1}, {-1, -2, 3, 4, -2, 3}))
        model.leaf_hulls.push_back(entry);
    model.nodes[1].collision_bound = second;

    const auto built = BspCollision::from_model(model);
    ASSERT_TRUE(built) << built.error().message();
    ASSERT_EQ(built->hulls().size(), 2u);
    EXPECT_EQ(built->planes(built->hulls()[0]).size(), 0u);
    const auto& hull = built->hulls()[1];
    EXPECT_EQ(hull.node, 1u);
    EXPECT_EQ(hull.min, glm::vec3(-1, -2, 3));
    EXPECT_EQ(hull.max, glm::vec3(4, -2, 3));
    const auto planes = built->planes(hull);
    ASSERT_EQ(planes.size(), 2u);
    // Flipped node 0: normal and w are negated, while `node` still names node 0.
    EXPECT_EQ(planes[0].normal, glm::vec3(0, 0, -1));
    EXPECT_EQ(planes[0].w, -1.0f);
    EXPECT_EQ(planes[0].node, 0u);
    EXPECT_EQ(planes[1].normal, glm::vec3(1, 0, 0));
    EXPECT_EQ(planes[1].w, 2.0f);
    EXPECT_EQ(planes[1].node, 1u);
    // `node_hulls` maps a node index to the hull index built from that node's bound.
    EXPECT_EQ(built->node_hulls()[0], 0u);
    EXPECT_EQ(built->node_hulls()[1], 1u);

    // Every bound negative: no hulls at all.
    const auto empty = BspCollision::from_model(two_nodes({}, -1));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->hulls().empty());
    EXPECT_FALSE(empty->node_hulls()[0]);
}

TEST(BspBuild, OverlappingHullsShareTheirPlanes) {
    // Many nodes pointing into one long run of plane entries: the planes are decoded once.
    map::Model model;
    model.nodes.resize(2000);
    // All 5000 entries refer to node 0. Node i starts at offset i, so hull 1999 sees 5000 − 1999 =
    // 3001 entries before the terminator.
    std::vector<std::int32_t> entries(5000, 0);
    model.leaf_hulls = with_bounds(entries);
    for (std::size_t i = 0; i < model.nodes.size(); ++i)
        model.nodes[i].collision_bound = static_cast<std::int32_t>(i);
    const auto built = BspCollision::from_model(model);
    ASSERT_TRUE(built) << built.error().message();
    EXPECT_EQ(built->hulls().size(), 2000u);
    EXPECT_EQ(built->planes(built->hulls()[1999]).size(), 3001u);
}

TEST(BspBuild, ResolvesSurfacesAndZoneActors) {
    auto model = support::box_room();
    // Node 2's surface index 99 resolves to no surface, so `node_surfaces()[2]` is empty.
    model.nodes[2].surface = 99;
    // A surface whose normal index is 500 is dropped as a whole: `surfaces()[3]` is empty.
    model.surfaces[3].normal = 500;
    model.surfaces[1].poly_flags = 0x8;
    // The appended zone holds an import reference, and its `zone_actors` entry (index 2) comes out
    // empty.
    model.zones.push_back({package::ObjectReference::import_at(2), 0, 0});
    model.first_flag = true;
    const auto built = BspCollision::from_model(model);
    ASSERT_TRUE(built) << built.error().message();

    ASSERT_TRUE(built->node_surfaces()[1]);
    EXPECT_EQ(built->node_surfaces()[1]->surface, 1u);
    EXPECT_EQ(built->node_surfaces()[1]->poly_flags, 0x8u);
    EXPECT_FALSE(built->node_surfaces()[2]);
    ASSERT_TRUE(built->surfaces()[0]);
    EXPECT_EQ(built->surfaces()[0]->normal, glm::vec3(0, 0, 1));
    EXPECT_EQ(built->surfaces()[0]->base_point, glm::vec3(-512, -512, 0));
    EXPECT_FALSE(built->surfaces()[3]);
    ASSERT_EQ(built->zone_actors().size(), 3u);
    EXPECT_FALSE(built->zone_actors()[0]);
    EXPECT_EQ(built->zone_actors()[1], 3u);
    EXPECT_FALSE(built->zone_actors()[2]);
    EXPECT_TRUE(built->root_outside());
}

TEST(BspBuild, FindsZones) {
    auto model = support::room_with_pillar();
    model.nodes[5].zones = {0, 7};  // the +Y wall's front: a zone past the zone list
    const auto built = BspCollision::from_model(model);
    ASSERT_TRUE(built);
    // In the room, past the pillar's last face: the room's zone through the pillar chain.
    EXPECT_EQ(built->zone_at({200, 0, 100}), 1u);
    // Inside the pillar: behind its last face.
    EXPECT_EQ(built->zone_at({0, 0, 64}), 0u);
    // Under the floor.
    EXPECT_EQ(built->zone_at({0, 0, -10}), 0u);
    // Exactly on the floor plane: the front child is a node, so the walk goes on up.
    EXPECT_EQ(built->zone_at({200, 0, 0}), 1u);

    // A model with no nodes still builds, and every lookup finds no zone.
    const auto empty = BspCollision::from_model(map::Model{});
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->zone_at({0, 0, 0}));

    auto negative = support::box_room();
    // With node 5's second zone set to -1, the room interior reports no zone, while the point past
    // the +Y wall still gets zone 0.
    negative.nodes[5].zones = {0, -1};
    const auto room = BspCollision::from_model(negative);
    ASSERT_TRUE(room);
    EXPECT_FALSE(room->zone_at({0, 0, 100}));
    EXPECT_EQ(room->zone_at({0, 600, 100}), 0u);
}

TEST(BspBuild, ClassifiesAxisAlignedBoxes) {
    // Every w is 0; the classifier is fed only normals that differ.
    const auto plane = [](float x, float y, float z) { return HullPlane{{x, y, z}, 0.0f, 0}; };
    const std::vector<HullPlane> box = {plane(1, 0, 0),  plane(-1, 0, 0), plane(0, 1, 0),
                                        plane(0, -1, 0), plane(0, 0, 1),  plane(0, 0, -1)};
    EXPECT_TRUE(hull_is_axis_aligned_box(box));
    auto nearly = box;
    // An off-axis part of 1e-6 is still accepted and 1e-4 is not, so the tolerance lies between
    // the two.
    nearly[2].normal = {1e-6f, 1.0f - 1e-6f, 0};
    EXPECT_TRUE(hull_is_axis_aligned_box(nearly));
    auto tilted = box;
    tilted[2].normal = {1e-4f, 1.0f, 0};
    EXPECT_FALSE(hull_is_axis_aligned_box(tilted));
    auto repeated = box;
    // Two +Z planes and no −Z: each of the six axis directions must appear.
    repeated[5] = plane(0, 0, 1);
    EXPECT_FALSE(hull_is_axis_aligned_box(repeated));
    EXPECT_FALSE(hull_is_axis_aligned_box(std::span{box}.first(5)));
}

}  // namespace
}  // namespace quorvel::physics
