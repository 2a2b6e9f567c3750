#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "scene/render.h"

namespace quorvel::render {

// Window apertures shape sunlight: every window texture becomes one 128 x 128 RGBA layer whose
// alpha is how much light passes (255 all, 0 none) and whose colour tints it, both blurred so
// the light's edges are soft. Everything is integer arithmetic on the CPU, once per level.
inline constexpr std::uint32_t aperture_side = 128;
inline constexpr std::size_t aperture_cells = std::size_t{aperture_side} * aperture_side;

// A separable tent blur of radius 6 (weights 1..7..1, sum 49) over a 128 x 128 byte image,
// rows first, then columns, clamping at the edges. `image` must hold 128 x 128 bytes.
[[nodiscard]] std::vector<std::uint8_t> blur_aperture_mask(std::span<const std::uint8_t> image);

// The transmission mask of texture `texture` of the scene (which must exist), 128 x 128
// bytes: its built-in window mask when it has a usable one; else fully open for an empty
// image; else from its luminance, where bright regions joined to the edge block light and
// mid-grey passes.
[[nodiscard]] std::vector<std::uint8_t> aperture_mask(const scene::RenderScene& scene,
                                                      std::size_t texture);

// The RGBA layer of `image` with `mask` (128 x 128 bytes) as its alpha: the texture's colours
// at 128 x 128, each channel blurred; white for an empty image.
[[nodiscard]] std::vector<std::uint8_t> aperture_layer(const scene::TextureImage& image,
                                                       std::span<const std::uint8_t> mask);

// Every aperture layer of a level: layer 0 fully open and white, then one per window texture
// (the colour texture of a sun-admitting surface that is not a visible sky), in ascending
// texture order, layer-major RGBA8.
struct ApertureImages {
    std::map<std::size_t, std::uint32_t> layers;  // texture index -> layer; never layer 0
    std::vector<std::uint8_t> texels;
    std::uint32_t layer_count = 1;
};

// The window textures of the scene, ascending, without duplicates.
[[nodiscard]] std::vector<std::size_t> aperture_textures(const scene::RenderScene& scene);

// Builds the layers. A texture index outside the scene gets none, and so does every window
// beyond the first `max_layers` - 1 (the device's array limit): their portals use layer 0.
[[nodiscard]] ApertureImages aperture_images(const scene::RenderScene& scene,
                                             std::uint32_t max_layers);

}  // namespace quorvel::render
