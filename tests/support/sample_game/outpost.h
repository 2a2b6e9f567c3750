#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

namespace quorvel::support::outpost {

// Maps/Outpost.unr: a level made for the sample game by someone with more packages than the
// sample game has, as players' levels often are. One room: tiled floor and stone side walls
// from the sample game's textures, the far wall and the ceiling textured from the package
// `Outlands`, which the sample game lacks. Its actors, in the level's list: the LevelInfo,
// the zone, a lamp, a light whose corona skin lies in Outlands, the player start, the player
// (a SampleGame.Wanderer at `player_start`, facing the far wall), a SampleGame.Lantern hanging
// at `lantern` whose skin lies in Outlands, then three actors of classes of Outlands, one of
// them with an ambient sound of the package `OutlandSounds`, which the sample game lacks too.
inline constexpr std::string_view map_name = "Outpost";
inline constexpr std::string_view missing_package = "Outlands";
inline constexpr std::string_view missing_sound_package = "OutlandSounds";
inline constexpr std::size_t actor_count = 10;
// The room: floor at z = 0, the far wall at x = 512.
inline constexpr glm::vec3 room_min{-512, -320, 0}, room_max{512, 320, 256};
inline constexpr glm::vec3 player_start{-352.0f, 0.0f, 42.0f};
inline constexpr glm::vec3 lantern{160.0f, 112.0f, 176.0f};

// The map's bytes, the same on every call.
[[nodiscard]] std::vector<std::byte> map_package_bytes();

}  // namespace quorvel::support::outpost
