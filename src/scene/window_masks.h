#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "scene/render.h"
#include "scene/texture_error.h"

namespace quorvel::scene::window_masks {

// One built-in window mask: the file name it had in the program's window-mask asset folder
// (the key texture names are matched against) and its PNG bytes, which live as long as the
// program.
struct Entry {
    std::string_view key;
    std::span<const std::uint8_t> png;
};

// The masks compiled into the program, one per PNG file of the asset folder; empty when the
// folder holds none.
[[nodiscard]] std::span<const Entry> built_in();

// The built-in mask of the texture with qualified name `name` ("Package.Group.Name"), as 8-bit
// grey, which must be `expected_width` x `expected_height` (the logical size of the scene
// texture it belongs to). Nothing when no key equals the name's mask file name ignoring ASCII
// case. Errors: WindowMaskUndecodable, WindowMaskSize.
[[nodiscard]] std::expected<std::optional<TransmissionMask>, TextureError> decode(
    std::string_view name, std::uint32_t expected_width, std::uint32_t expected_height);

// The same over another table (tests bring their own pictures).
[[nodiscard]] std::expected<std::optional<TransmissionMask>, TextureError> decode(
    std::span<const Entry> table, std::string_view name, std::uint32_t expected_width,
    std::uint32_t expected_height);

}  // namespace quorvel::scene::window_masks
