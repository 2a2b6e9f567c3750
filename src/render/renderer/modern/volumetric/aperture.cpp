/*
 * Turns each window texture of a level into a 128 x 128 aperture layer. aperture_images walks the
 * sorted window textures and asks aperture_mask for a transmission mask: either the texture's own
 * transmission mask resampled, or one derived from luminance by flood-filling the bright frame
 * that touches the edge. aperture_layer then puts that mask in alpha under the texture's blurred
 * colours, and the layers are appended after the all-white layer 0. Sampling is nearest-neighbour
 * via >> 7, which works only because the side is 128.
 */
#include "render/renderer/modern/volumetric/aperture.h"

#include <algorithm>

#include "render/renderer/modern/volumetric/shafts.h"

namespace quorvel::render {

namespace {

// The weights are 7 - |k| for k in -6..6, so 1+2+...+6 twice plus 7 gives 49. Dividing by 49 keeps
// a uniform 255 at 255.
constexpr int blur_radius = 6;
constexpr std::uint32_t blur_weight_sum = 49;
// Luminance from which a region joined to the texture's edge counts as the bright frame
// around a window, which blocks light.
constexpr std::uint32_t frame_luminance = 96;

// Row-major index into the 128 x 128 grid; valid only for x and y below aperture_side.
std::size_t cell(std::uint32_t x, std::uint32_t y) { return x + std::size_t{aperture_side} * y; }

// The texel of the top image under aperture cell (x, y): nearest, at (x width) >> 7.
std::size_t source_texel(const scene::TextureImage& image, std::uint32_t x, std::uint32_t y) {
    // Shifting right by 7 divides by 128, mapping cell x to a source column. For a 256-wide image,
    // x = 5 gives 1280 >> 7 = 10. The 4 assumes tightly packed RGBA8 rows.
    const std::uint64_t column = (std::uint64_t{x} * image.width) >> 7;
    const std::uint64_t row = (std::uint64_t{y} * image.height) >> 7;
    return static_cast<std::size_t>((column + row * image.width) * 4);
}

// 0 up to 0, 8 v on the ramp, 255 from 32 on.
std::uint32_t ramp(int v) {
    // Example: ramp(10) = 80 and ramp(40) = 255.
    if (v <= 0) return 0;
    if (v < 32) return static_cast<std::uint32_t>(8 * v);
    return 255;
}

// Computes luminance, marks the edge-connected bright frame as blocking, and turns the remaining
// cells into a band-pass mask before the blur.
std::vector<std::uint8_t> luminance_mask(const scene::TextureImage& image) {
    std::vector<std::uint32_t> luminance(aperture_cells, 0);
    for (std::uint32_t y = 0; y < aperture_side; ++y)
        for (std::uint32_t x = 0; x < aperture_side; ++x) {
            const std::size_t t = source_texel(image, x, y);
            // A short image reads as black rather than past its end.
            if (t + 3 > image.rgba.size()) continue;
            // The weights 54 + 183 + 19 sum to 256, so >> 8 keeps white at 255.
            luminance[cell(x, y)] =
                (54u * image.rgba[t] + 183u * image.rgba[t + 1] + 19u * image.rgba[t + 2]) >> 8;
        }
    // Flood fill from every border cell with luminance of at least 96, spreading 4-connected
    // through cells that are also at least 96. Because seed checks filled before pushing, each
    // cell enters the stack at most once. Filled cells keep mask 0.
    std::vector<bool> filled(aperture_cells, false);
    std::vector<std::size_t> stack;
    const auto seed = [&](std::uint32_t x, std::uint32_t y) {
        const std::size_t c = cell(x, y);
        if (filled[c] || luminance[c] < frame_luminance) return;
        filled[c] = true;
        stack.push_back(c);
    };
    for (std::uint32_t i = 0; i < aperture_side; ++i) {
        seed(i, 0);
        seed(i, aperture_side - 1);
        seed(0, i);
        seed(aperture_side - 1, i);
    }
    while (!stack.empty()) {
        const std::size_t c = stack.back();
        stack.pop_back();
        const auto x = static_cast<std::uint32_t>(c % aperture_side);
        const auto y = static_cast<std::uint32_t>(c / aperture_side);
        if (x > 0) seed(x - 1, y);
        if (x + 1 < aperture_side) seed(x + 1, y);
        if (y > 0) seed(x, y - 1);
        if (y + 1 < aperture_side) seed(x, y + 1);
    }
    std::vector<std::uint8_t> mask(aperture_cells, 0);
    for (std::size_t c = 0; c < aperture_cells; ++c) {
        if (filled[c]) continue;
        const int l = static_cast<int>(luminance[c]);
        // Interior cells pass fully for luminance 56..104 and are blocked at 24 or below and at
        // 136 or above. For l = 40: min(ramp(16), ramp(96)) = min(128, 255) = 128.
        mask[c] = static_cast<std::uint8_t>(std::min(ramp(l - 24), ramp(136 - l)));
    }
    return blur_aperture_mask(mask);
}

}  // namespace

// A wrongly sized input yields an all-zero, fully blocking result. Both scratch buffers start at
// zero and every cell is overwritten by the passes.
std::vector<std::uint8_t> blur_aperture_mask(std::span<const std::uint8_t> image) {
    std::vector<std::uint8_t> rows(aperture_cells, 0), out(aperture_cells, 0);
    if (image.size() != aperture_cells) return out;
    const auto pass = [](std::span<const std::uint8_t> in, std::vector<std::uint8_t>& to,
                         bool along_rows) {
        for (std::uint32_t y = 0; y < aperture_side; ++y)
            for (std::uint32_t x = 0; x < aperture_side; ++x) {
                std::uint32_t sum = 0;
                for (int k = -blur_radius; k <= blur_radius; ++k) {
                    const auto weight = static_cast<std::uint32_t>(blur_radius + 1 - std::abs(k));
                    // Clamping repeats the edge cell, so border values are not darkened by missing
                    // neighbours.
                    const int at = std::clamp(static_cast<int>(along_rows ? x : y) + k, 0,
                                              static_cast<int>(aperture_side) - 1);
                    const auto u = static_cast<std::uint32_t>(at);
                    sum += weight * in[along_rows ? cell(u, y) : cell(x, u)];
                }
                to[cell(x, y)] = static_cast<std::uint8_t>(sum / blur_weight_sum);
            }
    };
    pass(image, rows, true);
    pass(rows, out, false);
    return out;
}

// A built-in mask is used only when its dimensions are nonzero and its data size matches width x
// height. Otherwise the code falls through to the colour texture.
std::vector<std::uint8_t> aperture_mask(const scene::RenderScene& scene, std::size_t texture) {
    if (const auto found = scene.transmission_masks.find(texture);
        found != scene.transmission_masks.end()) {
        const auto& m = found->second;
        if (m.width != 0 && m.height != 0 &&
            m.luminance.size() == std::uint64_t{m.width} * m.height) {
            std::vector<std::uint8_t> mask(aperture_cells);
            for (std::uint32_t y = 0; y < aperture_side; ++y)
                for (std::uint32_t x = 0; x < aperture_side; ++x) {
                    const std::uint64_t column = (std::uint64_t{x} * m.width) >> 7;
                    const std::uint64_t row = (std::uint64_t{y} * m.height) >> 7;
                    mask[cell(x, y)] = m.luminance[column + row * m.width];
                }
            return blur_aperture_mask(mask);
        }
    }
    // at() throws for an index outside textures. An empty image returns a fully open mask without
    // any blur.
    const auto& image = scene.textures.at(texture);
    if (image.width == 0 || image.height == 0) return std::vector<std::uint8_t>(aperture_cells, 255);
    return luminance_mask(image);
}

std::vector<std::uint8_t> aperture_layer(const scene::TextureImage& image,
                                         std::span<const std::uint8_t> mask) {
    // Starts all-white and opaque, so an empty image keeps white RGB. Mask bytes beyond
    // aperture_cells are ignored, and a short mask leaves the remaining alphas at 255.
    std::vector<std::uint8_t> out(aperture_cells * 4, 255);
    for (std::size_t c = 0; c < aperture_cells && c < mask.size(); ++c) out[4 * c + 3] = mask[c];
    if (image.width == 0 || image.height == 0) return out;
    for (int channel = 0; channel < 3; ++channel) {
        std::vector<std::uint8_t> plane(aperture_cells, 0);
        for (std::uint32_t y = 0; y < aperture_side; ++y)
            for (std::uint32_t x = 0; x < aperture_side; ++x) {
                const std::size_t t = source_texel(image, x, y) + static_cast<std::size_t>(channel);
                // Texels past the end of the data read as 0 in that channel.
                plane[cell(x, y)] = t < image.rgba.size() ? image.rgba[t] : 0;
            }
        const auto blurred = blur_aperture_mask(plane);
        for (std::size_t c = 0; c < aperture_cells; ++c)
            out[4 * c + static_cast<std::size_t>(channel)] = blurred[c];
    }
    return out;
}

std::vector<std::size_t> aperture_textures(const scene::RenderScene& scene) {
    std::vector<std::size_t> out;
    for (const auto& m : scene.materials)
        if (shows_sky(m) && m.blend != scene::BlendKind::FakeBackdrop && m.texture)
            out.push_back(*m.texture);
    std::ranges::sort(out);
    const auto [first, last] = std::ranges::unique(out);
    out.erase(first, last);
    return out;
}

// Layer 0 is the 128 x 128 white opaque block preloaded here. layer_count starts at 1, so with
// max_layers = 4 at most three windows get layers 1..3 in ascending texture order. Out-of-range
// textures are skipped before the limit check.
ApertureImages aperture_images(const scene::RenderScene& scene, std::uint32_t max_layers) {
    ApertureImages out;
    out.texels.assign(aperture_cells * 4, 255);
    for (const auto texture : aperture_textures(scene)) {
        if (texture >= scene.textures.size()) continue;
        if (out.layer_count >= max_layers) break;
        out.layers[texture] = out.layer_count++;
        const auto layer = aperture_layer(scene.textures[texture], aperture_mask(scene, texture));
        out.texels.insert(out.texels.end(), layer.begin(), layer.end());
    }
    return out;
}

}  // namespace quorvel::render
