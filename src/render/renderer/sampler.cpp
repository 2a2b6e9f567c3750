/*
 * Builds the renderer's samplers for one renderer mode. pair() makes a smoothed and an unsmoothed
 * sampler that share one addressing mode, and create_samplers calls it twice (repeating for
 * textures, clamped for the sky) before adding the lightmap sampler. Each device error comes back
 * through from_gpu, and QUORVEL_TRY returns at the first one, so no partial set is returned.
 */
#include "render/renderer/sampler.h"

#include <algorithm>

#include "base/try.h"
#include "gpu/device.h"

namespace quorvel::render {

namespace {

std::expected<gpu::Sampler, Error> sampler(gpu::Device& device,
                                           const gpu::SamplerDescriptor& descriptor) {
    return from_gpu(device.create_sampler(descriptor));
}

std::expected<SamplerPair, Error> pair(gpu::Device& device, std::string_view label,
                                       gpu::AddressMode repeat, RendererMode mode) {
    // The mode decides both the mip filter and whether anisotropy is used at all.
    const bool modern = mode == RendererMode::Modern;
    // Anisotropy is an optional device feature; without it the smoothed sampler still filters.
    const auto anisotropy =
        modern && device.features().sampler_anisotropy
            ? static_cast<std::uint16_t>(
                  std::clamp(device.limits().max_sampler_anisotropy, 1.0f, 16.0f))
            : std::uint16_t{1};
    // Linear magnify and minify filtering; the mip filter is linear only in the modern look and
    // nearest in the classic look; w is clamped in both.
    auto smoothed = QUORVEL_TRY(sampler(
        device, {.label = label,
                 .address_mode_u = repeat,
                 .address_mode_v = repeat,
                 .address_mode_w = gpu::AddressMode::ClampToEdge,
                 .mag_filter = gpu::FilterMode::Linear,
                 .min_filter = gpu::FilterMode::Linear,
                 .mipmap_filter = modern ? gpu::FilterMode::Linear : gpu::FilterMode::Nearest,
                 .max_anisotropy = anisotropy}));
    // Only the label and addressing are set; filters and anisotropy stay at the descriptor's
    // defaults.
    auto unsmoothed = QUORVEL_TRY(sampler(device, {.label = label,
                                                   .address_mode_u = repeat,
                                                   .address_mode_v = repeat,
                                                   .address_mode_w = gpu::AddressMode::ClampToEdge}));
    return SamplerPair{std::move(smoothed), std::move(unsmoothed)};
}

}  // namespace

const gpu::Sampler& SamplerPair::operator[](std::size_t index) const {
    // Any nonzero index, such as 2, selects the unsmoothed sampler.
    return index == 0 ? smoothed : unsmoothed;
}

std::expected<Samplers, Error> create_samplers(gpu::Device& device, RendererMode mode) {
    auto texture = QUORVEL_TRY(pair(device, "Quorvel texture sampler", gpu::AddressMode::Repeat, mode));
    auto sky = QUORVEL_TRY(pair(device, "Quorvel sky sampler", gpu::AddressMode::ClampToEdge, mode));
    // Addressing is left at the descriptor's defaults; only the filters are made linear.
    auto lightmap = QUORVEL_TRY(sampler(device, {.label = "Quorvel lightmap sampler",
                                                 .mag_filter = gpu::FilterMode::Linear,
                                                 .min_filter = gpu::FilterMode::Linear}));
    return Samplers{std::move(texture), std::move(sky), std::move(lightmap)};
}

}  // namespace quorvel::render
