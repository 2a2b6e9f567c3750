#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/console/action.h"

namespace quorvel::console {

// The number forms of console arguments, as the played game's scripts write them.

// A whole decimal number: an optional leading '+', then one or more ASCII digits and nothing
// else. A '-', a lone '+', a decimal point or a value past the type's range gives nothing.
[[nodiscard]] std::optional<std::uint32_t> parse_u32(std::string_view text);
[[nodiscard]] std::optional<std::uint8_t> parse_u8(std::string_view text);

// The slot of a save file name: "save<digits>.usa" in any ASCII case, the digits (at least
// one, no sign) read as a u32. "SAVE3.USA" and "save03.usa" both give 3.
[[nodiscard]] std::optional<std::uint32_t> save_slot(std::string_view text);

// A window size written "WxH" or "WxHxD" with a lower-case 'x', W and H numbers as
// `parse_u32` reads them and D, when present, "16" or "32" (and otherwise ignored).
[[nodiscard]] std::optional<Resolution> resolution(std::string_view text);

}  // namespace quorvel::console
