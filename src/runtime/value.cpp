/*
 * Implements Value's out-of-line behaviour and the operations the interpreter runs on values. Heap
 * parts are reference counted: release deletes a box when its last owner goes. For structs and
 * arrays, release routes nested deletions through a thread-local worklist, so destroying a deep
 * value never recurses. Container depth is measured lazily and cached in each box once the count
 * is exact. The operations namespace converts angles, parses text strictly (the whole input or no
 * value), runs each conversion after turning a None input into the zero of that conversion's input
 * kind, and compares switch values with case values.
 */
#include "runtime/value.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <ostream>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/checked.h"
#include "base/float_text.h"
#include "base/text.h"

namespace quorvel::runtime {

namespace {

// Indexed by the numeric ValueKind, so the order must follow the enum; Name and NameText both read
// as "name".
constexpr std::string_view kind_names_table[] = {
    "none", "byte", "int", "float", "bool", "string", "name", "name",
    "object", "vector", "rotator", "struct", "array",
};

// The name "None" in any letter case, which counts as no name.
bool is_none_name(std::string_view text) { return base::ascii_iequals(text, "none"); }

// Builds a Type error from a description of what was wanted and the found value's kind name.
Error type_error(std::string_view expected, const Value& found) {
    return Error{Type{expected, found.kind_name()}};
}

// --- heap parts --------------------------------------------------------------------------

template <ValueKind K>
using BoxFor = detail::BoxOf<typename detail::PayloadOf<K>::type>;

// Deletes through the box type of the given kind, so the payload's own destructor runs; kinds
// without a heap part are ignored. Deleting a struct or array box destroys its members, which may
// call release again.
void delete_box(ValueKind kind, detail::ValueBox* box) {
    switch (kind) {
        case ValueKind::String: delete static_cast<BoxFor<ValueKind::String>*>(box); break;
        case ValueKind::NameText: delete static_cast<BoxFor<ValueKind::NameText>*>(box); break;
        case ValueKind::Struct: delete static_cast<BoxFor<ValueKind::Struct>*>(box); break;
        case ValueKind::Array: delete static_cast<BoxFor<ValueKind::Array>*>(box); break;
        default: break;
    }
}

// Containers whose last owner went while another container was being destroyed: the outer
// destruction deletes them one after another, so no value's depth reaches the machine stack.
thread_local std::vector<std::pair<ValueKind, detail::ValueBox*>>* pending_boxes = nullptr;

// One past the greatest allowed depth: a count that reaches it only says the value is too deep, so
// walks stop there.
constexpr std::size_t depth_cap = max_value_depth + 1;

bool is_container(ValueKind kind) { return kind == ValueKind::Struct || kind == ValueKind::Array; }

// --- debug form --------------------------------------------------------------------------

// --- debug form --------------------------------------------------------------------------

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default: {
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x20 || byte == 0x7F)
                    fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", byte);
                else
                    out += c;
            }
        }
    }
    out += '"';
}

// Declared ahead because DebugPrinter recurses through it for struct members and array elements.
void append_debug(std::string& out, const Value& value);

