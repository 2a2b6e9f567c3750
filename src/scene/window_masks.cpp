/*
 * Finds the built-in window-mask picture of a texture and decodes it into an 8-bit grey
 * transmission mask. The texture name is turned into its mask file name and matched against the
 * table's keys ignoring ASCII case. The first match is decoded with stb_image and must have
 * exactly the expected size; no match means the texture has no mask, which is not an error.
 */
#include "scene/window_masks.h"

#include <stb_image.h>

#include <memory>
#include <string>

#include "base/ascii.h"
#include "base/checked.h"
#include "texture/surface_flags.h"

namespace quorvel::scene::window_masks {

namespace {

// Frees the stb_image buffer on every return path, including the size-mismatch error.
struct StbFree {
    void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};

std::unexpected<TextureError> undecodable(std::string_view name, std::string reason) {
    return std::unexpected(
        TextureError{texture_failure::WindowMaskUndecodable{std::string{name}, std::move(reason)}});
}

}  // namespace

std::expected<std::optional<TransmissionMask>, TextureError> decode(std::string_view name,
                                                                    std::uint32_t expected_width,
                                                                    std::uint32_t expected_height) {
    return decode(built_in(), name, expected_width, expected_height);
}

std::expected<std::optional<TransmissionMask>, TextureError> decode(std::span<const Entry> table,
                                                                    std::string_view name,
                                                                    std::uint32_t expected_width,
                                                                    std::uint32_t expected_height) {
    const std::string key = texture::window_mask_filename(name);
    const Entry* entry = nullptr;
    for (const auto& candidate : table) {
        // The first key that matches wins when two differ only in case.
        if (base::ascii_iequals(candidate.key, key)) {
            entry = &candidate;
            break;
        }
    }
    if (!entry) return std::nullopt;

    // stb_image takes the length as int; checked_cast gives nothing for a PNG longer than int can
    // hold, reported as undecodable instead of passing a truncated length.
    const auto length = base::checked_cast<int>(entry->png.size());
    if (!length) return undecodable(name, "picture too large");
    int width = 0, height = 0, channels = 0;
    // One channel asked for: stb_image turns any colour type into 8-bit grey on the way.
    const std::unique_ptr<unsigned char, StbFree> pixels{
        stbi_load_from_memory(entry->png.data(), *length, &width, &height, &channels, 1)};
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        return undecodable(name, reason ? reason : "unknown image error");
    }
    const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    if (w != expected_width || h != expected_height)
        return std::unexpected(TextureError{texture_failure::WindowMaskSize{
            std::string{name}, w, h, expected_width, expected_height}});
    TransmissionMask mask{.luminance = {}, .width = w, .height = h};
    // One byte per pixel since a single channel was requested, so the buffer holds w*h bytes; the
    // multiplication is done in size_t.
    mask.luminance.assign(pixels.get(), pixels.get() + std::size_t{w} * h);
    return mask;
}

}  // namespace quorvel::scene::window_masks
