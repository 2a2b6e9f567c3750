#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "gpu/device.h"
#include "render/error.h"
#include "render/renderer/sampler.h"
#include "render/renderer/target.h"
#include "scene/render.h"

namespace quorvel::render {

// Uploads `image` with its mip chain to a new rgba8unorm texture (texture-binding and
// copy-destination, plus `extra_usage`). Errors: InvalidTextureImage when the image's size,
// mips or bytes do not make a valid texture (see write_texture_mips); Gpu.
[[nodiscard]] std::expected<gpu::Texture, Error> texture(
    gpu::Device& device, std::string_view label, const scene::TextureImage& image,
    gpu::TextureUsage extra_usage = gpu::TextureUsage{});

// Whether `image` can fill a texture level by level: non-zero size, no more levels than the
// full chain, level L of max(side >> L, 1) pixels, and width x height x 4 bytes per level.
[[nodiscard]] bool valid_texture_image(const scene::TextureImage& image);

// Writes every level of `image` into `texture`; false, writing nothing, unless the image is
// valid and has exactly the texture's size and level count.
[[nodiscard]] bool write_texture_mips(gpu::Queue& queue, const gpu::Texture& texture,
                                      const scene::TextureImage& image);

// The texture drawn where a material names none or a missing one: 2 x 2 magenta and dark grey.
[[nodiscard]] scene::TextureImage fallback_texture_image();

// The scene's textures uploaded in scene order, then the fallback texture, whose index is
// therefore the scene's texture count. Errors: those of texture(), with the index in context.
[[nodiscard]] std::expected<std::vector<gpu::Texture>, Error> scene_textures(
    gpu::Device& device, std::span<const scene::TextureImage> images);

// One "Quorvel texture bind group" per texture: the texture in its three layer slots with
// sampler `sampler_index` (0 smoothed, 1 unsmoothed) of `samplers`. Errors: Gpu.
[[nodiscard]] std::expected<std::vector<gpu::BindGroup>, Error> texture_bind_groups(
    gpu::Device& device, const TextureBindings& bindings,
    std::span<const gpu::TextureView> views, const SamplerPair& samplers,
    std::size_t sampler_index);

}  // namespace quorvel::render
