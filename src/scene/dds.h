#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "scene/texture_error.h"

namespace quorvel::scene {

// One decoded level of a DDS file: RGBA8 pixels, rows top to bottom without padding.
struct DdsLevel {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const DdsLevel&, const DdsLevel&) = default;
};

// The byte size of the fixed DDS header, signature included; level data starts here.
inline constexpr std::size_t dds_header_size = 128;

// Decodes a DXT1 (BC1) or DXT5 (BC3) DDS file into its levels, largest first. Each level is
// halved from the one before (at least 1 x 1) and ends the list once 1 x 1 or the header's mip
// count (0 counting as 1) is reached; bytes after the last level are ignored. DXT1 blocks whose
// first colour is not above the second make their code-3 texels transparent. Only a whole file
// is ever returned. Errors: BadDds (header checks, in file order, then level sizes),
// UnsupportedDdsFormat.
[[nodiscard]] std::expected<std::vector<DdsLevel>, TextureError> decode_dds(
    std::span<const std::byte> file);

}  // namespace quorvel::scene
