#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "script/token.h"

namespace quorvel::runtime::detail {

inline constexpr std::uint16_t logical_and = 130;
inline constexpr std::uint16_t logical_or = 132;
inline constexpr std::uint16_t get_axes = 229;
inline constexpr std::uint16_t get_unaxes = 230;

// What the frame does itself with a native number; looked up on every call.
enum class FrameNative : std::uint8_t { None, Logical, IncrementDecrement, Compound, Axes };

inline constexpr std::size_t frame_native_count = 512;  // every native the frame runs is below

inline constexpr std::array<FrameNative, frame_native_count> frame_natives = [] {
    std::array<FrameNative, frame_native_count> table{};
    for (std::size_t n = 0; n < frame_native_count; ++n) {
        const auto number = static_cast<std::uint16_t>(n);
        if (number == logical_and || number == logical_or)
            table[n] = FrameNative::Logical;
        else if ((number >= 137 && number <= 140) || (number >= 163 && number <= 166))
            table[n] = FrameNative::IncrementDecrement;
        else if ((number >= 159 && number <= 162) || (number >= 182 && number <= 185) ||
                 (number >= 221 && number <= 224) || number == 297)
            table[n] = FrameNative::Compound;
        else if (number == get_axes || number == get_unaxes)
            table[n] = FrameNative::Axes;
    }
    return table;
}();

[[nodiscard]] inline FrameNative frame_native_of(std::uint16_t number) {
    return number < frame_native_count ? frame_natives[number] : FrameNative::None;
}

// Token bytes by name, for the paths that read the commonest shapes straight off the bytes.
enum Token : std::uint8_t {
#define QUORVEL_TOKEN_BYTE(byte, name, operands, support, effect) name = byte,
    QUORVEL_SCRIPT_TOKENS(QUORVEL_TOKEN_BYTE)
#undef QUORVEL_TOKEN_BYTE
};

[[nodiscard]] inline std::uint32_t read_le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

}  // namespace quorvel::runtime::detail