// One overload per payload type: each writes the kind's name around its payload, with strings and
// name texts quoted and escaped.
struct DebugPrinter {
    std::string& out;
    void operator()(std::monostate) const { out += "None"; }
    void operator()(std::uint8_t v) const {
        fmt::format_to(std::back_inserter(out), "Byte({})", v);
    }
    void operator()(std::int32_t v) const { fmt::format_to(std::back_inserter(out), "Int({})", v); }
    void operator()(float v) const { out += "Float(" + base::float_debug_text(v) + ")"; }
    void operator()(bool v) const { out += v ? "Bool(true)" : "Bool(false)"; }
    void operator()(const std::string& v) const {
        out += "String(";
        append_quoted(out, v);
        out += ')';
    }
    void operator()(const NameIndex& v) const {
        fmt::format_to(std::back_inserter(out), "Name({})", v.index);
    }
    void operator()(const NameText& v) const {
        out += "NameText(";
        append_quoted(out, v.text);
        out += ')';
    }
    void operator()(const ObjectHandle& v) const {
        fmt::format_to(std::back_inserter(out), "Object({})", v.handle);
    }
    void operator()(const Vector& v) const {
        out += "Vector([" + base::float_debug_text(v.x) + ", " + base::float_debug_text(v.y) +
               ", " + base::float_debug_text(v.z) + "])";
    }
    void operator()(const Rotator& v) const {
        fmt::format_to(std::back_inserter(out), "Rotator([{}, {}, {}])", v.pitch, v.yaw, v.roll);
    }
    // Members appear in the order the struct container iterates them.
    void operator()(const ValueStruct& members) const {
        out += "Struct({";
        bool first = true;
        for (const auto& [name, member] : members) {
            if (!first) out += ", ";
            first = false;
            append_quoted(out, name);
            out += ": ";
            append_debug(out, member);
        }
        out += "})";
    }
    void operator()(const ValueArray& elements) const {
        out += "Array([";
        bool first = true;
        for (const auto& element : elements) {
            if (!first) out += ", ";
            first = false;
            append_debug(out, element);
        }
        out += "])";
    }
};

// Values nest only as deep as script code builds them, never from file data directly.
void append_debug(std::string& out, const Value& value) { value.visit(DebugPrinter{out}); }

// --- angles ------------------------------------------------------------------------------

// 2*pi/65536 and 65536/(2*pi), each rounded to a 32-bit float once; the products below are
// single-precision so that results match the played game bit for bit.
constexpr float radians_per_unit = std::bit_cast<float>(std::uint32_t{0x38C90FDB});
constexpr float units_per_radian = std::bit_cast<float>(std::uint32_t{0x4622F983});

// Rotator units to a unit direction. Example: pitch 0 and yaw 16384 is a quarter turn, pi/2
// radians, giving about (0, 1, 0); x is not exactly 0 because cos of the float nearest pi/2 is
// not.
Vector rotator_to_vector(const Rotator& r) {
    const float pitch = operations::units_to_radians(r.pitch);
    const float yaw = operations::units_to_radians(r.yaw);
    const float cos_pitch = std::cos(pitch);
    return Vector{cos_pitch * std::cos(yaw), cos_pitch * std::sin(yaw), std::sin(pitch)};
}

// Roll is always 0. Pitch comes from atan2 of z over the horizontal length, yaw from atan2(y, x).
// For example, (0, 0, 1) gives a pitch of about 16384 and yaw 0, and the zero vector gives (0, 0,
// 0) since atan2(0, 0) is 0.
Rotator vector_to_rotator(const Vector& v) {
    const float planar = std::sqrt(v.x * v.x + v.y * v.y);
    return Rotator{operations::radians_to_units(std::atan2(v.z, planar)),
                   operations::radians_to_units(std::atan2(v.y, v.x)), 0};
}

// --- conversions -------------------------------------------------------------------------

ValueKind zero_input_kind(ConversionOpcode conversion) {
    // Reads the input column of the conversion rows; ObjectToString's column is None, and
    // Unsupported also yields None.
    switch (conversion) {
#define QUORVEL_CONVERSION_INPUT(byte, name, input, effect) \
    case ConversionOpcode::name: return ValueKind::input;
        QUORVEL_CONVERSIONS(QUORVEL_CONVERSION_INPUT)
#undef QUORVEL_CONVERSION_INPUT
        case ConversionOpcode::Unsupported: break;
    }
    return ValueKind::None;
}

// The zero that convert substitutes for a None input. Kinds with no case here, None among them,
// give a None value, so such a conversion still sees None. The NameText zero is the text "None",
// which counts as false.
Value zero_value(ValueKind kind) {
    switch (kind) {
        case ValueKind::Byte: return Value::byte(0);
        case ValueKind::Int: return Value::integer(0);
        case ValueKind::Float: return Value::floating(0.0f);
        case ValueKind::Bool: return Value::boolean(false);
        case ValueKind::String: return Value::string("");
        case ValueKind::NameText: return Value::name_text("None");
        case ValueKind::Object: return Value::object(0);
        case ValueKind::Vector: return Value::vector(0, 0, 0);
        case ValueKind::Rotator: return Value::rotator(0, 0, 0);
        default: return Value{};
    }
}

