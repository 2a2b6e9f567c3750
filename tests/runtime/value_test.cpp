/*
 * Each test pins down one part of the runtime Value model: how kinds are numbered and named,
 * truthiness, structural equality, deep cloning, depth measurement, the debug text, switch
 * comparison, the conversion table, angle units and comma-separated triplet parsing. Most tests
 * are tables of cases run in a loop, with SCOPED_TRACE naming the failing case. The outcome
 * helpers turn both a successful result and an error into one string, so a single EXPECT_EQ checks
 * value and message alike. Every expected value is written in debug_text form, so the DebugForm
 * table also fixes the spelling that every other table relies on.
 */
#include "runtime/value.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel::runtime {
namespace {

using C = ConversionOpcode;

// A quiet NaN, used to check that NaN counts as true, never equals itself under == or switch
// comparison, and converts to zero for byte, int and rotator fields.
const float nan = std::numeric_limits<float>::quiet_NaN();
// Infinity, used for the debug text and string conversion of infinite floats; overflowing parses
// are expected to produce it.
const float inf = std::numeric_limits<float>::infinity();

// A result as one comparable text: the value's debug form, or the error's message.
std::string outcome(const std::expected<Value, Error>& result) {
    // The "error: " prefix keeps a failed result from ever matching a success, because debug_text
    // output always starts with a kind name such as Int( or None.
    return result ? debug_text(*result) : "error: " + result.error().message();
}
// The bool overload serves truthy() and switch_values_equal(), writing the words true and false
// that the case tables use.
std::string outcome(const std::expected<bool, Error>& result) {
    return result ? (*result ? "true" : "false") : "error: " + result.error().message();
}

// Builds a struct from name/value pairs. DebugForm shows that members come out sorted ("A" before
// "b"), and StructuralEquality shows that the order given here does not affect equality.
Value members(std::initializer_list<std::pair<const std::string, Value>> list) {
    return Value::structure(ValueStruct{list});
}

// The values are listed in ValueKind order, so the index loop proves that kind() numbers them 0
// through 12. Name ids (6) and name texts (7) are distinct kinds, but both report the kind name
// "name".
TEST(Value, KindNames) {
    const std::vector<Value> values = {
        Value{}, Value::byte(1), Value::integer(1), Value::floating(1), Value::boolean(true),
        Value::string("s"), Value::name(1), Value::name_text("n"), Value::object(1),
        Value::vector(0, 0, 0), Value::rotator(0, 0, 0), members({}), Value::array({}),
    };
    const std::vector<std::string_view> expected = {
        "none", "byte", "int", "float", "bool", "string", "name", "name", "object", "vector",
        "rotator", "struct", "array",
    };
    // kind_names is expected to map each value to its kind name, keeping the order and length of
    // the input.
    EXPECT_EQ(kind_names(values), expected);
    // Position i in the list must equal the numeric kind, so adding or reordering kinds breaks
    // this check on purpose.
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(static_cast<std::size_t>(values[i].kind()), i);
}

// Scalars are true when non-zero or non-empty. Float -0.0 is false and NaN is true. A name text is
// false only for "None" in any letter case, so "NONE" is false while "" and "Nonee" are true.
// Vectors, rotators, structs and arrays give an error rather than a truth value.
TEST(Value, TruthTable) {
    struct Case {
        Value value;
        const char* truth;
    };
    const Case cases[] = {
        {Value{}, "false"},
        {Value::byte(0), "false"},
        {Value::byte(2), "true"},
        {Value::integer(0), "false"},
        {Value::integer(-1), "true"},
        {Value::floating(0.0f), "false"},
        {Value::floating(-0.0f), "false"},
        {Value::floating(nan), "true"},
        {Value::floating(0.25f), "true"},
        {Value::boolean(false), "false"},
        {Value::boolean(true), "true"},
        {Value::string(""), "false"},
        {Value::string("0"), "true"},
        {Value::name(0), "false"},
        {Value::name(9), "true"},
        {Value::name_text("None"), "false"},
        {Value::name_text("NONE"), "false"},
        {Value::name_text(""), "true"},
        {Value::name_text("Nonee"), "true"},
        {Value::object(0), "false"},
        {Value::object(-1), "true"},
        {Value::vector(1, 0, 0), "error: expected boolean-compatible value, found vector"},
        {Value::rotator(0, 0, 0), "error: expected boolean-compatible value, found rotator"},
        {members({}), "error: expected boolean-compatible value, found struct"},
        {Value::array({}), "error: expected boolean-compatible value, found array"},
    };
    // The trace labels each case with the value's debug text, so a failing row can be found
    // without an index.
    for (const auto& c : cases) {
        SCOPED_TRACE(debug_text(c.value));
        EXPECT_EQ(outcome(c.value.truthy()), c.truth);
    }
}

// Equality is strict about kind: Int 1 differs from Byte 1, and Bool true differs from Int 1.
// Floats and vector parts compare as IEEE numbers, so NaN never matches and 0.0 equals -0.0.
// Strings and struct member names compare case-sensitively, and arrays must match in length.
TEST(Value, StructuralEquality) {
    struct Case {
        Value a, b;
        bool equal;
    };
    const Case cases[] = {
        {Value{}, Value{}, true},
        {Value::integer(1), Value::byte(1), false},
        {Value::byte(1), Value::byte(1), true},
        {Value::boolean(true), Value::integer(1), false},
        {Value::name(3), Value::name_text("3"), false},
        {Value::floating(nan), Value::floating(nan), false},
        {Value::floating(0.0f), Value::floating(-0.0f), true},
        {Value::vector(1, nan, 0), Value::vector(1, nan, 0), false},
        {Value::vector(-0.0f, 2, 3), Value::vector(0, 2, 3), true},
        {Value::rotator(1, 2, 3), Value::rotator(1, 2, 4), false},
        {Value::string("Abc"), Value::string("abc"), false},
        {Value::name_text("Abc"), Value::name_text("Abc"), true},
        {Value::object(4), Value::object(4), true},
        {members({{"A", Value::integer(1)}, {"B", Value::string("x")}}),
         members({{"B", Value::string("x")}, {"A", Value::integer(1)}}), true},
        {members({{"A", Value::integer(1)}}), members({{"A", Value::byte(1)}}), false},
        {members({{"A", Value::integer(1)}}), members({{"a", Value::integer(1)}}), false},
        {Value::array({Value::integer(1)}), Value::array({Value::integer(1), Value{}}), false},
        {Value::array({Value::array({Value::string("deep")})}),
         Value::array({Value::array({Value::string("deep")})}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(debug_text(c.a) + " vs " + debug_text(c.b));
        // Both operand orders are checked, so == must be symmetric across mixed kinds.
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

// Changes a string inside the array and a string inside the nested struct of the clone. The
// original's unchanged debug text shows that clone() copies nested containers instead of sharing
// them.
TEST(Value, CloneIsDeep) {
    const Value original = Value::array({Value::string("a"), members({{"M", Value::string("m")}})});
    Value copy = original.clone();
    *copy.get_if<ValueKind::Array>()->at(0).get_if<ValueKind::String>() = "changed";
    *copy.get_if<ValueKind::Array>()->at(1).get_if<ValueKind::Struct>()->at("M")
         .get_if<ValueKind::String>() = "changed";
    // Both nested strings must still read "a" and "m" here.
    EXPECT_EQ(debug_text(original), "Array([String(\"a\"), Struct({\"M\": String(\"m\")})])");
}

// Depth counts containers, stops counting past the bound, and a value far deeper than any
// script may build (the host can) is still copied, compared and destroyed without recursion
// that could run out of machine stack.
TEST(Value, DeepNestingIsMeasuredAndDestroyedSafely) {
    // A scalar has depth 0, and each enclosing array or struct adds one.
    EXPECT_EQ(Value::integer(1).depth(), 0u);
    EXPECT_EQ(Value::array({}).depth(), 1u);
    // Array, then struct, then array: three containers give depth 3.
    EXPECT_EQ(Value::array({members({{"M", Value::array({})}})}).depth(), 3u);

    Value deep;
    // Each pass moves the previous value into a new single-element array, building a chain 200,000
    // arrays deep around None.
    for (int level = 0; level < 200'000; ++level) deep = Value::array({std::move(deep)});
    // depth() stops at max_value_depth + 1 instead of counting all 200,001 levels, so measuring
    // cost and the result stay bounded.
    EXPECT_EQ(deep.depth(), max_value_depth + 1);
    Value copy = deep;
    *copy.get_if<ValueKind::Array>()->at(0).get_if<ValueKind::Array>() = {};
    EXPECT_EQ(copy.depth(), 2u);
    EXPECT_EQ(deep.depth(), max_value_depth + 1) << "changing a copy leaves the original";
    // Both deep chains are released here, inside the test body, so any stack overflow during their
    // destruction shows up in this test.
    deep = Value{};
    copy = Value{};
}

TEST(Value, DebugForm) {
    struct Case {
        Value value;
        const char* text;
    };
    const Case cases[] = {
        {Value{}, "None"},
        {Value::byte(7), "Byte(7)"},
        {Value::integer(-3), "Int(-3)"},
        {Value::floating(1.0f), "Float(1.0)"},
        {Value::floating(-0.0f), "Float(-0.0)"},
        {Value::floating(0.1f), "Float(0.1)"},
        {Value::floating(0.0001f), "Float(0.0001)"},
        {Value::floating(0.000015f), "Float(1.5e-5)"},
        {Value::floating(1e15f), "Float(1000000000000000.0)"},
        {Value::floating(1e16f), "Float(1e16)"},
        {Value::floating(-3.4028235e38f), "Float(-3.4028235e38)"},
        {Value::floating(nan), "Float(NaN)"},
        {Value::floating(-inf), "Float(-inf)"},
        {Value::boolean(true), "Bool(true)"},
        {Value::string("a\"b\\c\n\r\t"), "String(\"a\\\"b\\\\c\\n\\r\\t\")"},
        {Value::string(std::string{"\0\x01\x7f\xc3\xa9", 5}),
         "String(\"\\0\\u{1}\\u{7f}\xc3\xa9\")"},
        {Value::name(5), "Name(5)"},
        {Value::name_text("It's"), "NameText(\"It's\")"},
        {Value::object(-1), "Object(-1)"},
        {Value::vector(1, 2.5f, -3), "Vector([1.0, 2.5, -3.0])"},
        {Value::rotator(0, 16384, -1), "Rotator([0, 16384, -1])"},
        {members({{"b", Value{}}, {"A", Value::integer(1)}}),
         "Struct({\"A\": Int(1), \"b\": None})"},
        {Value::array({Value::byte(1), Value::array({})}), "Array([Byte(1), Array([])])"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_text(c.value), c.text);
}

// A None switch value matches any case value that is empty for its kind: byte 0, int 0, name id 0,
// either float zero, false, a name text "None" in any case, or object 0. A non-zero object or any
// string is an error. Byte and int compare numerically, so Byte 255 matches Int 255 but not Int
// -1. Name texts match without regard to case, while a name id against a name text is an error.
TEST(Value, SwitchComparison) {
    struct Case {
        Value switch_value, case_value;
        const char* result;
    };
    const Case cases[] = {
        {Value{}, Value{}, "true"},
        {Value{}, Value::byte(0), "true"},
        {Value{}, Value::byte(1), "false"},
        {Value{}, Value::integer(0), "true"},
        {Value{}, Value::name(0), "true"},
        {Value{}, Value::name(2), "false"},
        {Value{}, Value::floating(-0.0f), "true"},
        {Value{}, Value::floating(nan), "false"},
        {Value{}, Value::boolean(false), "true"},
        {Value{}, Value::boolean(true), "false"},
        {Value{}, Value::name_text("nONE"), "true"},
        {Value{}, Value::name_text("Nothing"), "false"},
        {Value{}, Value::object(0), "true"},
        {Value{}, Value::object(3), "error: expected none value, found object"},
        {Value{}, Value::string(""), "error: expected none value, found string"},
        {Value::byte(1), Value::byte(1), "true"},
        {Value::byte(255), Value::integer(255), "true"},
        {Value::byte(255), Value::integer(-1), "false"},
        {Value::integer(1), Value::byte(1), "true"},
        {Value::integer(7), Value::integer(8), "false"},
        {Value::integer(1), Value::floating(1), "error: expected int value, found float"},
        {Value::floating(nan), Value::floating(nan), "false"},
        {Value::floating(0.0f), Value::floating(-0.0f), "true"},
        {Value::boolean(false), Value::boolean(false), "true"},
        {Value::boolean(true), Value::integer(1), "error: expected bool value, found int"},
        {Value::string("Abc"), Value::string("abc"), "false"},
        {Value::string("Abc"), Value::string("Abc"), "true"},
        {Value::name(4), Value::name(4), "true"},
        {Value::name(4), Value::name_text("x"), "error: expected name value, found name"},
        {Value::name_text("x"), Value::name(4), "error: expected name value, found name"},
        {Value::name_text("Door"), Value::name_text("DOOR"), "true"},
        {Value::name_text("Door"), Value::name_text("Doors"), "false"},
        {Value::object(0), Value{}, "true"},
        {Value::object(2), Value{}, "error: expected object value, found none"},
        {Value::object(2), Value::object(2), "true"},
        {Value::vector(1, 2, 3), Value::vector(1, 2, 3), "true"},
        {Value::vector(nan, 2, 3), Value::vector(nan, 2, 3), "false"},
        {Value::rotator(1, 2, 3), Value::rotator(1, 2, 3), "true"},
        {Value::rotator(1, 2, 3), Value::rotator(1, 2, 0), "false"},
        {members({}), members({}), "error: expected struct value, found struct"},
        {Value::array({}), Value{}, "error: expected array value, found none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(debug_text(c.switch_value) + " vs " + debug_text(c.case_value));
        // The expected text is either "true", "false" or the error message, all produced by the
        // bool outcome overload.
        EXPECT_EQ(outcome(operations::switch_values_equal(c.switch_value, c.case_value)),
                  c.result);
    }
}

// Each case runs one conversion opcode on one input. None converts like the zero or empty value of
// the source kind, but ObjectToString and Unsupported reject it.
TEST(Value, ConversionTable) {
    struct Case {
        ConversionOpcode conversion;
        Value input;
        const char* result;
    };
    // Shared expected messages for an input the opcode does not accept; the message names the
    // input kind, not the opcode.
    const char* wrong_int = "error: expected supported conversion input value, found int";
    const char* wrong_none = "error: expected supported conversion input value, found none";
    // IntToByte wraps modulo 256 (300 - 256 = 44). FloatToByte and FloatToInt truncate and
    // saturate, and NaN becomes 0. StringToByte gives 0 when out of range instead of wrapping.
    // StringToInt trims whitespace, including Unicode spaces, and returns 0 for any text it cannot
    // parse as a whole, including overflow. StringToVector needs three fields, returns zeros when
    // short, and ignores anything after the third field.
    const Case cases[] = {
        {C::RotatorToVector, Value::rotator(0, 16384, 0), "Vector([-4.371139e-8, 1.0, 0.0])"},
        {C::RotatorToVector, Value::rotator(0, 16384, 12345), "Vector([-4.371139e-8, 1.0, 0.0])"},
        // Single-precision products: cos(pi/4)^2 rounds below one half.
        {C::RotatorToVector, Value::rotator(8192, 8192, 0),
         "Vector([0.49999997, 0.49999997, 0.70710677])"},
        {C::RotatorToVector, Value{}, "Vector([1.0, 0.0, 0.0])"},
        {C::ByteToInt, Value::byte(200), "Int(200)"},
        {C::ByteToInt, Value::boolean(true), "Int(1)"},
        {C::ByteToInt, Value{}, "Int(0)"},
        {C::ByteToInt, Value::integer(5), wrong_int},
        {C::ByteToBool, Value::byte(0), "Bool(false)"},
        {C::ByteToBool, Value::byte(3), "Bool(true)"},
        {C::ByteToFloat, Value::byte(255), "Float(255.0)"},
        {C::IntToByte, Value::integer(300), "Byte(44)"},
        {C::IntToByte, Value::integer(256), "Byte(0)"},
        {C::IntToByte, Value::integer(-1), "Byte(255)"},
        {C::IntToBool, Value::integer(-5), "Bool(true)"},
        {C::IntToBool, Value::integer(0), "Bool(false)"},
        {C::IntToFloat, Value::integer(16777217), "Float(16777216.0)"},
        {C::IntToFloat, Value::integer(16777219), "Float(16777220.0)"},
        {C::IntToFloat, Value::integer(-2147483647 - 1),
         "Float(-2147483600.0)"},  // shortest digits
        {C::BoolToByte, Value::boolean(true), "Byte(1)"},
        {C::BoolToInt, Value::boolean(false), "Int(0)"},
        {C::BoolToFloat, Value::boolean(true), "Float(1.0)"},
        {C::BoolToFloat, Value{}, "Float(0.0)"},
        {C::FloatToByte, Value::floating(300.0f), "Byte(255)"},
        {C::FloatToByte, Value::floating(-5.0f), "Byte(0)"},
        {C::FloatToByte, Value::floating(254.9f), "Byte(254)"},
        {C::FloatToByte, Value::floating(nan), "Byte(0)"},
        {C::FloatToInt, Value::floating(3.9f), "Int(3)"},
        {C::FloatToInt, Value::floating(-3.9f), "Int(-3)"},
        {C::FloatToInt, Value::floating(nan), "Int(0)"},
        {C::FloatToInt, Value::floating(3e9f), "Int(2147483647)"},
        {C::FloatToInt, Value::floating(-3e9f), "Int(-2147483648)"},
        {C::FloatToInt, Value::floating(-inf), "Int(-2147483648)"},
        {C::FloatToBool, Value::floating(nan), "Bool(true)"},
        {C::FloatToBool, Value::floating(-0.0f), "Bool(false)"},
        {C::Unsupported, Value::integer(1), wrong_int},
        {C::Unsupported, Value{}, wrong_none},
        {C::ObjectToBool, Value::object(0), "Bool(false)"},
        {C::ObjectToBool, Value::object(7), "Bool(true)"},
        {C::NameToBool, Value::name(0), "Bool(false)"},
        {C::NameToBool, Value::name(3), "Bool(true)"},
        {C::NameToBool, Value::name_text("NONE"), "Bool(false)"},
        {C::NameToBool, Value::name_text(""), "Bool(true)"},
        {C::NameToBool, Value{}, "Bool(false)"},
        {C::StringToByte, Value::string("255"), "Byte(255)"},
        {C::StringToByte, Value::string("256"), "Byte(0)"},
        {C::StringToByte, Value::string("-1"), "Byte(0)"},
        {C::StringToByte, Value::string("-0"), "Byte(0)"},
        {C::StringToByte, Value::string("+7"), "Byte(7)"},
        {C::StringToByte, Value::string("\t 42\n"), "Byte(42)"},
        {C::StringToInt, Value::string(" 42 "), "Int(42)"},
        {C::StringToInt, Value::string("\u3000-12\u00a0"), "Int(-12)"},
        {C::StringToInt, Value::string("4 2"), "Int(0)"},
        {C::StringToInt, Value::string("0x10"), "Int(0)"},
        {C::StringToInt, Value::string("2147483648"), "Int(0)"},
        {C::StringToInt, Value::string("99999999999999999999"), "Int(0)"},
        {C::StringToInt, Value::string("-2147483648"), "Int(-2147483648)"},
        {C::StringToInt, Value::string("+"), "Int(0)"},
        {C::StringToInt, Value::string(""), "Int(0)"},
        {C::StringToInt, Value::string("1.0"), "Int(0)"},
        {C::StringToBool, Value::string("1"), "Bool(true)"},
        {C::StringToBool, Value::string("-5"), "Bool(true)"},
        {C::StringToBool, Value::string("True"), "Bool(false)"},
        {C::StringToBool, Value::string("0"), "Bool(false)"},
        {C::StringToBool, Value::string("yes"), "Bool(false)"},
        {C::StringToBool, Value::string(""), "Bool(false)"},
        {C::StringToFloat, Value::string("1e3"), "Float(1000.0)"},
        {C::StringToFloat, Value::string("inf"), "Float(inf)"},
        {C::StringToFloat, Value::string("-Infinity"), "Float(-inf)"},
        {C::StringToFloat, Value::string("nAn"), "Float(NaN)"},
        {C::StringToFloat, Value::string("1.5f"), "Float(0.0)"},
        {C::StringToFloat, Value::string(".5"), "Float(0.5)"},
        {C::StringToFloat, Value::string("5."), "Float(5.0)"},
        {C::StringToFloat, Value::string("+2.5E-1"), "Float(0.25)"},
        {C::StringToFloat, Value::string(" -2.5 "), "Float(-2.5)"},
        {C::StringToFloat, Value::string("0.1"), "Float(0.1)"},
        {C::StringToFloat, Value::string("1e50"), "Float(inf)"},
        {C::StringToFloat, Value::string("-1e50"), "Float(-inf)"},
        {C::StringToFloat, Value::string("1e-50"), "Float(0.0)"},
        {C::StringToFloat, Value::string("0.0000000000000000000000000000000000000000000001e999"),
         "Float(inf)"},
        {C::StringToFloat, Value::string("1e999999999999999999999"), "Float(inf)"},
        {C::StringToFloat, Value::string("1.e1"), "Float(10.0)"},
        {C::StringToFloat, Value::string("-.5"), "Float(-0.5)"},
        {C::StringToFloat, Value::string("3.5e38"), "Float(inf)"},
        {C::StringToFloat, Value::string("3.4028235e38"), "Float(3.4028235e38)"},
        {C::StringToFloat, Value::string("3.4028236e38"), "Float(inf)"},  // past the halfway point
        {C::StringToFloat, Value::string("1e-45"), "Float(1e-45)"},
        {C::StringToFloat, Value::string("+-1"), "Float(0.0)"},
        {C::StringToFloat, Value::string("1 e5"), "Float(0.0)"},
        {C::StringToFloat, Value::string("0x10"), "Float(0.0)"},
        {C::StringToFloat, Value::string("nan(1)"), "Float(0.0)"},
        {C::StringToFloat, Value::string("1,5"), "Float(0.0)"},
        {C::StringToFloat, Value::string("."), "Float(0.0)"},
        {C::StringToFloat, Value::string("1e"), "Float(0.0)"},
        {C::StringToFloat, Value::string("e5"), "Float(0.0)"},
        {C::StringToFloat, Value::string(""), "Float(0.0)"},
        {C::StringToVector, Value::string("1, 2 , 3"), "Vector([1.0, 2.0, 3.0])"},
        {C::StringToVector, Value::string("1,2,3,4"), "Vector([1.0, 2.0, 3.0])"},
        {C::StringToVector, Value::string("1,2,3,x"), "Vector([1.0, 2.0, 3.0])"},
        {C::StringToVector, Value::string("1,2"), "Vector([0.0, 0.0, 0.0])"},
        {C::StringToVector, Value::string("1,x,3"), "Vector([0.0, 0.0, 0.0])"},
        {C::StringToVector, Value::string("1,2,"), "Vector([0.0, 0.0, 0.0])"},
        {C::StringToRotator, Value::string("1.9,-1.9,3e10"), "Rotator([1, -1, 2147483647])"},
        {C::StringToRotator, Value::string("nan,1,2"), "Rotator([0, 1, 2])"},
        {C::StringToRotator, Value::string("1 2 3"), "Rotator([0, 0, 0])"},
        {C::VectorToBool, Value::vector(0, -0.0f, 0), "Bool(false)"},
        {C::VectorToBool, Value::vector(0, 0, nan), "Bool(true)"},
        {C::VectorToRotator, Value::vector(0, 1, 0), "Rotator([0, 16384, 0])"},
        {C::VectorToRotator, Value::vector(0, 0, 1), "Rotator([16384, 0, 0])"},
        {C::VectorToRotator, Value::vector(-1, 0, 0), "Rotator([0, 32768, 0])"},
        {C::VectorToRotator, Value::vector(0, -1, 0), "Rotator([0, -16384, 0])"},
        {C::VectorToRotator, Value::vector(5, 5, 0), "Rotator([0, 8192, 0])"},
        {C::VectorToRotator, Value{}, "Rotator([0, 0, 0])"},
        {C::RotatorToBool, Value::rotator(0, 0, 0), "Bool(false)"},
        {C::RotatorToBool, Value::rotator(0, 0, 1), "Bool(true)"},
        {C::ByteToString, Value::byte(255), "String(\"255\")"},
        {C::IntToString, Value::integer(-12), "String(\"-12\")"},
        {C::IntToString, Value{}, "String(\"0\")"},
        {C::BoolToString, Value::boolean(true), "String(\"True\")"},
        {C::BoolToString, Value::boolean(false), "String(\"False\")"},
        {C::FloatToString, Value::floating(1.0f), "String(\"1\")"},
        {C::FloatToString, Value::floating(0.5f), "String(\"0.5\")"},
        {C::FloatToString, Value::floating(1e-7f), "String(\"0.0000001\")"},
        {C::FloatToString, Value::floating(1e20f), "String(\"100000000000000000000\")"},
        {C::FloatToString, Value::floating(0.1f), "String(\"0.1\")"},
        {C::FloatToString, Value::floating(-0.0f), "String(\"-0\")"},
        {C::FloatToString, Value::floating(nan), "String(\"NaN\")"},
        {C::FloatToString, Value::floating(inf), "String(\"inf\")"},
        {C::FloatToString, Value::floating(-inf), "String(\"-inf\")"},
        {C::ObjectToString, Value::object(3),
         "error: expected supported conversion input value, found object"},
        {C::ObjectToString, Value{}, wrong_none},
        {C::NameToString, Value::name_text("Foo"), "String(\"Foo\")"},
        {C::NameToString, Value{}, "String(\"None\")"},
        {C::NameToString, Value::name(3),
         "error: expected supported conversion input value, found name"},
        {C::VectorToString, Value::vector(1, 0.5f, -2), "String(\"1,0.5,-2\")"},
        {C::RotatorToString, Value::rotator(0, 16384, -1), "String(\"0,16384,-1\")"},
        {C::StringToName, Value::string(" Foo"), "NameText(\" Foo\")"},
        {C::StringToName, Value{}, "NameText(\"\")"},
        {C::StringToInt, Value::integer(1), wrong_int},
        {C::VectorToString, Value::rotator(0, 0, 0),
         "error: expected supported conversion input value, found rotator"},
    };
    // The trace combines the opcode name and the input's debug text to identify the row.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{conversion_name(c.conversion)} + " of " + debug_text(c.input));
        // operations::convert returns an expected<Value, Error>, rendered by the Value overload of
        // outcome.
        EXPECT_EQ(outcome(operations::convert(c.conversion, c.input)), c.result);
    }
}

// 16384 units is a quarter turn, and VectorToRotator in the table maps (0, 1, 0) to yaw 16384 and
// (-1, 0, 0) to 32768.
TEST(Value, AngleConstantsAreSinglePrecision) {
    // A quarter turn is pi/2 rounded to a float, and back again exactly 16384: the product is
    // a float product (in double it would truncate to 16383).
    EXPECT_EQ(std::bit_cast<std::uint32_t>(operations::units_to_radians(16384)), 0x3FC90FDBu);
    // The round trip must give back exactly 16384, which holds only because the conversion is
    // carried out in float.
    EXPECT_EQ(operations::radians_to_units(operations::units_to_radians(16384)), 16384);
    // A negative half turn also survives the round trip exactly.
    EXPECT_EQ(operations::radians_to_units(operations::units_to_radians(-32768)), -32768);
    // Radians far beyond the int range saturate at the largest int, matching FloatToInt.
    EXPECT_EQ(operations::radians_to_units(1e10f), 2147483647);
    // NaN radians become 0 units, as NaN fields do in StringToRotator.
    EXPECT_EQ(operations::radians_to_units(nan), 0);
}

// Whitespace, including a no-break space and a tab, is trimmed around each field. Exponents are
// accepted, and text after the third comma is ignored, even when it is not a number.
TEST(Value, TripletParsing) {
    const auto v = operations::parse_string_triplet("\u00a01 ,\t2.5,-3e1 ,ignored");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->x, 1.0f);
    EXPECT_EQ(v->y, 2.5f);
    EXPECT_EQ(v->z, -30.0f);
    // An empty string has no fields, so parsing fails instead of producing zeros.
    EXPECT_FALSE(operations::parse_string_triplet(""));
    // Parsing fails on empty fields between commas; StringToVector turns such failures into a zero
    // vector.
    EXPECT_FALSE(operations::parse_string_triplet(",,"));
    // A single empty field in the middle is enough to reject the whole triplet.
    EXPECT_FALSE(operations::parse_string_triplet("1,,3"));
}

}  // namespace
}  // namespace quorvel::runtime
