#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "gpu/device.h"

namespace quorvel::render::detail {

// Large uploads go in slices the GPU layer's staging belt keeps and reuses between frames; one
// write of tens of megabytes would get fresh staging memory every frame.
inline constexpr std::size_t upload_slice = std::size_t{2} << 20;

inline void write_in_slices(gpu::Queue& queue, const gpu::Buffer& buffer,
                            std::span<const std::byte> bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += upload_slice)
        queue.write_buffer(buffer, at,
                           bytes.subspan(at, std::min(upload_slice, bytes.size() - at)));
}

}  // namespace quorvel::render::detail
