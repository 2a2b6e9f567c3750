#pragma once

#include <cstdint>
#include <span>

// The TrueType files of the two font families, embedded when the library is built.
namespace quorvel::gui::detail {

[[nodiscard]] std::span<const std::uint8_t> dejavu_sans();
[[nodiscard]] std::span<const std::uint8_t> dejavu_sans_mono();

}  // namespace quorvel::gui::detail
