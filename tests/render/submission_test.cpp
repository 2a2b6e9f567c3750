#include "render/renderer/submission.h"

#include <gtest/gtest.h>

namespace quorvel::render {
namespace {

// A node splitting the played game's x axis at `x`, eye in front when its x >= x.
map::BspNode x_plane(float x, std::int32_t front, std::int32_t back, std::int32_t coplanar = -1) {
    map::BspNode node;
    node.plane = {1, 0, 0, x};
    node.front = front;
    node.back = back;
    node.coplanar = coplanar;
    return node;
}

// An eye at the played game's x.
Camera eye_at(float x) { return Camera{.position = {0, 0, -x}}; }

// A level whose triangle t lies in node t on surface t (one binding per surface), with
// `materials` and room for actor triangles after the level's.
struct Level {
    scene::RenderScene scene;
    std::vector<std::size_t> bindings;

    Level(std::vector<map::BspNode> nodes, std::vector<scene::SurfaceMaterial> materials) {
        scene.mesh.nodes = std::move(nodes);
        scene.materials = std::move(materials);
        for (std::size_t t = 0; t < scene.materials.size(); ++t) {
            triangle(t, t);
            bindings.push_back(t);
        }
    }
    void triangle(std::size_t surface, std::size_t node) {
        const auto base = static_cast<std::uint32_t>(scene.mesh.indices.size());
        scene.mesh.indices.insert(scene.mesh.indices.end(), {base, base + 1, base + 2});
        scene.mesh.triangle_surfaces.push_back(surface);
        if (!scene.mesh.nodes.empty()) scene.mesh.triangle_nodes.push_back(node);
    }
    SubmissionPlan plan(float eye_x, std::size_t binding_count = 100) const {
        return SubmissionGeometry{scene, bindings}.plan(eye_at(eye_x), binding_count);
    }
};

std::vector<std::uint64_t> opaque_bindings(const SubmissionPlan& plan) {
    std::vector<std::uint64_t> out;
    for (const auto& command : plan.commands)
        if (const auto* opaque = std::get_if<OpaqueGeometry>(&command)) out.push_back(opaque->binding);
    return out;
}

TEST(BspOrder, FrontToBackFromTheEye) {
    // 0 splits at x = 0; 1 (front) splits at x = 10; 2 (back); 3 in front of 1; 4 unreached.
    const std::vector nodes{x_plane(0, 1, 2), x_plane(10, 3, -1), x_plane(-10, -1, -1),
                            x_plane(20, -1, -1), x_plane(0, -1, -1)};
    using Order = std::vector<std::size_t>;
    EXPECT_EQ(traversal_order(nodes, {15, 0, 0}), (Order{3, 1, 0, 2, 4}));
    EXPECT_EQ(traversal_order(nodes, {5, 0, 0}), (Order{1, 3, 0, 2, 4}));
    EXPECT_EQ(traversal_order(nodes, {-5, 0, 0}), (Order{2, 0, 1, 3, 4}));
    // On a plane counts as in front.
    EXPECT_EQ(traversal_order(nodes, {0, 0, 0}), (Order{1, 3, 0, 2, 4}));
}

TEST(BspOrder, CoplanarChainsStopAtVisitedAndMissingNodes) {
    using Order = std::vector<std::size_t>;
    // 0's chain: 2 -> 1 -> 0 (visited): stops after 1. 3 links outside the list.
    const std::vector chain{x_plane(0, -1, -1, 2), x_plane(0, -1, -1, 0), x_plane(0, -1, -1, 1),
                            x_plane(0, 99, 77, 1000)};
    EXPECT_EQ(traversal_order(chain, {1, 0, 0}), (Order{0, 2, 1, 3}));
    // Children outside the list end their branch, and a cycle of children ends too.
    const std::vector cycle{x_plane(0, 1, 50), x_plane(0, 0, 0)};
    EXPECT_EQ(traversal_order(cycle, {1, 0, 0}), (Order{1, 0}));
}

TEST(BspOrder, DeepTreesWalkWithoutRecursion) {
    // A chain of near children as deep as the tree is large.
    std::vector<map::BspNode> nodes;
    constexpr std::int32_t count = 200'000;
    for (std::int32_t i = 0; i < count; ++i) nodes.push_back(x_plane(0, i + 1 < count ? i + 1 : -1, -1));
    const auto order = traversal_order(nodes, {1, 0, 0});
    ASSERT_EQ(order.size(), std::size_t{count});
    EXPECT_EQ(order.front(), std::size_t{count - 1});
    EXPECT_EQ(order.back(), 0u);
}

TEST(SubmissionPlan, OpaqueByBindingThenActorsThenBlendedBackToFront) {
    using scene::BlendKind;
    const std::vector nodes{x_plane(0, 1, 2), x_plane(10, -1, -1), x_plane(-10, -1, -1),
                            x_plane(-20, -1, -1)};
    Level level{nodes,
                {{.texture = 0}, {.texture = 1}, {.masked = true}, {.blend = BlendKind::Translucent}}};
    level.bindings = {1, 0, 2, 3};
    // Node 3 is not reached from the root: it is walked after the others.
    // Actor triangles: actor 7 opaque on surface 0, actor 8 blended on surface 3.
    level.triangle(0, 0);
    level.triangle(3, 0);
    level.scene.mesh.triangle_nodes.resize(4);  // actor triangles have no node
    level.scene.actor_submissions = {{7, 12, 15, false}, {8, 15, 18, true}};
    const auto plan = level.plan(5);
    // Eye in front of node 0: order 1, 0, 2, 3. Opaque: surfaces 1 (node 1, binding 0) and 0
    // (node 0, binding 1), sorted by binding. Blended: surfaces 2 (node 2) and 3 (node 3),
    // back to front: 3 then 2.
    ASSERT_EQ(plan.commands.size(), 6u);
    EXPECT_EQ(plan.commands[0], (SubmissionCommand{OpaqueGeometry{0, 3, 0, 0, false}}));
    EXPECT_EQ(plan.commands[1], (SubmissionCommand{OpaqueGeometry{3, 6, 1, 0, false}}));
    EXPECT_EQ(plan.commands[2], (SubmissionCommand{ActorGeometry{6, 9, 7, 1, 0, false}}));
    EXPECT_EQ(plan.commands[3], (SubmissionCommand{BlendedGeometry{9, 12, 3, 3, 8, false}}));
    EXPECT_EQ(plan.commands[4], (SubmissionCommand{BlendedGeometry{12, 15, 2, 2, 2, false}}));
    EXPECT_EQ(plan.commands[5], (SubmissionCommand{ActorGeometry{15, 18, 8, 3, 8, false}}));
    EXPECT_EQ(std::vector(plan.indices.begin(), plan.indices.begin() + 6),
              (std::vector<std::uint32_t>{3, 4, 5, 0, 1, 2}));
}

TEST(SubmissionPlan, MergesCompatibleNeighboursOnly) {
    const std::vector nodes{x_plane(0, 1, 2), x_plane(10, -1, -1), x_plane(-10, -1, -1)};
    Level same{nodes, {{}, {}, {}}};
    same.bindings = {4, 4, 4};
    const auto merged = same.plan(5);
    ASSERT_EQ(merged.commands.size(), 1u);
    EXPECT_EQ(merged.commands[0], (SubmissionCommand{OpaqueGeometry{0, 9, 4, 0, false}}));
    // Order 1, 0, 2: node 0 without smoothing splits its neighbours.
    Level smoothing{nodes, {{.no_smooth = true}, {}, {}}};
    smoothing.bindings = {4, 4, 4};
    EXPECT_EQ(smoothing.plan(5).commands.size(), 3u);
    // Blended draws never merge across nodes.
    Level blended{nodes, {{.masked = true}, {.masked = true}, {.masked = true}}};
    blended.bindings = {4, 4, 4};
    EXPECT_EQ(blended.plan(5).commands.size(), 3u);
}

TEST(SubmissionPlan, SkyPortalsAndMirrorsComeFirst) {
    using scene::BlendKind;
    const std::vector nodes{x_plane(0, 1, 2), x_plane(10, -1, -1), x_plane(-10, -1, -1),
                            x_plane(-20, -1, -1), x_plane(-30, -1, -1)};
    Level level{nodes,
                {{}, {.two_sided = true, .blend = BlendKind::FakeBackdrop},
                 {.portal = true}, {.mirrored = true}, {.portal = true, .blend = BlendKind::Invisible}}};
    level.scene.warp_portals.push_back({.surface = 2, .destination_coordinates = scene::WarpCoordinates{}});
    level.scene.warp_portals.push_back({.surface = 4});  // no destination: drawn as a material
    // Without a sky zone the backdrop is an ordinary opaque surface.
    auto plan = level.plan(5);
    ASSERT_EQ(plan.commands.size(), 4u);
    EXPECT_EQ(plan.commands[0], (SubmissionCommand{PortalSurface{0, 3, 2}}));
    EXPECT_EQ(plan.commands[1], (SubmissionCommand{MirrorSurface{3, 6, 3}}));
    EXPECT_EQ(opaque_bindings(plan), (std::vector<std::uint64_t>{0, 1}));
    level.scene.sky_zone = map::SkyZone{};
    plan = level.plan(5);
    EXPECT_EQ(plan.commands[0], (SubmissionCommand{SkySurface{0, 3, 1, true, false}}));
    EXPECT_EQ(plan.commands[1], (SubmissionCommand{PortalSurface{3, 6, 2}}));
    // The invisible portal without a destination draws nothing.
    EXPECT_EQ(plan.commands.size(), 4u);
}

TEST(SubmissionPlan, InvalidIndicesDropTheirDraws) {
    const std::vector nodes{x_plane(0, 1, 2), x_plane(10, -1, -1), x_plane(-10, -1, -1)};
    Level level{nodes, {{}, {}, {}}};
    level.bindings = {0, 7, 1};  // surface 1's binding is past the binding count of 2
    level.triangle(0, 55);       // a triangle in a node that does not exist
    level.triangle(9, 2);        // on node 2 after its first triangle: node 2 keeps surface 2
    level.triangle(9, 0);        // an actor triangle on a missing surface, in no node
    level.scene.mesh.triangle_nodes.resize(5);
    level.scene.actor_submissions = {{1, 15, 18, false},  // missing surface: skipped
                                     {2, 12, 9, false},   // end before first
                                     {3, 15, 300, false}};  // past the index count
    const auto plan = level.plan(5, 2);
    EXPECT_EQ(opaque_bindings(plan), (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(plan.commands.size(), 2u);
    EXPECT_EQ(plan.indices.size(), 9u);  // node 0 and node 2 (two triangles)
}

TEST(SubmissionPlan, WithoutATreeLevelTrianglesDrawInOrder) {
    Level level{{}, {{}, {}, {}}};
    level.bindings = {2, 1, 0};
    level.triangle(0, 0);  // an actor triangle
    level.scene.actor_submissions = {{5, 9, 12, false}};
    const SubmissionGeometry geometry{level.scene, level.bindings};
    EXPECT_EQ(geometry.node_geometries().size(), 3u);
    const auto plan = geometry.plan(eye_at(0), 3);
    EXPECT_EQ(opaque_bindings(plan), (std::vector<std::uint64_t>{0, 1, 2}));
    ASSERT_EQ(plan.commands.size(), 4u);
    EXPECT_EQ(plan.commands[3], (SubmissionCommand{ActorGeometry{9, 12, 5, 2, 0, false}}));
}

TEST(SubmissionGeometry, RefreshTakesChangesOfTheSameShape) {
    const std::vector nodes{x_plane(0, 1, 2), x_plane(10, -1, -1), x_plane(-10, -1, -1)};
    Level level{nodes, {{}, {}, {}}};
    SubmissionGeometry geometry{level.scene, level.bindings};
    auto changed = level.scene;
    changed.materials[1].masked = true;
    ASSERT_TRUE(geometry.refresh(changed, level.bindings));
    const auto plan = geometry.plan(eye_at(5), 3);
    EXPECT_TRUE(std::holds_alternative<BlendedGeometry>(plan.commands.back()));
    changed.materials.push_back({});
    EXPECT_FALSE(geometry.refresh(changed, level.bindings));
    EXPECT_FALSE(geometry.refresh(level.scene, {0, 1}));
    // Moved triangles of the same count rebuild the node geometry.
    auto moved = level.scene;
    moved.mesh.triangle_nodes = {2, 1, 0};
    ASSERT_TRUE(geometry.refresh(moved, level.bindings));
    EXPECT_EQ(geometry.node_geometries()[2].surface, std::optional<std::size_t>{0});
}

}  // namespace
}  // namespace quorvel::render
