#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <expected>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

// Values nest (arrays and structs inside arrays and structs) at most this many levels deep
// where script code builds them: a deeper write fails with ValueDepth. Copies never walk the
// depth; destruction does, so the bound also bounds the machine stack it takes.
inline constexpr std::size_t max_value_depth = 64;

namespace detail {

// The shared heap part of a text, name text, struct or array value: a reference count, the
// nesting depth once measured, and the payload.
struct ValueBox {
    static constexpr std::uint8_t depth_unknown = 0xFF;
    std::atomic<std::uint32_t> references{1};
    mutable std::atomic<std::uint8_t> depth{depth_unknown};  // a measurement, not content
};
template <typename T>
struct BoxOf final : ValueBox {
    explicit BoxOf(T p) : payload{std::move(p)} {}
    T payload;
};

template <ValueKind K> struct PayloadOf;
template <> struct PayloadOf<ValueKind::None> { using type = std::monostate; };
template <> struct PayloadOf<ValueKind::Byte> { using type = std::uint8_t; };
template <> struct PayloadOf<ValueKind::Int> { using type = std::int32_t; };
template <> struct PayloadOf<ValueKind::Float> { using type = float; };
template <> struct PayloadOf<ValueKind::Bool> { using type = bool; };
template <> struct PayloadOf<ValueKind::String> { using type = std::string; };
template <> struct PayloadOf<ValueKind::Name> { using type = NameIndex; };
template <> struct PayloadOf<ValueKind::NameText> { using type = runtime::NameText; };
template <> struct PayloadOf<ValueKind::Object> { using type = ObjectHandle; };
template <> struct PayloadOf<ValueKind::Vector> { using type = runtime::Vector; };
template <> struct PayloadOf<ValueKind::Rotator> { using type = runtime::Rotator; };
template <> struct PayloadOf<ValueKind::Struct> { using type = ValueStruct; };
template <> struct PayloadOf<ValueKind::Array> { using type = ValueArray; };

constexpr bool is_boxed(ValueKind kind) {
    return kind == ValueKind::String || kind == ValueKind::NameText ||
           kind == ValueKind::Struct || kind == ValueKind::Array;
}

}  // namespace detail

// One script value, 16 bytes. Numbers, vectors and rotators are held inline; texts, structs
// and arrays live in a heap part that copies share until one of them is changed, so a copy
// costs a reference count and behaves as a deep copy. A mutable payload pointer from `get_if`
// is valid until the value is next copied, assigned or destroyed. One value is used by one
// thread at a time; copies may move between threads.
class Value {
public:
    using Storage = std::variant<std::monostate, std::uint8_t, std::int32_t, float, bool,
                                 std::string, NameIndex, NameText, ObjectHandle, Vector, Rotator,
                                 ValueStruct, ValueArray>;

    Value() = default;  // None
    [[gnu::always_inline]] Value(const Value& other) noexcept
        : m_payload{other.m_payload}, m_kind{other.m_kind} {
        if (detail::is_boxed(m_kind)) retain();
    }
    [[gnu::always_inline]] Value(Value&& other) noexcept
        : m_payload{other.m_payload}, m_kind{other.m_kind} {
        other.m_kind = ValueKind::None;
    }
    Value& operator=(const Value& other) noexcept {
        Value copy{other};
        swap(copy);
        return *this;
    }
    // Takes `other` before letting go of the old payload, which may own `other`.
    [[gnu::always_inline]] Value& operator=(Value&& other) noexcept {
        const Payload old = m_payload;
        const ValueKind old_kind = m_kind;
        m_payload = other.m_payload;
        m_kind = other.m_kind;
        if (&other != this) other.m_kind = ValueKind::None;
        if (detail::is_boxed(old_kind) && &other != this) release(old_kind, box_of(old));
        return *this;
    }
    [[gnu::always_inline]] ~Value() {
        if (detail::is_boxed(m_kind)) release(m_kind, box());
    }
    void swap(Value& other) noexcept {
        std::swap(m_payload, other.m_payload);
        std::swap(m_kind, other.m_kind);
    }

