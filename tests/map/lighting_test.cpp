/*
 * Checks how light and zone settings in a written map package become colours and how vertex
 * lighting shades actors. Packages are built with MapWriter and PropertyWriter, opened with
 * open_written, then read with decode_light, decode_level_ambient or Model::decode.
 * vertex_lighting gathers one level ambient, one ambient per zone and a list of lights. for_actor
 * then keeps the lights that reach a position and whose path is not blocked by a wall, and color
 * shades a vertex from what for_actor kept. The geometry helpers ray_triangle, bsp_sphere_leaves
 * and bsp_sphere_walk are checked on hand-built nodes, including links that loop back and must
 * still end.
 */
#include "map/lighting.h"

#include "map/model.h"
#include "map/vertex_lighting.h"
#include "package/package.h"
#include "support/map_writer.h"
#include "support/package_fixture.h"
#include "support/property_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::map {
namespace {

using support::MapWriter;
using support::PropertyWriter;

// The per-channel value light_color gives for brightness 255 in the cases below; many expectations
// in this file are written in terms of it.
constexpr float full = 104.00004f / 255.0f;  // the brightest channel

// Expected values are hand-written float sums, so each channel is compared within 1e-6 rather than
// exactly.
void expect_color(const glm::vec3& got, const glm::vec3& want) {
    EXPECT_NEAR(got.x, want.x, 1e-6f);
    EXPECT_NEAR(got.y, want.y, 1e-6f);
    EXPECT_NEAR(got.z, want.z, 1e-6f);
}

// Each row is one (brightness, hue, saturation) triple and the colour it must produce.
TEST(LightColor, ConvertsBrightnessHueAndSaturation) {
    struct Case {
        std::uint8_t brightness, hue, saturation;
        glm::vec3 color;
    };
    // Hue 0, 85 and 170 give pure red, green and blue, and hue 255 stays blue. Brightness 0 gives
    // black whatever the hue or saturation.
    const Case cases[] = {
        {255, 0, 255, glm::vec3{full}},
        {255, 40, 250, glm::vec3{full}},          // 250 and above is grey whatever the hue
        {255, 0, 0, {full, 0, 0}},
        {255, 85, 0, {0, full, 0}},               // start of the second sector
        {255, 170, 0, {0, 0, full}},
        {255, 255, 0, {0, 0, full}},              // the wheel does not wrap back to red
        {0, 30, 100, {0, 0, 0}},
        {0, 30, 255, {0, 0, 0}},
        {255, 0, 80, {full, 32.000012f / 255, 32.000012f / 255}},  // w = 32, no step
        {255, 0, 81, {full, 34.400013f / 255, 34.400013f / 255}},  // w = 32.4 + 2
        {64, 0, 255, glm::vec3{52.101879f / 255}},
    };
    for (const auto& c : cases) {
        // The bytes are cast to int so a failure prints them as numbers rather than characters.
        SCOPED_TRACE(::testing::Message() << int(c.brightness) << "/" << int(c.hue) << "/"
                                          << int(c.saturation));
        expect_color(light_color(c.brightness, c.hue, c.saturation), c.color);
    }
    // Exact equality here pins the brightest channel to one float value, which a tolerance would
    // not.
    EXPECT_EQ(light_color(255, 0, 255).x, 104.00004f / 255.0f);
}

// A level package: LevelInfo and zone actors, lights, a Level listing the actors and a model.
struct LightLevel {
    // The package every actor, Level and model of the test is appended to.
    MapWriter map;
    // Writes a Light actor whose properties come from props and returns its stored reference.
    // Subtracting one from that reference gives the export index the decoders take.
    std::int32_t light(std::string name, void (*props)(PropertyWriter&)) {
        // The writer is built against the same package as the actor, so its property bytes belong
        // to that package.
        PropertyWriter p{map.package()};
        props(p);
        return map.actor("Light", std::move(name), p.bytes());
    }
};

TEST(LightDecode, ReadsSettingsOverDefaults) {
    LightLevel level;
    // No properties at all, so every field decoded from this light is a default.
    const auto plain = level.light("Plain", [](PropertyWriter&) {});
    const auto set = level.light("Set", [](PropertyWriter& p) {
        // Repeated properties leave the last value: brightness ends at 201 and bSpecialLit at
        // false.
        p.vector_value("Location", 1, 2, 3)
            .rotator_value("Rotation", -16384, 8192, 0)
            .byte_value("LightType", 3)
            .byte_value("LightEffect", 17)
            .byte_value("LightBrightness", 200)
            .byte_value("LightBrightness", 201)
            .byte_value("LightCone", 9)
            .byte_value("VolumeFog", 7)
            .int_value("LightRadius", 99)   // wrong kind: ignored
            .bool_value("bDarkLight", true)
            .bool_value("bSpecialLit", true)
            .bool_value("bSpecialLit", false);
    });
    // A Vector struct with only two bytes of data is too short, so decoding this light fails with
    // a Package error.
    const auto short_value = level.light("Short", [](PropertyWriter& p) {
        p.struct_tag("Location", "Vector", support::bytes_of({0, 0}));
    });
    // The package is opened only after every light has been written, so all three exports are
    // present.
    const auto package = support::open_written(level.map.package());

    const auto defaults = decode_light(package, static_cast<std::size_t>(plain - 1));
    ASSERT_TRUE(defaults) << defaults.error().message();
    EXPECT_EQ(defaults->light_type, 1);
    EXPECT_EQ(defaults->light_brightness, 64);
    EXPECT_EQ(defaults->light_saturation, 255);
    EXPECT_EQ(defaults->light_radius, 64);
    EXPECT_EQ(defaults->light_cone, 128);
    EXPECT_EQ(defaults->volume_brightness, 64);
    EXPECT_FALSE(defaults->dark_light);

    const auto light = decode_light(package, static_cast<std::size_t>(set - 1));
    ASSERT_TRUE(light) << light.error().message();
    EXPECT_EQ(light->location, glm::vec3(1, 2, 3));
    EXPECT_EQ(light->rotation, (Rotator{-16384, 8192, 0}));
    EXPECT_EQ(light->light_type, 3);
    EXPECT_EQ(light->light_effect, 17);
    EXPECT_EQ(light->light_brightness, 201);
    EXPECT_EQ(light->light_cone, 9);
    EXPECT_EQ(light->volume_fog, 7);
    // The int-typed LightRadius was ignored, so the default of 64 remains.
    EXPECT_EQ(light->light_radius, 64);
    EXPECT_TRUE(light->dark_light);
    EXPECT_FALSE(light->special_lit);

    const auto broken = decode_light(package, static_cast<std::size_t>(short_value - 1));
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().is<Package>());
}

