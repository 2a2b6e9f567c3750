// Every decoder of the library, given a valid export cut at every length or with one byte
// changed, returns an error or a value, and what it returns can be used without harm.
#include "map/actor.h"
#include "map/level.h"
#include "map/lightmap.h"
#include "map/lighting.h"
#include "map/mesh.h"
#include "map/model.h"
#include "map/polys.h"
#include "map/sky.h"
#include "map/vertex_lighting.h"
#include "package/package.h"
#include "support/map_writer.h"
#include "support/property_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace quorvel::map {
namespace {

using support::MapWriter;
using support::PropertyWriter;

// A small level: level info, a sky zone, two lights, the level record, brush polygons and a
// model whose tree has children, a coplanar link, zones, lightmaps and a light list.
struct Fixture {
    // Builds the package bytes; each add writes one export in order, so an object's export index
    // equals its position in payloads, which the damage test and decode_all rely on.
    MapWriter map;
    // An untouched copy of every payload in export order, so the damage test can cut or flip one
    // export and then put it back.
    std::vector<std::vector<std::byte>> payloads;

    // Copies the payload before moving it into the writer, and returns the writer's value for the
    // new object, which later properties and lists use to refer to it.
    std::int32_t add(std::string_view class_name, std::string name,
                     std::vector<std::byte> payload) {
        payloads.push_back(payload);
        return map.object(class_name, std::move(name), std::move(payload));
    }

