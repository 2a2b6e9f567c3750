/*
 * Exercises the value helpers the frame uses. These are StructMember reads and writes on vector,
 * rotator and struct values, compound assignment and increment operations, clamped array indexing,
 * and the axes a rotator spans. Each table case feeds one input through a helper and checks either
 * the resulting value or the exact error message, so the wording of the errors is also under test.
 */
#include "runtime/frame/operations.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace quorvel::runtime {
namespace {

using Kind = StructMember::Kind;
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

TEST(FrameOperations, StructMemberGet) {
    // X and Z resolve by name in a struct, giving float 0 when absent. Pitch still fails here,
    // even though this struct has a Pitch field.
    ValueStruct with_x{{"X", Value::floating(4)}, {"Pitch", Value::integer(1)}};
    struct Case {
        const char* name;
        StructMember member;
        Value container;
        std::optional<Value> expected;  // nothing: a Type error
    };
    // A None container reads as zero of the member's type: float 0 for a vector axis and int 0 for
    // a rotator axis. A named member that is missing, or read from None, yields the default it was
    // built with.
    const Case cases[] = {
        {"X of vector", {Kind::X}, Value::vector(1, 2, 3), Value::floating(1)},
        {"Yaw of rotator", {Kind::Yaw}, Value::rotator(0, 16384, 0), Value::integer(16384)},
        {"X of none", {Kind::X}, Value{}, Value::floating(0)},
        {"Roll of none", {Kind::Roll}, Value{}, Value::integer(0)},
        {"X of struct", {Kind::X}, Value::structure(with_x), Value::floating(4)},
        {"Z of struct without it", {Kind::Z}, Value::structure(with_x), Value::floating(0)},
        {"Pitch of struct", {Kind::Pitch}, Value::structure(with_x), std::nullopt},
        {"named missing", StructMember::named("Foo", Value::integer(3)), Value::structure({}),
         Value::integer(3)},
        {"named of none", StructMember::named("Foo", Value::byte(1)), Value{}, Value::byte(1)},
        {"X of int", {Kind::X}, Value::integer(1), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = c.member.get(c.container);
        if (c.expected) {
            ASSERT_TRUE(got) << got.error().message();
            EXPECT_EQ(*got, *c.expected);
        } else {
            ASSERT_FALSE(got);
            // The message names the container's kind, for example "found int" for the int case.
            EXPECT_EQ(got.error().message(), fmt::format(
                "expected matching struct, vector, or rotator value, found {}",
                c.container.kind_name()));
        }
    }
}

TEST(FrameOperations, StructMemberSet) {
    struct Case {
        const char* name;
        StructMember member;
        Value container;
        Value new_value;
        Value after;         // the container afterwards, also when the write fails
        const char* error;   // null: succeeds
    };
    // A write to None creates the container first, so Y of None becomes vector(0, 5, 0). The
    // required value type follows the container rather than the member: a vector wants float even
    // for Pitch, and a rotator wants int even for X.
    const Case cases[] = {
        {"Y of none", {Kind::Y}, Value{}, Value::floating(5), Value::vector(0, 5, 0), nullptr},
        {"named of none", StructMember::named("Foo", {}), Value{}, Value::integer(2),
         Value::structure({{"Foo", Value::integer(2)}}), nullptr},
        {"Roll to a float", {Kind::Roll}, Value::rotator(1, 2, 3), Value::floating(1),
         Value::rotator(1, 2, 3), "expected int value, found float"},
        {"Roll of none to a float", {Kind::Roll}, Value{}, Value::floating(1),
         Value::rotator(0, 0, 0), "expected int value, found float"},
        {"X of struct", {Kind::X}, Value::structure({}), Value::floating(1),
         Value::structure({{"X", Value::floating(1)}}), nullptr},
        {"X of struct to an int", {Kind::X}, Value::structure({}), Value::integer(1),
         Value::structure({}), "expected matching vector or rotator value, found int"},
        {"Pitch of vector", {Kind::Pitch}, Value::vector(1, 2, 3), Value::integer(1),
         Value::vector(1, 2, 3), "expected float value, found int"},
        {"X of rotator", {Kind::X}, Value::rotator(1, 2, 3), Value::floating(1),
         Value::rotator(1, 2, 3), "expected int value, found float"},
        {"named of int", StructMember::named("Foo", {}), Value::integer(1), Value::integer(2),
         Value::integer(1), "expected struct value, found int"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This is a copy, because set writes through its first argument.
        Value container = c.container;
        const auto result = c.member.set(container, c.new_value);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message(), c.error);
        } else {
            EXPECT_TRUE(result) << result.error().message();
        }
        // This is checked on failure too. Roll of None with a float fails yet leaves a zero
        // rotator behind, while every other failing row leaves the container as it was.
        EXPECT_EQ(container, c.after);
    }
}

TEST(FrameOperations, CompoundAssignments) {
    using enum CompoundAssignment;
    // NaN as the multiplier gives int_min, like any product outside int range.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        CompoundAssignment operation;
        Value left, right;
        Value expected;
    };
    // Int results of add and subtract wrap, so 2147483647 + 1 gives int_min. Int-by-float results
    // truncate toward zero: 3 * 0.5 = 1.5 gives 1, and -7 / 2 gives -3. A result outside int
    // range, such as 2 * 2e9, -2 * 2e9 or 1 / 1e-10, gives int_min.
    const Case cases[] = {
        {AddEqual_IntInt, Value::integer(2147483647), Value::integer(1), Value::integer(int_min)},
        {SubtractEqual_IntInt, Value::integer(int_min), Value::integer(1),
         Value::integer(2147483647)},
        {MultiplyEqual_IntFloat, Value::integer(3), Value::floating(0.5f), Value::integer(1)},
        {MultiplyEqual_IntFloat, Value::integer(2), Value::floating(2e9f), Value::integer(int_min)},
        {MultiplyEqual_IntFloat, Value::integer(-2), Value::floating(2e9f),
         Value::integer(int_min)},
        {MultiplyEqual_IntFloat, Value::integer(2), Value::floating(nan), Value::integer(int_min)},
        {MultiplyEqual_IntFloat, Value::integer(-1), Value::floating(5e8f),
         Value::integer(-500000000)},
        {DivideEqual_IntFloat, Value::integer(7), Value::floating(2.0f), Value::integer(3)},
        {DivideEqual_IntFloat, Value::integer(7), Value::floating(0.0f), Value::integer(0)},
        {DivideEqual_IntFloat, Value::integer(7), Value::floating(-0.0f), Value::integer(0)},
        {DivideEqual_IntFloat, Value::integer(-7), Value::floating(2.0f), Value::integer(-3)},
        // Divided in double: 2147483647 / 1 stays in range although its float is 2^31.
        {DivideEqual_IntFloat, Value::integer(2147483647), Value::floating(1.0f),
         Value::integer(2147483647)},
        {DivideEqual_IntFloat, Value::integer(1), Value::floating(1e-10f),
         Value::integer(int_min)},
        {AddEqual_IntInt, Value{}, Value::integer(4), Value::integer(4)},
        {AddEqual_FloatFloat, Value{}, Value::floating(1.5f), Value::floating(1.5f)},
        {DivideEqual_FloatFloat, Value::floating(1), Value::floating(0), Value::floating(INFINITY)},
        {SubtractEqual_FloatFloat, Value::floating(1), Value::floating(0.25f),
         Value::floating(0.75f)},
        {MultiplyEqual_VectorFloat, Value::vector(1, 2, 3), Value::floating(2),
         Value::vector(2, 4, 6)},
        {DivideEqual_VectorFloat, Value::vector(1, -1, 2), Value::floating(0),
         Value::vector(INFINITY, -INFINITY, INFINITY)},
        {SubtractEqual_VectorVector, Value{}, Value::vector(1, 2, 3), Value::vector(-1, -2, -3)},
        {MultiplyEqual_VectorVector, Value::vector(1, 2, 3), Value::vector(2, 3, 4),
         Value::vector(2, 6, 12)},
    };
    for (const auto& c : cases) {
        // The trace shows the operation as its number next to both operands, so a failing row can
        // be located.
        SCOPED_TRACE(fmt::format("{} {} {}", static_cast<int>(c.operation), debug_text(c.left),
                                 debug_text(c.right)));
        // A None left side counts as zero of the operand type: None += 4 gives 4, and None -= (1,
        // 2, 3) gives (-1, -2, -3). Float and vector division by zero give signed infinities,
        // while an int divided by 0.0 or -0.0 gives 0.
        const auto got = operations::compound_assignment(c.operation, c.left, c.right);
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(*got, c.expected);
    }

