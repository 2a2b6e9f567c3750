#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include "package/package.h"
#include "texture/error.h"

namespace quorvel::texture {

// The class name the decoders see for an export whose class has no name.
inline constexpr std::string_view nameless_class = "<class>";

// The export's class name, or nameless_class. Errors: Package (InvalidExportIndex).
[[nodiscard]] std::expected<std::string_view, Error> export_class_name(
    const package::Package& package, std::size_t export_index);

// Checks that export `export_index` exists and that its class name is exactly
// `expected_class` (with regard to case). Errors: Package (InvalidExportIndex), WrongClass.
[[nodiscard]] std::expected<void, Error> require_class(const package::Package& package,
                                                       std::size_t export_index,
                                                       std::string_view expected_class);

}  // namespace quorvel::texture
