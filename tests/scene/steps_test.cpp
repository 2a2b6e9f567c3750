/*
 * Tests the loader steps that turn a map model and its actors into render data. The steps covered
 * are per-vertex texture pan speeds from BSP nodes, collapsing actors that must not show,
 * per-actor draw submissions, the leaves each static corona lights, and warp portals found on
 * portal surfaces. Most tests build models, actors and states by hand through the small helpers
 * here. The warp portal test instead writes a real map package, so that warp coordinates are read
 * from actor properties. The expected values are worked out from the inputs in the comments beside
 * them.
 */
#include "scene/loader/steps.h"

#include <gtest/gtest.h>

#include "scene/loader/pan_speeds.h"
#include "scene/loader/warp_portals.h"
#include "support/map_writer.h"
#include "support/package_fixture.h"
#include "support/property_writer.h"
#include "support/scene_fixture.h"

namespace quorvel::scene {
namespace {

// Builds a node on `surface` with `vertices` vertices and stores the two zone indices in the order
// given; the pan speed test reads them as first then second side, and the warp test reads them as
// back zone then front zone.
map::BspNode node(std::int32_t surface, std::uint8_t vertices, std::int32_t first_zone,
                  std::int32_t second_zone) {
    map::BspNode n;
    n.surface = surface;
    n.vertex_count = vertices;
    n.zones = {first_zone, second_zone};
    return n;
}

// Each vertex gets a vec4 holding the first zone's U and V speeds followed by the second zone's,
// with a speed zeroed when the surface lacks that pan flag. Node 0 has zones {2, 3} and {4, 5}
// with only U panning, which gives (2, 0, 4, 0) on each of its three vertices. A zone index that
// is negative or past the list falls back to the level's {1, 1}.
TEST(BspTexturePanSpeeds, OneEntryPerVertexFromEachSidesZone) {
    map::Model model;
    model.surfaces.resize(3);
    model.surfaces[0].poly_flags = poly_flag_auto_u_pan;
    model.surfaces[1].poly_flags = poly_flag_auto_u_pan | poly_flag_auto_v_pan;
    model.nodes = {
        node(0, 3, 0, 1),   // U only
        node(1, 2, 0, 1),   // too few vertices: no entry
        node(1, 5, -1, 7),  // no first zone, second past the list: both the level's
        node(2, 3, 0, 1),   // no pan flags
        node(9, 3, 0, 1),   // surface past the list: flags 0
    };
    const ZonePanSpeeds speeds{.level = {1, 1}, .zones = {{2, 3}, {4, 5}}};
    const auto entries = bsp_texture_pan_speeds(model, speeds);
    // Nodes 0, 3 and 4 have three vertices and node 2 has five; the two-vertex node adds nothing,
    // so node 2 fills indices 3 to 7 and the zero entries of nodes 3 and 4 fill 8 to 13.
    ASSERT_EQ(entries.size(), 3u + 5u + 3u + 3u);
    EXPECT_EQ(entries[0], glm::vec4(2, 0, 4, 0));
    EXPECT_EQ(entries[2], entries[0]);
    for (std::size_t i = 3; i < 8; ++i) EXPECT_EQ(entries[i], glm::vec4(1, 1, 1, 1));
    for (std::size_t i = 8; i < 14; ++i) EXPECT_EQ(entries[i], glm::vec4(0));
}

// The render range spans vertices [first, end) and carries three times those bounds as its last
// two values, which the submission test reads back as index bounds.
SceneActor actor_with_range(std::size_t first, std::size_t end, bool hidden,
                            std::uint8_t draw_type) {
    SceneActor a;
    a.render_range = RenderRange{first, end, first * 3, end * 3};
    a.hidden = hidden;
    a.draw_type = draw_type;
    return a;
}

// Actor 0 is hidden and actor 1 has draw type 0, so both are saved, keyed by actor index, and
// collapsed. Actor 2, visible with draw type 2, keeps its vertices, and the default actor saves
// nothing.
TEST(CollapseHiddenActors, SavesAndCollapsesOnlyActorsThatMustNotShow) {
    map::TriangleMesh mesh;
    for (int i = 0; i < 8; ++i) mesh.positions.emplace_back(i, 2 * i, 0);
    const auto original = mesh.positions;
    std::vector<SceneActor> actors{actor_with_range(1, 4, true, 2),
                                   actor_with_range(4, 6, false, 0),
                                   actor_with_range(6, 8, false, 2), SceneActor{}};
    std::map<std::size_t, std::vector<glm::vec3>> saved;
    ASSERT_TRUE(collapse_hidden_actors(actors, mesh, saved));
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0], std::vector<glm::vec3>(original.begin() + 1, original.begin() + 4));
    EXPECT_EQ(saved[1], std::vector<glm::vec3>(original.begin() + 4, original.begin() + 6));
    // Collapsing moves every vertex of a range onto the range's first vertex, so vertices 1 to 3
    // all equal original 1 and vertex 5 equals original 4.
    for (std::size_t v = 1; v < 4; ++v) EXPECT_EQ(mesh.positions[v], original[1]);
    EXPECT_EQ(mesh.positions[5], original[4]);
    EXPECT_EQ(mesh.positions[7], original[7]);