    Fixture() {
        PropertyWriter info{map.package()};
        info.byte_value("AmbientBrightness", 30).byte_value("AmbientHue", 100);
        // Exports are added in the order decode_all's switch expects: 0 level info, 1 sky zone, 2
        // light, 3 pawn, 4 level, 5 brush polygons, 6 model.
        const auto level_info = add("LevelInfo", "Info", info.bytes());
        PropertyWriter sky{map.package()};
        sky.vector_value("Location", 1, 2, 3).rotator_value("Rotation", 4, 5, 6);
        const auto sky_zone = add("SkyZoneInfo", "Sky", sky.bytes());
        PropertyWriter lamp{map.package()};
        lamp.vector_value("Location", 0, 0, 40)
            .byte_value("LightBrightness", 200)
            .byte_value("LightRadius", 8)
            .bool_value("bDarkLight", false);
        const auto light = add("Light", "Lamp", lamp.bytes());
        PropertyWriter actor{map.package()};
        actor.vector_value("Location", 1, 1, 1)
            .object_value("MultiSkins", light, [] {
                support::TagOptions o;
                o.array_index = 2;
                return o;
            }())
            .name_value("AnimSequence", "Idle")
            .float_value("DrawScale", 2);
        add("Pawn", "Actor", actor.bytes());

        support::LevelSpec level;
        // The trailing 0 is an actor slot that refers to no object.
        level.actors = {level_info, sky_zone, light, 0};
        level.url_options = {"Opt"};
        level.model = 7;
        level.reach_specs = {{.distance = 1, .start = light, .end = sky_zone,
                              .collision_radius = 2, .collision_height = 3, .reach_flags = 4,
                              .pruned = 1}};
        add("Level", "MyLevel", support::level_payload(map.package(), level));

        support::PolysSpec polys;
        support::PolygonSpec polygon;
        polygon.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        polys.polygons = {polygon, polygon};
        add("Polys", "Brush", support::polys_payload(map.package(), polys));

        support::ModelSpec m;
        m.vectors = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
        m.points = {{-64, -64, 0}, {64, -64, 0}, {64, 64, 0}, {-64, 64, 0}};
        // Node 0 has node 1 behind it and node 2 as its coplanar link; its four vertices take the
        // whole pool, while node 2 starts at pool entry 1 and takes entries 1 to 3.
        m.nodes = {{.plane = {0, 0, 1, 0}, .zone_mask = 3, .flags = 0, .vertex_pool_start = 0,
                    .surface = 0, .back = 1, .front = -1, .coplanar = 2, .collision_bound = 0,
                    .render_bound = 0, .zones = {0, 1}, .vertex_count = 4, .leaves = {0, 1}},
                   {.plane = {1, 0, 0, 0}, .zone_mask = 3, .flags = 0, .vertex_pool_start = 0,
                    .surface = 0, .back = -1, .front = -1, .coplanar = -1,
                    .collision_bound = -1, .render_bound = 0, .zones = {0, 1},
                    .vertex_count = 3, .leaves = {2, 3}},
                   {.plane = {0, 0, 1, 0}, .zone_mask = 0, .flags = 0, .vertex_pool_start = 1,
                    .surface = 0, .back = -1, .front = -1, .coplanar = -1,
                    .collision_bound = -1, .render_bound = 0, .zones = {1, 1},
                    .vertex_count = 3, .leaves = {-1, -1}}};
        m.surfaces = {{.texture = 0, .poly_flags = 0, .base_point = 0, .normal = 0,
                       .texture_u = 1, .texture_v = 2, .lightmap = 0, .brush_poly = 0,
                       .pan_u = 0, .pan_v = 0, .actor = 0}};
        m.vertex_pool = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
        // Zone 1 belongs to the sky zone actor, so the model's sky zone lookup has an actor to
        // find.
        m.zones = {{.actor = 0, .connectivity = 1, .visibility = 1},
                   {.actor = sky_zone, .connectivity = 1, .visibility = 1}};
        m.polys = 6;
        m.lightmaps = {{.shadow_offset = 0, .pan = {0, 0, 0}, .width = 4, .height = 4,
                        .u_scale = 32, .v_scale = 32, .light_list_offset = 0}};
        m.light_bits = {0xff, 0xff, 0xff, 0xff};
        m.collision_bounds = {{}};
        m.leaf_hulls = {1, 2, 3};
        m.leaves = {{.first_index = 0, .light_list_start = 0, .third_index = 0, .mask = 1}};
        // The fixture's light followed by an entry that refers to no object.
        m.lights = {light, 0};
        add("Model", "World", support::model_payload(map.package(), m));
    }
};

// Uses a decoded model the way scene loading does.
void use_model(const Model& model, const package::Package& package) {
    (void)model.triangulate();
    (void)model.sky_zone(package);
    // The probe point and radius of 100 are arbitrary; every result is discarded, because damaged
    // models are used only to see that each call returns.
    const glm::vec3 probe{10, 20, 30};
    (void)model.zone_at(probe);
    (void)bsp_sphere_leaves(model.nodes, probe, 100);
    (void)model.lightmap_images(package);
    (void)model.authored_lightmaps(package);
    (void)model.relight_lightmaps(package, 2, {{2, 255}});
    // Per-actor lighting is built only when the model yields vertex lighting.
    if (const auto lighting = model.vertex_lighting(package)) {
        const auto actor = lighting->for_actor(model, probe, 7, 1);
        (void)actor.color(probe, {0, 0, 1}, false);
    }
}

// Decodes the damaged export with the decoder for its class, then always decodes and uses the
// model at export 6, so damage to an export the model refers to is also seen through the model.
void decode_all(const package::Package& package, std::size_t index) {
    switch (index) {
        case 0:
            (void)decode_ambient(package, index);
            break;
        case 1:
            (void)decode_sky_zone(package, index);
            break;
        case 2:
            (void)decode_light(package, index);
            break;
        case 3:
            (void)Actor::decode(package, index);
            break;
        case 4:
            (void)Level::decode(package, index);
            (void)decode_level_ambient(package);
            break;
        case 5:
            (void)BrushPolys::decode(package, index);
            break;
        default:
            break;
    }
    if (const auto model = Model::decode(package, 6)) use_model(*model, package);
}

TEST(Robustness, EveryCutAndFlippedByteIsAValueOrAnError) {
    Fixture f;
    {
        // The intact package must decode fully first; otherwise the damaged runs below could fail
        // for reasons unrelated to the damage.
        const auto package = package::Package::from_bytes(f.map.bytes(), "Intact.u");
        ASSERT_TRUE(package);
        const auto model = Model::decode(*package, 6);
        ASSERT_TRUE(model) << model.error().message();
        ASSERT_TRUE(model->vertex_lighting(*package));
        const auto images = model->lightmap_images(*package);
        ASSERT_TRUE(images) << images.error().message();
        ASSERT_TRUE(model->triangulate());
        ASSERT_TRUE(Level::decode(*package, 4));
        ASSERT_TRUE(BrushPolys::decode(*package, 5));
        ASSERT_TRUE(Actor::decode(*package, 3));
    }
    // The package writer holds the payloads, so damaging an export means swapping its payload
    // there and serializing the package again.
    auto& writer = f.map.package();
    for (std::size_t index = 0; index < f.payloads.size(); ++index) {
        SCOPED_TRACE(index);
        const auto& payload = f.payloads[index];
        // check has no assertions: a run passes as long as every decode and use returns, and a
        // package that fails to open counts as an accepted error.
        const auto check = [&](std::vector<std::byte> damaged) {
            writer.payload(index, std::move(damaged));
            const auto package = package::Package::from_bytes(writer.bytes(), "Damaged.u");
            if (package) decode_all(*package, index);
        };
        // Every strict prefix, from empty up to one byte short; the full length is the intact case
        // already checked.
        for (std::size_t n = 0; n < payload.size(); ++n)
            check({payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n)});
        for (std::size_t at = 0; at < payload.size(); ++at) {
            // Four flips per byte: all bits, only the top bit, bits 6 and 0 together, and only the
            // low bit.
            for (const std::uint8_t mask : {0xFF, 0x80, 0x41, 0x01}) {
                auto damaged = payload;
                damaged[at] ^= std::byte{mask};
                check(std::move(damaged));
            }
        }
        // Putting the intact payload back keeps each later export's damage the only damage in its
        // package.
        writer.payload(index, payload);
    }
}

}  // namespace
}  // namespace quorvel::map

