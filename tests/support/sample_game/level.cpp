/*
 * Builds the sample game's two map packages as bytes: the playable level and the front-end room.
 * Both follow one path through a LevelBuilder: import the music, place the LevelInfo first and
 * then the zone and light actors, register each light's reference with a BoxLevel shell, declare
 * the rooms and face styles, and build the shell into the level Model. A LevelSpec then takes the
 * builder's actor list, the map URL and that Model before the MapWriter emits the package. The
 * playable level also writes the door's own Polys and Model through door_brush before the Door
 * actor that names them.
 */
#include "support/sample_game/level.h"

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "support/map_writer.h"
#include "support/property_writer.h"
#include "support/sample_game.h"
#include "support/sample_game/art.h"
#include "support/sample_game/box_level.h"
#include "support/sample_game/level_builder.h"

namespace quorvel::support::sample_level {

namespace {

namespace game = sample_game;

// Bits for FaceStyle.poly_flags: the backdrop bit marks the window's back face where the sky
// shows, and the unlit bit goes on the flames, clouds and heaven.
constexpr std::uint32_t poly_fake_backdrop = 0x80;
constexpr std::uint32_t poly_unlit = 0x400000;

// The rooms. The hall and the court share zone 1; the sky box floats far above in zone 2.
constexpr glm::vec3 hall_min{-768, -384, 0}, hall_max{game::hall_far_wall, 384, 352};
// The passage starts at the hall's far wall and ends at x = 448, where court_min.x begins, so the
// hall, passage and court join along x.
constexpr glm::vec3 passage_min{game::hall_far_wall, -80, 0}, passage_max{448, 80, 192};
// The window's back, where the sky shows, lies in front of the door's slab, which slides up
// behind it when the door opens.
constexpr glm::vec3 window_min{game::hall_far_wall, -224, 224}, window_max{400, 224, 320};
// The hearth is a 32-unit alcove past the court's far wall at x = 1216.
constexpr glm::vec3 court_min{448, -448, 0}, court_max{1216, 448, 320};
constexpr glm::vec3 hearth_min{1216, -96, 0}, hearth_max{1248, 96, 128};
// The pool is flat at z = 0 and lies inside the court; it is only a region for styling floors and
// is never passed to room().
constexpr glm::vec3 pool_min{704, 128, 0}, pool_max{960, 384, 0};
// The SkyZone actor is placed at sky_centre, inside this box.
constexpr glm::vec3 sky_min{-1024, -1024, 4096}, sky_max{1024, 1024, 5120};
constexpr glm::vec3 sky_centre{0, 0, 4480};

// The door's brush, about its location: a slab filling the passage.
constexpr glm::vec3 door_min{-8, -80, 0}, door_max{8, 80, 192};

// The door's brush: six outward faces of a box, as a Polys export for drawing and a solid
// Model for collision (a chain of its faces through their back sides, the last owning the
// hull). Returns the Model's reference.
std::int32_t door_brush(LevelBuilder& level) {
    // Texels per unit of the planks: 64 / 160 = 0.4 across the door's width and 128 / 192 ≈ 0.667
    // up its height.
    MapWriter& map = level.map();
    const std::int32_t planks = level.texture(sample_art::planks);
    const glm::vec3 a = door_min, b = door_max;
    struct Face {
        glm::vec3 normal;
        std::array<glm::vec3, 4> corners;  // counter-clockwise seen from outside
        glm::vec3 u, v, base;              // texture axes and origin
    };
    // The planks run up the door's faces: 64 texels across its width, 128 up its height.
    const float across = 64.0f / (b.y - a.y), up = 128.0f / (b.z - a.z);
    // The side faces use -up for v with their base on the top edge (z = b.z), so v grows downward
    // from the top. The top and bottom faces use the across scale on both axes.
    const std::array<Face, 6> faces{{
        {{1, 0, 0},
         {{{b.x, a.y, a.z}, {b.x, b.y, a.z}, {b.x, b.y, b.z}, {b.x, a.y, b.z}}},
         {0, across, 0},
         {0, 0, -up},
         {b.x, a.y, b.z}},
        {{-1, 0, 0},
         {{{a.x, a.y, a.z}, {a.x, a.y, b.z}, {a.x, b.y, b.z}, {a.x, b.y, a.z}}},
         {0, -across, 0},
         {0, 0, -up},
         {a.x, b.y, b.z}},
        {{0, 1, 0},
         {{{a.x, b.y, a.z}, {a.x, b.y, b.z}, {b.x, b.y, b.z}, {b.x, b.y, a.z}}},
         {across, 0, 0},
         {0, 0, -up},
         {a.x, b.y, b.z}},
        {{0, -1, 0},
         {{{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, a.y, b.z}, {a.x, a.y, b.z}}},
         {across, 0, 0},
         {0, 0, -up},
         {a.x, a.y, b.z}},
        {{0, 0, 1},
         {{{a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}}},
         {across, 0, 0},
         {0, across, 0},
         {a.x, a.y, b.z}},
        {{0, 0, -1},
         {{{a.x, a.y, a.z}, {a.x, b.y, a.z}, {b.x, b.y, a.z}, {b.x, a.y, a.z}}},
         {across, 0, 0},
         {0, across, 0},
         {a.x, a.y, a.z}},
    }};

    // Each face i adds 3 vectors (normal, u, v) starting at 3i and 5 points: its base at 5i and
    // its corners at 5i+1..5i+4. It also adds 4 vertex_pool entries, so node i's vertex_pool_start
    // is 4i. For example, face 2 uses vectors 6–8, points 10–14 and pool entries 8–11.
    PolysSpec polys;
    ModelSpec model;
    // The sphere encloses the box: its centre is (0, 0, 96) and its radius is half the diagonal of
    // 16 × 160 × 192.
    model.bounds = {a, b, 1};
    model.sphere_center = 0.5f * (a + b);
    model.sphere_radius = 0.5f * glm::length(b - a);
    std::vector<std::int32_t> hull;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const Face& f = faces[i];
        PolygonSpec& polygon = polys.polygons.emplace_back();
        polygon.base = f.base;
        polygon.normal = f.normal;
        polygon.texture_u = f.u;
        polygon.texture_v = f.v;
        polygon.vertices = {f.corners.begin(), f.corners.end()};
        polygon.texture = planks;
        polygon.brush_poly = static_cast<std::int32_t>(i);
        const auto node = static_cast<std::int32_t>(i);
        const auto vectors = static_cast<std::int32_t>(model.vectors.size());
        model.vectors.insert(model.vectors.end(), {f.normal, f.u, f.v});
        const auto points = static_cast<std::int32_t>(model.points.size());
        model.points.push_back(f.base);
        for (const glm::vec3& c : f.corners) {
            // Each entry takes the point index before push_back, so it names the corner pushed on
            // the next line.
            model.vertex_pool.push_back({static_cast<std::int32_t>(model.points.size()), 0});
            model.points.push_back(c);
        }
        model.surfaces.push_back(SurfaceSpec{.texture = planks,
                                             .base_point = points,
                                             .normal = vectors,
                                             .texture_u = vectors + 1,
                                             .texture_v = vectors + 2,
                                             .brush_poly = node});
        // The plane's distance is the dot of the normal with any corner. For the +X face that is 1
        // · 8 = 8.
        model.nodes.push_back(NodeSpec{.plane = {f.normal, glm::dot(f.normal, f.corners[0])},
                                       .vertex_pool_start = node * 4,
                                       .surface = node,
                                       .back = i + 1 < faces.size() ? node + 1 : -1,
                                       .zones = {0, 0},
                                       .vertex_count = 4});
        hull.push_back(node);
    }
    // collision_bound 0 points at the start of leaf_hulls, where the hull's node list begins.
    model.nodes.back().collision_bound = 0;
    model.leaf_hulls = hull;
    // The node list (0..5) ends with -1. The box's six bounds follow as raw float bits, in the
    // order min x, y, z, then max x, y, z.
    model.leaf_hulls.push_back(-1);
    for (const float v : {a.x, a.y, a.z, b.x, b.y, b.z})
        model.leaf_hulls.push_back(std::bit_cast<std::int32_t>(v));
    model.zones = {ZoneSpec{}};
    model.first_flag = 1;  // the space around a brush is empty
    // The Polys is written first so the Model can carry its reference.
    model.polys = map.polys(polys, "Polys1");
    return map.model(model, "Model1");
}

// How the shell of the level looks.
void style(BoxLevel& shell, LevelBuilder& level) {
    // Stone, tiles and beams use their textures' default texel scale. Plaster and pond use 0.5
    // texels per unit.
    const FaceStyle stone{.texture = level.texture(sample_art::stone), .lightmap_texel = 32.0f};
    const FaceStyle plaster{.texture = level.texture(sample_art::plaster),
                            .texels_per_unit = 0.5f,
                            .lightmap_texel = 32.0f};
    const FaceStyle tiles{.texture = level.texture(sample_art::tiles), .lightmap_texel = 32.0f};
    const FaceStyle beams{.texture = level.texture(sample_art::beams), .lightmap_texel = 32.0f};
    const FaceStyle pond{.texture = level.texture(sample_art::pond),
                         .texels_per_unit = 0.5f,
                         .lightmap_texel = 32.0f};
    // 64 / 192 gives a third of a texel per unit on the flames.
    const FaceStyle flames{.texture = level.texture(sample_art::flames),
                           .poly_flags = poly_unlit,
                           .texels_per_unit = 64.0f / 192.0f};
    const FaceStyle backdrop{.poly_flags = poly_fake_backdrop};
    const FaceStyle clouds{.texture = level.texture(sample_art::clouds),
                           .poly_flags = poly_unlit,
                           .texels_per_unit = 0.125f};
    const FaceStyle heaven{.texture = level.texture(sample_art::heaven),
                           .poly_flags = poly_unlit,
                           .texels_per_unit = 0.125f};
    // The ±1e5 box covers every room, the sky box included (z up to 5120).
    const glm::vec3 everywhere_min{-1e5f}, everywhere_max{1e5f};
    const std::uint8_t floors = facing_bit(Facing::PosZ), ceilings = facing_bit(Facing::NegZ);

    // The calls go from the broadest region and facing to the narrowest.
    shell.style(everywhere_min, everywhere_max, any_facing, stone);
    shell.style(everywhere_min, everywhere_max, floors, tiles);
    shell.style(everywhere_min, everywhere_max, ceilings, beams);
    shell.style(court_min, court_max, wall_facings, plaster);
    shell.style(pool_min, pool_max, floors, pond);
    // The region is flat at x = hearth_max.x, so it picks out only the hearth's back wall, which
    // faces into the room (NegX).
    shell.style({hearth_max.x, hearth_min.y, hearth_min.z}, hearth_max, facing_bit(Facing::NegX),
                flames);
    // The same construction picks out the window's back wall at x = 400 and marks it as a
    // backdrop.
    shell.style({window_max.x, window_min.y, window_min.z}, window_max, facing_bit(Facing::NegX),
                backdrop);
    shell.style(sky_min, sky_max, wall_facings, clouds);
    shell.style(sky_min, sky_max, floors | ceilings, heaven);
}

}  // namespace