// Ambient is found through the actor list of the Level export, not by scanning exports. A lone
// LevelInfo therefore fails with the exact message below.
TEST(LevelAmbient, ComesFromTheFirstLevelInfoActor) {
    {
        MapWriter map;
        map.actor("LevelInfo", "Info", PropertyWriter{map.package()}.bytes());
        const auto package = support::open_written(map.package());
        const auto ambient = decode_level_ambient(package);
        ASSERT_FALSE(ambient);
        EXPECT_EQ(ambient.error().message(), "map package has no Level export");
    }
    MapWriter map;
    PropertyWriter zone{map.package()};
    zone.byte_value("AmbientBrightness", 10);
    PropertyWriter info{map.package()};
    info.byte_value("AmbientBrightness", 40).byte_value("AmbientHue", 7).byte_value(
        "AmbientSaturation", 100);
    const auto zone_info = map.actor("ZoneInfo", "Zone", zone.bytes());
    const auto level_info = map.actor("LevelInfo", "Info", info.bytes());
    support::LevelSpec desc;
    // The entries 0, -1 and 90 are skipped, and so is the ZoneInfo, whose brightness of 10 is not
    // used. Only the LevelInfo supplies the 40/7/100 ambient.
    desc.actors = {0, -1, 90, zone_info, level_info};
    map.level(desc);
    const auto package = support::open_written(map.package());
    const auto ambient = decode_level_ambient(package);
    ASSERT_TRUE(ambient) << ambient.error().message();
    EXPECT_EQ(ambient->brightness, 40);
    EXPECT_EQ(ambient->hue, 7);
    EXPECT_EQ(ambient->saturation, 100);

    // A Level with no actors is not an error: decoding succeeds and gives brightness 0 and
    // saturation 255.
    MapWriter bare;
    bare.level({});
    const auto none = decode_level_ambient(support::open_written(bare.package()));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->brightness, 0);
    EXPECT_EQ(none->saturation, 255);
}

