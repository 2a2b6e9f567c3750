#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "package/error.h"
#include "package/package.h"

namespace quorvel::texture {

// The polygon flag word that a texture's bool properties ("bMasked", "bTwoSided", ...) stand
// for, names matched ignoring ASCII case, later properties winning. Any export with a
// property block can be asked. Errors: the package's own (InvalidExportIndex, read errors).
[[nodiscard]] std::expected<std::uint32_t, package::Error> texture_poly_flags(
    const package::Package& package, std::size_t export_index);

// Whether a texture's qualified name ("Package.Group.Name") names a window texture: its last
// part contains "window", or another part is exactly "window", "windows", "window frame" or
// "window frames" (ignoring ASCII case).
[[nodiscard]] bool is_window_texture_name(std::string_view name);

// The file name of a texture's window mask picture: the name with every character other than
// ASCII letters, digits, "-", "." and "_" replaced by one "_", then ".png".
[[nodiscard]] std::string window_mask_filename(std::string_view name);

}  // namespace quorvel::texture