namespace quorvel::map {
namespace {

// Models built in memory with indexes just inside and just outside every list: the users of a
// model check what decode leaves unchecked, so none of them may read out of bounds or hang.
TEST(Robustness, ModelsWithStrayIndexesAreSafeToUse) {
    Fixture f;
    // The package only supplies the exports that zone and light references point at; the model is
    // built directly in memory and never decoded.
    const auto package = package::Package::from_bytes(f.map.bytes(), "Stray.u");
    ASSERT_TRUE(package);
    // A fixed seed makes every round repeatable, so the round number from the trace reproduces a
    // failure.
    std::mt19937 random{12345};
    // Draws uniformly from -2 to size + 2 inclusive, so indexes land below zero, inside the list,
    // and up to three past its last element.
    const auto pick = [&](std::size_t size) {
        return std::uniform_int_distribution<std::int32_t>{
            -2, static_cast<std::int32_t>(size) + 2}(random);
    };
    const auto coordinate = [&] { return std::uniform_real_distribution<float>{-64, 64}(random); };
    const auto vec = [&] { return glm::vec3{coordinate(), coordinate(), coordinate()}; };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Model m;
        // Each list gets 1 to 6 entries.
        const std::size_t n = 1 + random() % 6;
        for (std::size_t i = 0; i < n; ++i) {
            m.points.push_back(vec());
            // About one vector in four is zero, so zero-length normals and directions reach the
            // users.
            m.vectors.push_back(random() % 4 == 0 ? glm::vec3{0} : vec());
            m.vertex_pool.push_back({pick(n), 0});
            // The fixture has 7 exports, at indexes 0 to 6, so draws of 7 and 8 give zone actors
            // that point past the exports.
            m.zones.push_back({package::ObjectReference::export_at(random() % 9), 0, 0});
            // About one light in three refers to no object; the rest refer to the fixture's light
            // at export 2.
            m.lights.push_back(random() % 3 == 0 ? package::ObjectReference::none()
                                                 : package::ObjectReference::export_at(2));
            m.light_bits.push_back(static_cast<std::uint8_t>(random()));
        }
        for (std::size_t i = 0; i < n; ++i) {
            BspNode node;
            node.plane = {coordinate(), coordinate(), coordinate(), coordinate()};
            node.node_flags = static_cast<std::uint8_t>(random());
            node.vertex_pool_start = pick(n);
            node.surface = pick(n);
            node.back = pick(n);
            node.front = pick(n);
            node.coplanar = pick(n);
            node.zones = {pick(n), pick(n)};
            // Vertex counts of 0 to 7 run against pools of at most 6 entries.
            node.vertex_count = static_cast<std::uint8_t>(random() % 8);
            node.leaves = {pick(n), pick(n)};
            m.nodes.push_back(node);
            BspSurface surface;
            surface.base_point = pick(n);
            surface.normal = pick(n);
            surface.texture_u = pick(n);
            surface.texture_v = pick(n);
            surface.lightmap = pick(n);
            surface.poly_flags = static_cast<std::uint32_t>(random());
            m.surfaces.push_back(surface);
            // Widths and heights fall between -2 and 11, and the scales can be zero or negative.
            m.lightmaps.push_back({.shadow_offset = pick(n), .pan = vec(),
                                   .width = pick(9), .height = pick(9), .u_scale = coordinate(),
                                   .v_scale = coordinate(), .light_list_offset = pick(n)});
        }
        use_model(m, *package);
        (void)m.trace_light_node(random() % (n + 2), vec(), glm::vec3{0, 0, 1}, 200);
    }
}

}  // namespace
}  // namespace quorvel::map
