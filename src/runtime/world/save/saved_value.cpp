/*
 * Implements SavedValue as one 64-bit word whose top byte holds the tag. Byte, int, float, bool,
 * name index and self object keep a 32-bit payload in the low bits. The other tags keep the
 * address of a heap node that the value owns. is_boxed and with_node_type together decide which
 * tags own a node and of what type, and release, the copy operations and the move assignment use
 * them to free or deep-copy that node. The accessors assert the tag before reading, and operator==
 * and debug_text dispatch on the same tag set.
 */
#include "runtime/world/save/record.h"

#include <bit>
#include <cassert>
#include <ostream>

#include <fmt/format.h>

#include "base/float_text.h"

namespace quorvel::world {

namespace {

using Tag = SavedValue::Tag;
using Vector3 = std::array<float, 3>;
using Rotator3 = std::array<std::int32_t, 3>;
using Members = std::vector<SavedMember>;
using Elements = std::vector<SavedValue>;
using Reference = std::optional<SavedObject>;

// Calls `f` with the node type a boxed tag keeps.
template <typename F>
decltype(auto) with_node_type(Tag tag, F&& f) {
    // Three text tags share one node type, which is why as_text serves all of them. Every tag that
    // is_boxed accepts must appear here. A missing one reaches the assert, and where asserts are
    // off it would be handled as a string node.
    switch (tag) {
    case Tag::String:
    case Tag::NameText:
    case Tag::UnresolvedObject: return f(std::type_identity<std::string>{});
    case Tag::Object: return f(std::type_identity<Reference>{});
    case Tag::Vector: return f(std::type_identity<Vector3>{});
    case Tag::Rotator: return f(std::type_identity<Rotator3>{});
    case Tag::Struct: return f(std::type_identity<Members>{});
    case Tag::Array: return f(std::type_identity<Elements>{});
    default: break;
    }
    assert(false);
    return f(std::type_identity<std::string>{});
}

}  // namespace

// Must list exactly the tags that with_node_type maps, since release and the copy constructor call
// with_node_type only for tags accepted here.
bool SavedValue::is_boxed(Tag tag) {
    switch (tag) {
    case Tag::String:
    case Tag::NameText:
    case Tag::UnresolvedObject:
    case Tag::Object:
    case Tag::Vector:
    case Tag::Rotator:
    case Tag::Struct:
    case Tag::Array: return true;
    default: return false;
    }
}

// The tag goes to bits 56 to 63 and the payload to the low 32 bits; the bits between stay zero.
// For example, Tag::Int with payload 5 gives (tag << 56) | 5.
SavedValue SavedValue::inline_value(Tag tag, std::uint32_t payload) {
    SavedValue out;
    out.m_bits = (std::uint64_t{static_cast<std::uint8_t>(tag)} << 56) | payload;
    return out;
}

// Moves the node onto the heap and keeps its address in the low bits; the returned value owns that
// node until release frees it.
template <typename Node>
SavedValue SavedValue::boxed(Tag tag, Node node) {
    const auto address = reinterpret_cast<std::uintptr_t>(new Node(std::move(node)));
    // User-space addresses of x86-64 fit in 47 bits, leaving the top byte for the tag.
    assert((address & ~payload_mask) == 0);
    SavedValue out;
    out.m_bits = (std::uint64_t{static_cast<std::uint8_t>(tag)} << 56) | address;
    return out;
}

// Deletes the node through its real type so the right destructor runs, and a Struct or Array frees
// its members and elements in turn. Inline tags own nothing and return without touching the word.
void SavedValue::release() noexcept {
    const Tag t = tag();
    if (!is_boxed(t)) return;
    with_node_type(t, [&]<typename Node>(std::type_identity<Node>) { delete &node<Node>(); });
    m_bits = 0;
}

// Inline values copy the word. Boxed ones get a new node copied from the other's, so two values
// never share a node. Nested Struct and Array elements are copied through this constructor again.
SavedValue::SavedValue(const SavedValue& other) {
    const Tag t = other.tag();
    if (!is_boxed(t)) {
        m_bits = other.m_bits;
        return;
    }
    with_node_type(t, [&]<typename Node>(std::type_identity<Node>) {
        *this = boxed(t, Node{other.node<Node>()});
    });
}

SavedValue& SavedValue::operator=(const SavedValue& other) {
    // Builds the copy before moving it in, so a copy that throws while allocating leaves the
    // target as it was.
    if (this != &other) *this = SavedValue{other};
    return *this;
}

// Frees the target's node, then takes the other's word and leaves the other with a zero word, so
// only one value owns the node.
SavedValue& SavedValue::operator=(SavedValue&& other) noexcept {
    if (this != &other) {
        release();
        m_bits = std::exchange(other.m_bits, 0);
    }
    return *this;
}

SavedValue SavedValue::byte(std::uint8_t v) { return inline_value(Tag::Byte, v); }
// Stored as its two's-complement bits: -1 becomes payload 0xFFFFFFFF, and as_int turns that back
// into -1.
SavedValue SavedValue::integer(std::int32_t v) {
    return inline_value(Tag::Int, static_cast<std::uint32_t>(v));
}
// Keeps the exact bit pattern, so NaN payloads and the sign of zero survive the round trip through
// as_float.
SavedValue SavedValue::floating(float v) {
    return inline_value(Tag::Float, std::bit_cast<std::uint32_t>(v));
}
SavedValue SavedValue::boolean(bool v) { return inline_value(Tag::Bool, v ? 1 : 0); }
SavedValue SavedValue::string(std::string text) { return boxed(Tag::String, std::move(text)); }
SavedValue SavedValue::name_text(std::string text) {
    return boxed(Tag::NameText, std::move(text));
}
// A name index shares Int's payload form and is read back through as_int.
SavedValue SavedValue::name(std::int32_t index) {
    return inline_value(Tag::Name, static_cast<std::uint32_t>(index));
}
SavedValue SavedValue::object(std::optional<SavedObject> object) {
    return boxed(Tag::Object, std::move(object));
}
SavedValue SavedValue::self_object() { return inline_value(Tag::SelfObject, 0); }
SavedValue SavedValue::vector(float x, float y, float z) {
    return boxed(Tag::Vector, Vector3{x, y, z});
}
SavedValue SavedValue::rotator(std::int32_t pitch, std::int32_t yaw, std::int32_t roll) {
    return boxed(Tag::Rotator, Rotator3{pitch, yaw, roll});
}
SavedValue SavedValue::structure(std::vector<SavedMember> members) {
    return boxed(Tag::Struct, std::move(members));
}
SavedValue SavedValue::array(std::vector<SavedValue> elements) {
    return boxed(Tag::Array, std::move(elements));
}
SavedValue SavedValue::unresolved_object(std::string path) {
    return boxed(Tag::UnresolvedObject, std::move(path));
}

std::uint8_t SavedValue::as_byte() const {
    assert(tag() == Tag::Byte);
    return static_cast<std::uint8_t>(m_bits);
}
std::int32_t SavedValue::as_int() const {
    assert(tag() == Tag::Int || tag() == Tag::Name);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(m_bits));
}
float SavedValue::as_float() const {
    assert(tag() == Tag::Float);
    return std::bit_cast<float>(static_cast<std::uint32_t>(m_bits));
}
bool SavedValue::as_bool() const {
    assert(tag() == Tag::Bool);
    return (m_bits & 1) != 0;
}
const std::string& SavedValue::as_text() const {
    assert(tag() == Tag::String || tag() == Tag::NameText ||
                   tag() == Tag::UnresolvedObject);
    return node<std::string>();
}
const std::optional<SavedObject>& SavedValue::as_object() const {
    assert(tag() == Tag::Object);
    return node<Reference>();
}
std::optional<SavedObject>& SavedValue::as_object() {
    assert(tag() == Tag::Object);
    return node<Reference>();
}
const std::array<float, 3>& SavedValue::as_vector() const {
    assert(tag() == Tag::Vector);
    return node<Vector3>();
}
const std::array<std::int32_t, 3>& SavedValue::as_rotator() const {
    assert(tag() == Tag::Rotator);
    return node<Rotator3>();
}
const std::vector<SavedMember>& SavedValue::as_struct() const {
    assert(tag() == Tag::Struct);
    return node<Members>();
}
std::vector<SavedMember>& SavedValue::as_struct() {
    assert(tag() == Tag::Struct);
    return node<Members>();
}
const std::vector<SavedValue>& SavedValue::as_array() const {
    assert(tag() == Tag::Array);
    return node<Elements>();
}
std::vector<SavedValue>& SavedValue::as_array() {
    assert(tag() == Tag::Array);
    return node<Elements>();
}

