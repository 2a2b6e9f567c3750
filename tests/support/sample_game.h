#pragma once

#include <filesystem>
#include <string_view>

#include <glm/vec3.hpp>

namespace quorvel::support {

// The sample game: a small game folder of our own in the played game's layout, written whole
// by write_sample_game. It starts, as an installation does, on its front-end map, a small room
// behind the main page. A new game opens its level: two rooms joined by a door, the hall, where
// the player starts looking at the door with a window onto the sky above it, and the court
// behind the door. The values below are the ones its tests and the shell's tests rely on;
// positions are world units with Z up.
namespace sample_game {

// Maps/Startup.unr, the [URL] LocalMap: the front end opens the menus on it.
inline constexpr std::string_view front_end_map = "Startup";
// The level, written twice: as Maps/Lev_Tut1.unr, the map a new game opens, and as
// Maps/Gatehouse.unr, the name the tests and golden pictures use.
inline constexpr std::string_view first_level_map = "Lev_Tut1";
inline constexpr std::string_view hall_map = "Gatehouse";
inline constexpr std::string_view game_package = "SampleGame";

// The player: a pawn of class SampleGame.Wanderer standing at the start, facing +X (yaw 0).
inline constexpr glm::vec3 player_start{-448.0f, 0.0f, 42.0f};
inline constexpr float ground_speed = 300.0f;
inline constexpr float accel_rate = 2048.0f;
inline constexpr float jump_z = 320.0f;
inline constexpr float collision_radius = 16.0f;
inline constexpr float collision_height = 40.0f;
inline constexpr float eye_height = 30.0f;

// The hall's floor lies at z = 0 and its far wall at x = 384; the door fills the passage
// through that wall and slides up by `door_lift` when it opens.
inline constexpr float hall_far_wall = 384.0f;
inline constexpr glm::vec3 door_location{416.0f, 0.0f, 0.0f};
inline constexpr float door_lift = 192.0f;
inline constexpr float door_move_time = 1.0f;  // seconds per glide
inline constexpr float door_stay_open = 2.0f;  // seconds before it closes again
// The trigger before the door (an upright cylinder) and the gem the player can pick up.
inline constexpr glm::vec3 trigger_location{320.0f, 0.0f, 40.0f};
inline constexpr float trigger_radius = 40.0f;
inline constexpr glm::vec3 gem_location{-96.0f, 288.0f, 32.0f};

}  // namespace sample_game

// Writes the sample game into `root` (created when missing; files already there are replaced):
// System with its ini and localisation files and the class packages, Maps, Textures, Sounds,
// Music and Save (the save-slot pictures of its levels). The same bytes on every run. Throws
// std::runtime_error when a file cannot be written.
void write_sample_game(const std::filesystem::path& root);

}  // namespace quorvel::support
