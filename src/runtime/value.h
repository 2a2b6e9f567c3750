#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/error.h"
#include "runtime/opcode.h"

namespace quorvel::runtime {

// The kinds of script values, in the order every listing of kinds uses.
enum class ValueKind : std::uint8_t {
    None, Byte, Int, Float, Bool, String, Name, NameText, Object, Vector, Rotator, Struct, Array,
};

// "none", "byte", "int", ...; Name and NameText are both "name". Static text.
[[nodiscard]] std::string_view kind_name(ValueKind kind);

// A position or direction in world units; compared as IEEE floats.
struct Vector {
    float x = 0, y = 0, z = 0;
};
// An orientation in rotator units, 65536 to a turn, not wrapped.
struct Rotator {
    std::int32_t pitch = 0, yaw = 0, roll = 0;
    friend bool operator==(const Rotator&, const Rotator&) = default;
};
// A name as bytecode stores it: an index into the calling package's name table.
struct NameIndex {
    std::uint32_t index = 0;
};
// A name as text.
struct NameText {
    std::string text;
};
// A script object's handle: 0 is the null object, -1 the running object.
struct ObjectHandle {
    std::int32_t handle = 0;
};

class Value;
using ValueStruct = std::map<std::string, Value, std::less<>>;  // member name to value
using ValueArray = std::vector<Value>;

// One script value. Owns its payload: copying copies text, members and elements deeply.
class Value {
public:
    using Storage = std::variant<std::monostate, std::uint8_t, std::int32_t, float, bool,
                                 std::string, NameIndex, NameText, ObjectHandle, Vector, Rotator,
                                 ValueStruct, ValueArray>;

    Value() = default;  // None

    [[nodiscard]] static Value byte(std::uint8_t v) { return Value{in<ValueKind::Byte>(v)}; }
    [[nodiscard]] static Value integer(std::int32_t v) { return Value{in<ValueKind::Int>(v)}; }
    [[nodiscard]] static Value floating(float v) { return Value{in<ValueKind::Float>(v)}; }
    [[nodiscard]] static Value boolean(bool v) { return Value{in<ValueKind::Bool>(v)}; }
    [[nodiscard]] static Value string(std::string v) {
        return Value{in<ValueKind::String>(std::move(v))};
    }
    [[nodiscard]] static Value name(std::uint32_t index) {
        return Value{in<ValueKind::Name>(NameIndex{index})};
    }
    [[nodiscard]] static Value name_text(std::string text) {
        return Value{in<ValueKind::NameText>(NameText{std::move(text)})};
    }
    [[nodiscard]] static Value object(std::int32_t handle) {
        return Value{in<ValueKind::Object>(ObjectHandle{handle})};
    }
    [[nodiscard]] static Value vector(float x, float y, float z) {
        return Value{in<ValueKind::Vector>(Vector{x, y, z})};
    }
    [[nodiscard]] static Value rotator(std::int32_t pitch, std::int32_t yaw, std::int32_t roll) {
        return Value{in<ValueKind::Rotator>(Rotator{pitch, yaw, roll})};
    }
    [[nodiscard]] static Value structure(ValueStruct members) {
        return Value{in<ValueKind::Struct>(std::move(members))};
    }
    [[nodiscard]] static Value array(ValueArray elements) {
        return Value{in<ValueKind::Array>(std::move(elements))};
    }

    [[nodiscard]] ValueKind kind() const { return static_cast<ValueKind>(m_storage.index()); }
    [[nodiscard]] std::string_view kind_name() const { return runtime::kind_name(kind()); }
    [[nodiscard]] bool is_none() const { return kind() == ValueKind::None; }

    // The payload when the value is of kind K, else null.
    template <ValueKind K>
    [[nodiscard]] const auto* get_if() const {
        return std::get_if<static_cast<std::size_t>(K)>(&m_storage);
    }
    template <ValueKind K>
    [[nodiscard]] auto* get_if() {
        return std::get_if<static_cast<std::size_t>(K)>(&m_storage);
    }
    [[nodiscard]] const Storage& storage() const { return m_storage; }

    // The truth value of conditions. Errors: Type for vectors, rotators, structs and arrays.
    [[nodiscard]] std::expected<bool, Error> truthy() const;

    // A deep copy (the same as copying; named where the copy is the point).
    [[nodiscard]] Value clone() const { return *this; }

    // Structural equality: different kinds never match; floats compare as IEEE numbers (NaN
    // never equals itself), texts byte for byte.
    friend bool operator==(const Value& a, const Value& b);

private:
    template <ValueKind K, typename T>
    static Storage in(T&& payload) {
        return Storage{std::in_place_index<static_cast<std::size_t>(K)>, std::forward<T>(payload)};
    }
    explicit Value(Storage storage) : m_storage{std::move(storage)} {}

    Storage m_storage;
};

// The kind names of a list of values, in order (natives report what they received).
[[nodiscard]] std::vector<std::string_view> kind_names(std::span<const Value> values);

// The debugging form messages print for a whole value: "None", "Byte(7)", "Float(1.0)",
// "String(\"a\\\"b\")", "Vector([1.0, 2.0, 3.0])", "Struct({\"A\": Int(1)})", "Array([...])".
[[nodiscard]] std::string debug_text(const Value& value);
// For test failure messages.
void PrintTo(const Value& value, std::ostream* out);

namespace operations {

// Converts `value` (consumed) by `conversion`. A None input first becomes the zero value of
// the conversion's input kind. Errors: Type for a wrong input kind, ObjectToString (done by
// the evaluator through its host) and unsupported conversions.
[[nodiscard]] std::expected<Value, Error> convert(ConversionOpcode conversion, Value value);

// Compares a case label's value with its switch value. Errors: Type for combinations that
// cannot be compared.
[[nodiscard]] std::expected<bool, Error> switch_values_equal(const Value& switch_value,
                                                             const Value& case_value);

// "x,y,z" (pieces after the third ignored) as three floats; nothing unless all three parse.
[[nodiscard]] std::optional<Vector> parse_string_triplet(std::string_view text);

// The text parsers of the string conversions; each trims Unicode white space first.
[[nodiscard]] std::optional<std::int32_t> parse_int(std::string_view text);
[[nodiscard]] std::optional<std::uint8_t> parse_byte(std::string_view text);
[[nodiscard]] std::optional<float> parse_float(std::string_view text);

// Float to integer: truncate; NaN 0; saturate at the ends of the range.
[[nodiscard]] std::int32_t float_to_int(float value);
// Rotator units to radians and back (the integer rule applies on the way back).
[[nodiscard]] float units_to_radians(std::int32_t units);
[[nodiscard]] std::int32_t radians_to_units(float radians);

}  // namespace operations

}  // namespace quorvel::runtime