// The map's URL is name + ".unr", so "Hall" gives "Hall.unr".
std::vector<std::byte> map_package_bytes(std::string_view name) {
    LevelBuilder level;
    const std::int32_t song =
        level.import(sample_art::music_package, {}, sample_art::theme, "Music");
    const std::int32_t flare = level.texture(sample_art::flare);

    // The level's actors; the LevelInfo comes first.
    level.actor("Engine", "LevelInfo", "LevelInfo0", {0, 0, 0},
                [&](PropertyWriter& p) { p.object_value("Song", song); });
    // The reference returned for each zone actor is passed to shell.build later, to bind that
    // actor to its zone number.
    const std::int32_t hall_zone =
        level.actor("Engine", "ZoneInfo", "HallZone", {0, 0, 200}, [](PropertyWriter& p) {
            p.byte_value("AmbientBrightness", 10)
                .byte_value("AmbientHue", 30)
                .byte_value("AmbientSaturation", 200);
        });
    const std::int32_t sky_zone = level.actor("Engine", "SkyZoneInfo", "SkyZone", sky_centre);

    struct LightSpec {
        std::string name;
        std::string_view class_package, class_name;
        glm::vec3 location;
        std::uint8_t brightness, hue, saturation, radius;
        bool corona;
    };
    // The shell's light radius is (LightRadius + 1) × 25 units: 14 gives 375, 24 gives 625.
    // CourtLight uses the game package's PulseLight class. Only the lights with corona set get
    // bCorona, the flare Skin and the 0.16 DrawScale.
    const LightSpec lights[] = {
        {"LampLeft", "Engine", "Light", {352, 176, 208}, 230, 26, 120, 14, true},
        {"LampRight", "Engine", "Light", {352, -176, 208}, 230, 26, 120, 14, true},
        {"HallLight", "Engine", "Light", {-160, 0, 320}, 120, 36, 200, 20, false},
        {"EntryLight", "Engine", "Light", {-704, 0, 288}, 110, 150, 200, 16, false},
        {"CourtLight", game::game_package, "PulseLight", {832, 0, 280}, 230, 150, 190, 24, false},
        {"HearthLight", "Engine", "Light", {1176, 0, 72}, 220, 18, 80, 12, true},
    };
    BoxLevel shell;
    for (const LightSpec& l : lights) {
        const std::int32_t ref =
            level.actor(l.class_package, l.class_name, l.name, l.location, [&](PropertyWriter& p) {
                p.byte_value("LightBrightness", l.brightness)
                    .byte_value("LightHue", l.hue)
                    .byte_value("LightSaturation", l.saturation)
                    .byte_value("LightRadius", l.radius);
                if (l.corona)
                    p.bool_value("bCorona", true)
                        .object_value("Skin", flare)
                        .float_value("DrawScale", 0.16f);
            });
        shell.light({.actor = ref,
                     .location = l.location,
                     .radius = (static_cast<float>(l.radius) + 1.0f) * 25.0f});
    }

    // The PlayerStart and the Wanderer pawn share game::player_start. The pawn's Physics byte is
    // set to 1.
    level.actor("Engine", "PlayerStart", "PlayerStart0", game::player_start);
    level.actor(game::game_package, "Wanderer", "Wanderer0", game::player_start,
                [](PropertyWriter& p) { p.byte_value("Physics", 1); });
    // The Door actor below refers to this Model through its Brush property, so the brush must be
    // written before the actor.
    const std::int32_t brush = door_brush(level);
    const std::int32_t open_sound =
        level.import(sample_art::sound_package, {}, sample_art::door_open, "Sound");
    const std::int32_t close_sound =
        level.import(sample_art::sound_package, {}, sample_art::door_close, "Sound");
    // Only KeyPos[1] is written, as a lift of door_lift along z. KeyPos[0] keeps its default.
    level.actor("Engine", "Mover", "Door", game::door_location, [&](PropertyWriter& p) {
        p.object_value("Brush", brush)
            .name_value("Tag", "HallDoor")
            .vector_value("KeyPos", 0, 0, game::door_lift, {.array_index = 1})
            .vector_value("BasePos", game::door_location.x, game::door_location.y,
                          game::door_location.z)
            .object_value("OpenSound", open_sound)
            .object_value("CloseSound", close_sound);
    });
    level.actor("Engine", "Trigger", "DoorTrigger", game::trigger_location, [](PropertyWriter& p) {
        // The Trigger's Event equals the Door's Tag, HallDoor, which is what links the two.
        p.name_value("Event", "HallDoor")
            .float_value("CollisionRadius", game::trigger_radius)
            .float_value("CollisionHeight", 40.0f);
    });
    level.actor(game::game_package, "Gem", "Gem0", game::gem_location);
    level.actor(game::game_package, "Lantern", "Lantern0", {64, -192, 352});
    level.actor(game::game_package, "Embers", "Embers0", {1176, 0, 24});

    // The hall, passage, window, court and hearth are zone 1. The sky box is zone 2.
    shell.room(hall_min, hall_max, 1);
    shell.room(passage_min, passage_max, 1);
    shell.room(window_min, window_max, 1);
    shell.room(court_min, court_max, 1);
    shell.room(hearth_min, hearth_max, 1);
    shell.room(sky_min, sky_max, 2);
    style(shell, level);
    // The build list maps each zone number to an actor reference: index 0 holds 0, 1 holds
    // HallZone and 2 holds SkyZone.
    const std::int32_t model = level.map().model(shell.build({0, hall_zone, sky_zone}));

    LevelSpec spec;
    // The actor list is read only after every actor has been added, including those added by
    // door_brush's imports.
    spec.actors = level.actors();
    spec.url_map = std::string{name} + ".unr";
    spec.model = model;
    level.map().level(spec);
    return level.map().bytes();
}