    // Operand kinds must match the operation, so an int-int add with a float on the right fails
    // instead of converting.
    const auto mismatch = operations::compound_assignment(AddEqual_IntInt, Value::integer(1),
                                                          Value::floating(1));
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().message(),
              "expected matching compound arithmetic operands value, found int");
    // compound_assignment_for maps a native number to its operation; 163 maps to none, while 297
    // is the vector-by-vector multiply.
    EXPECT_FALSE(compound_assignment_for(163));
    EXPECT_EQ(compound_assignment_for(297), MultiplyEqual_VectorVector);
}

TEST(FrameOperations, IncrementRejectsTheOtherKind) {
    // Each increment number accepts one operand kind, and 137 rejects an int.
    const auto wrong = operations::increment_decrement(137, Value::integer(1));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(),
              "expected matching byte or int increment operand value, found int");
    // 163 rejects None, unlike compound assignment, which reads None as zero.
    EXPECT_FALSE(operations::increment_decrement(163, Value{}));
    // With 166 on int_min, first is the stored value, wrapped to the int maximum, and second is
    // the value before the step.
    const auto post = operations::increment_decrement(166, Value::integer(int_min));
    ASSERT_TRUE(post);
    EXPECT_EQ(post->first, Value::integer(2147483647));
    EXPECT_EQ(post->second, Value::integer(int_min));
}

