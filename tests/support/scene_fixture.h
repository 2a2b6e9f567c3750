#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <glm/vec3.hpp>

#include "support/game_folder.h"
#include "support/map_writer.h"
#include "support/package_writer.h"
#include "support/property_writer.h"
#include "support/texture_writer.h"

namespace quorvel::support {

// A small played-game folder for scene tests: System/Engine.u with a class tree, and a map
// Maps/Room.unr of one room. Tests change the writers and specs before write().
//
// Classes of Engine.u (superclass after the arrow): Actor; Decoration -> Actor (DrawType 2);
// Vase -> Decoration (ScaleGlow 2); Light -> Actor (LightBrightness 200); Info -> Actor;
// ZoneInfo -> Info (TexVPanSpeed 0.5); LevelInfo -> ZoneInfo; WarpZoneInfo -> ZoneInfo;
// SkyZoneInfo -> ZoneInfo.
//
// The room: a 512 x 512 floor at z = 0 (node 0, surface 0, auto U pan, 4 x 4 lightmap 0), and
// two portal walls, node 1 at x = -128 and node 2 at x = 128 (surfaces 1 and 2, poly flag
// 0x4000000), whose back zones are warp zones. Zones: 0 without actor, 1 the ZoneInfo,
// 2 and 3 the warp pair. Lightmap 0 lists light1; leaf 0's light run is light1, light2.
struct SceneFixture {
    GameFolder game;
    PackageWriter engine;
    TextureWriter textures;  // System/Tex.u, written only when a test adds a texture
    MapWriter map;
    ModelSpec model;
    LevelSpec level;

    // Stored references of the map's actors, in level actor order.
    std::int32_t levelinfo = 0, zone = 0, warp_a = 0, warp_b = 0, light1 = 0, light2 = 0,
                 vase1 = 0, vase2 = 0;

    SceneFixture();

    // Adds a class to Engine.u with its defaults; `super` is a stored reference there.
    std::int32_t engine_class(std::string_view name, std::int32_t super,
                              const std::function<void(PropertyWriter&)>& defaults = {});
    // Adds an actor of an Engine class to the map; not yet in the level's actor list.
    std::int32_t actor(std::string_view class_name, std::string name,
                       const std::function<void(PropertyWriter&)>& properties = {},
                       std::uint32_t flags = 0);
    // A width x height texture in Tex.u (grey palette) and the map's import of it; `props`
    // adds texture properties, `mip_count` halves the size per level down to 1.
    std::int32_t texture(std::string_view name, std::uint32_t width, std::uint32_t height,
                         const std::function<void(PropertyWriter&)>& props = {},
                         std::uint32_t mip_count = 1);
    // The Coords struct bytes of a warp frame.
    static std::vector<std::byte> coords(glm::vec3 origin, glm::vec3 x, glm::vec3 y, glm::vec3 z);

    // Writes Default.ini, Engine.u and the map (level and model exports appended now; the
    // level names the model unless a test set level.model) and returns the map's path.
    std::filesystem::path write(std::string_view map_name = "Room.unr");

    // Stored references of the Engine classes.
    std::int32_t actor_class = 0, decoration = 0, vase = 0, light = 0, info = 0, zone_info = 0,
                 level_info = 0, warp_zone_info = 0, sky_zone_info = 0;

private:
    std::int32_t m_palette = 0;          // in Tex.u
    std::int32_t m_texture_package = 0;  // the map's import of Tex
};

}  // namespace quorvel::support
