#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "map/bsp.h"
#include "map/decode.h"
#include "map/error.h"
#include "map/lighting.h"

namespace quorvel::map {

// A rebuilt lightmap: rows of the V direction top to bottom, texels of U left to right, each
// R, G, B, A with A 255.
struct LightmapImage {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// One light of a lightmap as authored: its blurred shadow mask (0..255, row-major like the
// image) and the light settings the renderer shades with.
struct AuthoredLight {
    std::vector<std::uint8_t> shadow_mask;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t export_index = 0;
    glm::vec3 location{0.0f};
    Rotator rotation;
    bool dark_light = false;
    std::uint8_t light_effect = 0;
    std::uint8_t light_brightness = 0;
    std::uint8_t light_hue = 0;
    std::uint8_t light_saturation = 0;
    std::uint8_t light_radius = 0;
    std::uint8_t light_cone = 0;
    std::uint8_t volume_brightness = 0;
    std::uint8_t volume_fog = 0;
    std::uint8_t volume_radius = 0;
};

// A lightmap's ambient colour and its lights, unshaded.
struct AuthoredLightmap {
    std::vector<AuthoredLight> lights;  // in light-list order
    glm::vec3 ambient{0.0f};
};

// Brightness bytes that replace lights' own, by light export index; owned by the caller.
using BrightnessOverrides = std::unordered_map<std::size_t, std::uint8_t>;

// Largest lightmap side accepted. Stored sizes are untrusted and images are built whole in
// memory, so anything larger is refused as invalid dimensions. The game's lightmaps are at
// most 256 texels on a side.
inline constexpr std::int32_t max_lightmap_side = 1024;
// Texels one call may build in total, over all its lightmap images and every light's shadow
// mask (a float per texel while it is built): 16 Mi, some 64 MiB of images, or of masks. A
// level of the game's era has a few thousand small lightmaps of a few lights each. A mask is
// stored as one bit a texel, so without this count a few megabytes of light bits would build
// gigabytes of masks. Each lightmap's share is taken before its memory is: exceeding it is
// OutputTooLarge.
inline constexpr std::uint64_t max_lightmap_texels = std::uint64_t{1} << 24;

// Bytes of the float colours: trunc(clamp(channel, 0, 1) * 255 + 0.5), alpha 255.
[[nodiscard]] LightmapImage lightmap_image(std::uint32_t width, std::uint32_t height,
                                           std::span<const glm::vec3> colors);

// Reads a one-bit mask (rows of ceil(width / 8) bytes, least significant bit first) and
// blurs it 3 x 3 with weights 0.125 / 0.25 / 0.5 (summing to 2), clamping at the borders.
// The mask must hold ceil(width / 8) * height bytes.
[[nodiscard]] std::vector<float> blur_shadow_bits(std::span<const std::uint8_t> mask,
                                                  std::uint32_t width, std::uint32_t height);

// World positions of the texel centres of a lightmap on a surface with base point `base` and
// texture axes `u_axis`, `v_axis`, row by row. Errors: InvalidLightmapScale when a position
// is not finite.
[[nodiscard]] std::expected<std::vector<glm::vec3>, Error> lightmap_locations(
    std::size_t index, const LightMap& lightmap, const glm::vec3& base, const glm::vec3& u_axis,
    const glm::vec3& v_axis, std::uint32_t width, std::uint32_t height);

// Adds (or, for a dark light, subtracts down to 0) one light's contribution to each texel,
// per its effect, falloff, incidence on the unit normal and blurred mask value.
void add_light(std::span<glm::vec3> colors, std::span<const glm::vec3> positions,
               const glm::vec3& normal, std::span<const float> mask, const LightActor& light);

}  // namespace quorvel::map
