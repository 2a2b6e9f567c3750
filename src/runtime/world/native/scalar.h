#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/value.h"

namespace quorvel::world {

// The operators and maths functions of the script language that work on their operands
// alone, with their native numbers and whether a none operand counts as the zero value.
// The variant names are the names the operand messages use.
#define QUORVEL_SCALAR_NATIVES(X)                  \
    X(Concat_StrStr, 112, Keep)                    \
    X(At_StrStr, 168, Keep)                        \
    X(EqualEqual_ObjectObject, 114, Keep)          \
    X(NotEqual_ObjectObject, 119, Keep)            \
    X(EqualEqual_StrStr, 122, Keep)                \
    X(NotEqual_StrStr, 123, Keep)                  \
    X(ComplementEqual_StrStr, 124, Keep)           \
    X(Len, 125, Keep)                              \
    X(InStr, 126, Keep)                            \
    X(Mid, 127, Keep)                              \
    X(Left, 128, Keep)                             \
    X(Right, 234, Keep)                            \
    X(Caps, 235, Text)                             \
    X(Not_PreBool, 129, Keep)                      \
    X(AndAnd_BoolBool, 130, Keep)                  \
    X(XorXor_BoolBool, 131, Keep)                  \
    X(OrOr_BoolBool, 132, Keep)                    \
    X(EqualEqual_BoolBool, 242, Keep)              \
    X(NotEqual_BoolBool, 243, Keep)                \
    X(Subtract_PreInt, 143, Int)                   \
    X(Multiply_IntInt, 144, Int)                   \
    X(Divide_IntInt, 145, Int)                     \
    X(Add_IntInt, 146, Int)                        \
    X(Subtract_IntInt, 147, Int)                   \
    X(LessLess_IntInt, 148, Int)                   \
    X(GreaterGreater_IntInt, 149, Keep)            \
    X(GreaterGreaterGreater_IntInt, 196, Int)      \
    X(Less_IntInt, 150, Int)                       \
    X(Greater_IntInt, 151, Int)                    \
    X(LessEqual_IntInt, 152, Int)                  \
    X(GreaterEqual_IntInt, 153, Int)               \
    X(EqualEqual_IntInt, 154, Int)                 \
    X(NotEqual_IntInt, 155, Int)                   \
    X(And_IntInt, 156, Int)                        \
    X(Min, 249, Int)                               \
    X(Max, 250, Int)                               \
    X(Clamp, 251, Int)                             \
    X(Subtract_PreFloat, 169, Float)               \
    X(Multiply_FloatFloat, 171, Float)             \
    X(Divide_FloatFloat, 172, Float)               \
    X(Percent_FloatFloat, 173, Keep)               \
    X(Add_FloatFloat, 174, Float)                  \
    X(Subtract_FloatFloat, 175, Float)             \
    X(Less_FloatFloat, 176, Float)                 \
    X(Greater_FloatFloat, 177, Float)              \
    X(LessEqual_FloatFloat, 178, Float)            \
    X(GreaterEqual_FloatFloat, 179, Float)         \
    X(EqualEqual_FloatFloat, 180, Float)           \
    X(NotEqual_FloatFloat, 181, Float)             \
    X(Abs, 186, Float)                             \
    X(Sin, 187, Keep)                              \
    X(Cos, 188, Keep)                              \
    X(Tan, 189, Keep)                              \
    X(Sqrt, 193, Float)                            \
    X(FMin, 244, Float)                            \
    X(FMax, 245, Float)                            \
    X(FClamp, 246, Float)                          \
    X(Subtract_PreVector, 211, Keep)               \
    X(Multiply_VectorFloat, 212, Keep)             \
    X(Multiply_FloatVector, 213, Keep)             \
    X(Multiply_VectorVector, 296, Keep)            \
    X(Divide_VectorFloat, 214, Keep)               \
    X(Add_VectorVector, 215, Keep)                 \
    X(Subtract_VectorVector, 216, Keep)            \
    X(LessLess_VectorRotator, 275, Keep)           \
    X(GreaterGreater_VectorRotator, 276, Keep)     \
    X(EqualEqual_VectorVector, 217, Keep)          \
    X(NotEqual_VectorVector, 218, Keep)            \
    X(Dot_VectorVector, 219, Keep)                 \
    X(Cross_VectorVector, 220, Keep)               \
    X(VSize, 225, Keep)                            \
    X(Normal, 226, Keep)                           \
    X(MirrorVectorByNormal, 300, Keep)             \
    X(Chr, 236, Int)                               \
    X(Asc, 237, Keep)                              \
    X(Multiply_RotatorFloat, 287, Keep)            \
    X(Multiply_FloatRotator, 288, Keep)            \
    X(Divide_RotatorFloat, 289, Keep)              \
    X(Add_RotatorRotator, 316, Keep)               \
    X(Subtract_RotatorRotator, 317, Keep)

enum class ScalarNative : std::uint8_t {
#define QUORVEL_SCALAR_VARIANT(name, number, zero) name,
    QUORVEL_SCALAR_NATIVES(QUORVEL_SCALAR_VARIANT)
#undef QUORVEL_SCALAR_VARIANT
};

// The variant bound to a native number; none for numbers outside 112..317 and for the gaps.
[[nodiscard]] std::optional<ScalarNative> scalar_native_for(std::uint16_t number);
[[nodiscard]] std::string_view scalar_native_name(ScalarNative native);
// Every native number that has a variant, ascending.
[[nodiscard]] std::span<const std::uint16_t> scalar_native_numbers();

// Evaluates one scalar native. Errors: "native 0x... is not implemented" for a number
// without a variant, "{name} does not accept operands ({kinds})", the FMin/FMax form,
// "integer division by zero or overflow" and the interpreter's truth-conversion text.
[[nodiscard]] std::expected<runtime::Value, std::string> scalar_native(
    std::uint16_t number, std::span<const runtime::Value> operands);

// The seed of the world's random generator; a state of 0 (which a damaged save could bring)
// is replaced by it before a draw, since xorshift never leaves 0.
inline constexpr std::uint32_t random_seed = 0x6D2B79F5;

// One xorshift32 step: the new state, which is also the draw.
[[nodiscard]] std::uint32_t random_draw(std::uint32_t& state);
// A draw's top 24 bits scaled into [0, 1).
[[nodiscard]] float random_unit(std::uint32_t draw);
// Yaw, then pitch (and with `with_roll` the roll), each a draw's top 16 bits.
[[nodiscard]] runtime::Rotator random_rotator(std::uint32_t& state, bool with_roll);
// A point drawn uniformly inside the unit ball (rejecting points outside it and too near
// the centre), scaled onto the sphere.
[[nodiscard]] runtime::Vector random_unit_vector(std::uint32_t& state);

// The index of the first bone called `name` (ASCII letters in any case); 0 without a list,
// without a match, or for an index past the 32-bit range.
[[nodiscard]] std::int32_t bone_number(const std::vector<std::string>* bones, std::string_view name);

// How well a target at `target` suits an aim from `origin` along `aim` (unnormalised):
// (cosine, distance), or none when the target is at the origin, farther than 2500 units,
// behind, below the minimum cosine or the cosine is not a number.
[[nodiscard]] std::optional<std::pair<float, float>> target_score(runtime::Vector origin,
                                                                  runtime::Vector aim,
                                                                  runtime::Vector target,
                                                                  float minimum_cosine);

}  // namespace quorvel::world
