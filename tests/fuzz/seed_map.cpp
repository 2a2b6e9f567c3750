// Seeds of map records: models, levels, actors, brush polygons and sky zones.

#include "fuzz/seed_corpus.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "map/model.h"
#include "support/bsp_fixtures.h"
#include "support/byte_writer.h"
#include "support/map_writer.h"
#include "support/package_writer.h"
#include "support/property_writer.h"

namespace quorvel::fuzz {
namespace {

using support::BspBuilder;
using support::ByteWriter;
using support::MapWriter;
using support::ModelSpec;
using support::PackageWriter;
using support::PropertyWriter;

// A one-triangle model with every list populated.
ModelSpec triangle_model() {
    ModelSpec desc;
    desc.bounds = {.min = {-1, -2, -3}, .max = {64, 64, 6}, .valid = 1};
    desc.sphere_center = {1, 1, 1};
    desc.sphere_radius = 90.0f;
    desc.vectors = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    desc.points = {{0, 0, 0}, {64, 0, 0}, {0, 64, 0}, {64, 64, 0}};
    // Node 0 points at nodes 1 and 2 through back and coplanar and uses -1 for front. Each node's
    // vertex_pool_start and vertex_count pick a run of vertex_pool: node 0 takes entries 0 to 2,
    // and node 2 takes entries 3 to 6, which is exactly the seven entries the pool holds. Node 1
    // starts at 3 with a count of 0, so it takes none.
    desc.nodes = {{.plane = {0, 0, 1, 0}, .zone_mask = 3, .flags = 4, .vertex_pool_start = 0,
                   .surface = 0, .back = 1, .front = -1, .coplanar = 2, .collision_bound = 0,
                   .render_bound = 0, .zones = {0, 1}, .vertex_count = 3, .leaves = {0, 1}},
                  {.plane = {1, 0, 0, 32}, .vertex_pool_start = 3, .surface = 0,
                   .zones = {1, 1}, .vertex_count = 0, .leaves = {-1, 1}},
                  {.plane = {0, 0, 1, 0}, .vertex_pool_start = 3, .surface = 1,
                   .zones = {0, 1}, .vertex_count = 4, .leaves = {0, -1}}};
    // The surfaces' indices stay in range of the lists above: base_point 3 is the last of the four
    // points, and normal, texture_u and texture_v pick among the three vectors. Only the first
    // surface names lightmap 0, and only the second sets pan values.
    desc.surfaces = {{.texture = -1, .poly_flags = 0x100, .base_point = 0, .normal = 0,
                      .texture_u = 1, .texture_v = 2, .lightmap = 0, .brush_poly = 0},
                     {.texture = 0, .poly_flags = 0x08, .base_point = 3, .normal = 0,
                      .texture_u = 1, .texture_v = 2, .lightmap = -1, .pan_u = 3, .pan_v = -4}};
    // Each pair is {point, side}, with points 0 to 3 drawn from the four points above.
    desc.vertex_pool = {{0, 1}, {1, 0}, {2, 0}, {0, 0}, {1, 0}, {3, 0}, {2, 0}};
    desc.shared_side_count = 1;
    // Zone 1 is given a sky zone actor in the lit level seeds.
    desc.zones = {{.actor = 0, .connectivity = 3, .visibility = 3}, {.actor = 0}};
    desc.lightmaps = {{.shadow_offset = 0, .pan = {1, 2, 0}, .width = 4, .height = 2,
                       .u_scale = 16, .v_scale = 32, .light_list_offset = 0}};
    desc.light_bits = {0xff, 0x0f};
    desc.collision_bounds = {{.min = {0, 0, -1}, .max = {64, 64, 1}, .valid = 1}};
    desc.leaf_hulls = {0, -1};
    desc.leaves = {{.first_index = 0, .light_list_start = 0, .third_index = -1, .mask = 1},
                   {.first_index = -1, .light_list_start = -1, .third_index = -1}};
    // The lit level seeds replace this list with the light actor followed by 0.
    desc.lights = {0};
    return desc;
}

// A decoded model written back in its stored form, so that models built in memory for the
// collision tests can seed the programs that read models from packages.
std::int32_t stored(package::ObjectReference reference) {
    // Converts a reference to its stored integer: export index i becomes i + 1 and import index i
    // becomes -(i + 1), so export 0 is 1 and import 2 is -3. Anything else is stored as 0.
    if (reference.is_export()) return static_cast<std::int32_t>(reference.index) + 1;
    if (reference.is_import()) return -static_cast<std::int32_t>(reference.index) - 1;
    return 0;
}

// Turns the bounds' boolean valid into the 0 or 1 byte the box spec carries.
support::BoxSpec box_of(const map::PrimitiveBounds& bounds) {
    return {.min = bounds.min,
            .max = bounds.max,
            .valid = bounds.valid ? std::uint8_t{1} : std::uint8_t{0}};
}

// Copies a model built in memory into a spec field by field. Object references go through stored,
// and booleans become 0 or 1, so MapWriter can write the model again.
ModelSpec desc_of(const map::Model& model) {
    ModelSpec desc;
    desc.bounds = box_of(model.bounds);
    desc.sphere_center = model.bounds.sphere_center;
    desc.sphere_radius = model.bounds.sphere_radius;
    desc.vectors = model.vectors;
    desc.points = model.points;
    // Nodes rename node_flags to flags on the way; all other node fields carry over unchanged.
    for (const auto& n : model.nodes)
        desc.nodes.push_back({.plane = n.plane, .zone_mask = n.zone_mask, .flags = n.node_flags,
                              .vertex_pool_start = n.vertex_pool_start,
                              // Stored nodes always name a surface; built splits may not.
                              .surface = std::max(n.surface, 0),
                              .back = n.back, .front = n.front, .coplanar = n.coplanar,
                              .collision_bound = n.collision_bound,
                              .render_bound = n.render_bound, .zones = n.zones,
                              .vertex_count = n.vertex_count, .leaves = n.leaves});
    for (const auto& s : model.surfaces)
        desc.surfaces.push_back({.texture = stored(s.texture), .poly_flags = s.poly_flags,
                                 .base_point = s.base_point, .normal = s.normal,
                                 .texture_u = s.texture_u, .texture_v = s.texture_v,
                                 .lightmap = s.lightmap, .brush_poly = s.brush_poly,
                                 .pan_u = s.pan_u, .pan_v = s.pan_v, .actor = stored(s.actor)});
    for (const auto& v : model.vertex_pool) desc.vertex_pool.push_back({v.point, v.side});
    desc.shared_side_count = model.shared_side_count;
    for (const auto& z : model.zones)
        desc.zones.push_back({stored(z.actor), z.connectivity, z.visibility});
    desc.polys = stored(model.polys);
    for (const auto& b : model.collision_bounds) desc.collision_bounds.push_back(box_of(b));
    desc.leaf_hulls = model.leaf_hulls;
    for (const auto& l : model.leaves)
        desc.leaves.push_back({l.first_index, l.light_list_start, l.third_index, l.mask});
    for (const auto& light : model.lights) desc.lights.push_back(stored(light));
    // Both flags are written as 0 or 1, which keeps a seed such as brush, whose first_flag is set,
    // distinct from the rooms.
    desc.first_flag = model.first_flag ? 1 : 0;
    desc.second_flag = model.second_flag ? 1 : 0;
    return desc;
}

// Solid rooms and pillars as the collision tests build them.
std::vector<std::pair<std::string, ModelSpec>> collision_models() {
    // Each model is built in its own block with a fresh BspBuilder. The builder hands its model
    // over through take, which is then converted with desc_of and named.
    std::vector<std::pair<std::string, ModelSpec>> out;
    {
        BspBuilder b;
        b.add_room({-512, -512, 0}, {512, 512, 256}, -1);
        out.emplace_back("room", desc_of(b.take()));
    }
    {
        BspBuilder b;
        // This is the same room as the first seed, but with 6 in place of -1 as the last argument.
        b.add_room({-512, -512, 0}, {512, 512, 256}, 6);
        // The split lies on the plane with normal {0, 1, 0} at distance 0. Its children are two
        // boxes that stop at y = -1 and y = 1, which leaves a two-unit gap across the plane y = 0.
        const auto split = b.add_split({0, 1, 0}, 0.0f, -1, -1);
        const auto low = b.add_solid_box({-64, -128, 0}, {64, -1, 128});
        const auto high = b.add_solid_box({-64, 1, 0}, {64, 128, 128});
        b.set_children(split, low, high);
        out.emplace_back("pillars", desc_of(b.take()));
    }
    {
        BspBuilder b;
        b.add_solid_box({-64, -64, 0}, {64, 64, 128});
        // first_flag is set on the builder's model before take, so desc_of writes it as 1.
        b.model().first_flag = true;
        out.emplace_back("brush", desc_of(b.take()));
    }
    return out;
}

// These are the Location and Rotation properties that both sky zone actors get. The tags are
// interned in the given package, so they must be written into the package that holds the actor.
std::vector<std::byte> sky_zone_properties(PackageWriter& package) {
    return PropertyWriter{package}
        .vector_value("Location", 10.0f, 20.0f, 30.0f)
        .rotator_value("Rotation", 0, 16384, 0)
        .bytes();
}

}  // namespace

void add_map_seeds(Corpus& corpus) {
    // Collision models seed bsp_collision through add_package, which also hands them to package
    // and object_tags as bsp_collision_<name>. They seed map_model only under their bare name.
    for (const auto& [name, desc] : collision_models()) {
        MapWriter map;
        map.model(desc);
        corpus.add_package("bsp_collision", name, map.bytes());
        corpus.add("map_model", name, map.bytes());
    }
    // Each level seed is made once per package version, with a suffix such as _v62 so that seed
    // names stay unique.
    for (const std::uint16_t version : {62, 69}) {
        const std::string suffix = "_v" + std::to_string(version);
        {
            // A lit level: the model's lightmap names a light, the level lists it and a
            // LevelInfo, and a sky zone actor owns zone 1.
            MapWriter map{version};
            auto model = triangle_model();
            const auto sky = map.actor("SkyZoneInfo", "Sky", sky_zone_properties(map.package()));
            const auto light = map.actor("Light", "Light0",
                                         PropertyWriter{map.package()}
                                             .vector_value("Location", 8.0f, 8.0f, 32.0f)
                                             .byte_value("LightBrightness", 200)
                                             .byte_value("LightRadius", 32)
                                             .byte_value("LightEffect", 17)
                                             .bytes());
            const auto info = map.actor("LevelInfo", "Info",
                                        PropertyWriter{map.package()}
                                            .byte_value("AmbientBrightness", 20)
                                            .byte_value("AmbientHue", 40)
                                            .bytes());
            // Zone 1 is handed to the sky actor and the light list to the light, so the level's
            // actors, model zones and lights all refer to one another.
            model.zones[1].actor = sky;
            model.lights = {light, 0};
            const auto world = map.model(model);
            map.level({.actors = {info, light, sky}, .model = world});
            corpus.add_package("map_model", "lit" + suffix, map.bytes());
        }
        {
            // A model with every list empty checks that decoders cope with zero counts.
            MapWriter map{version};
            map.model(ModelSpec{});
            corpus.add_package("map_model", "empty" + suffix, map.bytes());
        }
        MapWriter map{version};
        const auto light = map.actor("Light", "Light0",
                                     PropertyWriter{map.package()}
                                         .vector_value("Location", 0.0f, 0.0f, 64.0f)
                                         .byte_value("LightBrightness", 200)
                                         .byte_value("LightRadius", 32)
                                         .bytes());
        const auto sky = map.actor("SkyZoneInfo", "Sky", sky_zone_properties(map.package()));
        // The brush holds a textured, named quad with a pan and a bare triangle that has only
        // vertices.
        const auto brush = map.polys({.polygons = {{.vertices = {{0, 0, 0}, {64, 0, 0},
                                                                 {64, 64, 0}, {0, 64, 0}},
                                                    .poly_flags = 0x08,
                                                    .texture = -1,
                                                    .item_name = "Wall",
                                                    .pan_u = 2},
                                                   {.vertices = {{0, 0, 0}, {1, 0, 0},
                                                                 {0, 1, 0}}}}});
        // The mover sets the Scale struct, made of three floats, a zero float and a byte, as raw
        // bytes. It also sets an object reference at array index 2 and a name value, so that tag
        // forms other than plain values get seeded.
        const auto mover = map.actor(
            "Mover", "Mover0",
            PropertyWriter{map.package()}
                .vector_value("Location", 1.0f, 2.0f, 3.0f)
                .rotator_value("Rotation", 1, 2, 3)
                .struct_tag("MainScale", "Scale",
                            ByteWriter{}.f32(1).f32(2).f32(3).f32(0).u8(1).data())
                .float_value("DrawScale", 2.0f)
                .byte_value("DrawType", 2)
                .bool_value("bHidden", true)
                .object_value("Brush", brush)
                .object_value("MultiSkins", light, {.array_index = 2})
                .name_value("AnimSequence", "Open")
                .bytes());
        auto model = triangle_model();
        // Linking the model to the brush polys makes desc.polys a non-zero reference.
        model.polys = brush;
        const auto world = map.model(model);
        // The actor list opens with 0 and ends with -1 around the real actors. The reach spec
        // connects the light to the sky actor.
        map.level({.actors = {0, light, sky, mover, -1},
                   .url_options = {"Game=Test"},
                   .model = world,
                   .reach_specs = {{.distance = 5, .start = light, .end = sky,
                                    .collision_radius = 17, .pruned = 1}}});
        // Level seeds also reach package and object_tags, under names such as map_level_level_v62.
        corpus.add_package("map_level", "level" + suffix, map.bytes());
    }
}

}  // namespace quorvel::fuzz
