#pragma once

#include <expected>
#include <span>
#include <string>

#include "runtime/world/execution/call.h"

namespace quorvel::world {

// Registers MakeNoise.
void install_noise_natives(NativeTable& natives);

namespace support {

// MakeNoise's one operand: a finite float, zero and negative loudness included. Errors:
// "MakeNoise expects one float, found {kinds}", "MakeNoise loudness is not finite".
[[nodiscard]] std::expected<float, std::string> noise_loudness(
    std::span<const runtime::Value> operands);

}  // namespace support

}  // namespace quorvel::world
