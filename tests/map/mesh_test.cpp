/*
 * Exercises Model::triangulate, BrushPolys::decode and Model::sky_zone. The triangulation tests
 * build a Model in memory and check the fanned indices, the per-vertex texture and lightmap
 * coordinates, and the message for each bad index. The budget, polygon and sky tests instead write
 * a package with MapWriter, reopen it and decode one export, turning the returned reference into
 * an export index by subtracting one. Failure cases copy a known good input, damage one field, and
 * expect either a matching error or, where marked, success.
 */
#include "map/mesh.h"

#include "map/model.h"
#include "map/polys.h"
#include "map/sky.h"
#include "package/package.h"
#include "support/allocation_counter.h"
#include "support/byte_writer.h"
#include "support/map_writer.h"
#include "support/package_fixture.h"
#include "support/property_writer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::map {
namespace {

using package::ObjectReference;
using support::MapWriter;
using support::PropertyWriter;

// A pentagon in the z = 0 plane on one lightmapped surface, base point at the first vertex,
// texture axes along x and y, plus a two-vertex node with a broken surface index.
Model pentagon() {
    Model m;
    // Index 0 is the normal, of length 2, which the mesh reports normalized as (0, 0, 1). Index 1
    // is U, and index 2 is a V of length 0.5, so v grows half as fast as y.
    m.vectors = {{0, 0, 2}, {1, 0, 0}, {0, 0.5f, 0}};
    m.points = {{0, 0, 0}, {64, 0, 0}, {80, 32, 0}, {32, 64, 0}, {-16, 32, 0}};
    BspSurface s;
    s.base_point = 0;
    s.normal = 0;
    s.texture_u = 1;
    s.texture_v = 2;
    s.lightmap = 0;
    // The surface pans shift the texture coordinates but, as the expected values below show, not
    // the lightmap coordinates.
    s.pan_u = -3;
    s.pan_v = 4;
    m.surfaces = {s};
    // A lightmap texel spans 16 units of the U projection and 8 units of the already halved V
    // projection.
    m.lightmaps = {LightMap{.shadow_offset = -1, .pan = {0, 0, 0}, .width = 8, .height = 8,
                            .u_scale = 16, .v_scale = 8, .light_list_offset = -1}};
    // Pool entry i names point i, so the node's run 0..4 walks the pentagon in order.
    for (std::int32_t i = 0; i < 5; ++i) m.vertex_pool.push_back({i, 0});
    // Node 0 has only two vertices, too few for a triangle. The test passes only if triangulate
    // skips this node without ever checking its surface index of 99.
    BspNode broken;
    broken.surface = 99;
    broken.vertex_count = 2;
    BspNode node;
    // The plane normal (0, 0, 3) reaches plane_normals unnormalized, unlike the surface normal.
    node.plane = {0, 0, 3, 0};
    node.vertex_pool_start = 0;
    node.surface = 0;
    node.vertex_count = 5;
    m.nodes = {broken, node};
    return m;
}

TEST(Triangulate, FansAPentagonWithTextureAndLightmapCoordinates) {
    const auto mesh = pentagon().triangulate();
    ASSERT_TRUE(mesh) << mesh.error().message();
    // The fan starts from the node's first vertex: five vertices give three triangles, all from
    // node 1 and surface 0.
    EXPECT_EQ(mesh->indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
    EXPECT_EQ(mesh->triangle_nodes, (std::vector<std::size_t>{1, 1, 1}));
    EXPECT_EQ(mesh->triangle_surfaces, (std::vector<std::size_t>{0, 0, 0}));
    ASSERT_EQ(mesh->positions.size(), 5u);
    EXPECT_EQ(mesh->positions[2], glm::vec3(80, 32, 0));
    EXPECT_EQ(mesh->normals[0], glm::vec3(0, 0, 1));
    EXPECT_EQ(mesh->plane_normals[0], glm::vec3(0, 0, 3));
    // u = (P - B).U + pan_u, v = (P - B).V + pan_v.
    const std::vector<glm::vec2> uvs = {{-3, 4}, {61, 4}, {77, 20}, {29, 36}, {-19, 20}};
    // For vertex 2 at (80, 32): u = 80 - 3 = 77 and v = 32 * 0.5 + 4 = 20.
    EXPECT_EQ(mesh->uvs, uvs);
    // Lightmap texels: ((P - B).U - pan) / scale + 0.5.
    const std::vector<glm::vec2> lightmap_uvs = {
        {0.5f, 0.5f}, {4.5f, 0.5f}, {5.5f, 2.5f}, {2.5f, 4.5f}, {-0.5f, 2.5f}};
    // For vertex 2: u = 80 / 16 + 0.5 = 5.5 and v = (32 * 0.5) / 8 + 0.5 = 2.5. The surface pan of
    // -3 plays no part, and vertex 4 at x = -16 gives the negative -0.5.
    EXPECT_EQ(mesh->lightmap_uvs, lightmap_uvs);
    // Each vertex of the lightmapped surface carries the surface's lightmap index, and the vertex
    // color checked here is white.
    EXPECT_EQ(mesh->lightmap_indices[4], std::optional<std::size_t>{0});
    EXPECT_EQ(mesh->colors[3], glm::vec3(1, 1, 1));
    EXPECT_EQ(mesh->vertex_surfaces[1], 0u);
    // The mesh keeps one entry per model node, including the skipped two-vertex node.
    EXPECT_EQ(mesh->nodes.size(), 2u);
    EXPECT_TRUE(mesh->pan_speeds.empty());
}

TEST(Triangulate, SurfacesWithoutLightmapOrNormal) {
    Model m = pentagon();
    m.surfaces[0].lightmap = -1;
    // A zero-length normal must come out as zero rather than being normalized.
    m.vectors[0] = {0, 0, 0};
    m.lightmaps[0].u_scale = 0;  // unused now, so never checked
    const auto mesh = m.triangulate();
    ASSERT_TRUE(mesh) << mesh.error().message();
    EXPECT_EQ(mesh->normals[2], glm::vec3(0, 0, 0));
    EXPECT_EQ(mesh->lightmap_uvs[2], glm::vec2(0, 0));
    // Without a lightmap, the lightmap coordinates are zero and the vertex has no lightmap index.
    EXPECT_EQ(mesh->lightmap_indices[2], std::nullopt);
    // A default Model has no nodes, so triangulate succeeds with an empty mesh.
    EXPECT_TRUE(Model{}.triangulate()->positions.empty());
}

TEST(Triangulate, RejectsBadReferences) {
    struct Case {
        const char* name;
        void (*damage)(Model&);
        std::string message;
    };
    // Each case starts from a fresh pentagon and damages one field, and each message quotes the
    // bad value and the length it was checked against. For example, start 2 with five vertices
    // spans 2..7 against a pool of 5. The scale cases require both lightmap scales to be positive
    // and finite, and name the lightmap as u_scale x v_scale.
    const Case cases[] = {
        {"pool run past the end", [](Model& m) { m.nodes[1].vertex_pool_start = 2; },
         "BSP vertex range 2..7 exceeds pool length 5"},
        {"pool start", [](Model& m) { m.nodes[1].vertex_pool_start = -1; },
         "node vertex pool index -1 is outside length 5"},
        {"surface", [](Model& m) { m.nodes[1].surface = 1; },
         "node surface index 1 is outside length 1"},
        {"vertex point", [](Model& m) { m.vertex_pool[3].point = 5; },
         "BSP vertex point index 5 is outside length 5"},
        {"surface lightmap", [](Model& m) { m.surfaces[0].lightmap = 1; },
         "surface lightmap index 1 is outside length 1"},
        {"normal", [](Model& m) { m.surfaces[0].normal = 3; },
         "surface normal index 3 is outside length 3"},
        {"zero lightmap scale", [](Model& m) { m.lightmaps[0].u_scale = 0; },
         "lightmap 0 has invalid scale 0x8"},
        {"infinite lightmap scale", [](Model& m) { m.lightmaps[0].v_scale = INFINITY; },
         "lightmap 0 has invalid scale 16xinf"},
        {"negative lightmap scale", [](Model& m) { m.lightmaps[0].v_scale = -0.5f; },
         "lightmap 0 has invalid scale 16x-0.5"},
    };
    for (const auto& c : cases) {
        // Tags any failure with the case name, since all cases share one loop.
        SCOPED_TRACE(c.name);
        Model m = pentagon();
        c.damage(m);
        const auto mesh = m.triangulate();
        ASSERT_FALSE(mesh);
        EXPECT_EQ(mesh.error().message(), c.message);
    }
}

// Every node may name the same run of the vertex pool: a few hundred kilobytes of nodes would
// ask for gigabytes of mesh. The total is checked before anything is taken.
TEST(Triangulate, SharedVertexRunsStopAtTheVertexBudget) {
    support::ModelSpec desc;
    desc.vectors = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    desc.points = {{0, 0, 0}};
    // All 255 pool entries name point 0, so every node can share the run at start 0 without a bad
    // index.
    desc.vertex_pool.assign(255, {.point = 0, .side = 0});
    desc.surfaces = {{.texture = 0, .poly_flags = 0, .base_point = 0, .normal = 0,
                      .texture_u = 1, .texture_v = 2, .lightmap = -1, .brush_poly = -1,
                      .pan_u = 0, .pan_v = 0, .actor = 0}};
    // This is one node more than fits: nodes * 255 exceeds max_world_vertices by at most 255, so
    // the budget check is the only thing that can fail.
    const std::size_t nodes = max_world_vertices / 255 + 1;
    desc.nodes.assign(nodes, {.vertex_pool_start = 0, .surface = 0, .vertex_count = 255});
    MapWriter map;
    const auto ref = map.model(desc);
    const auto package = support::open_written(map.package());
    const auto model = Model::decode(package, static_cast<std::size_t>(ref - 1));
    ASSERT_TRUE(model) << model.error().message();

    // Capping the peak allocation of the failing call at 64 MiB shows the oversized total is
    // refused before vertex arrays are sized for it.
    const auto peak = support::peak_allocated_bytes([&] {
        const auto mesh = model->triangulate();
        ASSERT_FALSE(mesh);
        // The error must be of the OutputTooLarge kind, and its message gives the would-be total
        // nodes * 255 alongside the limit.
        ASSERT_TRUE(mesh.error().is<OutputTooLarge>()) << mesh.error().debug();
        EXPECT_EQ(mesh.error().message(),
                  fmt::format("world mesh vertices would number {}, more than the limit of {}",
                              nodes * 255, max_world_vertices));
    });
    EXPECT_LT(peak, std::size_t{64} << 20);

    // Dropping one node brings the total to (nodes - 1) * 255, within the limit. Each node then
    // gets its own copy of the shared run in positions.
    Model fits = *model;
    fits.nodes.resize(nodes - 1);
    const auto mesh = fits.triangulate();
    ASSERT_TRUE(mesh) << mesh.error().message();
    EXPECT_EQ(mesh->positions.size(), (nodes - 1) * 255);
}

TEST(BrushPolysDecode, KeepsPolygonsAndChecksCounts) {
    MapWriter map;
    support::PolysSpec desc;
    support::PolygonSpec p;
    p.base = {1, 2, 3};
    p.normal = {0, 0, -1};
    p.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    p.poly_flags = 0x108;
    p.actor = 3;
    p.texture = -1;
    p.item_name = "Wall";
    p.pan_u = -7;
    p.pan_v = 9;
    // The second polygon is a default spec, which decodes with no vertices.
    desc.polygons = {p, support::PolygonSpec{}};
    // Two stray bytes follow the polygons, yet the good spec still decodes, so bytes after the
    // stored polygons are not an error here.
    desc.trailing = support::bytes_of({1, 2});
    const auto ref = map.polys(desc);
    const auto package = support::open_written(map.package());
    const auto polys = BrushPolys::decode(package, static_cast<std::size_t>(ref - 1));
    ASSERT_TRUE(polys) << polys.error().message();
    ASSERT_EQ(polys->polygons.size(), 2u);
    const BrushPolygon& got = polys->polygons[0];
    EXPECT_EQ(got.vertices.size(), 4u);
    EXPECT_EQ(got.vertices[2], glm::vec3(1, 1, 0));
    EXPECT_EQ(got.base, glm::vec3(1, 2, 3));
    EXPECT_EQ(got.normal, glm::vec3(0, 0, -1));
    EXPECT_EQ(got.texture_v, glm::vec3(0, 1, 0));
    EXPECT_EQ(got.poly_flags, 0x108u);
    // Texture reference -1 decodes as import 0.
    EXPECT_EQ(got.texture, ObjectReference::import_at(0));
    EXPECT_EQ(got.pan_u, -7);
    EXPECT_EQ(got.pan_v, 9);
    EXPECT_TRUE(polys->polygons[1].vertices.empty());

    struct Case {
        const char* name;
        void (*damage)(support::PolysSpec&);
        bool (*expected)(const Error&);
    };
    // A null expectation means the decode must succeed; otherwise the predicate judges the error.
    const Case cases[] = {
        {"zero polygons before other bytes",
         [](support::PolysSpec& s) { s.polygon_count = 0; }, nullptr},
        {"negative polygon count", [](support::PolysSpec& s) { s.polygon_count = -1; },
         [](const Error& e) { return e.get_if<InvalidCount>()->field == "brush polygons"; }},
        {"negative capacity", [](support::PolysSpec& s) { s.capacity = -1; },
         [](const Error& e) { return e.get_if<InvalidCount>()->field == "brush polygon capacity"; }},
        // Fails where the data runs out, without reserving for the stored count first.
        {"huge polygon count", [](support::PolysSpec& s) { s.polygon_count = 0x7fffffff; },
         [](const Error&) { return true; }},
        {"vertices past the end", [](support::PolysSpec& s) { s.polygons[0].vertex_count = 50; },
         [](const Error& e) { return e.is<CountExceedsPayload>(); }},
        {"negative vertex count", [](support::PolysSpec& s) { s.polygons[0].vertex_count = -2; },
         [](const Error& e) { return e.get_if<InvalidCount>()->value == -2; }},
        {"bad item name", [](support::PolysSpec& s) { s.polygons[1].item_name_index = 500; },
         [](const Error& e) {
             return e.message().find("brush polygon item name") != std::string::npos;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes a fresh package from a damaged copy of the good spec, so cases cannot
        // affect one another.
        MapWriter damaged;
        auto broken = desc;
        c.damage(broken);
        const auto index = static_cast<std::size_t>(damaged.polys(broken) - 1);
        const auto opened = support::open_written(damaged.package());
        const auto result = BrushPolys::decode(opened, index);
        // A zero count with polygon data still written yields an empty list, so the decoder reads
        // no further than the count allows.
        if (c.expected == nullptr) {
            ASSERT_TRUE(result) << result.error().message();
            EXPECT_TRUE(result->polygons.empty());
            continue;
        }
        ASSERT_FALSE(result);
        EXPECT_TRUE(c.expected(result.error())) << result.error().message();
    }
}

// A model whose zones name the given stored actor references.
std::vector<std::byte> zones_model(MapWriter& map, std::vector<std::int32_t> actors) {
    support::ModelSpec desc;
    // Connectivity and visibility are zero, so models built here differ only in their zone actor
    // references.
    for (const auto a : actors) desc.zones.push_back({.actor = a, .connectivity = 0, .visibility = 0});
    return support::model_payload(map.package(), desc);
}

TEST(SkyZone, FindsTheFirstExactSkyZoneActor) {
    MapWriter map;
    PropertyWriter first{map.package()};
    first.vector_value("Location", 1, 2, 3).rotator_value("Rotation", 0, 16384, 0);
    PropertyWriter second{map.package()};
    second.vector_value("Location", 9, 9, 9);
    // Location is written as a rotator struct, which the sky lookup does not take as the location.
    PropertyWriter wrong_struct{map.package()};
    wrong_struct.rotator_value("Location", 5, 5, 5);

    // These two decoys show that the class match is exact: different letter case and an extra
    // suffix are both rejected.
    const auto lower = map.actor("skyzoneinfo", "Lower", PropertyWriter{map.package()}.bytes());
    const auto longer = map.actor("SkyZoneInfo2", "Longer", PropertyWriter{map.package()}.bytes());
    const auto sky1 = map.actor("SkyZoneInfo", "Sky1", first.bytes());
    const auto sky2 = map.actor("SkyZoneInfo", "Sky2", second.bytes());
    const auto bare = map.actor("SkyZoneInfo", "Bare", wrong_struct.bytes());
    // Zone actors 0, -1 and 77 and the two decoys come before Sky1 and are passed over without an
    // error. Sky1 wins over Sky2 because it is listed first.
    const auto with_sky = map.object("Model", "WithSky",
                                     zones_model(map, {0, -1, 77, lower, longer, sky1, sky2}));
    const auto no_sky = map.object("Model", "NoSky", zones_model(map, {lower, longer}));
    const auto bare_sky = map.object("Model", "BareSky", zones_model(map, {bare}));
    const auto package = support::open_written(map.package());

    // Decodes the model export for a reference and asks it for its sky zone.
    const auto sky_of = [&](std::int32_t ref) {
        const auto model = Model::decode(package, static_cast<std::size_t>(ref - 1));
        EXPECT_TRUE(model) << model.error().message();
        return model->sky_zone(package);
    };
    const auto found = sky_of(with_sky);
    ASSERT_TRUE(found) << found.error().message();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->location, glm::vec3(1, 2, 3));
    EXPECT_EQ((*found)->rotation, (Rotator{0, 16384, 0}));

    const auto none = sky_of(no_sky);
    ASSERT_TRUE(none);
    // With no matching actor, the lookup succeeds with an empty optional rather than an error.
    EXPECT_FALSE(none->has_value());

    const auto defaults = sky_of(bare_sky);
    ASSERT_TRUE(defaults && defaults->has_value());
    // Bare still counts as a sky zone, but its mistyped Location is ignored, so location and
    // rotation keep their zero defaults.
    EXPECT_EQ((*defaults)->location, glm::vec3(0, 0, 0));
    EXPECT_EQ((*defaults)->rotation, Rotator{});
}

}  // namespace
}  // namespace quorvel::map
