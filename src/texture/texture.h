#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "package/package.h"
#include "package/summary.h"
#include "texture/error.h"
#include "texture/fire.h"
#include "texture/palette.h"

namespace quorvel::texture {

class WaterAnimation;
class IceAnimation;

// The largest side of a procedural canvas. The canvas size comes straight from the file and
// is allocated whole, and the animations keep a few more bytes a texel beside it (water keeps
// two cell grids and RGBA output: some 20 bytes a texel, 21 MiB at this side); the game's
// procedural textures are at most 256 on a side.
inline constexpr std::uint32_t max_canvas_side = 1024;

// One mip level: palette indices, one byte per texel, with the sizes as stored.
struct MipLevel {
    std::vector<std::uint8_t> data;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t u_bits = 0;
    std::uint8_t v_bits = 0;

    friend bool operator==(const MipLevel&, const MipLevel&) = default;
};

// One disturbance of a water surface: its kind, depth, position in 1/128 of the texture size
// and a parameter word whose top byte drives the moving kinds.
struct WaterDrop {
    std::uint8_t kind = 0;
    std::uint8_t depth = 0;
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    std::uint32_t params = 0;

    // The eight serialized bytes: kind, depth, x, y, then params little-endian.
    [[nodiscard]] static WaterDrop from_bytes(std::span<const std::byte, 8> bytes);
    friend bool operator==(const WaterDrop&, const WaterDrop&) = default;
};

// The water settings of a WetTexture export.
struct WetTexture {
    package::ObjectReference source_texture;
    std::vector<WaterDrop> drops;

    // The rippling animation over `source` (palette indices, source_width x source_height),
    // scaled to the canvas; nothing when the source is larger than the canvas. Errors:
    // UnsupportedWaterDropType, InvalidWaterDimensions, InvalidWaterSourceLength.
    [[nodiscard]] std::expected<std::optional<WaterAnimation>, Error> animate(
        std::uint32_t width, std::uint32_t height, std::uint32_t source_width,
        std::uint32_t source_height, std::span<const std::uint8_t> source) const;
};

// The settings of an IceTexture export: a source seen through a panned glass texture.
struct IceTexture {
    package::ObjectReference glass_texture;
    package::ObjectReference source_texture;
    std::uint8_t panning_style = 0;  // 0..4
    std::uint8_t time_method = 0;    // 0 or 1
    std::uint8_t horiz_pan_speed = 128;
    std::uint8_t vert_pan_speed = 128;
    std::uint8_t frequency = 11;
    std::uint8_t amplitude = 44;
    bool move_ice = true;
    float master_count = 0.0f;
    float u_displace = 0.0f;
    float v_displace = 0.0f;
    float u_position = 0.0f;
    float v_position = 0.0f;

    // The ice animation, drawn once. Source and glass are palette indices; the glass must
    // have the canvas size and the source may not be larger. Errors: InvalidIceDimensions,
    // InvalidIcePixels, IceDimensionMismatch.
    [[nodiscard]] std::expected<IceAnimation, Error> animate(
        std::uint32_t width, std::uint32_t height, std::uint32_t source_width,
        std::uint32_t source_height, float min_frame_rate, float max_frame_rate,
        std::span<const std::uint8_t> source, std::uint32_t glass_width, std::uint32_t glass_height,
        std::span<const std::uint8_t> glass, std::uint8_t prime_count) const;
};

// One decoded texture export: references for the caller to resolve, sizes, rates, surface
// flags and mips. A procedural texture carries exactly its own settings record and one blank
// mip, its canvas; a plain texture carries none and keeps its stored mips. Owns all its bytes.
struct Texture {
    package::ObjectReference palette;
    package::ObjectReference macro_texture;
    package::ObjectReference detail_texture;
    package::ObjectReference anim_next;
    std::optional<std::uint32_t> u_size;
    std::optional<std::uint32_t> v_size;
    float min_frame_rate = 0.0f;
    float max_frame_rate = 0.0f;
    float draw_scale = 1.0f;
    std::uint8_t prime_count = 0;
    bool invisible = false;
    bool masked = false;
    bool transparent = false;
    bool modulate = false;
    bool fake_backdrop = false;
    bool two_sided = false;
    bool no_smooth = false;
    bool portal = false;
    bool mirrored = false;
    std::vector<MipLevel> mips;
    std::optional<WetTexture> wet;
    std::optional<IceTexture> ice;
    std::optional<FireTexture> fire;

    // Decodes export `export_index` of class Texture, WetTexture, FireTexture or IceTexture.
    // A WetTexture's source export in the same package is decoded too, and its failure is
    // returned unchanged. Errors: Package, WrongClass, MissingPalette, NegativeCount,
    // InvalidLazyArrayEnd, InvalidMipDimensions, InvalidMipLength, InvalidFireSparkCount,
    // UnsupportedIcePanningStyle and the water drop errors.
    [[nodiscard]] static std::expected<Texture, Error> decode(const package::Package& package,
                                                              std::size_t export_index);

    // RGBA8 pixels of mip `mip_index` through `palette`; with `masked`, index 0 is
    // transparent black. Errors: MissingMip, PaletteIndexOutOfRange.
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> rgba(std::size_t mip_index,
                                                                       const Palette& palette,
                                                                       bool masked) const;
};

// The drop list of a WetTexture from its declared count and the (array index, drop) pairs of
// its "Drops" properties in file order; a later pair for the same index wins. Errors:
// InvalidWaterDropCount (above 256), MissingWaterDrops.
[[nodiscard]] std::expected<std::vector<WaterDrop>, Error> decode_water_drops(
    std::size_t declared_count, std::span<const std::pair<std::size_t, WaterDrop>> drops);

// RGBA8 pixels for a run of palette indices; with `masked`, index 0 gives 0, 0, 0, 0. Every
// index, 0 included, must lie inside the palette. Errors: PaletteIndexOutOfRange.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> rgba(
    std::span<const std::uint8_t> indices, const Palette& palette, bool masked);

// The blank canvas of a procedural texture: width x height zero bytes, bits = floor(log2) of
// each side (0 for 0). Errors: CanvasTooLarge for a side above max_canvas_side.
[[nodiscard]] std::expected<MipLevel, Error> empty_mip(std::uint32_t width, std::uint32_t height);

}  // namespace quorvel::texture
