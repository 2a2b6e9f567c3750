#pragma once

#include <cstdint>
#include <span>

// The launcher's splash picture: a 724 x 543 baseline JPEG that the project's own generator
// draws when the launcher is built.
namespace quorvel::launcher::detail {

[[nodiscard]] std::span<const std::uint8_t> splash_jpeg();

}  // namespace quorvel::launcher::detail