// Checks that vertex_lighting resolves each zone's ambient and keeps each usable light once, in
// list order.
TEST(VertexLightingBuild, GathersZonesAndLightsOnce) {
    LightLevel level;
    auto& map = level.map;
    PropertyWriter info{map.package()};
    info.byte_value("AmbientBrightness", 255).byte_value("AmbientSaturation", 255);
    const auto level_info = map.actor("LevelInfo", "Info", info.bytes());
    PropertyWriter lit_zone{map.package()};
    lit_zone.byte_value("AmbientBrightness", 255).byte_value("AmbientSaturation", 0);
    const auto red_zone = map.actor("ZoneInfo", "Red", lit_zone.bytes());
    const auto dark_zone = map.actor("ZoneInfo", "Dark", PropertyWriter{map.package()}.bytes());
    const auto lamp = level.light("Lamp", [](PropertyWriter& p) {
        p.vector_value("Location", 5, 6, 7).byte_value("LightRadius", 3).byte_value(
            "LightHue", 12).byte_value("LightSaturation", 0).byte_value("LightEffect", 17);
    });
    const auto off = level.light("Off", [](PropertyWriter& p) { p.byte_value("LightType", 0); });
    const auto corona = level.light("Corona", [](PropertyWriter& p) { p.bool_value("bCorona", true); });
    const auto special =
        level.light("Special", [](PropertyWriter& p) { p.bool_value("bSpecialLit", true); });
    const auto black = level.light("Black", [](PropertyWriter& p) {
        p.byte_value("LightBrightness", 0).bool_value("bDarkLight", true);
    });
    support::LevelSpec level_spec;
    level_spec.actors = {level_info};
    map.level(level_spec);
    support::ModelSpec model_spec;
    // Four zones: a red ZoneInfo, no actor (0), a ZoneInfo with no properties, and -1. The two
    // without an actor take the level ambient.
    for (const auto actor : {red_zone, 0, dark_zone, -1})
        model_spec.zones.push_back({.actor = actor, .connectivity = 0, .visibility = 0});
    // Of these entries only lamp (kept once despite appearing twice) and black survive. The
    // entries 0 and -1, the LightType-0 light, the corona and the special-lit light are all
    // dropped.
    model_spec.lights = {lamp, 0, off, lamp, -1, corona, special, black};
    const auto model_ref = map.model(model_spec);
    const auto package = support::open_written(map.package());
    const auto model = Model::decode(package, static_cast<std::size_t>(model_ref - 1));
    ASSERT_TRUE(model) << model.error().message();

    const auto lighting = model->vertex_lighting(package);
    ASSERT_TRUE(lighting) << lighting.error().message();
    expect_color(lighting->level_ambient, glm::vec3{full});
    ASSERT_EQ(lighting->zone_ambients.size(), 4u);
    expect_color(lighting->zone_ambients[0], {full, 0, 0});
    expect_color(lighting->zone_ambients[1], glm::vec3{full});
    expect_color(lighting->zone_ambients[2], glm::vec3{0});  // no ambient: black
    expect_color(lighting->zone_ambients[3], glm::vec3{full});
    ASSERT_EQ(lighting->lights.size(), 2u);
    const VertexLight& l = lighting->lights[0];
    EXPECT_EQ(l.export_index, static_cast<std::size_t>(lamp - 1));
    EXPECT_EQ(l.location, glm::vec3(5, 6, 7));
    // LightRadius byte 3 becomes a reach of 100 units.
    EXPECT_EQ(l.radius, 100.0f);
    EXPECT_EQ(l.light_hue, 12);
    EXPECT_EQ(l.light_effect, 17);
    // The lamp never sets LightBrightness, so its colour uses the default 64 with hue 12 and
    // saturation 0.
    expect_color(l.color, light_color(64, 12, 0));
    EXPECT_EQ(lighting->lights[1].export_index, static_cast<std::size_t>(black - 1));
    EXPECT_TRUE(lighting->lights[1].dark_light);
    expect_color(lighting->lights[1].color, glm::vec3{0});
}

