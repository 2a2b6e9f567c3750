/*
 * Converts property values between config-file text and runtime values, in both directions.
 * config_value_from_text picks a parser from the property's export class name. The number parsers
 * handle scalars, config_component pulls keyed fields out of parenthesised struct text for Color,
 * Vector and Rotator, and ini_string screens strings and names. config_field_value goes the other
 * way and writes text in the forms those parsers accept, using config_float_text to lay floats out
 * without exponents. Bad input gives a DispatchError that carries the property name, and
 * config_value_from_text returns an empty optional for property or struct types it does not
 * handle.
 */
#include "runtime/world/config_text.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/text.h"
#include "runtime/world/detail/exports.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::world {

namespace {

using runtime::Value;
using runtime::ValueKind;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Empty text is rejected, so a lone sign such as "-" or "+" fails in the number parsers, which
// strip the sign before calling this.
bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (!is_digit(c)) return false;
    return true;
}

// Every rejection from the parsers below is reported as InvalidConfigValue under the given
// property name.
std::unexpected<DispatchError> invalid(std::string_view property, std::string message) {
    return fail(dispatch::InvalidConfigValue{std::string{property}, std::move(message)});
}

// An export with a class of its own is an object, not a class.
bool is_not_class(const ResolvedObject& object) {
    // An export index past the end of the table also counts as not a class, so a bad resolution is
    // rejected rather than indexed.
    const auto& exports = object.package->summary.exports;
    return object.export_index >= exports.size() ||
           exports[object.export_index].class_ref.kind != package::ObjectReference::Kind::None;
}

constexpr std::string_view string_round_trip = "the string cannot round-trip through an INI value";
constexpr std::string_view name_round_trip = "the name cannot round-trip through an INI value";

}  // namespace

