#pragma once

#include <cstdint>
#include <string_view>

namespace quorvel::console {

// The name "keyname" replies for a key code ("A" for 65); the empty text for 0xFF.
[[nodiscard]] std::string_view key_name(std::uint8_t code);

}  // namespace quorvel::console