// One wall polygon: a 100 x 100 square in the plane x = 0, centred on the origin.
Model wall() {
    // A model with one node, one surface and two zones: just enough for for_actor to trace through
    // the wall.
    Model m;
    m.points = {{0, -50, -50}, {0, 50, -50}, {0, 50, 50}, {0, -50, 50}};
    m.vectors = {{1, 0, 0}};
    m.surfaces = {BspSurface{}};
    // Pool entries 0..3 refer to points 0..3 in order, so the node's four vertices walk the
    // square.
    for (std::int32_t i = 0; i < 4; ++i) m.vertex_pool.push_back({i, 0});
    BspNode node;
    node.plane = {1, 0, 0, 0};
    node.vertex_count = 4;
    // Which zone a position gets depends on its side of the plane. The tests below show negative x
    // gets zone 0 and positive x gets zone 1.
    node.zones = {0, 1};
    m.nodes = {node};
    // Both zone indices named by the node must exist in the model.
    m.zones.resize(2);
    return m;
}

VertexLighting one_light(const glm::vec3& at, float radius) {
    VertexLighting lighting;
    lighting.zone_ambients = {glm::vec3{0.1f}, glm::vec3{0.3f}};
    lighting.level_ambient = glm::vec3{0.7f};
    // One coloured light with export index 4. Zone ambients are 0.1 and 0.3 and the level ambient
    // is 0.7, so each ambient test can tell which one was picked.
    lighting.lights = {{.export_index = 4, .location = at, .color = {0.4f, 0.2f, 0.0f},
                        .radius = radius, .light_hue = 0, .light_saturation = 255,
                        .light_effect = 0, .dark_light = false}};
    return lighting;
}

