/*
 * Evaluates the scalar natives by native number: string, boolean, integer, float, vector and
 * rotator operators and functions. It also holds free helpers for random draws, bone lookup and
 * target scoring. One X-macro list yields rows of variant, number, zero kind and name;
 * number_table maps a number back to its row and sorted_numbers lists the numbers ascending.
 * scalar_native looks a number up, replaces none operands with the row's zero value and checks
 * kinds with operands_fit; only then does it call evaluate, whose accessors assume that check
 * passed. The random helpers advance one caller-owned xorshift state.
 */
#include "runtime/world/native/scalar.h"

#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "base/ascii.h"
#include "base/checked.h"
#include "base/text.h"
#include "runtime/frame/operations.h"
#include "runtime/world/execution/call.h"

namespace quorvel::world {

using runtime::Rotator;
using runtime::Value;
using runtime::ValueKind;
using runtime::Vector;

namespace {

// How scalar_native fills a none operand: Keep leaves it, the others substitute an empty string,
// integer 0 or float 0.
enum class Zero : std::uint8_t { Keep, Text, Int, Float };

struct Row {
    ScalarNative native;
    std::uint16_t number;
    Zero zero;
    std::string_view name;
};

// row_of indexes this array by the enum's value, so it only works if ScalarNative lists its
// variants in the same order as QUORVEL_SCALAR_NATIVES.
constexpr std::array rows{
#define QUORVEL_SCALAR_ROW(name, number, zero) \
    Row{ScalarNative::name, number, Zero::zero, #name},
    QUORVEL_SCALAR_NATIVES(QUORVEL_SCALAR_ROW)
#undef QUORVEL_SCALAR_ROW
};

constexpr std::uint16_t first_number = 112;
constexpr std::uint16_t last_number = 317;
// Marks in-range numbers with no row; row indices are stored in one byte, so at most 255 rows fit.
constexpr std::uint8_t no_variant = 0xFF;

// Variant index by native number minus 112.
constexpr auto number_table = [] {
    // There are 206 slots, one per number from 112 to 317. A row number outside that range makes
    // the constant evaluation fail to compile. Numbers must be distinct, since a later row
    // overwrites an earlier one's slot.
    std::array<std::uint8_t, last_number - first_number + 1> table{};
    table.fill(no_variant);
    for (std::size_t i = 0; i < rows.size(); ++i)
        table[rows[i].number - first_number] = static_cast<std::uint8_t>(i);
    return table;
}();

constexpr auto sorted_numbers = [] {
    std::array<std::uint16_t, rows.size()> numbers{};
    std::size_t count = 0;
    // Walking the slots in order yields the numbers ascending: a row numbered 112 lands first
    // whatever its place in rows.
    for (std::size_t i = 0; i < number_table.size(); ++i)
        if (number_table[i] != no_variant)
            numbers[count++] = static_cast<std::uint16_t>(first_number + i);
    return numbers;
}();

const Row& row_of(ScalarNative native) { return rows[static_cast<std::size_t>(native)]; }

using runtime::kind_list;

Value zero_value(Zero zero) {
    switch (zero) {
        case Zero::Text: return Value::string({});
        case Zero::Int: return Value::integer(0);
        case Zero::Float: return Value::floating(0.0f);
        case Zero::Keep: break;
    }
    return {};
}

// Whether the operands are exactly of these kinds, in order.
bool kinds_are(std::span<const Value> operands, std::initializer_list<ValueKind> kinds) {
    // A count mismatch fails before any kind is compared, so extra or missing operands never reach
    // the accessors.
    if (operands.size() != kinds.size()) return false;
    std::size_t i = 0;
    for (ValueKind kind : kinds)
        if (operands[i++].kind() != kind) return false;
    return true;
}

// Character (Unicode scalar value) boundaries: the byte offset of every character start, then
// the text's length. Continuation bytes never start a character.
std::vector<std::size_t> character_starts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(text.size());
    return starts;
}

std::int32_t character_count(std::string_view text) {
    // Counts in 64 bits and saturates at the int32 maximum instead of wrapping for enormous texts.
    std::int64_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return static_cast<std::int32_t>(std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max()));
}

// Characters [first, first + count) of `text`, both clamped into the text.
std::string characters(std::string_view text, std::int64_t first, std::int64_t count) {
    // Example: "héllo" with first 1 and count 10 has length 5, so count clamps to 4 and the result
    // is "éllo". Slicing only at start offsets never splits a multi-byte character.
    const auto starts = character_starts(text);
    const std::int64_t length = static_cast<std::int64_t>(starts.size()) - 1;
    first = std::clamp<std::int64_t>(first, 0, length);
    count = std::clamp<std::int64_t>(count, 0, length - first);
    const std::size_t begin = starts[static_cast<std::size_t>(first)];
    const std::size_t end = starts[static_cast<std::size_t>(first + count)];
    return std::string{text.substr(begin, end - begin)};
}

std::int32_t find_characters(std::string_view text, std::string_view part) {
    // Searches bytes, then turns the byte offset into a character index: "b" in "aéb" is found at
    // byte 3 and returns 2. An empty part matches at 0.
    const std::size_t at = text.find(part);
    if (at == std::string_view::npos) return -1;
    return character_count(text.substr(0, at));
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return base::ascii_iequals(a, b);
}

// Full Unicode upper case (ß becomes SS); invalid UTF-8 is read with replacement characters.
std::string upper_case(std::string_view text) {
    if (text.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t units = 0;
    // ICU takes int32 lengths, so the byte count is capped at INT32_MAX / 4 and longer input is
    // cut there.
    const auto length = static_cast<std::int32_t>(
        std::min<std::size_t>(text.size(), std::numeric_limits<std::int32_t>::max() / 4));
    // A preflight call with no buffer only measures: ICU sets U_BUFFER_OVERFLOW_ERROR along with
    // the unit count, so that status is expected. Every real failure returns the input unchanged.
    u_strFromUTF8WithSub(nullptr, 0, &units, text.data(), length, 0xFFFD, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::string{text};
    std::u16string wide(static_cast<std::size_t>(units), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(wide.data(), units, nullptr, text.data(), length, 0xFFFD, nullptr,
                         &status);
    if (U_FAILURE(status)) return std::string{text};
    // Case mapping can grow the text; one ß unit becomes the two of SS. Eight spare units cover
    // small growth, and on overflow the buffer takes the size ICU reported and mapping runs once
    // more.
    std::u16string upper(wide.size() + 8, u'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        const std::int32_t size =
            u_strToUpper(upper.data(), static_cast<std::int32_t>(upper.size()), wide.data(),
                         static_cast<std::int32_t>(wide.size()), "", &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            upper.assign(static_cast<std::size_t>(size), u'\0');
            continue;
        }
        if (U_FAILURE(status)) return std::string{text};
        upper.resize(static_cast<std::size_t>(size));
        break;
    }
    std::string out;
    std::int32_t bytes = 0;
    status = U_ZERO_ERROR;
    // The same measure-then-convert pattern turns the upper-cased units back into UTF-8.
    u_strToUTF8(nullptr, 0, &bytes, upper.data(), static_cast<std::int32_t>(upper.size()), &status);
    out.assign(static_cast<std::size_t>(bytes), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), bytes, nullptr, upper.data(), static_cast<std::int32_t>(upper.size()),
                &status);
    if (U_FAILURE(status)) return std::string{text};
    return out;
}

float dot(Vector a, Vector b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
Vector scaled(Vector v, float f) { return {v.x * f, v.y * f, v.z * f}; }
Vector plus(Vector a, Vector b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector minus(Vector a, Vector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Value vector_value(Vector v) { return Value::vector(v.x, v.y, v.z); }
Value rotator_value(Rotator r) { return Value::rotator(r.pitch, r.yaw, r.roll); }

std::int32_t scaled_component(std::int32_t component, float factor, bool divide) {
    const float c = static_cast<float>(component);
    return base::saturating_cast<std::int32_t>(divide ? c / factor : c * factor);
}
Rotator scaled_rotator(Rotator r, float factor, bool divide) {
    return {scaled_component(r.pitch, factor, divide), scaled_component(r.yaw, factor, divide),
            scaled_component(r.roll, factor, divide)};
}

std::expected<bool, std::string> truth(const Value& value) {
    // Turns the truthiness error into its text so the boolean operators can return it directly.
    auto result = value.truthy();
    if (!result) return std::unexpected{result.error().text()};
    return *result;
}

std::int32_t handle_or_zero(const Value& value) {
    // None and non-objects both give 0, so object comparisons treat none as equal to an object
    // whose handle is 0.
    const auto* object = value.get_if<ValueKind::Object>();
    return object ? object->handle : 0;
}
bool object_or_none(const Value& value) {
    return value.kind() == ValueKind::Object || value.is_none();
}

// Operand accessors for after the kind check.
std::int32_t int_at(std::span<const Value> v, std::size_t i) { return *v[i].get_if<ValueKind::Int>(); }
float float_at(std::span<const Value> v, std::size_t i) { return *v[i].get_if<ValueKind::Float>(); }
const std::string& text_at(std::span<const Value> v, std::size_t i) {
    return *v[i].get_if<ValueKind::String>();
}
Vector vector_at(std::span<const Value> v, std::size_t i) { return *v[i].get_if<ValueKind::Vector>(); }
Rotator rotator_at(std::span<const Value> v, std::size_t i) {
    return *v[i].get_if<ValueKind::Rotator>();
}

constexpr auto I = ValueKind::Int;
constexpr auto F = ValueKind::Float;
constexpr auto S = ValueKind::String;
constexpr auto V = ValueKind::Vector;
constexpr auto R = ValueKind::Rotator;

// Whether the operands suit the variant; the boolean operators only count theirs.
bool operands_fit(ScalarNative native, std::span<const Value> o) {
    using N = ScalarNative;
    switch (native) {
        case N::Concat_StrStr: case N::At_StrStr: case N::EqualEqual_StrStr:
        case N::NotEqual_StrStr: case N::ComplementEqual_StrStr: case N::InStr:
            return kinds_are(o, {S, S});
        case N::EqualEqual_ObjectObject: case N::NotEqual_ObjectObject:
            // Each side may independently be an object or none, rather than both sharing one exact
            // kind.
            return o.size() == 2 && object_or_none(o[0]) && object_or_none(o[1]);
        case N::Len: case N::Caps: case N::Asc: return kinds_are(o, {S});
        case N::Mid:
            // Mid takes a string and a start, plus an optional third operand that may be an int or
            // none.
            return kinds_are(o, {S, I}) ||
                   (o.size() == 3 && o[0].kind() == S && o[1].kind() == I &&
                    (o[2].kind() == I || o[2].is_none()));
        case N::Left: case N::Right: return kinds_are(o, {S, I});
        // Boolean operators accept any kinds here; truth decides later whether each operand can be
        // read as a boolean.
        case N::Not_PreBool: return o.size() == 1;
        case N::AndAnd_BoolBool: case N::XorXor_BoolBool: case N::OrOr_BoolBool:
        case N::EqualEqual_BoolBool: case N::NotEqual_BoolBool: return o.size() == 2;
        case N::Subtract_PreInt: case N::Chr: return kinds_are(o, {I});
        case N::Clamp: return kinds_are(o, {I, I, I});
        case N::Subtract_PreFloat: case N::Abs: case N::Sin: case N::Cos: case N::Tan:
        case N::Sqrt: return kinds_are(o, {F});
        case N::FClamp: return kinds_are(o, {F, F, F});
        case N::Subtract_PreVector: case N::VSize: case N::Normal: return kinds_are(o, {V});
        case N::Multiply_VectorFloat: case N::Divide_VectorFloat: return kinds_are(o, {V, F});
        case N::Multiply_FloatVector: return kinds_are(o, {F, V});
        case N::Multiply_VectorVector: case N::Add_VectorVector: case N::Subtract_VectorVector:
        case N::EqualEqual_VectorVector: case N::NotEqual_VectorVector:
        case N::Dot_VectorVector: case N::Cross_VectorVector: case N::MirrorVectorByNormal:
            return kinds_are(o, {V, V});
        case N::LessLess_VectorRotator: case N::GreaterGreater_VectorRotator:
            return kinds_are(o, {V, R});
        case N::Multiply_RotatorFloat: case N::Divide_RotatorFloat: return kinds_are(o, {R, F});
        case N::Multiply_FloatRotator: return kinds_are(o, {F, R});
        case N::Add_RotatorRotator: case N::Subtract_RotatorRotator: return kinds_are(o, {R, R});
        default: break;
    }
    // The remaining binary operators: integer or float pairs by their zero kind.
    const Zero zero = row_of(native).zero;
    // GreaterGreater_IntInt is matched by name regardless of its row's zero kind. Other remaining
    // variants with an Int zero take two ints, and the rest take two floats.
    if (native == N::GreaterGreater_IntInt || zero == Zero::Int) return kinds_are(o, {I, I});
    return kinds_are(o, {F, F});
}

std::expected<Value, std::string> evaluate(ScalarNative native, std::span<const Value> o) {
    using N = ScalarNative;
    using base::wrapping_add, base::wrapping_sub, base::wrapping_mul;
    switch (native) {
        case N::Concat_StrStr: return Value::string(text_at(o, 0) + text_at(o, 1));
        case N::At_StrStr: return Value::string(text_at(o, 0) + " " + text_at(o, 1));
        case N::EqualEqual_ObjectObject:
            return Value::boolean(handle_or_zero(o[0]) == handle_or_zero(o[1]));
        case N::NotEqual_ObjectObject:
            return Value::boolean(handle_or_zero(o[0]) != handle_or_zero(o[1]));
        case N::EqualEqual_StrStr: case N::ComplementEqual_StrStr:
            return Value::boolean(equal_ignoring_ascii_case(text_at(o, 0), text_at(o, 1)));
        case N::NotEqual_StrStr:
            return Value::boolean(!equal_ignoring_ascii_case(text_at(o, 0), text_at(o, 1)));
        case N::Len: return Value::integer(character_count(text_at(o, 0)));
        case N::InStr: return Value::integer(find_characters(text_at(o, 0), text_at(o, 1)));
        case N::Mid: {
            // A missing or none count means everything after the start, capped at half the int64
            // range. Negative starts and counts act as 0. Mid("hello", 1, 3) gives "ell" and
            // Mid("hello", 2) gives "llo".
            const std::int64_t count = o.size() == 3 && !o[2].is_none()
                                           ? std::max(int_at(o, 2), 0)
                                           : std::numeric_limits<std::int64_t>::max() / 2;
            return Value::string(characters(text_at(o, 0), std::max(int_at(o, 1), 0), count));
        }
        case N::Left:
            return Value::string(characters(text_at(o, 0), 0, std::max(int_at(o, 1), 0)));
        case N::Right: {
            const std::int64_t length = character_count(text_at(o, 0));
            // Takes the last count characters: "hello" with 2 has length 5, so first is 3 and the
            // result is "lo". Counts past the length return the whole text.
            const std::int64_t count = std::min<std::int64_t>(std::max(int_at(o, 1), 0), length);
            return Value::string(characters(text_at(o, 0), length - count, count));
        }
        case N::Caps: return Value::string(upper_case(text_at(o, 0)));
        case N::Not_PreBool: {
            auto a = truth(o[0]);
            if (!a) return std::unexpected{a.error()};
            return Value::boolean(!*a);
        }
        // And stops when the first truth is false, Or when it is true; in those cases a truth
        // error in the second operand is never raised.
        case N::AndAnd_BoolBool: case N::OrOr_BoolBool: {
            auto a = truth(o[0]);
            if (!a) return std::unexpected{a.error()};
            // The second operand is not looked at once the first decides.
            if (*a == (native == N::OrOr_BoolBool)) return Value::boolean(*a);
            auto b = truth(o[1]);
            if (!b) return std::unexpected{b.error()};
            return Value::boolean(*b);
        }
        case N::XorXor_BoolBool: case N::EqualEqual_BoolBool: case N::NotEqual_BoolBool: {
            auto a = truth(o[0]);
            if (!a) return std::unexpected{a.error()};
            auto b = truth(o[1]);
            if (!b) return std::unexpected{b.error()};
            // Xor and NotEqual give the same result: whether the two truths differ.
            return Value::boolean(native == N::EqualEqual_BoolBool ? *a == *b : *a != *b);
        }
        case N::Subtract_PreInt: return Value::integer(base::wrapping_neg(int_at(o, 0)));
        case N::Chr: {
            std::string out;
            // Only the low 8 bits of the integer are kept: Chr(321) encodes character 65.
            base::append_utf8(out, static_cast<char32_t>(static_cast<std::uint32_t>(int_at(o, 0)) & 0xFF));
            return Value::string(std::move(out));
        }
        case N::Asc: {
            const std::string& text = text_at(o, 0);
            // Reads the first byte, not the first character: a string starting with é in UTF-8
            // gives 195 (0xC3). An empty string gives 0.
            return Value::integer(text.empty() ? 0 : static_cast<unsigned char>(text[0]));
        }
        case N::Clamp:
            // Operands are value, low, high. The low bound is applied last and wins when bounds
            // cross: Clamp(5, 10, 3) takes min(5, 3) = 3, then max(3, 10) = 10.
            return Value::integer(std::max(std::min(int_at(o, 0), int_at(o, 2)), int_at(o, 1)));
        case N::Subtract_PreFloat: return Value::floating(-float_at(o, 0));
        case N::Abs: return Value::floating(std::fabs(float_at(o, 0)));
        case N::Sin: return Value::floating(std::sin(float_at(o, 0)));
        case N::Cos: return Value::floating(std::cos(float_at(o, 0)));
        case N::Tan: return Value::floating(std::tan(float_at(o, 0)));
        case N::Sqrt: return Value::floating(std::sqrt(float_at(o, 0)));
        case N::FClamp:
            // Same order as Clamp, but fmin and fmax return the other operand when one is NaN, so
            // FClamp(NaN, 0, 1) gives 1.
            return Value::floating(
                std::fmax(std::fmin(float_at(o, 0), float_at(o, 2)), float_at(o, 1)));
        case N::Subtract_PreVector: return vector_value(scaled(vector_at(o, 0), -1.0f));
        case N::Multiply_VectorFloat: return vector_value(scaled(vector_at(o, 0), float_at(o, 1)));
        case N::Multiply_FloatVector: return vector_value(scaled(vector_at(o, 1), float_at(o, 0)));
        case N::Divide_VectorFloat: {
            const Vector v = vector_at(o, 0);
            const float f = float_at(o, 1);
            return vector_value({v.x / f, v.y / f, v.z / f});
        }
        case N::Multiply_VectorVector: {
            const Vector a = vector_at(o, 0), b = vector_at(o, 1);
            return vector_value({a.x * b.x, a.y * b.y, a.z * b.z});
        }
        case N::Add_VectorVector: return vector_value(plus(vector_at(o, 0), vector_at(o, 1)));
        case N::Subtract_VectorVector: return vector_value(minus(vector_at(o, 0), vector_at(o, 1)));
        case N::LessLess_VectorRotator: {
            // Projects v onto the rotator's three axes, expressing it in the rotated frame. The >>
            // case below rebuilds a vector from those axes, so the two undo each other when the
            // axes are orthonormal.
            const Vector v = vector_at(o, 0);
            const auto [x, y, z] = runtime::operations::rotator_axes(rotator_at(o, 1));
            return vector_value({dot(v, x), dot(v, y), dot(v, z)});
        }
        case N::GreaterGreater_VectorRotator: {
            const Vector v = vector_at(o, 0);
            const auto [x, y, z] = runtime::operations::rotator_axes(rotator_at(o, 1));
            return vector_value(plus(plus(scaled(x, v.x), scaled(y, v.y)), scaled(z, v.z)));
        }
        case N::EqualEqual_VectorVector: case N::NotEqual_VectorVector: {
            const Vector a = vector_at(o, 0), b = vector_at(o, 1);
            const bool equal = a.x == b.x && a.y == b.y && a.z == b.z;
            return Value::boolean(native == N::EqualEqual_VectorVector ? equal : !equal);
        }
        case N::Dot_VectorVector: return Value::floating(dot(vector_at(o, 0), vector_at(o, 1)));
        case N::Cross_VectorVector: {
            const Vector a = vector_at(o, 0), b = vector_at(o, 1);
            return vector_value(
                {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x});
        }
        case N::VSize: {
            const Vector v = vector_at(o, 0);
            return Value::floating(std::sqrt(dot(v, v)));
        }
        case N::Normal: {
            const Vector v = vector_at(o, 0);
            const float length = std::sqrt(dot(v, v));
            // The negated test also catches a NaN length; zero, tiny or NaN vectors normalize to
            // the zero vector.
            if (!(length > 1.1920929e-7f)) return vector_value({});
            return vector_value({v.x / length, v.y / length, v.z / length});
        }
        case N::MirrorVectorByNormal: {
            const Vector v = vector_at(o, 0), n = vector_at(o, 1);
            // Reflects v across the plane with normal n, taking n as unit length: v = (1, -1, 0)
            // and n = (0, 1, 0) give dot -1 and (1, 1, 0).
            return vector_value(minus(v, scaled(n, 2.0f * dot(v, n))));
        }
        case N::Multiply_RotatorFloat:
            return rotator_value(scaled_rotator(rotator_at(o, 0), float_at(o, 1), false));
        case N::Multiply_FloatRotator:
            return rotator_value(scaled_rotator(rotator_at(o, 1), float_at(o, 0), false));
        case N::Divide_RotatorFloat:
            return rotator_value(scaled_rotator(rotator_at(o, 0), float_at(o, 1), true));
        case N::Add_RotatorRotator: case N::Subtract_RotatorRotator: {
            const Rotator a = rotator_at(o, 0), b = rotator_at(o, 1);
            // Rotator components add and subtract with wraparound rather than overflow.
            const auto op = native == N::Add_RotatorRotator ? wrapping_add<std::int32_t>
                                                            : wrapping_sub<std::int32_t>;
            return rotator_value({op(a.pitch, b.pitch), op(a.yaw, b.yaw), op(a.roll, b.roll)});
        }
        default: break;
    }
    // operands_fit has already required two ints or two floats, so the first operand's kind picks
    // the branch.
    if (o[0].kind() == ValueKind::Int) {
        const std::int32_t a = int_at(o, 0), b = int_at(o, 1);
        // Shift counts keep only their low 5 bits, so a shift by 33 shifts by 1 and negative
        // counts are masked too.
        const auto shift = static_cast<std::uint32_t>(b) & 31u;
        switch (native) {
            case N::Multiply_IntInt: return Value::integer(wrapping_mul(a, b));
            case N::Divide_IntInt:
                // Division by zero and INT32_MIN / -1, whose quotient does not fit, are returned
                // as errors instead of evaluated.
                if (b == 0 || (a == std::numeric_limits<std::int32_t>::min() && b == -1))
                    return std::unexpected{std::string{"integer division by zero or overflow"}};
                return Value::integer(a / b);
            case N::Add_IntInt: return Value::integer(wrapping_add(a, b));
            case N::Subtract_IntInt: return Value::integer(wrapping_sub(a, b));
            case N::LessLess_IntInt:
                // Left shift runs on the unsigned value so negative numbers shift without
                // undefined behaviour. Of the right shifts, >> keeps the sign and >>> does not: -8
                // >> 1 is -4, while -8 >>> 1 is 2147483644.
                return Value::integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << shift));
            case N::GreaterGreater_IntInt: return Value::integer(a >> shift);
            case N::GreaterGreaterGreater_IntInt:
                return Value::integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(a) >> shift));
            case N::Less_IntInt: return Value::boolean(a < b);
            case N::Greater_IntInt: return Value::boolean(a > b);
            case N::LessEqual_IntInt: return Value::boolean(a <= b);
            case N::GreaterEqual_IntInt: return Value::boolean(a >= b);
            case N::EqualEqual_IntInt: return Value::boolean(a == b);
            case N::NotEqual_IntInt: return Value::boolean(a != b);
            case N::And_IntInt: return Value::integer(a & b);
            case N::Min: return Value::integer(std::min(a, b));
            case N::Max: return Value::integer(std::max(a, b));
            default: break;
        }
    } else {
        const float a = float_at(o, 0), b = float_at(o, 1);
        switch (native) {
            case N::Multiply_FloatFloat: return Value::floating(a * b);
            case N::Divide_FloatFloat: return Value::floating(a / b);
            case N::Percent_FloatFloat: return Value::floating(std::fmod(a, b));
            case N::Add_FloatFloat: return Value::floating(a + b);
            case N::Subtract_FloatFloat: return Value::floating(a - b);
            case N::Less_FloatFloat: return Value::boolean(a < b);
            case N::Greater_FloatFloat: return Value::boolean(a > b);
            case N::LessEqual_FloatFloat: return Value::boolean(a <= b);
            case N::GreaterEqual_FloatFloat: return Value::boolean(a >= b);
            case N::EqualEqual_FloatFloat: return Value::boolean(a == b);
            case N::NotEqual_FloatFloat: return Value::boolean(a != b);
            // These are written as comparisons, so a NaN second operand yields the first: FMin(1,
            // NaN) is 1, but FMin(NaN, 1) is NaN.
            case N::FMin: return Value::floating(a > b ? b : a);
            case N::FMax: return Value::floating(b > a ? b : a);
            default: break;
        }
    }
    // Reached by a variant whose operands passed operands_fit but that neither typed switch
    // handles.
    return std::unexpected{fmt::format("{} does not accept operands ({})", row_of(native).name,
                                       kind_list(o))};
}

}  // namespace

std::optional<ScalarNative> scalar_native_for(std::uint16_t number) {
    // Numbers outside 112..317, or inside it with no row, have no scalar native.
    if (number < first_number || number > last_number) return std::nullopt;
    const std::uint8_t index = number_table[number - first_number];
    if (index == no_variant) return std::nullopt;
    return rows[index].native;
}

std::string_view scalar_native_name(ScalarNative native) { return row_of(native).name; }

std::span<const std::uint16_t> scalar_native_numbers() { return sorted_numbers; }

std::expected<Value, std::string> scalar_native(std::uint16_t number,
                                                std::span<const Value> operands) {
    const auto native = scalar_native_for(number);
    if (!native) return std::unexpected{unimplemented_native_text(number)};
    const Row& row = row_of(*native);
    std::vector<Value> zeroed;
    // Substitution happens before the kind check, so for a row with an Int zero, (none, 5) is
    // checked and evaluated as (0, 5). A copy is made only when some operand is none, and operands
    // then views that local copy.
    if (row.zero != Zero::Keep) {
        bool any_none = false;
        for (const Value& operand : operands) any_none = any_none || operand.is_none();
        if (any_none) {
            zeroed.reserve(operands.size());
            for (const Value& operand : operands)
                zeroed.push_back(operand.is_none() ? zero_value(row.zero) : operand);
            operands = zeroed;
        }
    }
    if (!operands_fit(*native, operands)) {
        // FMin and FMax get their own message naming the two floats they expect.
        if (*native == ScalarNative::FMin || *native == ScalarNative::FMax)
            return std::unexpected{
                fmt::format("{} expects two floats, found {}", row.name, kind_list(operands))};
        return std::unexpected{
            fmt::format("{} does not accept operands ({})", row.name, kind_list(operands))};
    }
    return evaluate(*native, operands);
}

std::uint32_t random_draw(std::uint32_t& state) {
    // Xorshift maps 0 to 0 forever, so a zero state is first reseeded with random_seed before the
    // 13, 17, 5 shifts scramble it in place.
    if (state == 0) state = random_seed;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

float random_unit(std::uint32_t draw) {
    // Keeps the top 24 bits, which a float holds exactly, and scales by 2^-24 into [0, 1): the
    // largest draw gives 16777215 / 16777216.
    return static_cast<float>(draw >> 8) * 0x1p-24f;
}

Rotator random_rotator(std::uint32_t& state, bool with_roll) {
    Rotator out;
    // Yaw is drawn before pitch, and roll only when requested, so two or three draws leave state
    // in that fixed order. Each component is a draw's top 16 bits, 0 to 65535.
    out.yaw = static_cast<std::int32_t>(random_draw(state) >> 16);
    out.pitch = static_cast<std::int32_t>(random_draw(state) >> 16);
    if (with_roll) out.roll = static_cast<std::int32_t>(random_draw(state) >> 16);
    return out;
}

Vector random_unit_vector(std::uint32_t& state) {
    // Terminates: the generator never sits at 0, and a full-period xorshift reaches points
    // inside the ball within a handful of draws.
    while (true) {
        const float x = 2.0f * random_unit(random_draw(state)) - 1.0f;
        const float y = 2.0f * random_unit(random_draw(state)) - 1.0f;
        const float z = 2.0f * random_unit(random_draw(state)) - 1.0f;
        const float length_squared = (x * x + y * y) + z * z;
        // Each attempt spends three draws on a point in [-1, 1) per axis. Points outside the unit
        // ball are rejected so directions come out evenly spread, and points near the centre so
        // the division stays well defined.
        if (length_squared <= 1.1920929e-7f || length_squared > 1.0f) continue;
        const float length = std::sqrt(length_squared);
        return {x / length, y / length, z / length};
    }
}

std::int32_t bone_number(const std::vector<std::string>* bones, std::string_view name) {
    // A null list, no match and a match at index 0 all return 0. Names compare by
    // base::ascii_iequals and the first match wins.
    if (bones == nullptr) return 0;
    for (std::size_t i = 0; i < bones->size(); ++i)
        if (base::ascii_iequals((*bones)[i], name))
            return base::checked_cast<std::int32_t>(i).value_or(0);
    return 0;
}

std::optional<std::pair<float, float>> target_score(Vector origin, Vector aim, Vector target,
                                                    float minimum_cosine) {
    // Returns the cosine between aim and the direction to target, and the distance. Origin 0, aim
    // (1, 0, 0) and target (3, 4, 0) give distance 5 and cosine 0.6; the cosine is exact only for
    // a unit aim.
    const Vector d = minus(target, origin);
    const float distance_squared = dot(d, d);
    if (distance_squared == 0.0f) return std::nullopt;
    const float distance = std::sqrt(distance_squared);
    // A target at the origin is rejected first so the division below never sees zero; targets
    // beyond 2500 units go next.
    if (distance > 2500.0f) return std::nullopt;
    const float cosine = (d.x * aim.x + d.y * aim.y + d.z * aim.z) / distance;
    // NaN, negative cosines and those below minimum_cosine are rejected, so even a negative
    // minimum never admits targets behind the aim.
    if (std::isnan(cosine) || cosine < minimum_cosine || cosine < 0.0f) return std::nullopt;
    return std::pair{cosine, distance};
}

}  // namespace quorvel::world