// Tags must match first, so Int(1) and Name(1) differ. Vectors compare by float bits, so 0.0 and
// -0.0 differ while identical NaNs are equal. Inline tags fall to the default and compare the
// whole word, which gives floats the same bit-exact rule.
bool operator==(const SavedValue& a, const SavedValue& b) {
    if (a.tag() != b.tag()) return false;
    switch (a.tag()) {
    case Tag::String:
    case Tag::NameText:
    case Tag::UnresolvedObject: return a.as_text() == b.as_text();
    case Tag::Object: return a.as_object() == b.as_object();
    case Tag::Vector:
        return std::bit_cast<std::array<std::uint32_t, 3>>(a.as_vector()) ==
               std::bit_cast<std::array<std::uint32_t, 3>>(b.as_vector());
    case Tag::Rotator: return a.as_rotator() == b.as_rotator();
    case Tag::Struct: return a.as_struct() == b.as_struct();
    case Tag::Array: return a.as_array() == b.as_array();
    default: return a.m_bits == b.m_bits;
    }
}

// Renders a value and, recursively, its members and elements, with texts quoted and escaped by
// fmt's debug format. For example, a structure whose member A holds 1 prints as Struct({"A":
// Int(1)}).
std::string debug_text(const SavedValue& value) {
    switch (value.tag()) {
    case Tag::None: return "None";
    case Tag::Byte: return fmt::format("Byte({})", value.as_byte());
    case Tag::Int: return fmt::format("Int({})", value.as_int());
    case Tag::Float: return fmt::format("Float({})", base::float_debug_text(value.as_float()));
    case Tag::Bool: return fmt::format("Bool({})", value.as_bool());
    case Tag::String: return fmt::format("String({:?})", value.as_text());
    case Tag::NameText: return fmt::format("NameText({:?})", value.as_text());
    case Tag::Name: return fmt::format("Name({})", value.as_int());
    case Tag::Object: {
        const auto& object = value.as_object();
        return object ? fmt::format("Object(Some({:?}, {}))", object->package,
                                    object->export_index)
                      : std::string{"Object(None)"};
    }
    case Tag::SelfObject: return "SelfObject";
    case Tag::Vector: {
        const auto& v = value.as_vector();
        return fmt::format("Vector([{}, {}, {}])", base::float_debug_text(v[0]),
                           base::float_debug_text(v[1]), base::float_debug_text(v[2]));
    }
    case Tag::Rotator: {
        const auto& r = value.as_rotator();
        return fmt::format("Rotator([{}, {}, {}])", r[0], r[1], r[2]);
    }
    case Tag::Struct: {
        std::string out = "Struct({";
        for (std::size_t i = 0; i < value.as_struct().size(); ++i) {
            const auto& [name, member] = value.as_struct()[i];
            out += fmt::format("{}{:?}: {}", i > 0 ? ", " : "", name, debug_text(member));
        }
        return out + "})";
    }
    case Tag::Array: {
        std::string out = "Array([";
        for (std::size_t i = 0; i < value.as_array().size(); ++i)
            out += fmt::format("{}{}", i > 0 ? ", " : "", debug_text(value.as_array()[i]));
        return out + "])";
    }
    case Tag::UnresolvedObject: return fmt::format("UnresolvedObject({:?})", value.as_text());
    }
    // Reached only by a tag value outside the listed cases.
    return "?";
}

// GoogleTest finds this overload by argument-dependent lookup to print values in failed
// assertions.
void PrintTo(const SavedValue& value, std::ostream* out) { *out << debug_text(value); }

}  // namespace quorvel::world