    [[nodiscard]] static Value byte(std::uint8_t v) { return Value{ValueKind::Byte, Payload{v}}; }
    [[nodiscard]] static Value integer(std::int32_t v) {
        return Value{ValueKind::Int, Payload{static_cast<std::uint32_t>(v)}};
    }
    [[nodiscard]] static Value floating(float v) {
        return Value{ValueKind::Float, Payload{std::bit_cast<std::uint32_t>(v)}};
    }
    [[nodiscard]] static Value boolean(bool v) {
        return Value{ValueKind::Bool, Payload{std::uint32_t{v}}};
    }
    [[nodiscard]] static Value string(std::string v) {
        return boxed<ValueKind::String>(std::move(v));
    }
    [[nodiscard]] static Value name(std::uint32_t index) {
        return Value{ValueKind::Name, Payload{index}};
    }
    [[nodiscard]] static Value name_text(std::string text) {
        return boxed<ValueKind::NameText>(NameText{std::move(text)});
    }
    [[nodiscard]] static Value object(std::int32_t handle) {
        return Value{ValueKind::Object, Payload{static_cast<std::uint32_t>(handle)}};
    }
    [[nodiscard]] static Value vector(float x, float y, float z) {
        return Value{ValueKind::Vector,
                     Payload{std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y),
                             std::bit_cast<std::uint32_t>(z)}};
    }
    [[nodiscard]] static Value rotator(std::int32_t pitch, std::int32_t yaw, std::int32_t roll) {
        return Value{ValueKind::Rotator,
                     Payload{static_cast<std::uint32_t>(pitch), static_cast<std::uint32_t>(yaw),
                             static_cast<std::uint32_t>(roll)}};
    }
    [[nodiscard]] static Value structure(ValueStruct members) {
        return boxed<ValueKind::Struct>(std::move(members));
    }
    [[nodiscard]] static Value array(ValueArray elements) {
        return boxed<ValueKind::Array>(std::move(elements));
    }

    [[nodiscard]] ValueKind kind() const { return m_kind; }
    [[nodiscard]] std::string_view kind_name() const { return runtime::kind_name(kind()); }
    [[nodiscard]] bool is_none() const { return kind() == ValueKind::None; }

    // The payload when the value is of kind K, else null. The mutable form first gives this
    // value a heap part of its own when it shares one.
    template <ValueKind K>
    [[nodiscard]] const typename detail::PayloadOf<K>::type* get_if() const {
        if (m_kind != K) return nullptr;
        return payload<K>();
    }
    template <ValueKind K>
    [[nodiscard]] typename detail::PayloadOf<K>::type* get_if() {
        if (m_kind != K) return nullptr;
        if constexpr (detail::is_boxed(K)) unshare<K>();
        return const_cast<typename detail::PayloadOf<K>::type*>(std::as_const(*this).payload<K>());
    }

    // Calls `f` with the payload (std::monostate for None) and returns its result.
    template <typename F>
    decltype(auto) visit(F&& f) const;

    // A copy of the payload as a variant (copies texts, members and elements).
    [[nodiscard]] Storage storage() const;

    // The truth value of conditions. Errors: Type for vectors, rotators, structs and arrays.
    // Inline for the numbers and booleans that loop tests give.
    [[nodiscard]] std::expected<bool, Error> truthy() const {
        switch (m_kind) {
            case ValueKind::None: return false;
            case ValueKind::Int: return m_payload.integer != 0;
            case ValueKind::Bool: return m_payload.boolean;
            default: return truthy_other();
        }
    }

    // A copy, which behaves as a deep one (named where the copy is the point).
    [[nodiscard]] Value clone() const { return *this; }

    // Whether another value shares this value's heap part (changing it will copy the part).
    [[nodiscard]] bool is_shared() const {
        return detail::is_boxed(m_kind) &&
               box()->references.load(std::memory_order_acquire) != 1;
    }
    // Bytes of the heap part's top level (text bytes, elements, members); 0 without one.
    [[nodiscard]] std::size_t heap_bytes() const;
    // Levels of arrays and structs: 0 for every other kind, 1 for a container of such values.
    // Counts no further than max_value_depth + 1. A measured depth is kept with the heap part
    // until it changes; `visited` grows by the elements and members looked at to measure it.
    [[nodiscard]] std::size_t depth() const {
        std::size_t visited = 0;
        return depth(visited);
    }
    [[nodiscard]] std::size_t depth(std::size_t& visited) const;

    // Structural equality: different kinds never match; floats compare as IEEE numbers (NaN
    // never equals itself), texts byte for byte.
    friend bool operator==(const Value& a, const Value& b);

