/*
 * Packs a level's lightmaps into one RGBA8 atlas image, and builds single bordered patches for
 * rewriting one lightmap in place. build_lightmap_atlas checks each lightmap's byte count and adds
 * a 1 x 1 neutral item. It sorts the items tallest first and reruns the shelf packer at doubling
 * widths until everything fits under the texture limit. It then fills the image with the fill
 * colour and copies each lightmap, with a repeated-edge border, into its rectangle. Rectangles are
 * mapped from sorted order back to input order.
 */
#include "render/renderer/atlas.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quorvel::render {

namespace {

// One thing to place: the input index of its lightmap, or none for the neutral cell, and its size
// without border; the sides are 64-bit, so adding the border cannot wrap.
struct Item {
    std::optional<std::size_t> lightmap;  // none for the neutral cell
    std::uint64_t width, height;
};

struct Packing {
    std::uint32_t width = 0, height = 0;
    std::vector<AtlasRectangle> rectangles;  // per item, in the sorted order
};

// One shelf pass at width `width`; nothing when an item does not fit.
std::optional<Packing> pack(std::span<const Item> items, std::uint64_t width,
                            std::uint64_t limit) {
    Packing out;
    // x and y are the next free position on the current shelf, borders included; shelf is the
    // current shelf's height including its 2-texel border.
    std::uint64_t x = 0, y = 0, shelf = 0;
    for (const auto& item : items) {
        // An item wider than the atlas fits on no shelf, so this width fails at once and the
        // caller doubles it.
        if (item.width + 2 > width) return std::nullopt;
        bool new_shelf = false;
        // Starts a new shelf below the current one; because items come tallest first, a shelf's
        // first item is its tallest. Example at width 512: a 300 x 10 item lands at (1, 1),
        // leaving x = 302 and shelf = 12. A next 300 x 8 item needs 604 > 512, so it opens a shelf
        // at y = 12 and lands at (1, 13).
        if (x + item.width + 2 > width) {
            y += shelf;
            x = 0;
            new_shelf = true;
        }
        // Only the height is checked against the limit here; the caller has already capped the
        // width.
        if (y + item.height + 2 > limit) return std::nullopt;
        // The rectangle starts one texel in, past the left and top border.
        out.rectangles.push_back({static_cast<std::uint32_t>(x + 1),
                                  static_cast<std::uint32_t>(y + 1),
                                  static_cast<std::uint32_t>(item.width),
                                  static_cast<std::uint32_t>(item.height)});
        x += item.width + 2;
        shelf = new_shelf ? item.height + 2 : std::max(shelf, item.height + 2);
    }
    out.width = static_cast<std::uint32_t>(width);
    // The atlas ends at the bottom of the last shelf: 12 + 10 = 22 in the example above.
    out.height = static_cast<std::uint32_t>(std::max<std::uint64_t>(y + shelf, 1));
    return out;
}

bool bytes_match(const map::LightmapImage& lightmap) {
    // The product is taken in 64 bits, so width x height x 4 of a large lightmap does not wrap
    // before the comparison.
    return lightmap.rgba.size() == std::uint64_t{lightmap.width} * lightmap.height * 4;
}

// Copies the lightmap with its border into `out` (row length `out_width` texels) so that its
// first texel lands at (x, y); the border repeats the edge and corner texels.
void copy_bordered(const map::LightmapImage& lightmap, std::span<std::uint8_t> out,
                   std::uint64_t out_width, std::uint64_t x, std::uint64_t y) {
    if (lightmap.width == 0 || lightmap.height == 0) return;  // nothing to repeat
    const std::uint64_t w = lightmap.width, h = lightmap.height;
    for (std::uint64_t r = 0; r < h + 2; ++r) {
        // Rows 0 and h + 1 are the top and bottom border: clamping r to 1..h and subtracting 1
        // maps them to source rows 0 and h - 1. x and y must therefore be at least 1.
        const std::uint64_t source_row = std::clamp<std::uint64_t>(r, 1, h) - 1;
        std::uint8_t* row = out.data() + ((y - 1 + r) * out_width + (x - 1)) * 4;
        const std::uint8_t* source = lightmap.rgba.data() + source_row * w * 4;
        // The left border repeats the row's first texel and the last copy repeats its last texel
        // on the right; on border rows this also fills the corners.
        std::memcpy(row, source, 4);
        std::memcpy(row + 4, source, w * 4);
        std::memcpy(row + (w + 1) * 4, source + (w - 1) * 4, 4);
    }
}

// An image of fill colour whose coordinate size is its pixel size.
scene::TextureImage filled_image(std::uint32_t width, std::uint32_t height) {
    scene::TextureImage image;
    image.width = image.logical_width = width;
    image.height = image.logical_height = height;
    const std::uint64_t texels = std::uint64_t{width} * height;
    image.rgba.resize(texels * 4);
    for (std::uint64_t t = 0; t < texels; ++t) std::memcpy(&image.rgba[t * 4], atlas_fill, 4);
    return image;
}

}  // namespace