// A single 512 × 512 × 256 lit room with the same music and player as the level, written under
// game::front_end_map.
std::vector<std::byte> front_end_package_bytes() {
    LevelBuilder level;
    const std::int32_t song =
        level.import(sample_art::music_package, {}, sample_art::theme, "Music");
    level.actor("Engine", "LevelInfo", "LevelInfo0", {0, 0, 0},
                [&](PropertyWriter& p) { p.object_value("Song", song); });
    const std::int32_t zone =
        level.actor("Engine", "ZoneInfo", "FrontEndZone", {0, 0, 128}, [](PropertyWriter& p) {
            p.byte_value("AmbientBrightness", 16).byte_value("AmbientSaturation", 255);
        });
    const glm::vec3 lamp{0, 0, 224};
    const std::int32_t light =
        level.actor("Engine", "Light", "FrontEndLight", lamp, [](PropertyWriter& p) {
            p.byte_value("LightBrightness", 160)
                .byte_value("LightHue", 150)
                .byte_value("LightSaturation", 160)
                .byte_value("LightRadius", 16);
        });
    // The player stands in the room while the menus are up; nothing here moves it.
    const glm::vec3 start{-128, 0, 42};
    level.actor("Engine", "PlayerStart", "PlayerStart0", start);
    level.actor(game::game_package, "Wanderer", "Wanderer0", start,
                [](PropertyWriter& p) { p.byte_value("Physics", 1); });

    BoxLevel shell;
    // 17 × 25 follows the same (LightRadius + 1) × 25 rule for the lamp's radius of 16.
    shell.light({.actor = light, .location = lamp, .radius = 17.0f * 25.0f});
    shell.room({-256, -256, 0}, {256, 256, 256}, 1);
    const glm::vec3 everywhere_min{-1e5f}, everywhere_max{1e5f};
    shell.style(everywhere_min, everywhere_max, any_facing,
                {.texture = level.texture(sample_art::stone), .lightmap_texel = 32.0f});
    shell.style(everywhere_min, everywhere_max, facing_bit(Facing::PosZ),
                {.texture = level.texture(sample_art::tiles), .lightmap_texel = 32.0f});
    // Here zone 1 maps to FrontEndZone, and index 0 holds 0 as in the main level.
    const std::int32_t model = level.map().model(shell.build({0, zone}));

    LevelSpec spec;
    spec.actors = level.actors();
    spec.url_map = std::string{game::front_end_map} + ".unr";
    spec.model = model;
    level.map().level(spec);
    return level.map().bytes();
}

}  // namespace quorvel::support::sample_level