// The "x,y,z" form used by VectorToString, each component written through base::float_text.
std::string vector_text(const Vector& v) {
    return base::float_text(v.x) + "," + base::float_text(v.y) + "," + base::float_text(v.z);
}

// Digits only, at least one; nothing else.
std::optional<std::uint64_t> parse_digits(std::string_view digits) {
    // Empty text is no number, and any non-digit, a sign included, rejects the whole text.
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Once above 32 bits the value is held at 4294967296, so more digits cannot overflow the
        // 64-bit sum and every caller's range check still fails; e.g. "99999999999" yields
        // 4294967296.
        if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // saturate: out of every range here
    }
    return value;
}

// Length of the run of ASCII digits starting at `from`: 0 when `from` is at the end or on a
// non-digit.
std::size_t digit_run(std::string_view text, std::size_t from) {
    std::size_t i = from;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
}

}  // namespace

std::string_view kind_name(ValueKind kind) {
    return kind_names_table[static_cast<std::size_t>(kind)];
}

std::vector<std::string_view> kind_names(std::span<const Value> values) {
    std::vector<std::string_view> names;
    for (const auto& value : values) names.push_back(value.kind_name());
    return names;
}

// Kind names joined by ", ", empty for no values; e.g. an int and a string give "int, string".
std::string kind_list(std::span<const Value> values) {
    std::string out;
    for (const auto& value : values) {
        if (!out.empty()) out += ", ";
        out += value.kind_name();
    }
    return out;
}

// None is false. Numbers are true when nonzero, a string when non-empty and a Name when its index
// is nonzero. NameText is true unless it is "none" in any letter case, and an Object when its
// handle is nonzero. Vectors, rotators, structs and arrays are a type error.
std::expected<bool, Error> Value::truthy_other() const {
    switch (kind()) {
        case ValueKind::None: return false;
        case ValueKind::Byte: return *get_if<ValueKind::Byte>() != 0;
        case ValueKind::Int: return *get_if<ValueKind::Int>() != 0;
        case ValueKind::Float: return *get_if<ValueKind::Float>() != 0.0f;
        case ValueKind::Bool: return *get_if<ValueKind::Bool>();
        case ValueKind::String: return !get_if<ValueKind::String>()->empty();
        case ValueKind::Name: return get_if<ValueKind::Name>()->index != 0;
        case ValueKind::NameText: return !is_none_name(get_if<ValueKind::NameText>()->text);
        case ValueKind::Object: return get_if<ValueKind::Object>()->handle != 0;
        default: return std::unexpected(type_error("boolean-compatible", *this));
    }
}

bool operator==(const Value& a, const Value& b) {
    using K = ValueKind;
    // Kinds must match first, so Byte(1) and Int(1) differ, as do a Name and a NameText for the
    // same name.
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case K::None: return true;
        case K::Byte: return a.m_payload.byte == b.m_payload.byte;
        case K::Int: return a.m_payload.integer == b.m_payload.integer;
        // Float equality by value, here and for vector components: NaN never equals itself, while
        // 0.0 and -0.0 are equal.
        case K::Float: return a.m_payload.floating == b.m_payload.floating;
        case K::Bool: return a.m_payload.boolean == b.m_payload.boolean;
        case K::Name: return a.m_payload.name.index == b.m_payload.name.index;
        case K::Object: return a.m_payload.object.handle == b.m_payload.object.handle;
        case K::Vector: {
            const Vector& x = a.m_payload.vector;
            const Vector& y = b.m_payload.vector;
            return x.x == y.x && x.y == y.y && x.z == y.z;
        }
        case K::Rotator: return a.m_payload.rotator == b.m_payload.rotator;
        default: break;
    }
    // A shared heap part settles strings and name texts at once. Containers are still compared
    // member by member, since a NaN inside makes a value unequal to itself.
    if (a.box() == b.box()) {
        // One heap part: equal unless a float inside is NaN, which never equals itself.
        if (!is_container(a.kind())) return true;
    }
    switch (a.kind()) {
        case K::String: return *a.get_if<K::String>() == *b.get_if<K::String>();
        case K::NameText: return a.get_if<K::NameText>()->text == b.get_if<K::NameText>()->text;
        case K::Struct: return *a.get_if<K::Struct>() == *b.get_if<K::Struct>();
        default: return *a.get_if<K::Array>() == *b.get_if<K::Array>();
    }
}

