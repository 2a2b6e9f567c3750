/*
 * Decodes picture bytes with stb_image, asking for four channels, copies the pixels into an
 * RgbaImage and lets StbFree release stb's buffer on every return.
 */
#include "gui/image.h"

#include <climits>
#include <memory>

#include <stb_image.h>

namespace quorvel::gui {

namespace {

struct StbFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

}  // namespace

std::expected<RgbaImage, Error> decode_image(std::span<const std::uint8_t> bytes) {
    // stb_image takes the length as an int, so larger inputs are refused before the call.
    if (bytes.empty() || bytes.size() > INT_MAX)
        return std::unexpected(Error{failure::ImageDecode{"no bytes, or more than 2 GiB"}});
    int width = 0, height = 0, channels = 0;
    const std::unique_ptr<stbi_uc, StbFree> pixels{stbi_load_from_memory(
        bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4)};
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        return std::unexpected(Error{failure::ImageDecode{reason ? reason : "unknown"}});
    }
    RgbaImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
    // Four bytes per pixel because four channels were requested; the product is taken in size_t,
    // so a 3 × 2 picture copies 24 bytes.
    image.pixels.assign(pixels.get(), pixels.get() + std::size_t(width) * std::size_t(height) * 4);
    return image;
}

}  // namespace quorvel::gui