TEST(FrameOperations, ArrayElementClamps) {
    const Value array = Value::array({Value::integer(10), Value::integer(20), Value::integer(30)});
    // Static indexes clamp into the range 0 to length - 1: -5 and int_min read the first element,
    // and 7 reads the last.
    EXPECT_EQ(operations::array_element(array, -5), Value::integer(10));
    EXPECT_EQ(operations::array_element(array, 7), Value::integer(30));
    EXPECT_EQ(operations::array_element(array, int_min), Value::integer(10));
    // Clamping needs at least one element, so index 0 on an empty array is an error. A non-array
    // container fails as well.
    const auto empty = operations::array_element(Value::array({}), 0);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "array index 0 is outside array length 0");
    EXPECT_FALSE(operations::array_element(Value::integer(1), 0));
}

TEST(FrameOperations, RotatorAxes) {
    // The zero rotator yields the unit X, Y and Z axes, in that order.
    const auto identity = operations::rotator_axes(Rotator{0, 0, 0});
    EXPECT_EQ(Value::vector(identity[0].x, identity[0].y, identity[0].z), Value::vector(1, 0, 0));
    EXPECT_EQ(Value::vector(identity[1].x, identity[1].y, identity[1].z), Value::vector(0, 1, 0));
    EXPECT_EQ(Value::vector(identity[2].x, identity[2].y, identity[2].z), Value::vector(0, 0, 1));

    // A yaw of 16384 turns X onto +Y and Y onto -X, which is a turn about Z.
    const auto turned = operations::rotator_axes(Rotator{0, 16384, 0});
    EXPECT_NEAR(turned[0].x, 0, 1e-6);
    EXPECT_NEAR(turned[0].y, 1, 1e-6);
    EXPECT_NEAR(turned[1].x, -1, 1e-6);
    EXPECT_NEAR(turned[1].y, 0, 1e-6);

    // Any rotation: three unit axes at right angles, Z = X × Y.
    const auto [x, y, z] = operations::rotator_axes(Rotator{3000, -12000, 7000});
    const auto dot = [](const Vector& a, const Vector& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z;
    };
    EXPECT_NEAR(dot(x, x), 1, 1e-5);
    EXPECT_NEAR(dot(y, y), 1, 1e-5);
    EXPECT_NEAR(dot(x, y), 0, 1e-5);
    EXPECT_NEAR(dot(y, z), 0, 1e-5);
    // X of the cross product X × Y must equal Z's X, which fixes the handedness of the axes.
    EXPECT_NEAR(x.y * y.z - x.z * y.y, z.x, 1e-5);
}

}  // namespace
}  // namespace quorvel::runtime
