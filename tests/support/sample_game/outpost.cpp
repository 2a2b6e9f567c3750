/*
 * Writes Maps/Outpost.unr through a LevelBuilder: it imports textures and a sound, several of them
 * from packages the sample game lacks, adds the ten actors in list order, then builds the room's
 * geometry with BoxLevel and hands both to the map as the level and its model. References returned
 * along the way feed later steps: the lamp actor becomes BoxLevel's light and the zone actor
 * becomes zone 1 of the built model.
 */
#include "support/sample_game/outpost.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "support/map_writer.h"
#include "support/property_writer.h"
#include "support/sample_game.h"
#include "support/sample_game/art.h"
#include "support/sample_game/box_level.h"
#include "support/sample_game/level_builder.h"

namespace quorvel::support::outpost {

std::vector<std::byte> map_package_bytes() {
    LevelBuilder level;
    const std::int32_t tiles = level.texture(sample_art::tiles);
    const std::int32_t stone = level.texture(sample_art::stone);
    // These go through import() rather than texture(), so only the Outlands package import is
    // shared; each call adds its own group import.
    const std::int32_t cliff = level.import(missing_package, "Rock", "Cliff", "Texture");
    const std::int32_t slate = level.import(missing_package, "Rock", "Slate", "Texture");
    const std::int32_t glow = level.import(missing_package, "Effects", "Glow", "Texture");
    const std::int32_t moss = level.import(missing_package, "Rock", "Moss", "Texture");
    const std::int32_t wind = level.import(missing_sound_package, {}, "Wind", "Sound");

    // Must stay the first actor: LevelBuilder took the reference of the first export as every
    // actor's Level.
    level.actor("Engine", "LevelInfo", "LevelInfo0", {0, 0, 0});
    const std::int32_t zone =
        level.actor("Engine", "ZoneInfo", "OutpostZone", {0, 0, 128}, [](PropertyWriter& p) {
            p.byte_value("AmbientBrightness", 16).byte_value("AmbientSaturation", 255);
        });
    constexpr glm::vec3 lamp{0, 0, 224};
    const std::int32_t lamp_ref =
        level.actor("Engine", "Light", "Lamp", lamp, [](PropertyWriter& p) {
            p.byte_value("LightBrightness", 220)
                .byte_value("LightHue", 30)
                .byte_value("LightSaturation", 160)
                .byte_value("LightRadius", 40);
        });
    level.actor("Engine", "Light", "GlowLight", {448, 0, 200}, [&](PropertyWriter& p) {
        p.byte_value("LightBrightness", 40).bool_value("bCorona", true).object_value("Skin", glow);
    });
    // The player start and the Wanderer both take `player_start`; changing that constant moves
    // both.
    level.actor("Engine", "PlayerStart", "PlayerStart0", player_start);
    level.actor(sample_game::game_package, "Wanderer", "Wanderer0", player_start,
                [](PropertyWriter& p) { p.byte_value("Physics", 1); });
    level.actor(sample_game::game_package, "Lantern", "Lantern0", lantern,
                [&](PropertyWriter& p) { p.object_value("Skin", moss); });
    // Ten actor calls in all; the header's actor_count must change with them.
    level.actor(missing_package, "Totem", "Totem0", {256, 192, 64});
    level.actor(missing_package, "Totem", "Totem1", {256, -192, 64},
                [&](PropertyWriter& p) { p.object_value("AmbientSound", wind); });
    level.actor(missing_package, "Watcher", "Watcher0", {448, 0, 64});

    BoxLevel shell;
    shell.room(room_min, room_max, 1);
    // The ±1e5 box encloses the whole room (±512 by ±320 by 0 to 256), so these styles are told
    // apart by facing alone.
    const glm::vec3 everywhere_min{-1e5f}, everywhere_max{1e5f};
    shell.style(everywhere_min, everywhere_max, any_facing,
                {.texture = stone, .lightmap_texel = 32.0f});
    // Per the header, the floor is tiled and the far wall at x = 512 and the ceiling take Outlands
    // textures; the +Z, -Z and -X styles give those, and the any-facing stone style covers the
    // side walls.
    shell.style(everywhere_min, everywhere_max, facing_bit(Facing::PosZ),
                {.texture = tiles, .lightmap_texel = 32.0f});
    shell.style(everywhere_min, everywhere_max, facing_bit(Facing::NegZ),
                {.texture = slate, .texels_per_unit = 0.5f, .lightmap_texel = 32.0f});
    shell.style(everywhere_min, everywhere_max, facing_bit(Facing::NegX),
                {.texture = cliff, .texels_per_unit = 0.25f, .lightmap_texel = 32.0f});
    // The same `lamp` constant places the actor and this light, so moving the lamp means editing
    // only that constant.
    shell.light({.actor = lamp_ref, .location = lamp, .radius = 41.0f * 25.0f});

    LevelSpec contents;
    contents.actors = level.actors();
    // Gives "Outpost.unr": map_name plus the extension.
    contents.url_map = std::string{map_name} + ".unr";
    // Index 0 of the zone list has no actor and index 1 is the ZoneInfo, the same number passed to
    // room().
    contents.model = level.map().model(shell.build({0, zone}));
    level.map().level(contents);
    return level.map().bytes();
}

}  // namespace quorvel::support::outpost