// The light at x = -100 and an actor at x = 100 lie on a line through the centre of the square,
// well within the 275 reach.
TEST(ForActor, AWallBlocksALightUntilItIsRemoved) {
    const VertexLighting lighting = one_light({-100, 0, 0}, 275);
    const glm::vec3 actor{100, 0, 0};
    EXPECT_TRUE(lighting.for_actor(wall(), actor, 0, 1).lights.empty());
    // From (100, 120, 0) the path crosses x = 0 at y = 60, past the square's edge at 50. The
    // distance is about 233, which is below 275.
    EXPECT_EQ(lighting.for_actor(wall(), {100, 120, 0}, 0, 1).lights.size(), 1u);  // beside it

    struct Case {
        const char* name;
        void (*open)(Model&);
    };
    // Each edit stops the wall from blocking: a vertex naming point 40 of 4 points, or a pool
    // start of 1 that makes four vertices run past four entries, is not treated as a blocker.
    const Case cases[] = {
        {"removed", [](Model& m) { m.nodes[0].vertex_count = 0; }},
        {"lets light through", [](Model& m) { m.nodes[0].node_flags = node_flag_light_passes; }},
        {"not solid", [](Model& m) { m.surfaces[0].poly_flags = poly_flag_not_solid; }},
        {"broken vertex", [](Model& m) { m.vertex_pool[3].point = 40; }},
        {"pool run past the end", [](Model& m) { m.nodes[0].vertex_pool_start = 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Model m = wall();
        c.open(m);
        EXPECT_EQ(lighting.for_actor(m, actor, 0, 1).lights.size(), 1u);
    }
    // A wall behind the light's coplanar chain blocks as well.
    Model chained = wall();
    // The first node has no polygon and links by its coplanar field to a copy of the wall, so
    // blocking is found only by following that link.
    BspNode carrier = chained.nodes[0];
    carrier.vertex_count = 0;
    carrier.coplanar = 1;
    chained.nodes = {carrier, chained.nodes[0]};
    EXPECT_TRUE(lighting.for_actor(chained, actor, 0, 1).lights.empty());
}

// The light sits 500 above the origin with reach 100, and the wall has no vertices, so only
// distance and zone decide the results.
TEST(ForActor, ReachGlowAndZoneAmbient) {
    Model m = wall();
    m.nodes[0].vertex_count = 0;  // no blocker
    const VertexLighting lighting = one_light({0, 0, 500}, 100);
    // The actor is about 500 units away, beyond the reach of 100.
    EXPECT_TRUE(lighting.for_actor(m, {10, 0, 0}, 0, 1).lights.empty());  // too far
    VertexLighting cylinder = lighting;
    cylinder.lights[0].light_effect = light_effect_cylinder;
    // With the cylinder effect only the horizontal distance counts: 10 is within reach and 110 is
    // not.
    EXPECT_EQ(cylinder.for_actor(m, {10, 0, 0}, 0, 1).lights.size(), 1u);  // horizontal only
    EXPECT_TRUE(cylinder.for_actor(m, {110, 0, 0}, 0, 1).lights.empty());

    // In front of the plane the zone ambient is 0.3. The third argument 254 adds 254/255 to it,
    // and the fourth becomes scale_glow.
    const auto front = lighting.for_actor(m, {10, 0, 0}, 254, 2);
    expect_color(front.ambient, glm::vec3{0.3f + 254.0f / 255.0f});
    EXPECT_EQ(front.scale_glow, 2.0f);
    expect_color(lighting.for_actor(m, {-10, 0, 0}, 255, 1).ambient, glm::vec3{0.1f + 0.2f});
    // Zone 7 has no ambient entry, so a position behind the plane falls back to zone 0.
    m.nodes[0].zones = {7, 1};  // out of range behind the plane: zone 0
    expect_color(lighting.for_actor(m, {-10, 0, 0}, 0, 1).ambient, glm::vec3{0.1f});
    // An empty model has no nodes to pick a zone with, so zone 0 is used.
    expect_color(lighting.for_actor(Model{}, {-10, 0, 0}, 0, 1).ambient, glm::vec3{0.1f});
    VertexLighting no_zones = lighting;
    no_zones.zone_ambients.clear();
    // With no zone ambients the level ambient of 0.7 is used instead.
    expect_color(no_zones.for_actor(m, {-10, 0, 0}, 0, 1).ambient, glm::vec3{0.7f});

    // At the light's own position no trace is made, even inside a closed wall.
    const VertexLighting inside = one_light({0, 0, 0}, 100);
    // The actor is 0.001 from the light, inside the closed wall's plane, and still keeps the
    // light.
    EXPECT_EQ(inside.for_actor(wall(), {0, 0, 0.001f}, 0, 1).lights.size(), 1u);
}

TEST(VertexColor, ShadesWithIncidenceAndAttenuation) {
    ActorVertexLighting actor;
    actor.ambient = glm::vec3{0.1f};
    actor.scale_glow = 1.0f;
    // One light at height 50 with reach 100 and colour (0.4, 0.2, 0), over an ambient of 0.1.
    actor.lights = one_light({0, 0, 50}, 100).lights;
    // Distance 50 of 100: attenuation 0.5; the normal faces the light: incidence 1.
    expect_color(actor.color({0, 0, 0}, {0, 0, 1}, false),
                 {(0.1f + 0.4f * 0.5f * 1.5f) * 2, (0.1f + 0.2f * 0.5f * 1.5f) * 2, 0.2f});
    // Back faces are lit too; a tilted normal scales by the cosine.
    expect_color(actor.color({0, 0, 0}, {0, 0, -1}, false),
                 actor.color({0, 0, 0}, {0, 0, 1}, false));
    // The cosine is 0.8, so red becomes (0.1 + 0.4 × 0.8 × 0.5 × 1.5) × 2 = 0.68. Blue stays at
    // twice the ambient.
    expect_color(actor.color({0, 0, 0}, {0.6f, 0, 0.8f}, false),
                 {(0.1f + 0.4f * 0.8f * 0.5f * 1.5f) * 2, (0.1f + 0.2f * 0.8f * 0.5f * 1.5f) * 2,
                  0.2f});
    // At distance 0 and at distance 100 the light adds nothing, leaving twice the ambient, 0.2.
    expect_color(actor.color({0, 0, 50}, {0, 0, 1}, false), glm::vec3{0.2f});  // at the light
    expect_color(actor.color({0, 0, -50}, {0, 0, 1}, false), glm::vec3{0.2f});  // at the radius
    actor.lights[0].dark_light = true;
    // A dark light subtracts its contribution, and the result may go below zero.
    EXPECT_LT(actor.color({0, 0, 0}, {0, 0, 1}, false).x, 0.0f);  // no clamping

    ActorVertexLighting unlit;
    unlit.ambient = glm::vec3{0.0f};
    unlit.scale_glow = 1.0f;
    // Passing true as the third argument gives white even with zero ambient and no lights.
    expect_color(unlit.color({}, {}, true), glm::vec3{1.0f});
}

// set_light_brightness(export index, brightness) recolours only the light with that export index.
// It returns whether a colour changed.
TEST(SetLightBrightness, RecoloursOnlyThatLight) {
    VertexLighting lighting = one_light({0, 0, 0}, 100);
    lighting.lights[0].color = light_color(64, 0, 255);
    lighting.lights.push_back(lighting.lights[0]);
    lighting.lights[1].export_index = 9;
    lighting.lights[1].light_saturation = 0;
    lighting.lights[1].color = glm::vec3{0};

    // Brightness 64 reproduces the colour light 4 already has, so it reports no change.
    EXPECT_FALSE(lighting.set_light_brightness(4, 64));
    // No light has export index 5.
    EXPECT_FALSE(lighting.set_light_brightness(5, 200));
    EXPECT_TRUE(lighting.set_light_brightness(4, 255));
    expect_color(lighting.lights[0].color, glm::vec3{full});
    expect_color(lighting.lights[1].color, glm::vec3{0});
    EXPECT_TRUE(lighting.set_light_brightness(9, 255));
    expect_color(lighting.lights[1].color, {full, 0, 0});
    // A NaN channel never equals the recomputed colour, so setting the same brightness again still
    // reports a change.
    lighting.lights[1].color.x = std::nanf("");
    EXPECT_TRUE(lighting.set_light_brightness(9, 255));
}

// The triangle lies in the z = 0 plane. A hit returns the distance along the ray, and a miss
// returns nullopt.
TEST(RayTriangle, HitsEitherFaceWithinTheLength) {
    const glm::vec3 a{0, 0, 0}, b{10, 0, 0}, c{0, 10, 0};
    struct Case {
        const char* name;
        glm::vec3 origin, direction;
        float length;
        std::optional<float> hit;
    };
    // (6, 6) has u + v = 1.2 and misses, while (5, 5) lies on the hypotenuse with u + v = 1 and
    // hits. A hit exactly at the ray length counts, and a ray starting on the triangle (distance
    // 0) does not.
    const Case cases[] = {
        {"straight down", {1, 1, 5}, {0, 0, -1}, 10, 5.0f},
        {"from below", {1, 1, -3}, {0, 0, 1}, 10, 3.0f},
        {"exactly at the length", {1, 1, 5}, {0, 0, -1}, 5, 5.0f},
        {"short of it", {1, 1, 5}, {0, 0, -1}, 4.9f, std::nullopt},
        {"pointing away", {1, 1, 5}, {0, 0, 1}, 10, std::nullopt},
        {"outside u", {-1, 1, 5}, {0, 0, -1}, 10, std::nullopt},
        {"outside u + v", {6, 6, 5}, {0, 0, -1}, 10, std::nullopt},
        {"on the edge", {5, 5, 5}, {0, 0, -1}, 10, 5.0f},
        {"parallel", {1, 1, 5}, {1, 0, 0}, 10, std::nullopt},
        {"starting on the triangle", {1, 1, 0}, {0, 0, -1}, 10, std::nullopt},
    };
    for (const auto& c_ : cases) {
        SCOPED_TRACE(c_.name);
        // The loop variable is c_ because c already names a triangle corner.
        EXPECT_EQ(ray_triangle(c_.origin, c_.direction, a, b, c, c_.length), c_.hit);
    }
}

// The node splits at z = 0, with leaf 3 behind it and leaf 8 in front. A sphere touching both
// sides lists the back leaf first.
TEST(SphereLeaves, ListsTouchedLeavesBackFirst) {
    BspNode split;
    split.plane = {0, 0, 1, 0};
    split.leaves = {3, 8};
    const std::vector<BspNode> one{split};
    // A sphere centred at z = 1 with radius 2 reaches below the plane, so both leaves are touched.
    EXPECT_EQ(bsp_sphere_leaves(one, {0, 0, 1}, 2), (std::vector<std::size_t>{3, 8}));
    EXPECT_EQ(bsp_sphere_leaves(one, {0, 0, 5}, 2), (std::vector<std::size_t>{8}));
    EXPECT_EQ(bsp_sphere_leaves(one, {0, 0, -5}, 2), (std::vector<std::size_t>{3}));
    EXPECT_TRUE(bsp_sphere_leaves(one, {0, 0, 0}, 0).empty());
    // Radius 0 and an infinite radius both yield no leaves, as does an empty node list.
    EXPECT_TRUE(bsp_sphere_leaves(one, {0, 0, 0}, INFINITY).empty());
    EXPECT_TRUE(bsp_sphere_leaves({}, {0, 0, 0}, 1).empty());

    // Behind node 0 lies node 1 (x = 0), whose front leaf repeats leaf 8.
    BspNode root = split;
    // The back side now descends into node 1 instead of reporting leaf 3.
    root.back = 1;
    BspNode inner;
    inner.plane = {1, 0, 0, 0};
    // A back leaf of -1 adds nothing, and leaf 8, reached from both nodes, is listed only once.
    inner.leaves = {-1, 8};
    EXPECT_EQ(bsp_sphere_leaves(std::vector<BspNode>{root, inner}, {0, 0, 0}, 1),
              (std::vector<std::size_t>{8}));
    // The back subtree's leaves 4 and 5 come before the root's front leaf 8.
    inner.leaves = {4, 5};
    EXPECT_EQ(bsp_sphere_leaves(std::vector<BspNode>{root, inner}, {0, 0, 0}, 1),
              (std::vector<std::size_t>{4, 5, 8}));
}

// Links that loop back to node 0 must end the walk rather than repeat forever.
TEST(BspWalks, CyclicLinksEndTheWalk) {
    // Every node points back at the root in every direction.
    BspNode node;
    node.plane = {0, 0, 1, 0};
    node.back = 0;
    node.front = 0;
    node.coplanar = 0;
    node.leaves = {1, 2};
    const std::vector<BspNode> cycle{node, node};
    EXPECT_EQ(bsp_sphere_leaves(cycle, {0, 0, 0}, 1), std::vector<std::size_t>{});
    // bsp_sphere_walk reports a cut-short walk with complete set to false. bsp_sphere_leaves
    // returns no leaves at all in the same case.
    EXPECT_FALSE(bsp_sphere_walk(cycle, {0, 0, 0}, 1).complete);
    // With no child links the walk finishes, marked complete, and lists both leaves.
    BspNode leafy = node;
    leafy.back = leafy.front = -1;
    const auto whole = bsp_sphere_walk(std::vector<BspNode>{leafy}, {0, 0, 0}, 1);
    EXPECT_TRUE(whole.complete);
    EXPECT_EQ(whole.leaves, (std::vector<std::size_t>{1, 2}));

    Model m = wall();
    m.nodes[0].vertex_count = 0;
    m.nodes[0].back = 0;
    m.nodes[0].front = 0;
    m.nodes[0].coplanar = 0;
    // A polygon-less node linking to itself in every direction blocks nothing. zone_at still
    // returns zone 0, and for_actor keeps the light.
    EXPECT_FALSE(m.trace_light_node(0, {-100, 0, 0}, {1, 0, 0}, 201));
    EXPECT_EQ(m.zone_at({1, 0, 0}), 0u);
    const VertexLighting lighting = one_light({-100, 0, 0}, 275);
    EXPECT_EQ(lighting.for_actor(m, {100, 0, 0}, 0, 1).lights.size(), 1u);
}

}  // namespace
}  // namespace quorvel::map
