/*
 * Builds the option pages' background textures. It loads six options tiles and six plain parchment
 * tiles, brings all twelve to one pixel size, cross-fades two bands of the options tiles towards
 * the plain ones, and uploads the six results. normalize_options_tiles must run before
 * restore_options_span, because the fade indexes both sets with a single tile size.
 * graphics_combo_list is independent of the background. It registers one ImGui item per row of an
 * open drop-down list, with IDs seeded from the list's position.
 */
#include "game/app/ui/options_background.h"

#include <algorithm>
#include <bit>
#include <utility>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "base/checked.h"
#include "base/try.h"

namespace quorvel::game {

namespace {

// Each series is loaded as tiles numbered 1 to 6, forming three columns and two rows.
constexpr int tile_count = 6;
// The band spans unit columns 132..319 of the 768-unit-wide grid. It crosses from the first tile
// column into the second.
constexpr std::uint32_t band_first_column = 132;
constexpr std::uint32_t band_end_column = 320;
// Width of the fade in units. It is multiplied by the pixel scale before use.
constexpr std::uint32_t feather_units = 8;
// Eight pixels a unit is more than any screen gives an option page. Without a bound, one
// replacement tile of 8192 x 4 pixels (16 KB on disk) would stretch all twelve tiles to
// 8192 x 8192, 3 GB; bounded, the twelve take at most 200 MB and larger tiles are scaled down.
constexpr std::uint64_t largest_scale = 8;

// Ceiling division: the number of 256-pixel steps needed to hold `pixels`. For example, 300 gives
// 2, 256 gives 1 and 0 gives 0.
std::uint64_t tiles_across(std::uint32_t pixels) {
    return (std::uint64_t{pixels} + parchment_tile_units - 1) / parchment_tile_units;
}

// Nearest-texel resampling to tile × tile; the products are taken before the division so a
// tile that is already a whole multiple maps texel for texel.
gui::RgbaImage resample(const gui::RgbaImage& source, std::uint32_t tile) {
    gui::RgbaImage out{tile, tile, {}};
    out.pixels.resize(std::size_t{tile} * tile * 4);
    for (std::uint64_t y = 0; y < tile; ++y) {
        // Example: a 512-pixel source resampled to 256 gives sy = 2y, taking every second row. A
        // 256-pixel source resampled to 512 maps y = 3 to row 1. The 64-bit products cannot
        // overflow for 32-bit sizes.
        const std::uint64_t sy = y * source.height / tile;
        for (std::uint64_t x = 0; x < tile; ++x) {
            const std::uint64_t sx = x * source.width / tile;
            const auto from = source.pixels.begin() +
                              static_cast<std::ptrdiff_t>((sy * source.width + sx) * 4);
            std::copy(from, from + 4,
                      out.pixels.begin() + static_cast<std::ptrdiff_t>((y * tile + x) * 4));
        }
    }
    return out;
}

std::uint8_t premultiply(std::uint8_t channel, std::uint8_t alpha) {
    // Rounded channel·alpha/255. For example, channel 200 with alpha 128 gives (25600 + 127) / 255
    // = 100.
    return static_cast<std::uint8_t>((unsigned{channel} * alpha + 127) / 255);
}

}  // namespace

std::expected<std::uint32_t, Error> normalize_options_tiles(std::span<LoadedColorImage> options,
                                                            std::span<LoadedColorImage> plain,
                                                            std::uint32_t max_side) {
    // Pointers let both spans be checked and resampled in one pass, options tiles first and then
    // plain ones.
    std::vector<LoadedColorImage*> tiles;
    for (auto& tile : options) tiles.push_back(&tile);
    for (auto& tile : plain) tiles.push_back(&tile);

    std::uint64_t scale = 1;
    for (const LoadedColorImage* tile : tiles) {
        // width and height are the logical size in units and must both be 256. The pixel size
        // lives in image.
        if (tile->width != parchment_tile_units || tile->height != parchment_tile_units)
            return fail(failure::ParchmentTileSize{tile->width, tile->height});
        // scale starts at 1, so tiles smaller than 256 pixels are scaled up to 256.
        scale = std::max({scale, tiles_across(tile->image.width),
                          tiles_across(tile->image.height)});
    }
    // Example: a largest tile of 600 pixels gives scale 3 and side 768. A tile 8192 pixels wide
    // gives 32, which is capped to 8, so side is 2048 and that tile is scaled down.
    const std::uint64_t side = parchment_tile_units * std::min(scale, largest_scale);
    const auto needs_resampling = [side](const LoadedColorImage* tile) {
        return tile->image.width != side || tile->image.height != side;
    };
    // The check is that side·side·4 fits in 64 bits. A failure is reported only if some tile would
    // actually need resampling, and a zero-sized tile is reported before the size error.
    const auto area = base::checked_mul(side, side);
    if (!area || !base::checked_mul(*area, std::uint64_t{4})) {
        const auto first = std::ranges::find_if(tiles, needs_resampling);
        if (first != tiles.end()) {
            if ((*first)->image.width == 0 || (*first)->image.height == 0)
                return fail(failure::ParchmentZeroDimensions{});
            return fail(failure::ParchmentTooLarge{side});
        }
    }
    // Only a replacement file can make the tiles this large; refuse before allocating them.
    if (side > max_side)
        return fail(failure::UiPictureTooLarge{"Quorvel options background", side, side,
                                               max_side});
    // side is at most 256·8 = 2048 here, so the narrowing cast keeps the value.
    const auto tile = static_cast<std::uint32_t>(side);
    for (LoadedColorImage* picture : tiles) {
        // Tiles that are already side × side are kept unchanged.
        if (!needs_resampling(picture)) continue;
        // resample reads source texels, so an image without pixels is refused rather than
        // resampled.
        if (picture->image.width == 0 || picture->image.height == 0)
            return fail(failure::ParchmentZeroDimensions{});
        picture->image = resample(picture->image, tile);
    }
    return tile;
}

void restore_options_span(std::span<gui::RgbaImage> options,
                          std::span<const gui::RgbaImage> plain, std::uint32_t first_row,
                          std::uint32_t end_row, std::uint32_t tile) {
    // tile is 256·s, so dividing by 256 recovers the whole scale s.
    const std::uint32_t scale = tile / parchment_tile_units;
    const std::uint32_t feather = feather_units * scale;
    // The band's unit rows and columns are converted to pixel coordinates of the whole grid.
    const std::uint32_t top = first_row * scale, bottom = end_row * scale;
    const std::uint32_t left = band_first_column * scale, right = band_end_column * scale;
    for (std::uint32_t y = top; y < bottom; ++y) {
        for (std::uint32_t x = left; x < right; ++x) {
            // Tiles are numbered row by row, three per row. For example, a pixel in the second
            // tile column and second tile row is tile 1 + 3 = 4.
            const std::size_t number = x / tile + 3 * (y / tile);
            // Skips pixels whose tile number lies beyond either list.
            if (number >= options.size() || number >= plain.size()) continue;
            const std::size_t at = (std::size_t{x % tile} + std::size_t{tile} * (y % tile)) * 4;
            std::uint8_t* o = options[number].pixels.data() + at;
            const std::uint8_t* p = plain[number].pixels.data() + at;
            // Distance in pixels to the nearest band edge, capped at feather. Weight 0 on the edge
            // keeps the options pixel, and feather or more takes the plain pixel. For example, at
            // s = 1 a pixel 4 units in gets an even half-and-half mix.
            const std::uint32_t weight =
                std::min({x - left, right - 1 - x, y - top, bottom - 1 - y, feather});
            // The fade works on premultiplied colours; the result is stored straight, and the
            // painter's blending multiplies it by its alpha again.
            std::uint8_t mixed[4];
            for (int c = 0; c < 4; ++c) {
                // The alpha channel itself is mixed without premultiplying.
                const unsigned oc = c == 3 ? o[3] : premultiply(o[c], o[3]);
                const unsigned pc = c == 3 ? p[3] : premultiply(p[c], p[3]);
                mixed[c] =
                    static_cast<std::uint8_t>((oc * (feather - weight) + pc * weight) / feather);
            }
            // Fully transparent results get zero colour as well, so no stray colour survives.
            if (mixed[3] == 0) std::fill(mixed, mixed + 4, std::uint8_t{0});
            std::copy(mixed, mixed + 4, o);
        }
    }
}

std::expected<std::vector<UiTexture>, Error> load_options_background(
    gui::TextureRegistry& registry, package::PackageStore& store) {
    // A failed load returns its error at once through QUORVEL_TRY.
    auto options = QUORVEL_TRY(
        load_color_image_series(store, "PMMenu.Icons.FEOptionsBackTexture", 1, tile_count, false));
    auto plain = QUORVEL_TRY(
        load_color_image_series(store, "PMMenu.Icons.PMLevelInfoBackground", 1, tile_count, false));
    const std::uint32_t tile =
        QUORVEL_TRY(normalize_options_tiles(options, plain, registry.max_texture_size()));

    std::vector<gui::RgbaImage> options_images, plain_images;
    for (auto& picture : options) options_images.push_back(std::move(picture.image));
    for (auto& picture : plain) plain_images.push_back(std::move(picture.image));
    plain.clear();
    // Two bands are faded: unit rows 65..114 and 193..274.
    restore_options_span(options_images, plain_images, 65, 115, tile);
    restore_options_span(options_images, plain_images, 193, 275, tile);
    plain_images.clear();

    std::vector<UiTexture> tiles;
    for (std::size_t i = 0; i < options_images.size(); ++i)
        tiles.push_back(QUORVEL_TRY(upload_picture(
            registry, fmt::format("Quorvel options background {}", i + 1),
            {std::move(options_images[i]), parchment_tile_units, parchment_tile_units})));
    return tiles;
}

std::vector<ComboRow> graphics_combo_list(std::span<const std::string> options,
                                          const ComboListGeometry& geometry) {
    const float f = geometry.scale;
    // The identity depends on the list's place, not on the window it is drawn in.
    ImGuiID seed = ImHashStr("option combo");
    // The exact float bits are hashed, so lists at different positions get different seeds and row
    // IDs.
    const std::uint32_t x_bits = std::bit_cast<std::uint32_t>(geometry.x);
    const std::uint32_t y_bits = std::bit_cast<std::uint32_t>(geometry.y);
    seed = ImHashData(&x_bits, sizeof x_bits, seed);
    seed = ImHashData(&y_bits, sizeof y_bits, seed);

    std::vector<ComboRow> rows;
    for (std::size_t i = 0; i < options.size(); ++i) {
        // Rows start 3 units below the list's top and follow one another without gaps.
        const float top = geometry.y + 3.0f + static_cast<float>(i) * geometry.row_height;
        const ImVec2 min{geometry.origin.x + f * geometry.x, geometry.origin.y + f * top};
        const ImVec2 max{min.x + f * geometry.width, min.y + f * geometry.row_height};
        // The index is widened to 64 bits so the hashed bytes have the same width on every
        // platform.
        const std::uint64_t index = i;
        const ImGuiID id = ImHashData(&index, sizeof index, seed);
        const ImRect box{min, max};
        ComboRow row{min, max};
        ImGui::KeepAliveID(id);  // a press held over several frames stays the row's
        // When ItemAdd returns false, the row keeps hovered and clicked false.
        if (ImGui::ItemAdd(box, id)) {
            bool held = false;
            row.clicked = ImGui::ButtonBehavior(box, id, &row.hovered, &held);
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace quorvel::game
