#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "runtime/error.h"
#include "runtime/value.h"

namespace quorvel::runtime {

// Selects one member of a vector, rotator or structure for the StructMember token. The frame
// holds one per member reference its code uses; copied deeply (name and zero value included).
struct StructMember {
    enum class Kind : std::uint8_t { X, Y, Z, Pitch, Yaw, Roll, Named };

    Kind kind = Kind::X;
    std::string name = {};  // Named only
    Value zero = {};        // Named only: what a missing member reads as

    [[nodiscard]] static StructMember named(std::string name, Value zero) {
        return StructMember{Kind::Named, std::move(name), std::move(zero)};
    }

    // The member's value in `container` (consumed). Errors: Type for a container that cannot
    // hold this member.
    [[nodiscard]] std::expected<Value, Error> get(Value container) const;
    // Writes `new_value` into `container` in place; a None container first becomes this
    // member's container kind with zero content, and stays so even when the write fails.
    // Errors: Type for a container or value of the wrong kind.
    [[nodiscard]] std::expected<void, Error> set(Value& container, Value new_value) const;
};

// The compound operators the interpreter performs itself, by native function number.
enum class CompoundAssignment : std::uint16_t {
    MultiplyEqual_IntFloat = 159,
    DivideEqual_IntFloat = 160,
    AddEqual_IntInt = 161,
    SubtractEqual_IntInt = 162,
    MultiplyEqual_FloatFloat = 182,
    DivideEqual_FloatFloat = 183,
    AddEqual_FloatFloat = 184,
    SubtractEqual_FloatFloat = 185,
    MultiplyEqual_VectorFloat = 221,
    DivideEqual_VectorFloat = 222,
    AddEqual_VectorVector = 223,
    SubtractEqual_VectorVector = 224,
    MultiplyEqual_VectorVector = 297,
};

// The compound operator of a native number, if it is one.
[[nodiscard]] std::optional<CompoundAssignment> compound_assignment_for(std::uint16_t native);

// Whether the frame runs the increment and decrement native `native` (137-140, 163-166).
[[nodiscard]] bool is_increment_decrement(std::uint16_t native);

namespace operations {

// The new left value of `left op= right`. A None left value is the operator's zero first.
// Errors: Type when the operands are not of the operator's kinds.
[[nodiscard]] std::expected<Value, Error> compound_assignment(CompoundAssignment operation,
                                                              Value left, const Value& right);

// What `++`/`--` native `native` stores back, and the value of the expression, in that order.
// Errors: Type when the value is not the native's operand kind.
[[nodiscard]] std::expected<std::pair<Value, Value>, Error> increment_decrement(
    std::uint16_t native, const Value& value);

// A copy of element `index` of an Array, the index clamped into the array. Errors: ArrayIndex
// for an empty array, Type for a value that is not an Array.
[[nodiscard]] std::expected<Value, Error> array_element(const Value& array, std::int32_t index);

// The unit X, Y and Z axes of a rotator, in single precision.
[[nodiscard]] std::array<Vector, 3> rotator_axes(const Rotator& rotator);

}  // namespace operations

}  // namespace quorvel::runtime
