#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvel::support {

// An 8-bit greyscale PNG (colour type 0) of `width` x `height` texels, rows top to bottom, its
// image data in stored (uncompressed) deflate blocks: signature, IHDR, IDAT and IEND chunks
// with their CRCs.
[[nodiscard]] std::vector<std::byte> grey_png(std::uint32_t width, std::uint32_t height,
                                              std::span<const std::uint8_t> texels);

}  // namespace quorvel::support
