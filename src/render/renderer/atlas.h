#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "map/lightmap.h"
#include "render/error.h"
#include "scene/render.h"

namespace quorvel::render {

// Where one lightmap sits in the atlas: its first texel and its size, without the one-texel
// border that lies at x - 1 ... x + width and y - 1 ... y + height.
struct AtlasRectangle {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const AtlasRectangle&) const = default;
};

// Every texel no lightmap covers has this colour; the neutral cell samples it.
inline constexpr std::uint8_t atlas_fill[4] = {128, 128, 128, 255};

// The level's lightmaps packed into one RGBA8 image (rows top to bottom), each with a border of
// repeated edge texels so bilinear sampling never reads a neighbour.
struct LightmapAtlas {
    scene::TextureImage image;  // no mips; coordinate size equal to its pixel size
    std::vector<AtlasRectangle> rectangles;  // one per input lightmap, in input order
    AtlasRectangle neutral;                  // a 1 x 1 cell of fill colour for unlit surfaces
};

// Packs `lightmaps` on shelves, tallest first, into an atlas at least 512 texels wide whose
// width doubles until they fit, up to `texture_limit` (the device's largest 2-D texture side).
// Errors: AtlasOverflow when they do not fit at the limit; InvalidLightmap when a lightmap's
// bytes are not width x height x 4.
[[nodiscard]] std::expected<LightmapAtlas, Error> build_lightmap_atlas(
    std::span<const map::LightmapImage> lightmaps, std::uint32_t texture_limit);

// The lightmap with its one-texel border, (width + 2) x (height + 2), to write at (x - 1, y - 1)
// of its rectangle; nothing when its bytes do not match its size or a side is 2^32 - 2 or more.
[[nodiscard]] std::optional<scene::TextureImage> lightmap_patch(const map::LightmapImage& lightmap);

}  // namespace quorvel::render
