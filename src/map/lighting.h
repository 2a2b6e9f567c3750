#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>

#include <glm/vec3.hpp>

#include "map/decode.h"
#include "map/error.h"
#include "package/package.h"

namespace quorvel::map {

// A light actor's light settings, with the defaults of an actor that does not set them.
struct LightActor {
    glm::vec3 location{0.0f};
    Rotator rotation;
    std::uint8_t light_type = 1;
    std::uint8_t light_effect = 0;
    std::uint8_t light_brightness = 64;
    std::uint8_t light_hue = 0;
    std::uint8_t light_saturation = 255;
    std::uint8_t light_radius = 64;
    std::uint8_t light_cone = 128;
    std::uint8_t volume_brightness = 64;
    std::uint8_t volume_fog = 0;
    std::uint8_t volume_radius = 0;
    bool dark_light = false;
    bool corona = false;
    bool special_lit = false;
};

// A zone's (or the level's) ambient light bytes.
struct AmbientLight {
    std::uint8_t brightness = 0;
    std::uint8_t hue = 0;
    std::uint8_t saturation = 255;
};

// The effect that lights only by horizontal distance.
inline constexpr std::uint8_t light_effect_cylinder = 17;

// Reads a light actor's settings from export `export_index` (its class is not checked).
// Errors: Package.
[[nodiscard]] std::expected<LightActor, Error> decode_light(const package::Package& package,
                                                            std::size_t export_index);

// Reads a zone actor's ambient light from export `export_index`. Errors: Package.
[[nodiscard]] std::expected<AmbientLight, Error> decode_ambient(const package::Package& package,
                                                                std::size_t export_index);

// The ambient light of the level's first "LevelInfo" actor, or black without one.
// Errors: MissingLevel, the level's decode errors, Package.
[[nodiscard]] std::expected<AmbientLight, Error> decode_level_ambient(
    const package::Package& package);

// A brightness, hue and saturation byte triple as a colour; each channel lies in 0..104/255.
// The hue wheel stops at its last sector: it does not wrap back to red.
[[nodiscard]] glm::vec3 light_color(std::uint8_t brightness, std::uint8_t hue,
                                    std::uint8_t saturation);
// The hue wheel of light_color at a given intensity (104 is brightness 255), without its
// special case for brightness 0: the tint of a light whatever its brightness.
[[nodiscard]] glm::vec3 hue_color(float intensity, std::uint8_t hue, std::uint8_t saturation);

}  // namespace quorvel::map
