/*
 * Implements value operations the frame performs itself: reading and writing members of vectors,
 * rotators and structures, the compound assignments and byte or int increments and decrements
 * selected by native number, clamped array reads, and rotator axes. compound_assignment_for and
 * is_increment_decrement decide from a native number whether the interpreter handles it. The
 * operations then check operand kinds and return a Type error on a mismatch. In member access and
 * compound assignment, a None operand stands for the operation's zero, so an unset value reads as
 * zero and becomes a real container or number when written.
 */
#include "runtime/frame/operations.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quorvel::runtime {

namespace {

// Only the found value's kind name goes into the error, not the value itself.
Error type_error(std::string_view expected, const Value& found) {
    return Error{Type{expected, found.kind_name()}};
}

// Gives the key a vector member is stored under inside a Struct container; every kind other than X
// and Y maps to "Z", so callers pass only vector members.
std::string_view component_name(StructMember::Kind kind) {
    switch (kind) {
        case StructMember::Kind::X: return "X";
        case StructMember::Kind::Y: return "Y";
        default: return "Z";
    }
}

// Returns a reference so callers can read or overwrite the component in place; any kind other than
// X or Y selects z.
float& component(Vector& v, StructMember::Kind kind) {
    switch (kind) {
        case StructMember::Kind::X: return v.x;
        case StructMember::Kind::Y: return v.y;
        default: return v.z;
    }
}

// Any kind other than Pitch or Yaw selects roll, so callers must rule out vector kinds first.
std::int32_t& component(Rotator& r, StructMember::Kind kind) {
    switch (kind) {
        case StructMember::Kind::Pitch: return r.pitch;
        case StructMember::Kind::Yaw: return r.yaw;
        default: return r.roll;
    }
}

bool is_vector_member(StructMember::Kind kind) {
    return kind == StructMember::Kind::X || kind == StructMember::Kind::Y ||
           kind == StructMember::Kind::Z;
}

// Float results of the integer compound operators: truncated when they fit, otherwise (NaN,
// infinities, out of range) the most negative integer, unlike the saturating conversions.
std::int32_t indefinite_integer(double value) {
    // Truncates toward zero inside the open interval, e.g. 3.7 gives 3, -2.5 gives -2 and
    // -2147483648.9 gives -2147483648; 3e9, infinities and NaN fail both comparisons or one of
    // them and give INT32_MIN.
    if (value > -2147483649.0 && value < 2147483648.0) return static_cast<std::int32_t>(value);
    return std::numeric_limits<std::int32_t>::min();
}

std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    // Adding as unsigned wraps modulo 2^32 without signed overflow, so INT32_MAX plus 1 gives
    // INT32_MIN.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

// Vector members read a Vector as a float or a Struct by its "X"/"Y"/"Z" key; rotator members read
// only a Rotator, as an int; Named reads only a Struct. A missing struct key or a None container
// gives the kind's zero. Any other container, including a Struct for Pitch/Yaw/Roll, is a Type
// error.
std::expected<Value, Error> StructMember::get(Value container) const {
    switch (kind) {
        case Kind::X:
        case Kind::Y:
        case Kind::Z:
            if (auto* v = container.get_if<ValueKind::Vector>())
                return Value::floating(component(*v, kind));
            if (const auto* s = std::as_const(container).get_if<ValueKind::Struct>()) {
                const auto it = s->find(component_name(kind));
                return it == s->end() ? Value::floating(0.0f) : it->second;
            }
            if (container.is_none()) return Value::floating(0.0f);
            break;
        case Kind::Pitch:
        case Kind::Yaw:
        case Kind::Roll:
            if (auto* r = container.get_if<ValueKind::Rotator>())
                return Value::integer(component(*r, kind));
            if (container.is_none()) return Value::integer(0);
            break;
        case Kind::Named:
            if (const auto* s = std::as_const(container).get_if<ValueKind::Struct>()) {
                const auto it = s->find(name);
                return it == s->end() ? zero : it->second;
            }
            if (container.is_none()) return zero;
            break;
    }
    return std::unexpected(type_error("matching struct, vector, or rotator", container));
}

// Dispatches on the container's kind after a None container has been replaced. A Vector needs a
// Float and a vector member, a Rotator needs an Int and a rotator member, and a Struct takes any
// value under Named or a Float under its "X"/"Y"/"Z" key.
std::expected<void, Error> StructMember::set(Value& container, Value new_value) const {
    // The replacement happens before any check, so a failed write still leaves the zeroed
    // container in place.
    if (container.is_none()) {
        if (is_vector_member(kind))
            container = Value::vector(0, 0, 0);
        else if (kind == Kind::Named)
            container = Value::structure({});
        else
            container = Value::rotator(0, 0, 0);
    }
    if (kind == Kind::Named) {
        auto* s = container.get_if<ValueKind::Struct>();
        if (!s) return std::unexpected(type_error("struct", container));
        s->insert_or_assign(name, std::move(new_value));
        return {};
    }
    if (auto* v = container.get_if<ValueKind::Vector>()) {
        const auto* f = new_value.get_if<ValueKind::Float>();
        if (!f || !is_vector_member(kind)) return std::unexpected(type_error("float", new_value));
        component(*v, kind) = *f;
        return {};
    }
    if (auto* r = container.get_if<ValueKind::Rotator>()) {
        const auto* i = new_value.get_if<ValueKind::Int>();
        if (!i || is_vector_member(kind)) return std::unexpected(type_error("int", new_value));
        component(*r, kind) = *i;
        return {};
    }
    if (auto* s = container.get_if<ValueKind::Struct>();
        s && is_vector_member(kind) && new_value.kind() == ValueKind::Float) {
        s->insert_or_assign(std::string{component_name(kind)}, std::move(new_value));
        return {};
    }
    return std::unexpected(type_error("matching vector or rotator", new_value));
}

// The cast is valid only because each listed number is exactly one CompoundAssignment enumerator's
// value.
std::optional<CompoundAssignment> compound_assignment_for(std::uint16_t native) {
    switch (native) {
        case 159: case 160: case 161: case 162:
        case 182: case 183: case 184: case 185:
        case 221: case 222: case 223: case 224:
        case 297:
            return static_cast<CompoundAssignment>(native);
        default: return std::nullopt;
    }
}

// Covers the byte forms 137 to 140 and the int forms 163 to 166, matching what increment_decrement
// accepts.
bool is_increment_decrement(std::uint16_t native) {
    return (native >= 137 && native <= 140) || (native >= 163 && native <= 166);
}

namespace operations {

// left is taken by value so a None left can be swapped for the operator's zero before its kind is
// checked.
std::expected<Value, Error> compound_assignment(CompoundAssignment operation, Value left,
                                                const Value& right) {
    using enum CompoundAssignment;
    const auto mismatch = [&] {
        return std::unexpected(type_error("matching compound arithmetic operands", left));
    };
    switch (operation) {
        case MultiplyEqual_IntFloat:
        case DivideEqual_IntFloat:
        case AddEqual_IntInt:
        case SubtractEqual_IntInt: {
            // A None left counts as int 0, so None += 5 gives 5.
            if (left.is_none()) left = Value::integer(0);
            const auto* l = left.get_if<ValueKind::Int>();
            if (!l) return mismatch();
            if (operation == AddEqual_IntInt || operation == SubtractEqual_IntInt) {
                const auto* r = right.get_if<ValueKind::Int>();
                if (!r) return mismatch();
                return Value::integer(operation == AddEqual_IntInt ? wrapping_add(*l, *r)
                                                                   : wrapping_sub(*l, *r));
            }
            const auto* r = right.get_if<ValueKind::Float>();
            if (!r) return mismatch();
            if (operation == MultiplyEqual_IntFloat)
                return Value::integer(indefinite_integer(static_cast<float>(*l) * *r));
            // Dividing by zero (including -0.0) yields 0 rather than an indefinite result.
            if (*r == 0.0f) return Value::integer(0);
            // The division runs in double before truncation: 7 /= 2.0 gives 3, and -7 /= 2.0 gives
            // -3.
            return Value::integer(
                indefinite_integer(static_cast<double>(*l) / static_cast<double>(*r)));
        }
        case MultiplyEqual_FloatFloat:
        case DivideEqual_FloatFloat:
        case AddEqual_FloatFloat:
        case SubtractEqual_FloatFloat: {
            if (left.is_none()) left = Value::floating(0.0f);
            const auto* l = left.get_if<ValueKind::Float>();
            const auto* r = right.get_if<ValueKind::Float>();
            if (!l || !r) return mismatch();
            switch (operation) {
                case MultiplyEqual_FloatFloat: return Value::floating(*l * *r);
                case DivideEqual_FloatFloat: return Value::floating(*l / *r);
                case AddEqual_FloatFloat: return Value::floating(*l + *r);
                default: return Value::floating(*l - *r);
            }
        }
        case MultiplyEqual_VectorFloat:
        case DivideEqual_VectorFloat: {
            if (left.is_none()) left = Value::vector(0, 0, 0);
            const auto* l = left.get_if<ValueKind::Vector>();
            const auto* r = right.get_if<ValueKind::Float>();
            if (!l || !r) return mismatch();
            if (operation == MultiplyEqual_VectorFloat)
                return Value::vector(l->x * *r, l->y * *r, l->z * *r);
            return Value::vector(l->x / *r, l->y / *r, l->z / *r);
        }
        case AddEqual_VectorVector:
        case SubtractEqual_VectorVector:
        case MultiplyEqual_VectorVector: {
            if (left.is_none()) left = Value::vector(0, 0, 0);
            const auto* l = left.get_if<ValueKind::Vector>();
            const auto* r = right.get_if<ValueKind::Vector>();
            if (!l || !r) return mismatch();
            if (operation == AddEqual_VectorVector)
                return Value::vector(l->x + r->x, l->y + r->y, l->z + r->z);
            if (operation == SubtractEqual_VectorVector)
                return Value::vector(l->x - r->x, l->y - r->y, l->z - r->z);
            return Value::vector(l->x * r->x, l->y * r->y, l->z * r->z);
        }
    }
    // Reached only when operation holds a value outside the enumerators, because every named case
    // returns.
    return mismatch();
}

std::expected<std::pair<Value, Value>, Error> increment_decrement(std::uint16_t native,
                                                                  const Value& value) {
    // 137/163 pre-increment, 138/164 pre-decrement, 139/165 post-increment, 140/166
    // post-decrement; the first four work on bytes, the others on ints.
    const bool on_byte = native >= 137 && native <= 140;
    // The offset from the base number alternates the direction: offsets 0 and 2 step +1, offsets 1
    // and 3 step -1, so 140 (offset 3) decrements.
    const int step = (native - (on_byte ? 137 : 163)) % 2 == 0 ? 1 : -1;
    // The pre forms make the expression's value the new value; the post forms make it the original
    // value.
    const bool yields_new = native == 137 || native == 138 || native == 163 || native == 164;
    if (on_byte) {
        if (const auto* b = value.get_if<ValueKind::Byte>()) {
            // The uint8_t cast wraps: 255 incremented gives 0, and 0 decremented gives 255.
            const auto stored = Value::byte(static_cast<std::uint8_t>(*b + step));
            return std::pair{stored, yields_new ? stored : value};
        }
    } else if (is_increment_decrement(native)) {
        if (const auto* i = value.get_if<ValueKind::Int>()) {
            const auto stored = Value::integer(wrapping_add(*i, step));
            // With post-increment 165 applied to 5, the pair is (6, 5); with pre-increment 163, it
            // is (6, 6).
            return std::pair{stored, yields_new ? stored : value};
        }
    }
    return std::unexpected(type_error("matching byte or int increment operand", value));
}

std::expected<Value, Error> array_element(const Value& array, std::int32_t index) {
    const auto* elements = array.get_if<ValueKind::Array>();
    if (!elements) return std::unexpected(type_error("array", array));
    // An empty array reports the requested index with a size of 0.
    if (elements->empty()) return std::unexpected(Error{ArrayIndex{index, 0}});
    const auto last = static_cast<std::int64_t>(elements->size()) - 1;
    // Clamps in 64 bits, so size - 1 cannot wrap and negative indices compare correctly: index -3
    // reads element 0, and index 10 of 4 elements reads element 3.
    const auto at = std::clamp<std::int64_t>(index, 0, last);
    return (*elements)[static_cast<std::size_t>(at)];
}

// Returns the X, Y and Z axes in that order. A zero rotator gives (1,0,0), (0,1,0) and (0,0,1),
// with a few of the zero components as negative zero.
std::array<Vector, 3> rotator_axes(const Rotator& rotator) {
    const float pitch = units_to_radians(rotator.pitch);
    const float yaw = units_to_radians(rotator.yaw);
    const float roll = units_to_radians(rotator.roll);
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    const float cr = std::cos(roll), sr = std::sin(roll);
    // Products grouped exactly so, in single precision, for bit-identical axes.
    const float sp_sr = sp * sr;
    // Computed once as (-cr)*sp and shared by the x and y components of the Z axis.
    const float neg_cr_sp = -cr * sp;
    return {
        Vector{cp * cy, cp * sy, sp},
        Vector{cy * sp_sr - sy * cr, cy * cr + sp_sr * sy, -sr * cp},
        Vector{cy * neg_cr_sp - sy * sr, cy * sr + neg_cr_sp * sy, cp * cr},
    };
}

}  // namespace operations

}  // namespace quorvel::runtime
