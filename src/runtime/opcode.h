#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "script/token.h"

namespace quorvel::runtime {

// The conversions of bytes 0x39-0x5A, one line each: byte, name, the kind whose zero value
// stands in for a None input (None: a None input stays None), and the effect.
#define QUORVEL_CONVERSIONS(X)                                                         \
    X(0x39, RotatorToVector, Rotator, "(cos P cos Y, cos P sin Y, sin P)")             \
    X(0x3A, ByteToInt, Byte, "int of a byte, or 0/1 of a bool")                        \
    X(0x3B, ByteToBool, Byte, "b != 0")                                                \
    X(0x3C, ByteToFloat, Byte, "float of a byte")                                      \
    X(0x3D, IntToByte, Int, "low 8 bits")                                              \
    X(0x3E, IntToBool, Int, "i != 0")                                                  \
    X(0x3F, IntToFloat, Int, "nearest float")                                          \
    X(0x40, BoolToByte, Bool, "1 or 0")                                                \
    X(0x41, BoolToInt, Bool, "1 or 0")                                                 \
    X(0x42, BoolToFloat, Bool, "1.0 or 0.0")                                           \
    X(0x43, FloatToByte, Float, "clamp to [0, 255], truncate; NaN 0")                  \
    X(0x44, FloatToInt, Float, "truncate, saturate; NaN 0")                            \
    X(0x45, FloatToBool, Float, "f != 0.0")                                            \
    X(0x47, ObjectToBool, Object, "handle != 0")                                       \
    X(0x48, NameToBool, NameText, "index != 0, or the name's truth")                   \
    X(0x49, StringToByte, String, "parsed byte, else 0")                               \
    X(0x4A, StringToInt, String, "parsed int, else 0")                                 \
    X(0x4B, StringToBool, String, "parsed int != 0")                                   \
    X(0x4C, StringToFloat, String, "parsed float, else 0.0")                           \
    X(0x4D, StringToVector, String, "three parsed floats, else zero")                  \
    X(0x4E, StringToRotator, String, "three parsed floats as ints, else zero")         \
    X(0x4F, VectorToBool, Vector, "any component != 0.0")                              \
    X(0x50, VectorToRotator, Vector, "(pitch, yaw, 0) of the direction")               \
    X(0x51, RotatorToBool, Rotator, "any component != 0")                              \
    X(0x52, ByteToString, Byte, "decimal")                                             \
    X(0x53, IntToString, Int, "decimal")                                               \
    X(0x54, BoolToString, Bool, "\"True\" or \"False\"")                               \
    X(0x55, FloatToString, Float, "shortest fixed text")                               \
    X(0x56, ObjectToString, None, "done by the evaluator through its host")            \
    X(0x57, NameToString, NameText, "the name's text")                                 \
    X(0x58, VectorToString, Vector, "\"x,y,z\"")                                       \
    X(0x59, RotatorToString, Rotator, "\"pitch,yaw,roll\"")                            \
    X(0x5A, StringToName, String, "the same text as a name")

// Which conversion a conversion byte selects; 0x46 and 0x5B-0x5F select none.
enum class ConversionOpcode : std::uint8_t {
#define QUORVEL_CONVERSION_ENUM(byte, name, input, effect) name,
    QUORVEL_CONVERSIONS(QUORVEL_CONVERSION_ENUM)
#undef QUORVEL_CONVERSION_ENUM
    Unsupported,
};

// The conversion of a byte 0x39-0x5A; every other byte is Unsupported.
[[nodiscard]] ConversionOpcode conversion_from_byte(std::uint8_t byte);
[[nodiscard]] std::string_view conversion_name(ConversionOpcode conversion);

// What a token byte means to the interpreter: one kind per supported plain token, then the
// byte ranges of conversions and natives, and Unknown for bytes it cannot run.
enum class OpcodeKind : std::uint8_t {
#define QUORVEL_OPCODE_IF_Run(name) name,
#define QUORVEL_OPCODE_IF_Load(name)
#define QUORVEL_OPCODE_ENUM(byte, name, operands, support, effect) QUORVEL_OPCODE_IF_##support(name)
    QUORVEL_SCRIPT_TOKENS(QUORVEL_OPCODE_ENUM)
#undef QUORVEL_OPCODE_ENUM
#undef QUORVEL_OPCODE_IF_Load
#undef QUORVEL_OPCODE_IF_Run
    Conversion,
    ExtendedNative,
    Native,
    Unknown,
};

[[nodiscard]] std::string_view opcode_name(OpcodeKind kind);

// One classified byte. `conversion` is set for Conversion; `native` holds the native number
// for Native and its high part ((byte - 0x60) * 256, low byte still 0) for ExtendedNative,
// which the interpreter completes with the next code byte.
struct Opcode {
    OpcodeKind kind = OpcodeKind::Unknown;
    ConversionOpcode conversion = ConversionOpcode::Unsupported;
    std::uint16_t native = 0;

    // Inline: the statement loop classifies every token it meets.
    [[nodiscard]] static Opcode from(std::uint8_t byte);

    friend bool operator==(const Opcode&, const Opcode&) = default;
};

namespace detail {
extern const std::array<Opcode, 256> opcode_table;  // by token byte
}  // namespace detail

inline Opcode Opcode::from(std::uint8_t byte) { return detail::opcode_table[byte]; }

// Bit b set: byte b (below 0x39) is a plain token the interpreter runs.
[[nodiscard]] std::uint64_t supported_plain_token_mask();

}  // namespace quorvel::runtime
