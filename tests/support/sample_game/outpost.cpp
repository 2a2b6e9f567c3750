#include "support/sample_game/outpost.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "support/map_writer.h"
#include "support/property_writer.h"
#include "support/sample_game.h"
#include "support/sample_game/art.h"
#include "support/sample_game/box_level.h"

namespace quorvel::support::outpost {

namespace {

// The import of "package.group.name" of the Engine class `class_name`, with its package and
// group imports.
std::int32_t import_object(MapWriter& map, std::string_view package, std::string_view group,
                           std::string_view name, std::string_view class_name) {
    std::int32_t outer = map.package().import_object(
        {.class_package = "Core", .class_name = "Package", .object_name = std::string{package}});
    if (!group.empty())
        outer = map.package().import_object({.class_package = "Core",
                                             .class_name = "Package",
                                             .package = outer,
                                             .object_name = std::string{group}});
    return map.package().import_object({.class_package = "Engine",
                                         .class_name = std::string{class_name},
                                         .package = outer,
                                         .object_name = std::string{name}});
}

std::int32_t sample_texture(MapWriter& map, const sample_art::TextureName& name) {
    return import_object(map, sample_art::texture_package, name.group, name.name,
                         name.class_name);
}

}  // namespace

std::vector<std::byte> map_package_bytes() {
    MapWriter map;
    std::vector<std::int32_t> actors;
    const std::int32_t level_info = map.next_reference();
    const auto actor = [&](std::string_view class_package, std::string_view class_name,
                           std::string name, glm::vec3 location,
                           const std::function<void(PropertyWriter&)>& more = {}) {
        PropertyWriter p{map.package()};
        p.vector_value("Location", location.x, location.y, location.z)
            .object_value("Level", level_info);
        if (more) more(p);
        const std::int32_t ref =
            map.actor(class_name, std::move(name), p.bytes(), 0, class_package);
        actors.push_back(ref);
        return ref;
    };

    const std::int32_t tiles = sample_texture(map, sample_art::tiles);
    const std::int32_t stone = sample_texture(map, sample_art::stone);
    const std::int32_t cliff = import_object(map, missing_package, "Rock", "Cliff", "Texture");
    const std::int32_t slate = import_object(map, missing_package, "Rock", "Slate", "Texture");
    const std::int32_t glow = import_object(map, missing_package, "Effects", "Glow", "Texture");
    const std::int32_t wind = import_object(map, missing_sound_package, {}, "Wind", "Sound");

    actor("Engine", "LevelInfo", "LevelInfo0", {0, 0, 0});
    const std::int32_t zone = actor("Engine", "ZoneInfo", "OutpostZone", {0, 0, 128},
                                    [](PropertyWriter& p) {
                                        p.byte_value("AmbientBrightness", 16)
                                            .byte_value("AmbientSaturation", 255);
                                    });
    constexpr glm::vec3 lamp{0, 0, 224};
    const std::int32_t lamp_ref =
        actor("Engine", "Light", "Lamp", lamp, [](PropertyWriter& p) {
            p.byte_value("LightBrightness", 220)
                .byte_value("LightHue", 30)
                .byte_value("LightSaturation", 160)
                .byte_value("LightRadius", 40);
        });
    actor("Engine", "Light", "GlowLight", {448, 0, 200}, [&](PropertyWriter& p) {
        p.byte_value("LightBrightness", 40)
            .bool_value("bCorona", true)
            .object_value("Skin", glow);
    });
    actor("Engine", "PlayerStart", "PlayerStart0", player_start);
    actor(sample_game::game_package, "Wanderer", "Wanderer0", player_start,
          [](PropertyWriter& p) { p.byte_value("Physics", 1); });
    actor(missing_package, "Totem", "Totem0", {256, 192, 64});
    actor(missing_package, "Totem", "Totem1", {256, -192, 64},
          [&](PropertyWriter& p) { p.object_value("AmbientSound", wind); });
    actor(missing_package, "Watcher", "Watcher0", {448, 0, 64});

    BoxLevel shell;
    shell.room(room_min, room_max, 1);
    const glm::vec3 everywhere_min{-1e5f}, everywhere_max{1e5f};
    shell.style(everywhere_min, everywhere_max, any_facing,
                {.texture = stone, .lightmap_texel = 32.0f});
    shell.style(everywhere_min, everywhere_max, facing_bit(Facing::PosZ),
                {.texture = tiles, .lightmap_texel = 32.0f});
    shell.style(everywhere_min, everywhere_max, facing_bit(Facing::NegZ),
                {.texture = slate, .texels_per_unit = 0.5f, .lightmap_texel = 32.0f});
    shell.style(everywhere_min, everywhere_max, facing_bit(Facing::NegX),
                {.texture = cliff, .texels_per_unit = 0.25f, .lightmap_texel = 32.0f});
    shell.light({.actor = lamp_ref, .location = lamp, .radius = 41.0f * 25.0f});

    LevelSpec spec;
    spec.actors = actors;
    spec.url_map = std::string{map_name} + ".unr";
    spec.model = map.model(shell.build({0, zone}));
    map.level(spec);
    return map.bytes();
}

}  // namespace quorvel::support::outpost