    // A range ending at 9 on an eight-vertex mesh is refused with an error, and nothing is saved
    // for it.
    std::vector<SceneActor> outside{actor_with_range(6, 9, true, 2)};
    const auto failed = collapse_hidden_actors(outside, mesh, saved);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "actor render range is outside the scene mesh");
}

// Actor 1 has no geometry and actor 4 has no entry among the four states, so only actors 0, 2 and
// 3 are submitted, with index bounds 0..9, 9..18 and 18..27. A non-zero style (actor 2) or an
// opacity of 0.5 (actor 3) marks a submission as blended, and the default state does not.
TEST(ActorSubmissions, OnePerActorWithGeometryBlendedByStyleOrOpacity) {
    std::vector<SceneActor> actors{actor_with_range(0, 3, false, 2), SceneActor{},
                                   actor_with_range(3, 6, false, 2),
                                   actor_with_range(6, 9, false, 2),
                                   actor_with_range(9, 12, false, 2)};
    std::vector<ActorRenderState> states(4);
    states[2].state.style = 3;
    states[3].state.opacity = 0.5f;
    const auto submissions = actor_submissions(actors, states);  // actor 4 has no state
    ASSERT_EQ(submissions.size(), 3u);
    EXPECT_EQ(submissions[0], (ActorSubmission{0, 0, 9, false}));
    EXPECT_EQ(submissions[1], (ActorSubmission{2, 9, 18, true}));
    EXPECT_EQ(submissions[2], (ActorSubmission{3, 18, 27, true}));
}

// Each leaf's lights form a run through `model.lights` from its start up to a null reference or
// the list's end; imports, a start of -1 and a start past the list add nothing. Each light maps
// through its export index to an actor, and that actor's corona records the leaf index and the
// light's offset within the run. Export 11 sits at offset 2 of leaf 0 and offset 0 of leaf 2,
// which gives (0, 2) and (2, 0).
TEST(StaticCoronaLeaves, EachLeafListsTheCoronasOfItsLights) {
    using package::ObjectReference;
    map::Model model;
    model.lights = {ObjectReference::export_at(10), ObjectReference::import_at(0),
                    ObjectReference::export_at(11), ObjectReference::none(),
                    ObjectReference::export_at(11), ObjectReference::export_at(12)};
    model.leaves.resize(4);
    model.leaves[0].light_list_start = 0;
    model.leaves[1].light_list_start = -1;
    model.leaves[2].light_list_start = 4;  // runs to the end of the list
    model.leaves[3].light_list_start = 99;
    // Export 12 maps to actor 5, which owns no corona, so its light in leaf 2 is dropped.
    const ExportActorMap export_actors{{10, 0}, {11, 1}, {12, 5}};
    std::vector<Corona> coronas(3);
    coronas[0].actor = 0;
    coronas[1].actor = 1;
    coronas[2].actor = 1;  // a second corona of actor 1: the last one gets its leaves
    assign_static_corona_leaves(model, export_actors, coronas);
    using Leaves = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(coronas[0].static_leaves, (Leaves{{0, 0}}));
    EXPECT_EQ(coronas[1].static_leaves, Leaves{});
    EXPECT_EQ(coronas[2].static_leaves, (Leaves{{0, 2}, {2, 0}}));
}

