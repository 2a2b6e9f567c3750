/*
 * Validates RGBA8 images with their mip chains, uploads them into GPU textures and builds a bind
 * group per texture view. valid_texture_image is the gate: texture() checks it before creating
 * anything, and write_texture_mips checks it again along with the texture's size and level count
 * before writing. scene_textures uploads a scene's images in order and then appends the checkered
 * fallback, so with N images the fallback has index N.
 */
#include "render/renderer/texture.h"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "base/checked.h"
#include "base/try.h"

namespace quorvel::render {

namespace {

// Shifting a 32-bit value by 32 or more is undefined, so such levels return 1 directly; otherwise
// side 256 at level 3 gives 32, and side 5 at level 3 gives max(0, 1) = 1.
std::uint32_t level_side(std::uint32_t side, std::uint64_t level) {
    return level >= 32 ? 1u : std::max(side >> level, 1u);
}

bool level_bytes_match(std::size_t bytes, std::uint32_t width, std::uint32_t height) {
    // width * height cannot overflow 64 bits, so only the multiplication by 4 is checked, and a
    // failed check counts as a mismatch. A 256 x 128 level must hold exactly 131072 bytes.
    const auto wanted = base::checked_mul<std::uint64_t>(std::uint64_t{width} * height, 4);
    return wanted && *wanted == bytes;
}

InvalidTextureImage invalid(const scene::TextureImage& image) {
    return {image.width, image.height, image.mips.size()};
}

}  // namespace

bool valid_texture_image(const scene::TextureImage& image) {
    if (image.width == 0 || image.height == 0) return false;
    const std::uint64_t levels = std::uint64_t{1} + image.mips.size();
    // The bit width of the longer side is the number of levels down to 1 x 1: for 256 x 64 it is
    // bit_width(256) = 9, allowing at most 8 mips.
    const std::uint64_t full_chain = std::bit_width(std::max(image.width, image.height));
    if (levels > full_chain) return false;
    if (!level_bytes_match(image.rgba.size(), image.width, image.height)) return false;
    // Entry j of mips is level j + 1, so for a 256 x 64 image mips[0] must be 128 x 32 and mips[6]
    // must be 2 x 1.
    for (std::size_t j = 0; j < image.mips.size(); ++j) {
        const auto& mip = image.mips[j];
        if (mip.width != level_side(image.width, j + 1) ||
            mip.height != level_side(image.height, j + 1) ||
            !level_bytes_match(mip.rgba.size(), mip.width, mip.height))
            return false;
    }
    return true;
}

bool write_texture_mips(gpu::Queue& queue, const gpu::Texture& texture,
                        const scene::TextureImage& image) {
    const auto size = texture.size();
    if (size.width != image.width || size.height != image.height ||
        std::uint64_t{1} + image.mips.size() != texture.mip_level_count() ||
        !valid_texture_image(image))
        return false;
    // Rows are tightly packed at four bytes per pixel, the same layout level_bytes_match requires.
    const auto write = [&](std::uint32_t level, std::span<const std::uint8_t> rgba,
                           std::uint32_t width, std::uint32_t height) {
        queue.write_texture({.texture = &texture, .mip_level = level}, std::as_bytes(rgba),
                            {.bytes_per_row = width * 4, .rows_per_image = height},
                            {width, height, 1});
    };
    write(0, image.rgba, image.width, image.height);
    for (std::size_t j = 0; j < image.mips.size(); ++j)
        write(static_cast<std::uint32_t>(j + 1), image.mips[j].rgba, image.mips[j].width,
              image.mips[j].height);
    return true;
}

std::expected<gpu::Texture, Error> texture(gpu::Device& device, std::string_view label,
                                           const scene::TextureImage& image,
                                           gpu::TextureUsage extra_usage) {
    // Checked before anything is made: the image comes from package data, and a texture of a
    // size the image cannot fill would be misuse of the GPU layer.
    if (!valid_texture_image(image)) return std::unexpected(Error{invalid(image)});
    // The size and level count come from the image itself, so the write that follows already meets
    // write_texture_mips' conditions and its result is ignored.
    auto made = QUORVEL_TRY(from_gpu(device.create_texture(
        {.label = label,
         .size = {image.width, image.height, 1},
         .mip_level_count = static_cast<std::uint32_t>(1 + image.mips.size()),
         .format = gpu::TextureFormat::Rgba8Unorm,
         .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst |
                  extra_usage})));
    (void)write_texture_mips(device.queue(), made, image);
    return made;
}

scene::TextureImage fallback_texture_image() {
    scene::TextureImage image;
    // Magenta and dark grey, checked.
    image.rgba = {255, 0, 255, 255, 24, 24, 24, 255, 24, 24, 24, 255, 255, 0, 255, 255};
    // A 2 x 2 image with 16 bytes and no mips passes valid_texture_image; because its logical size
    // equals its pixel size, layer_ratio gives 1.
    image.width = image.height = image.logical_width = image.logical_height = 2;
    return image;
}

std::expected<std::vector<gpu::Texture>, Error> scene_textures(
    gpu::Device& device, std::span<const scene::TextureImage> images) {
    std::vector<gpu::Texture> out;
    for (std::size_t i = 0; i < images.size(); ++i) {
        // The first failing image stops the loop, and its error gains the index as context, for
        // example "scene texture 3"; textures already made are released along with out.
        auto uploaded = texture(device, "Quorvel texture", images[i]);
        if (!uploaded)
            return std::unexpected(
                std::move(uploaded.error()).with_context(fmt::format("scene texture {}", i)));
        out.push_back(std::move(*uploaded));
    }
    // Appended last so that its index equals images.size(); an error here carries no index
    // context.
    out.push_back(QUORVEL_TRY(texture(device, "Quorvel texture", fallback_texture_image())));
    return out;
}

std::expected<std::vector<gpu::BindGroup>, Error> texture_bind_groups(
    gpu::Device& device, const TextureBindings& bindings, std::span<const gpu::TextureView> views,
    const SamplerPair& samplers, std::size_t sampler_index) {
    std::vector<gpu::BindGroup> out;
    // Bind group i belongs to views[i], and the first failure stops the loop.
    for (const auto& view : views)
        out.push_back(QUORVEL_TRY(texture_bind_group(device, "Quorvel texture bind group",
                                                     bindings, view, samplers[sampler_index])));
    return out;
}

}  // namespace quorvel::render