// Only the owner whose decrement takes the count from 1 to 0 goes on; acq_rel orders every owner's
// earlier use before the deletion.
void Value::release(ValueKind kind, detail::ValueBox* box) {
    if (box->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (!is_container(kind)) {
        delete_box(kind, box);
        return;
    }
    // A container release already running on this thread owns the worklist, so this box is queued
    // instead of being deleted inside the current destructor.
    if (pending_boxes) {
        pending_boxes->emplace_back(kind, box);
        return;
    }
    // The outermost release installs the worklist, deletes its box, then drains the queued boxes
    // last in, first out. Each deletion may queue more boxes, so a chain of N nested arrays costs
    // N loop turns but no extra stack depth.
    std::vector<std::pair<ValueKind, detail::ValueBox*>> pending;
    pending_boxes = &pending;
    delete_box(kind, box);
    while (!pending.empty()) {
        const auto [next_kind, next_box] = pending.back();
        pending.pop_back();
        delete_box(next_kind, next_box);
    }
    // Cleared so that a later release on this thread starts a fresh list instead of pushing onto
    // this finished local.
    pending_boxes = nullptr;
}

// An estimate of this value's own heap use: the characters of a string or name, one Value per
// array element, and for a struct the name, a Value and four pointers per member. Nested heap
// parts are not added.
std::size_t Value::heap_bytes() const {
    switch (m_kind) {
        case ValueKind::String: return get_if<ValueKind::String>()->size();
        case ValueKind::NameText: return get_if<ValueKind::NameText>()->text.size();
        case ValueKind::Array: return get_if<ValueKind::Array>()->size() * sizeof(Value);
        case ValueKind::Struct: {
            std::size_t bytes = 0;
            for (const auto& [name, member] : *get_if<ValueKind::Struct>())
                bytes += name.size() + sizeof(Value) + 4 * sizeof(void*);
            return bytes;
        }
        default: return 0;
    }
}

// The depth of a container, counted to at most depth_cap, and whether the count is exact:
// below `allowance` more levels the walk stops, since the value it started from is then too
// deep whatever lies further down. Exact counts are kept with the heap part.
std::pair<std::size_t, bool> Value::container_depth(const Value& value, std::size_t allowance,
                                                    std::size_t& visited) {
    // A cached exact depth ends the walk at once, so repeated checks on a shared container do not
    // walk it again.
    const detail::ValueBox* box = value.box();
    const std::uint8_t known = box->depth.load(std::memory_order_relaxed);
    if (known != detail::ValueBox::depth_unknown) return {known, true};
    // Out of allowance: the cap is reported as an inexact count, since the value the walk started
    // from is already too deep.
    if (allowance == 0) return {depth_cap, false};
    std::size_t most = 0;
    bool exact = true;
    // Counts each inner value in `visited` and recurses into containers with one less allowance.
    // It returns false to stop scanning once the deepest count found reaches the cap.
    const auto look_at = [&](const Value& inner) {
        ++visited;
        if (!is_container(inner.kind())) return true;
        const auto [d, e] = container_depth(inner, allowance - 1, visited);
        most = std::max(most, d);
        exact = exact && e;
        return most < depth_cap;
    };
    if (const auto* elements = value.get_if<ValueKind::Array>()) {
        for (const auto& element : *elements)
            if (!look_at(element)) break;
    } else {
        for (const auto& [name, member] : *value.get_if<ValueKind::Struct>())
            if (!look_at(member)) break;
    }
    // One more than the deepest member, capped. An empty container and one holding only scalars
    // both have depth 1, and an array holding such an array has depth 2.
    const std::size_t depth = std::min(depth_cap, most + 1);
    // Only exact counts are cached: a count cut short by the allowance describes the walk's
    // starting value, not this box alone.
    if (exact) box->depth.store(static_cast<std::uint8_t>(depth), std::memory_order_relaxed);
    return {depth, exact};
}

// 0 for values that are not containers. `visited` is added to, never reset, so a caller can total
// the inner values looked at over several calls.
std::size_t Value::depth(std::size_t& visited) const {
    if (!is_container(m_kind)) return 0;
    return container_depth(*this, depth_cap, visited).first;
}

// Copies the payload into a Storage holding the same alternative type.
Value::Storage Value::storage() const {
    return visit([]<typename T>(const T& payload) { return Storage{std::in_place_type<T>, payload}; });
}

std::string debug_text(const Value& value) {
    std::string out;
    append_debug(out, value);
    return out;
}

void PrintTo(const Value& value, std::ostream* out) { *out << debug_text(value); }

namespace operations {

// 65536 units make a full turn, so 32768 units give about pi, computed as a single-precision
// product.
float units_to_radians(std::int32_t units) {
    return static_cast<float>(units) * radians_per_unit;
}

// Truncates toward zero and saturates to the int range through float_to_int.
std::int32_t radians_to_units(float radians) { return float_to_int(radians * units_per_radian); }

std::int32_t float_to_int(float value) { return base::saturating_cast<std::int32_t>(value); }

// Accepts surrounding Unicode white space, one sign and digits only, so " -42 " gives -42 while
// "1.0", "0x10" and "" give no value. "-2147483648" is reached because the sign is applied in 64
// bits before narrowing to int32.
std::optional<std::int32_t> parse_int(std::string_view text) {
    text = base::trim_unicode_white_space(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto magnitude = parse_digits(text);
    if (!magnitude) return std::nullopt;
    const std::int64_t value =
        negative ? -static_cast<std::int64_t>(*magnitude) : static_cast<std::int64_t>(*magnitude);
    return base::checked_cast<std::int32_t>(value);
}

std::optional<std::uint8_t> parse_byte(std::string_view text) {
    text = base::trim_unicode_white_space(text);
    // Only a plus sign is allowed: "-0" is rejected because '-' is not a digit.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto value = parse_digits(text);
    if (!value) return std::nullopt;
    return base::checked_cast<std::uint8_t>(*value);
}

std::optional<float> parse_float(std::string_view text) {
    text = base::trim_unicode_white_space(text);
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    // The infinity and NaN words are matched without regard to letter case, and the sign still
    // applies; e.g. "-INF" gives negative infinity.
    if (base::ascii_iequals(body, "inf") || base::ascii_iequals(body, "infinity"))
        return negative ? -INFINITY : INFINITY;
    if (base::ascii_iequals(body, "nan")) return negative ? -NAN : NAN;

    // digits [. digits] with a digit somewhere, then [e [sign] digits]; nothing more.
    const std::size_t whole = digit_run(body, 0);
    std::size_t i = whole;
    std::size_t fraction = 0;
    if (i < body.size() && body[i] == '.') {
        fraction = digit_run(body, i + 1);
        i += 1 + fraction;
    }
    // A digit is needed on one side of the point: "5." and ".5" parse, while "." and "e5" do not.
    if (whole + fraction == 0) return std::nullopt;
    const std::size_t mantissa_end = i;
    std::int64_t exponent = 0;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
            exponent_negative = body[i] == '-';
            ++i;
        }
        const std::size_t run = digit_run(body, i);
        if (run == 0) return std::nullopt;
        for (std::size_t k = i; k < i + run; ++k)
            exponent = std::min<std::int64_t>(exponent * 10 + (body[k] - '0'), 1'000'000'000);
        if (exponent_negative) exponent = -exponent;
        i += run;
    }
    // Anything left over rejects the text, e.g. "1.5f" or "1 2".
    if (i != body.size()) return std::nullopt;

    float value = 0;
    // from_chars sees the body without its sign, which is applied at the end.
    const auto result = std::from_chars(body.data(), body.data() + body.size(), value,
                                        std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a float: the decimal exponent of the first significant
        // digit tells which (the mantissa's digits start at 0, its point sits at `whole`).
        const auto first = body.substr(0, mantissa_end).find_first_of("123456789");
        // Worked traces: "1e39" has its first significant digit at 0, before the point at 1, so
        // the magnitude is 39 and the result is infinity. In "0.001e-40" the '1' sits 3 places
        // after the point, so the magnitude is -40 - 3 = -43 and the result is 0. An all-zero
        // mantissa counts as -1 and also gives 0.
        std::int64_t magnitude = exponent;
        if (first == std::string_view::npos)
            magnitude = -1;
        else if (first < whole)
            magnitude += static_cast<std::int64_t>(whole - first) - 1;
        else
            magnitude -= static_cast<std::int64_t>(first - whole);
        value = magnitude >= 0 ? INFINITY : 0.0f;
    } else if (result.ec != std::errc{} || result.ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    // The sign is applied last, so "-1e39" gives negative infinity.
    return negative ? -value : value;
}

// Splits on commas and parses each piece as a float, so white space around pieces is allowed. The
// first two pieces need a comma after them, and the third runs to the next comma or the end, with
// anything after a third comma ignored. So "1,2,3,4" gives (1, 2, 3) and "1,2" gives no value.
std::optional<Vector> parse_string_triplet(std::string_view text) {
    float parts[3];
    for (int i = 0; i < 3; ++i) {
        const auto comma = text.find(',');
        if (comma == std::string_view::npos && i < 2) return std::nullopt;
        const auto piece = text.substr(0, comma);
        const auto value = parse_float(piece);
        if (!value) return std::nullopt;
        parts[i] = *value;
        if (comma != std::string_view::npos) text.remove_prefix(comma + 1);
    }
    return Vector{parts[0], parts[1], parts[2]};
}

std::expected<Value, Error> convert(ConversionOpcode conversion, Value value) {
    // For example, None through IntToString becomes Int(0) and gives "0", and through NameToString
    // gives "None". Where the input kind is None, the value stays None and fails below.
    if (value.is_none()) value = zero_value(zero_input_kind(conversion));
    // Every case that meets an input of another kind ends here, and the error names the kind it
    // found.
    const auto unsupported = [&] {
        return std::unexpected(type_error("supported conversion input", value));
    };
    using C = ConversionOpcode;
    using K = ValueKind;
    switch (conversion) {
        case C::RotatorToVector:
            if (const auto* r = std::as_const(value).get_if<K::Rotator>()) {
                const Vector v = rotator_to_vector(*r);
                return Value::vector(v.x, v.y, v.z);
            }
            break;
        case C::ByteToInt:
            // Bool is accepted as well as Byte, giving 0 or 1.
            if (const auto* b = std::as_const(value).get_if<K::Byte>()) return Value::integer(*b);
            if (const auto* b = std::as_const(value).get_if<K::Bool>()) return Value::integer(*b ? 1 : 0);
            break;
        case C::ByteToBool:
            if (const auto* b = std::as_const(value).get_if<K::Byte>()) return Value::boolean(*b != 0);
            break;
        case C::ByteToFloat:
            if (const auto* b = std::as_const(value).get_if<K::Byte>()) return Value::floating(*b);
            break;
        case C::IntToByte:
            // Keeps the low 8 bits: 300 gives 44 and -1 gives 255.
            if (const auto* i = std::as_const(value).get_if<K::Int>())
                return Value::byte(static_cast<std::uint8_t>(*i & 0xFF));
            break;
        case C::IntToBool:
            if (const auto* i = std::as_const(value).get_if<K::Int>()) return Value::boolean(*i != 0);
            break;
        case C::IntToFloat:
            if (const auto* i = std::as_const(value).get_if<K::Int>())
                return Value::floating(static_cast<float>(*i));
            break;
        case C::BoolToByte:
            if (const auto* b = std::as_const(value).get_if<K::Bool>()) return Value::byte(*b ? 1 : 0);
            break;
        case C::BoolToInt:
            if (const auto* b = std::as_const(value).get_if<K::Bool>()) return Value::integer(*b ? 1 : 0);
            break;
        case C::BoolToFloat:
            if (const auto* b = std::as_const(value).get_if<K::Bool>()) return Value::floating(*b ? 1.0f : 0.0f);
            break;
        case C::FloatToByte:
            // Clamped by base::saturating_cast, so -3.5 gives 0 and 300.7 gives 255.
            if (const auto* f = std::as_const(value).get_if<K::Float>())
                return Value::byte(base::saturating_cast<std::uint8_t>(*f));
            break;
        case C::FloatToInt:
            if (const auto* f = std::as_const(value).get_if<K::Float>()) return Value::integer(float_to_int(*f));
            break;
        case C::FloatToBool:
            if (const auto* f = std::as_const(value).get_if<K::Float>()) return Value::boolean(*f != 0.0f);
            break;
        case C::ObjectToBool:
            if (const auto* o = std::as_const(value).get_if<K::Object>()) return Value::boolean(o->handle != 0);
            break;
        case C::NameToBool:
            // Accepts both name forms; their truth is a nonzero index, or a text other than
            // "none".
            if (value.kind() == K::Name || value.kind() == K::NameText)
                return Value::boolean(*value.truthy());
            break;
        case C::StringToByte:
            // Text that does not parse gives 0 here, as in the string conversions below with their
            // own zeros.
            if (const auto* s = std::as_const(value).get_if<K::String>())
                return Value::byte(parse_byte(*s).value_or(0));
            break;
        case C::StringToInt:
            if (const auto* s = std::as_const(value).get_if<K::String>())
                return Value::integer(parse_int(*s).value_or(0));
            break;
        case C::StringToBool:
            if (const auto* s = std::as_const(value).get_if<K::String>())
                return Value::boolean(parse_int(*s).value_or(0) != 0);
            break;
        case C::StringToFloat:
            if (const auto* s = std::as_const(value).get_if<K::String>())
                return Value::floating(parse_float(*s).value_or(0.0f));
            break;
        case C::StringToVector:
            if (const auto* s = std::as_const(value).get_if<K::String>()) {
                const Vector v = parse_string_triplet(*s).value_or(Vector{});
                return Value::vector(v.x, v.y, v.z);
            }
            break;
        case C::StringToRotator:
            // The pieces are parsed as floats and truncated to ints, so "1.9,2,3" gives (1, 2, 3);
            // text that does not parse gives the zero rotator.
            if (const auto* s = std::as_const(value).get_if<K::String>()) {
                const Vector v = parse_string_triplet(*s).value_or(Vector{});
                return Value::rotator(float_to_int(v.x), float_to_int(v.y), float_to_int(v.z));
            }
            break;
        case C::VectorToBool:
            if (const auto* v = std::as_const(value).get_if<K::Vector>())
                return Value::boolean(v->x != 0.0f || v->y != 0.0f || v->z != 0.0f);
            break;
        case C::VectorToRotator:
            if (const auto* v = std::as_const(value).get_if<K::Vector>()) {
                const Rotator r = vector_to_rotator(*v);
                return Value::rotator(r.pitch, r.yaw, r.roll);
            }
            break;
        case C::RotatorToBool:
            if (const auto* r = std::as_const(value).get_if<K::Rotator>())
                return Value::boolean(r->pitch != 0 || r->yaw != 0 || r->roll != 0);
            break;
        case C::ByteToString:
            if (const auto* b = std::as_const(value).get_if<K::Byte>())
                return Value::string(fmt::format("{}", *b));
            break;
        case C::IntToString:
            if (const auto* i = std::as_const(value).get_if<K::Int>()) return Value::string(fmt::format("{}", *i));
            break;
        case C::BoolToString:
            if (const auto* b = std::as_const(value).get_if<K::Bool>())
                return Value::string(*b ? "True" : "False");
            break;
        case C::FloatToString:
            if (const auto* f = std::as_const(value).get_if<K::Float>())
                return Value::string(base::float_text(*f));
            break;
        case C::NameToString:
            // The input was taken by value, so its text can be moved into the result; StringToName
            // below does the same.
            if (auto* n = value.get_if<K::NameText>()) return Value::string(std::move(n->text));
            break;
        case C::VectorToString:
            if (const auto* v = std::as_const(value).get_if<K::Vector>()) return Value::string(vector_text(*v));
            break;
        case C::RotatorToString:
            if (const auto* r = std::as_const(value).get_if<K::Rotator>())
                return Value::string(fmt::format("{},{},{}", r->pitch, r->yaw, r->roll));
            break;
        case C::StringToName:
            if (auto* s = value.get_if<K::String>()) return Value::name_text(std::move(*s));
            break;
        case C::ObjectToString:  // needs the host; the evaluator does it
        case C::Unsupported: break;
    }
    return unsupported();
}

// A None switch value matches the zero of the case's kind, and a Byte and an Int compare by number
// across kinds. NameText compares ignoring ASCII letter case, and other scalars need the same kind
// and use ==. Pairs that cannot be compared give a Type error naming the switch kind, then the
// case kind, rather than false.
std::expected<bool, Error> switch_values_equal(const Value& switch_value, const Value& case_value) {
    using K = ValueKind;
    const auto mismatch = [&] {
        return std::unexpected(Error{Type{switch_value.kind_name(), case_value.kind_name()}});
    };
    const K case_kind = case_value.kind();
    switch (switch_value.kind()) {
        case K::None:
            switch (case_kind) {
                case K::None: return true;
                case K::Byte: return *case_value.get_if<K::Byte>() == 0;
                case K::Int: return *case_value.get_if<K::Int>() == 0;
                case K::Name: return case_value.get_if<K::Name>()->index == 0;
                case K::Float: return *case_value.get_if<K::Float>() == 0.0f;
                case K::Bool: return !*case_value.get_if<K::Bool>();
                case K::NameText: return is_none_name(case_value.get_if<K::NameText>()->text);
                case K::Object:
                    // An object case matches a None switch only for handle 0; any other object is
                    // an error, not false.
                    if (case_value.get_if<K::Object>()->handle == 0) return true;
                    return mismatch();
                default: return mismatch();
            }
        case K::Byte: {
            const std::int32_t b = *switch_value.get_if<K::Byte>();
            if (const auto* c = case_value.get_if<K::Byte>()) return b == *c;
            if (const auto* c = case_value.get_if<K::Int>()) return b == *c;
            return mismatch();
        }
        case K::Int: {
            const std::int32_t i = *switch_value.get_if<K::Int>();
            if (const auto* c = case_value.get_if<K::Byte>()) return i == *c;
            if (const auto* c = case_value.get_if<K::Int>()) return i == *c;
            return mismatch();
        }
        case K::Object: {
            const std::int32_t handle = switch_value.get_if<K::Object>()->handle;
            if (const auto* c = case_value.get_if<K::Object>()) return handle == c->handle;
            // Likewise an object switch against a None case is true for handle 0 and an error
            // otherwise.
            if (case_kind == K::None) {
                if (handle == 0) return true;
                return mismatch();
            }
            return mismatch();
        }
        case K::NameText:
            if (const auto* c = case_value.get_if<K::NameText>())
                return base::ascii_iequals(switch_value.get_if<K::NameText>()->text, c->text);
            return mismatch();
        case K::Float:
        case K::Bool:
        case K::String:
        case K::Name:
        case K::Vector:
        case K::Rotator:
            if (case_kind != switch_value.kind()) return mismatch();
            // Same-kind equality through operator==, so a NaN float case never matches.
            return switch_value == case_value;
        case K::Struct:
        // Structs and arrays never match; they are always an error.
        case K::Array: return mismatch();
    }
    return mismatch();
}

}  // namespace operations

}  // namespace quorvel::runtime
