#pragma once

#include <cstddef>
#include <expected>

#include "gpu/device.h"
#include "render/error.h"
#include "render/settings.h"

namespace quorvel::render {

// A smoothed and an unsmoothed sampler of one addressing mode; materials with the no-smoothing
// flag take index 1.
struct SamplerPair {
    gpu::Sampler smoothed;
    gpu::Sampler unsmoothed;

    // 0 is the smoothed sampler, anything else the unsmoothed one.
    [[nodiscard]] const gpu::Sampler& operator[](std::size_t index) const;
};

// The renderer's samplers: repeating ones for surface textures, clamped ones for the sky and
// view targets, and the lightmap atlas's. The smoothed samplers filter mips linearly and
// anisotropically in the modern look, and take the nearest mip in the classic look.
struct Samplers {
    SamplerPair texture;
    SamplerPair sky;
    gpu::Sampler lightmap;
};

// Errors: Gpu.
[[nodiscard]] std::expected<Samplers, Error> create_samplers(gpu::Device& device,
                                                             RendererMode mode);

}  // namespace quorvel::render
