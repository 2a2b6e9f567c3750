#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/world/error.h"

namespace quorvel::world {

// The text itself when it survives an ini value unchanged: no line breaks, no white space at
// either end, and not wrapped in double quotes (which the ini reader would strip).
[[nodiscard]] std::optional<std::string> ini_string(std::string_view text);

// The value of `key` (any letter case) in a structure text such as "(X=1,Y=2,Z=3)".
[[nodiscard]] std::optional<std::string_view> config_component(std::string_view text,
                                                              std::string_view key);
// The same component read as a number; `property` names the property in messages.
[[nodiscard]] std::expected<float, DispatchError> config_float_component(
    std::string_view text, std::string_view key, std::string_view property);
[[nodiscard]] std::expected<std::uint8_t, DispatchError> config_byte_component(
    std::string_view text, std::string_view key, std::string_view property);
[[nodiscard]] std::expected<std::int32_t, DispatchError> config_int_component(
    std::string_view text, std::string_view key, std::string_view property);

// Number grammars of ini values; none for anything else. The float may be infinite.
[[nodiscard]] std::optional<std::int32_t> parse_config_int(std::string_view text);
[[nodiscard]] std::optional<std::uint8_t> parse_config_byte(std::string_view text);
[[nodiscard]] std::optional<float> parse_config_float(std::string_view text);

// The shortest digits that read back as `value`, positional, without a point when integral.
[[nodiscard]] std::string config_float_text(float value);

}  // namespace quorvel::world
