#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace quorvel::support::sample_art {

// The sample game's pictures, sounds and model, drawn and composed here from fixed seeds.

// Textures/SampleTextures.utx. Every texture is palettised with mips down to 1 x 1 (the
// procedural ones have their one canvas mip); the qualified names are
// "SampleTextures.<group>.<name>".
inline constexpr std::string_view texture_package = "SampleTextures";
struct TextureName {
    std::string_view group;
    std::string_view name;
    std::string_view class_name = "Texture";
};
inline constexpr TextureName stone{"Walls", "Stone"};
inline constexpr TextureName plaster{"Walls", "Plaster"};
inline constexpr TextureName tiles{"Floors", "Tiles"};
inline constexpr TextureName beams{"Ceilings", "Beams"};
inline constexpr TextureName planks{"Doors", "Planks"};
inline constexpr TextureName clouds{"Sky", "Clouds"};
inline constexpr TextureName heaven{"Sky", "Heaven"};
inline constexpr TextureName flames{"Effects", "Flames", "FireTexture"};
inline constexpr TextureName ripples{"Effects", "Ripples"};
inline constexpr TextureName pond{"Effects", "Pond", "WetTexture"};
inline constexpr TextureName gem{"Items", "Gem"};
inline constexpr TextureName flare{"Effects", "Flare"};
inline constexpr TextureName spark{"Effects", "Spark"};
inline constexpr TextureName brass{"Items", "Brass"};
[[nodiscard]] std::vector<std::byte> texture_package_bytes();

// Sounds/SampleSounds.uax: short WAV clips.
inline constexpr std::string_view sound_package = "SampleSounds";
inline constexpr std::string_view chime = "Chime";  // the gem
inline constexpr std::string_view door_open = "DoorOpen";
inline constexpr std::string_view door_close = "DoorClose";
[[nodiscard]] std::vector<std::byte> sound_package_bytes();

// Music/SampleMusic.umx: one short tune.
inline constexpr std::string_view music_package = "SampleMusic";
inline constexpr std::string_view theme = "Theme";
[[nodiscard]] std::vector<std::byte> music_package_bytes();

// System/SampleModels.u: the lantern, a vertex-animated mesh with its sequence "Sway".
inline constexpr std::string_view model_package = "SampleModels";
inline constexpr std::string_view lantern = "Lantern";
inline constexpr std::string_view sway = "Sway";
[[nodiscard]] std::vector<std::byte> model_package_bytes();

}  // namespace quorvel::support::sample_art