// A map package with warp zone actors and a model whose portal surfaces border them.
TEST(WarpPortals, FirstQualifyingNodeAndSideOfEachPortalSurface) {
    support::MapWriter map;
    // Writes a WarpZoneInfo actor whose WarpCoords origin is (x, 0, 0) with unit axes and returns
    // its one-based export reference, hence the `- 1` in the zone list below.
    const auto warp = [&](const char* name, float x) {
        support::PropertyWriter p{map.package()};
        p.struct_tag("WarpCoords", "Coords",
                     support::SceneFixture::coords({x, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}));
        return map.actor("WarpZoneInfo", name, p.bytes());
    };
    const auto a = warp("A", 1), b = warp("B", 2), c = warp("C", 3);
    const auto package = support::open_written(map.package());

    map::Model model;
    model.surfaces.resize(4);
    model.zones = {{.actor = package::ObjectReference::none()},
                   {.actor = package::ObjectReference::export_at(a - 1)},
                   {.actor = package::ObjectReference::export_at(b - 1)},
                   {.actor = package::ObjectReference::export_at(c - 1)}};
    // Each portal surface takes the first node, in node order, that has a warp zone on either
    // side, and prefers the back zone when both sides qualify. Zone 0 and out-of-range zone
    // indices carry no warp actor.
    model.nodes = {node(0, 3, 1, 2),    // back zone A qualifies although B is in front
                   node(1, 3, 0, 0),    // surface 1, no warp zone on this node
                   node(1, 3, 0, 3),    // ... but on this one, in front
                   node(1, 3, 2, 0),    // surface 1 again, back zone B
                   node(2, 3, 0, 3),    // surface 2: not a portal material
                   node(3, 3, -1, 9)};  // surface 3: zones out of range
    std::vector<SurfaceMaterial> materials(4);
    for (std::size_t s : {0u, 1u, 3u}) materials[s].portal = true;

    std::vector<SceneActor> actors(3);
    // Actor 0's lower-case class still counts as a warp zone, so class names are compared without
    // regard to case, while actor 2's class does not match.
    const char* classes[] = {"warpzoneinfo", "WarpZoneInfo", "FancyWarpZone"};
    for (std::size_t i = 0; i < 3; ++i) {
        actors[i].object.export_index = i;
        actors[i].class_name = classes[i];
    }
    // Export i maps to actor i, so zone A is actor 0, B is actor 1 and C is actor 2.
    const ExportActorMap export_actors{{0, 0}, {1, 1}, {2, 2}};
    const auto portals = load_warp_portals(model, materials, actors, export_actors, package);
    ASSERT_TRUE(portals) << portals.error().message();
    // Zone C's actor has a class of another name, so surface 1 takes its later node.
    ASSERT_EQ(portals->size(), 2u);
    EXPECT_EQ((*portals)[0].surface, 0u);
    EXPECT_EQ((*portals)[0].zone_actor, 0u);
    EXPECT_TRUE((*portals)[0].zone_on_back);
    // The origin is read from actor A's WarpCoords property in the written package.
    EXPECT_EQ((*portals)[0].coordinates.origin, glm::vec3(1, 0, 0));
    EXPECT_EQ((*portals)[1].surface, 1u);
    EXPECT_EQ((*portals)[1].zone_actor, 1u);
    EXPECT_TRUE((*portals)[1].zone_on_back);

    // With C a warp zone, the earlier node qualifies and the later one is not looked at.
    actors[2].class_name = "WarpZoneInfo";
    const auto front = load_warp_portals(model, materials, actors, export_actors, package);
    ASSERT_TRUE(front);
    ASSERT_EQ(front->size(), 2u);
    EXPECT_EQ((*front)[1].surface, 1u);
    EXPECT_EQ((*front)[1].zone_actor, 2u);
    EXPECT_FALSE((*front)[1].zone_on_back);

    // With no materials no surface is a portal, so no portal is found.
    EXPECT_TRUE(load_warp_portals(model, {}, actors, export_actors, package)->empty());
}

}  // namespace
}  // namespace quorvel::scene
