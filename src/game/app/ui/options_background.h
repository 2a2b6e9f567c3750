#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>

#include "game/app/ui/images.h"
#include "game/error.h"
#include "gui/textures.h"
#include "package/resolver.h"

namespace quorvel::game {

// The option pages' parchment: six tiles (three columns, two rows, 256 units each) made from
// the shipped options tiles with two bands painted over by the plain parchment tiles, so
// that the band where the pages put their own texts is clean.

inline constexpr std::uint32_t parchment_tile_units = 256;

// Brings all twelve tiles (options 1..6, then plain 1..6) to one pixel size T = 256·s, s the
// smallest whole scale that holds every tile's pixels but at most 8, resampling the others
// nearest-texel. Returns T. Errors: ParchmentTileSize (a logical size not 256 × 256),
// ParchmentTooLarge or ParchmentZeroDimensions (T × T × 4 overflows; a tile to resample
// without pixels), and UiPictureTooLarge when T is larger than `max_side`, before anything is
// resampled.
[[nodiscard]] std::expected<std::uint32_t, Error> normalize_options_tiles(
    std::span<LoadedColorImage> options, std::span<LoadedColorImage> plain,
    std::uint32_t max_side);

// Cross-fades the band of unit rows [first_row, end_row) and unit columns [132, 320) of the
// options grid towards the plain grid: the band's edge keeps the options picture, and 8 units
// in it is all plain parchment. All twelve images are tile × tile pixels.
void restore_options_span(std::span<gui::RgbaImage> options,
                          std::span<const gui::RgbaImage> plain, std::uint32_t first_row,
                          std::uint32_t end_row, std::uint32_t tile);

// Loads both series, normalises them, restores the two bands and uploads the six options
// tiles as "Quorvel options background <n>", each of size 256 × 256. Errors: those of the
// loading and of normalize_options_tiles, and upload_picture's.
[[nodiscard]] std::expected<std::vector<UiTexture>, Error> load_options_background(
    gui::TextureRegistry& registry, package::PackageStore& store);

// Where an open drop-down list of the graphics page lies: the page's scale (screen points per
// unit) and screen origin, and in units the list's left and top edges, row height and width.
struct ComboListGeometry {
    float scale = 1.0f;
    ImVec2 origin{0.0f, 0.0f};
    float x = 0.0f;
    float y = 0.0f;
    float row_height = 0.0f;
    float width = 0.0f;
};

// One row of an open drop-down list: its screen rectangle and what the pointer did to it.
struct ComboRow {
    ImVec2 min;
    ImVec2 max;
    bool hovered = false;
    bool clicked = false;
};

// Registers one clickable, focusable row per option, 3 units below the list's top and without
// gaps, and returns them in option order. Rows of lists at different places have different
// identities. Call between the GUI's begin_frame() and end_frame(), inside a window.
[[nodiscard]] std::vector<ComboRow> graphics_combo_list(std::span<const std::string> options,
                                                        const ComboListGeometry& geometry);

}  // namespace quorvel::game