private:
    // Built whole, as the 8-byte and 4-byte halves a copy reads, so that copying a value just
    // made reads back what was stored in one piece: a load wider than the store under it
    // stalls the CPU until the store has gone out (the statement loop met it on every copy).
    union Payload {
        struct [[gnu::packed]] Halves {
            std::uint64_t low;
            std::uint32_t high;
        };
        Payload() : halves{0, 0} {}
        explicit Payload(std::uint32_t first) : halves{first, 0} {}
        Payload(std::uint32_t first, std::uint32_t second, std::uint32_t third)
            : halves{std::uint64_t{first} | (std::uint64_t{second} << 32), third} {}
        Halves halves;
        std::uint32_t words[3];
        std::uint8_t byte;
        std::int32_t integer;
        float floating;
        bool boolean;
        NameIndex name;
        ObjectHandle object;
        Vector vector;
        Rotator rotator;
        // The heap part's address, kept in 4-byte words so that a value stays 16 bytes.
        std::byte box_bytes[sizeof(detail::ValueBox*)];
    };

    explicit Value(ValueKind kind) : m_kind{kind} {}
    Value(ValueKind kind, Payload payload) : m_payload{payload}, m_kind{kind} {}

    template <ValueKind K, typename T>
    static Value boxed(T&& payload) {
        Value out{K};
        out.set_box(
            new detail::BoxOf<typename detail::PayloadOf<K>::type>(std::forward<T>(payload)));
        return out;
    }
    template <ValueKind K>
    const typename detail::PayloadOf<K>::type* payload() const {
        using T = typename detail::PayloadOf<K>::type;
        if constexpr (K == ValueKind::None) {
            static constexpr std::monostate none{};
            return &none;
        } else if constexpr (detail::is_boxed(K)) {
            return &static_cast<const detail::BoxOf<T>*>(box())->payload;
        } else if constexpr (K == ValueKind::Byte) {
            return &m_payload.byte;
        } else if constexpr (K == ValueKind::Int) {
            return &m_payload.integer;
        } else if constexpr (K == ValueKind::Float) {
            return &m_payload.floating;
        } else if constexpr (K == ValueKind::Bool) {
            return &m_payload.boolean;
        } else if constexpr (K == ValueKind::Name) {
            return &m_payload.name;
        } else if constexpr (K == ValueKind::Object) {
            return &m_payload.object;
        } else if constexpr (K == ValueKind::Vector) {
            return &m_payload.vector;
        } else {
            return &m_payload.rotator;
        }
    }
    // Makes the heap part this value's own, and forgets its measured depth: the caller is
    // about to change it.
    template <ValueKind K>
    void unshare() {
        using Box = detail::BoxOf<typename detail::PayloadOf<K>::type>;
        if (box()->references.load(std::memory_order_acquire) != 1) {
            auto* own = new Box(static_cast<const Box*>(box())->payload);
            release(K, box());
            set_box(own);
        }
        box()->depth.store(detail::ValueBox::depth_unknown, std::memory_order_relaxed);
    }
    static std::pair<std::size_t, bool> container_depth(const Value& value,
                                                        std::size_t allowance,
                                                        std::size_t& visited);
    [[nodiscard]] static detail::ValueBox* box_of(const Payload& payload) {
        detail::ValueBox* box;
        std::memcpy(&box, payload.box_bytes, sizeof box);
        return box;
    }
    [[nodiscard]] detail::ValueBox* box() const { return box_of(m_payload); }
    void set_box(detail::ValueBox* box) { std::memcpy(m_payload.box_bytes, &box, sizeof box); }
    void retain() const { box()->references.fetch_add(1, std::memory_order_relaxed); }
    static void release(ValueKind kind, detail::ValueBox* box);
    std::expected<bool, Error> truthy_other() const;

    Payload m_payload;
    ValueKind m_kind = ValueKind::None;
};

static_assert(sizeof(Value) == 16);

template <typename F>
decltype(auto) Value::visit(F&& f) const {
    switch (m_kind) {
        case ValueKind::None: return f(*payload<ValueKind::None>());
        case ValueKind::Byte: return f(*payload<ValueKind::Byte>());
        case ValueKind::Int: return f(*payload<ValueKind::Int>());
        case ValueKind::Float: return f(*payload<ValueKind::Float>());
        case ValueKind::Bool: return f(*payload<ValueKind::Bool>());
        case ValueKind::String: return f(*payload<ValueKind::String>());
        case ValueKind::Name: return f(*payload<ValueKind::Name>());
        case ValueKind::NameText: return f(*payload<ValueKind::NameText>());
        case ValueKind::Object: return f(*payload<ValueKind::Object>());
        case ValueKind::Vector: return f(*payload<ValueKind::Vector>());
        case ValueKind::Rotator: return f(*payload<ValueKind::Rotator>());
        case ValueKind::Struct: return f(*payload<ValueKind::Struct>());
        case ValueKind::Array: break;
    }
    return f(*payload<ValueKind::Array>());
}

// The kind names of a list of values, in order (natives report what they received).
[[nodiscard]] std::vector<std::string_view> kind_names(std::span<const Value> values);
// The same names joined with ", ", as argument messages print them: "int, float".
[[nodiscard]] std::string kind_list(std::span<const Value> values);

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