std::expected<LightmapAtlas, Error> build_lightmap_atlas(
    std::span<const map::LightmapImage> lightmaps, std::uint32_t texture_limit) {
    // The neutral cell is packed like any item, so it gets a rectangle even when there are no
    // lightmaps; widest starts at 1 to hold it.
    std::vector<Item> items{{std::nullopt, 1, 1}};
    std::uint64_t widest = 1;
    for (std::size_t i = 0; i < lightmaps.size(); ++i) {
        const auto& lightmap = lightmaps[i];
        // The first lightmap whose byte count is not width x height x 4 stops the build, and the
        // error reports its index.
        if (!bytes_match(lightmap))
            return std::unexpected(Error{InvalidLightmap{i, lightmap.width, lightmap.height,
                                                         lightmap.rgba.size()}});
        items.push_back({i, lightmap.width, lightmap.height});
        widest = std::max<std::uint64_t>(widest, lightmap.width);
    }
    // A stable sort keeps input order among equal heights, so the same input always yields the
    // same layout.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.height > b.height; });

    const std::uint64_t limit = texture_limit;
    const std::uint64_t needed = widest + 2;
    // Starts at the next power of two that holds the widest item plus its border, and at least
    // 512. Widest 600 gives 602 and so 1024; widest 100 gives 128, raised to 512. A need above
    // 2^31 skips bit_ceil and starts at 512.
    std::uint64_t width =
        needed > (std::uint64_t{1} << 31) ? 512 : std::max<std::uint64_t>(std::bit_ceil(needed), 512);
    // A limit below 512 becomes the starting width.
    width = std::min(width, limit);
    std::optional<Packing> packing;
    // Each failed pass doubles the width, capped at the limit; a failure at the limit itself is
    // AtlasOverflow.
    while (!(packing = pack(items, width, limit))) {
        if (width >= limit) return std::unexpected(Error{AtlasOverflow{texture_limit}});
        width = std::min(width * 2, limit);
    }

    LightmapAtlas atlas;
    auto& image = atlas.image;
    // Every uncovered texel, the neutral cell included, keeps the fill colour, so the neutral cell
    // needs no copy.
    image = filled_image(packing->width, packing->height);
    atlas.rectangles.resize(lightmaps.size());
    // Packed rectangles follow the sorted items; each item's lightmap index puts its rectangle
    // back in input order.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& rectangle = packing->rectangles[i];
        if (!items[i].lightmap) {
            atlas.neutral = rectangle;
            continue;
        }
        atlas.rectangles[*items[i].lightmap] = rectangle;
        copy_bordered(lightmaps[*items[i].lightmap], image.rgba, image.width, rectangle.x,
                      rectangle.y);
    }
    return atlas;
}

std::optional<scene::TextureImage> lightmap_patch(const map::LightmapImage& lightmap) {
    // Sides of 2^32 - 2 or more are rejected, because side + 2 would not fit the 32-bit sizes that
    // filled_image takes.
    if (!bytes_match(lightmap) || lightmap.width >= 0xFFFF'FFFEu ||
        lightmap.height >= 0xFFFF'FFFEu)
        return std::nullopt;
    auto patch = filled_image(lightmap.width + 2, lightmap.height + 2);
    // Placing the first texel at (1, 1) puts the border on the patch's outer ring.
    copy_bordered(lightmap, patch.rgba, patch.width, 1, 1);
    return patch;
}

}  // namespace quorvel::render