// Accepts text only if it has no CR or LF, no leading or trailing white space that trimming would
// remove, and is not wrapped in a pair of double quotes. A lone `"` counts as wrapped, because its
// front and back are the same character. The empty string is accepted, and the text is copied on
// success.
std::optional<std::string> ini_string(std::string_view text) {
    if (text.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    if (base::trim_unicode_white_space(text).size() != text.size()) return std::nullopt;
    if (!text.empty() && text.front() == '"' && text.back() == '"') return std::nullopt;
    return std::string{text};
}

// Finds the value of one `key=value` entry in struct text such as `(X=1, Y = 2)`. Outer white
// space is trimmed, the parentheses are required and the inside is split at every comma. Keys
// match ASCII case-insensitively after trimming, so key "y" yields "2" here. Pieces without '='
// are skipped, the first matching key wins, a value ends at the next comma, and the returned view
// points into the caller's text.
std::optional<std::string_view> config_component(std::string_view text, std::string_view key) {
    text = base::trim_unicode_white_space(text);
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') return std::nullopt;
    std::string_view rest = text.substr(1, text.size() - 2);
    // Each pass takes the text up to the next comma. When no comma is left, substr(0, npos) takes
    // the rest and the loop ends after it.
    while (true) {
        const auto comma = rest.find(',');
        const std::string_view piece = rest.substr(0, comma);
        if (const auto equals = piece.find('='); equals != std::string_view::npos) {
            if (base::ascii_iequals(base::trim_unicode_white_space(piece.substr(0, equals)), key))
                return base::trim_unicode_white_space(piece.substr(equals + 1));
        }
        if (comma == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(comma + 1);
    }
}

// Accepts an optional sign and at least one decimal digit, with no white space, and returns a
// value anywhere in the int32 range.
std::optional<std::int32_t> parse_config_int(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!all_digits(text)) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
        // Stopping once the magnitude passes 2^31 keeps the int64 from overflowing on long digit
        // strings. 2147483648 itself still gets through, so that "-2147483648" can be negated to
        // the int32 minimum.
        if (value > std::int64_t{1} << 31) return std::nullopt;
    }
    if (negative) value = -value;
    // Only the positive side can be out of range here: "2147483648" reaches this line holding 2^31
    // and is rejected.
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Takes an optional '+' and decimal digits up to 255. A '-' is not accepted, so "-0" fails;
// leading zeros, as in "0255", are allowed.
std::optional<std::uint8_t> parse_config_byte(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (!all_digits(text)) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Checking after each digit stops long strings early; "256" fails on its last digit.
        if (value > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

// Parses a decimal float, or the words inf, infinity and nan in any ASCII case, after an optional
// sign. The sign is stripped first and applied at the end, so "-0" yields negative zero; the sign
// of nan is dropped.
std::optional<float> parse_config_float(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const float sign = negative ? -1.0f : 1.0f;
    if (base::ascii_iequals(text, "inf") || base::ascii_iequals(text, "infinity"))
        return sign * std::numeric_limits<float>::infinity();
    if (base::ascii_iequals(text, "nan")) return std::numeric_limits<float>::quiet_NaN();
    // digits [. digits] [e [sign] digits], at least one mantissa digit
    std::size_t i = 0;
    std::size_t mantissa_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
    }
    // At least one mantissa digit is needed on either side of the point: ".5" and "5." pass, while
    // "." and "e5" fail.
    if (mantissa_digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        // An exponent marker needs at least one digit, so "1e" and "1e+" are rejected.
        if (i == text.size() || !is_digit(text[i])) return std::nullopt;
        while (i < text.size() && is_digit(text[i])) ++i;
    }
    // Trailing text such as "1.5f" fails here, before from_chars is called.
    if (i != text.size()) return std::nullopt;
    float value = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // On out of range, from_chars leaves value unchanged, so the text is read again as a double to
    // see which way it went. "1e39" is at least 1 in magnitude and becomes infinity; "1e-50"
    // becomes zero.
    if (ec == std::errc::result_out_of_range) {
        // Too large rounds to infinity, too small to zero.
        double wide = 0;
        std::from_chars(text.data(), text.data() + text.size(), wide, std::chars_format::general);
        value = std::fabs(wide) >= 1 ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return sign * value;
}

// Formats a float as the shortest digits that read back to the same value, written positionally
// with no exponent so that parse_config_float accepts it. Both callers reject non-finite values
// before calling, because the scientific text of infinity has no 'e' to split on.
std::string config_float_text(float value) {
    // Shortest round-trip digits in scientific form, then laid out positionally.
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    (void)ec;
    // For 1234.5f the scientific text is "1.2345e+03": the mantissa without its point gives the
    // digits "12345", and the exponent is 3.
    const std::string_view scientific{buffer, static_cast<std::size_t>(end - buffer)};
    const auto e = scientific.find('e');
    std::string digits;
    for (const char c : scientific.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    const auto exponent_text = scientific.substr(e + 1);
    // The '+' of a positive exponent is skipped because integer from_chars accepts only a leading
    // '-'.
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);
    // The sign comes from signbit rather than a comparison, so negative zero is written as "-0".
    std::string out = std::signbit(value) ? "-" : "";
    const int point = exponent + 1;  // digits before the decimal point
    // A point at or below zero puts every digit after the decimal point: 0.05f gives "5e-02",
    // point -1, and "0.05".
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

namespace {

// Shared by the three component readers. A missing key and a value the parser rejects give
// different messages, both under the property name.
template <typename T, typename Parse>
std::expected<T, DispatchError> typed_component(std::string_view text, std::string_view key,
                                                std::string_view property, Parse parse) {
    const auto component = config_component(text, key);
    if (!component) return invalid(property, fmt::format("the struct has no `{}` component", key));
    const auto value = parse(*component);
    if (!value) return invalid(property, fmt::format("the struct `{}` component is invalid", key));
    return *value;
}

}  // namespace

std::expected<float, DispatchError> config_float_component(std::string_view text,
                                                           std::string_view key,
                                                           std::string_view property) {
    return typed_component<float>(text, key, property, parse_config_float);
}
std::expected<std::uint8_t, DispatchError> config_byte_component(std::string_view text,
                                                                 std::string_view key,
                                                                 std::string_view property) {
    return typed_component<std::uint8_t>(text, key, property, parse_config_byte);
}
std::expected<std::int32_t, DispatchError> config_int_component(std::string_view text,
                                                                std::string_view key,
                                                                std::string_view property) {
    return typed_component<std::int32_t>(text, key, property, parse_config_int);
}

// Resolves the struct type named in a property's metadata. An empty optional means the metadata
// names no struct type or the reference resolves to nothing.
std::expected<std::optional<ResolvedObject>, DispatchError> ScriptRuntime::config_struct_type(
    const ResolvedObject& property) {
    const auto metadata = QUORVEL_TRY(detail::property_metadata(property));
    if (!metadata.struct_type) return std::nullopt;
    return QUORVEL_TRY(lift(store.resolve(property.package, *metadata.struct_type)));
}

// Turns config text into a stored value for a property, choosing the parser by the property's
// export class name. Scalars are parsed from the trimmed text, but strings and names are checked
// untrimmed, so surrounding white space on a string is an error rather than being dropped. A
// property class or struct type not handled here gives an empty optional, not an error.
std::expected<std::optional<StoredValue>, DispatchError> ScriptRuntime::config_value_from_text(
    const ResolvedObject& property, std::string_view name, std::string_view text) {
    const std::string_view property_class = detail::export_class(property);
    const std::string_view trimmed = base::trim_unicode_white_space(text);
    if (property_class == "IntProperty") {
        const auto value = parse_config_int(trimmed);
        if (!value) return invalid(name, fmt::format("`{}` is not an integer", text));
        return StoredValue{Value::integer(*value)};
    }
    if (property_class == "FloatProperty") {
        const auto value = parse_config_float(trimmed);
        if (!value) return invalid(name, fmt::format("`{}` is not a float", text));
        // parse_config_float accepts inf and nan, but a stored float property must be finite.
        if (!std::isfinite(*value)) return invalid(name, "the float is not finite");
        return StoredValue{Value::floating(*value)};
    }
    if (property_class == "ByteProperty") {
        // Numeric text wins. Otherwise the text is matched ASCII case-insensitively against the
        // enum names, and the first match gives its index; at most 256 names are checked so that
        // the index fits a byte.
        if (const auto value = parse_config_byte(trimmed)) return StoredValue{Value::byte(*value)};
        const auto names = QUORVEL_TRY(enum_names(property));
        if (names)
            for (std::size_t i = 0; i < names->size() && i < 256; ++i)
                if (base::ascii_iequals((*names)[i], trimmed))
                    return StoredValue{Value::byte(static_cast<std::uint8_t>(i))};
        return invalid(name, fmt::format("`{}` is not a byte or enum value", text));
    }
    if (property_class == "BoolProperty") {
        // Words match in any ASCII case, so "TRUE", "Yes" and "1" all give true.
        const std::string word = base::ascii_lower(trimmed);
        if (word == "1" || word == "yes" || word == "true") return StoredValue{Value::boolean(true)};
        if (word == "0" || word == "no" || word == "false")
            return StoredValue{Value::boolean(false)};
        return invalid(name, fmt::format("`{}` is not a boolean", text));
    }
    if (property_class == "StrProperty" || property_class == "StringProperty") {
        auto copy = ini_string(text);
        if (!copy) return invalid(name, std::string{string_round_trip});
        return StoredValue{Value::string(std::move(*copy))};
    }
    if (property_class == "NameProperty") {
        auto copy = ini_string(text);
        if (!copy) return invalid(name, std::string{name_round_trip});
        return StoredValue::name(std::move(*copy));
    }
    if (property_class == "ObjectProperty" || property_class == "ClassProperty") {
        // The word None, in any ASCII case, is the null object, which is also what
        // config_field_value writes for it.
        if (base::ascii_iequals(trimmed, "none")) return StoredValue::object(std::nullopt);
        // A dotted name chosen among the scanned packages; never opened as a path.
        const auto found = QUORVEL_TRY(lift(store.find_object_any(trimmed)));
        if (!found)
            return invalid(name, fmt::format("`{}` does not resolve to a package object", text));
        // A ClassProperty also needs the found export to be a class, not an object with a class of
        // its own.
        if (property_class == "ClassProperty" &&
            is_not_class(*found))
            return invalid(name, fmt::format("`{}` is not a class object", text));
        return StoredValue::object(object_id(*found));
    }
    if (property_class == "StructProperty") {
        const auto structure = QUORVEL_TRY(config_struct_type(property));
        if (!structure) return std::nullopt;
        const std::string_view struct_name = detail::export_name(*structure);
        // Color needs all four byte components; the first one that is missing or invalid returns
        // its error through QUORVEL_TRY.
        if (struct_name == "Color") {
            runtime::ValueStruct fields;
            for (const std::string_view key : {"R", "G", "B", "A"})
                fields.emplace(std::string{key},
                               Value::byte(QUORVEL_TRY(config_byte_component(text, key, name))));
            return StoredValue{Value::structure(std::move(fields))};
        }
        if (struct_name == "Vector") {
            const float x = QUORVEL_TRY(config_float_component(text, "X", name));
            const float y = QUORVEL_TRY(config_float_component(text, "Y", name));
            const float z = QUORVEL_TRY(config_float_component(text, "Z", name));
            // The components may parse as infinity or nan, but a stored vector must be finite.
            if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
                return invalid(name, "the vector has a non-finite component");
            return StoredValue{Value::vector(x, y, z)};
        }
        if (struct_name == "Rotator") {
            const std::int32_t pitch = QUORVEL_TRY(config_int_component(text, "Pitch", name));
            const std::int32_t yaw = QUORVEL_TRY(config_int_component(text, "Yaw", name));
            const std::int32_t roll = QUORVEL_TRY(config_int_component(text, "Roll", name));
            return StoredValue{Value::rotator(pitch, yaw, roll)};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Writes a stored value as config text for its property. Each branch needs both the property class
// and the value's kind to match. Anything else gives an unsupported-value error naming the class,
// or <unknown> when the property has no class.
std::expected<std::string, DispatchError> ScriptRuntime::config_field_value(
    const ResolvedObject& property, std::string_view name, const StoredValue& value) {
    std::string_view property_class = detail::export_class(property);
    if (property_class.empty()) property_class = "<unknown>";
    const auto unsupported = [&] {
        return invalid(name, fmt::format("unsupported `{}` value", property_class));
    };
    const Value* plain = value.get_if<Value>();
    if (property_class == "IntProperty" && plain && plain->kind() == ValueKind::Int)
        return fmt::format("{}", *plain->get_if<ValueKind::Int>());
    if (property_class == "FloatProperty" && plain && plain->kind() == ValueKind::Float) {
        const float f = *plain->get_if<ValueKind::Float>();
        if (!std::isfinite(f)) return invalid(name, "the float is not finite");
        return config_float_text(f);
    }
    if (property_class == "ByteProperty" && plain && plain->kind() == ValueKind::Byte) {
        const std::uint8_t byte = *plain->get_if<ValueKind::Byte>();
        const auto names = QUORVEL_TRY(enum_names(property));
        // A byte that indexes an enum name is written as that name; any other byte, or one whose
        // property has no enum, is written as a decimal number. config_value_from_text accepts
        // both forms.
        if (names && byte < names->size()) return (*names)[byte];
        return fmt::format("{}", byte);
    }
    if (property_class == "BoolProperty" && plain && plain->kind() == ValueKind::Bool)
        return std::string{*plain->get_if<ValueKind::Bool>() ? "True" : "False"};
    if ((property_class == "StrProperty" || property_class == "StringProperty") && plain &&
        plain->kind() == ValueKind::String) {
        // Strings that fail ini_string are refused rather than written in a form that would read
        // back differently.
        auto text = ini_string(*plain->get_if<ValueKind::String>());
        if (!text) return invalid(name, std::string{string_round_trip});
        return std::move(*text);
    }
    if (property_class == "NameProperty") {
        if (const auto* text_name = value.get_if<StoredValue::Name>()) {
            auto text = ini_string(text_name->text);
            if (!text) return invalid(name, std::string{name_round_trip});
            return std::move(*text);
        }
        return unsupported();
    }
    if (property_class == "ObjectProperty" || property_class == "ClassProperty") {
        const auto* object = value.get_if<StoredValue::Object>();
        if (!object) return unsupported();
        if (!object->id) return std::string{"None"};
        // The identity's package is found by name among the scanned packages.
        const auto found = QUORVEL_TRY(resolve_object(*object->id));
        const auto& exports = found.package->summary.exports;
        // Bounds-checked here so that an out-of-range export is reported as a package error rather
        // than being treated as not a class.
        if (found.export_index >= exports.size())
            return fail(dispatch::Package{package::Error{package::InvalidExportIndex{
                found.package->name(), found.export_index, exports.size()}}});
        if (property_class == "ClassProperty" && is_not_class(found))
            return invalid(name, "the object is not a class");
        return QUORVEL_TRY(lift(store.qualified_object_name(found)));
    }
    if (property_class == "StructProperty") {
        const auto structure = QUORVEL_TRY(config_struct_type(property));
        if (!structure || !plain) return unsupported();
        const std::string_view struct_name = detail::export_name(*structure);
        // Vectors are written with config_float_text so that each component reads back through
        // parse_config_float. Non-finite components cannot be written that way and are refused.
        if (struct_name == "Vector" && plain->kind() == ValueKind::Vector) {
            const auto v = *plain->get_if<ValueKind::Vector>();
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                return unsupported();
            return fmt::format("(X={},Y={},Z={})", config_float_text(v.x), config_float_text(v.y),
                               config_float_text(v.z));
        }
        if (struct_name == "Rotator" && plain->kind() == ValueKind::Rotator) {
            const auto r = *plain->get_if<ValueKind::Rotator>();
            return fmt::format("(Pitch={},Yaw={},Roll={})", r.pitch, r.yaw, r.roll);
        }
        // Color is held as a general struct value that needs byte fields R, G, B and A; other
        // fields are left out. fmt writes uint8_t as a number, giving for example
        // "(R=255,G=0,B=0,A=255)".
        if (struct_name == "Color" && plain->kind() == ValueKind::Struct) {
            const auto& fields = *plain->get_if<ValueKind::Struct>();
            std::uint8_t bytes[4] = {};
            int i = 0;
            for (const std::string_view key : {"R", "G", "B", "A"}) {
                const auto it = fields.find(key);
                if (it == fields.end() || it->second.kind() != ValueKind::Byte)
                    return invalid(name,
                                   fmt::format("the Color struct has no byte `{}` component", key));
                bytes[i++] = *it->second.get_if<ValueKind::Byte>();
            }
            return fmt::format("(R={},G={},B={},A={})", bytes[0], bytes[1], bytes[2], bytes[3]);
        }
        return unsupported();
    }
    return unsupported();
}

}  // namespace quorvel::world
