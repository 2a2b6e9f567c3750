#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "gui/error.h"
#include "gui/textures.h"

namespace quorvel::gui {

// Decodes a PNG or JPEG file's bytes into straight-alpha RGBA8 (opaque when the file has no
// alpha). ImageDecode, with the decoder's reason, when the bytes are not such a picture.
[[nodiscard]] std::expected<RgbaImage, Error> decode_image(std::span<const std::uint8_t> bytes);

}  // namespace quorvel::gui
