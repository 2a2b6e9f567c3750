/*
 * Reads and writes the places an expression can name: temporaries, locals of the frame, fields and
 * default fields of an object, struct members, and fixed or growable array elements. Frame::slot
 * reads a place by descending through the containers of a nested place. write_slot stores into a
 * place by reading its container, changing that copy and writing the container back, so a write to
 * a deep place travels up the chain until it reaches a variable or the host. Places backed by a
 * variable of this frame (a local, or a default field of self) are found through frame_variable
 * and edited in place rather than copied. assign_slot is the checked entry: it bounds how deep a
 * value may nest before it hands off to write_slot.
 */
#include "runtime/frame/slot.h"

#include <algorithm>
#include <utility>

#include "base/try.h"
#include "runtime/frame/frame.h"

namespace quorvel::runtime {

SlotBox::SlotBox(Slot slot) : m_slot{std::make_unique<Slot>(std::move(slot))} {}
// Copies the pointed-to Slot, and through its own SlotBoxes the whole chain below it, so the copy
// shares nothing with `other`.
SlotBox::SlotBox(const SlotBox& other) : m_slot{std::make_unique<Slot>(*other.m_slot)} {}
SlotBox& SlotBox::operator=(const SlotBox& other) {
    if (this != &other) m_slot = std::make_unique<Slot>(*other.m_slot);
    return *this;
}
SlotBox::~SlotBox() = default;

namespace {

// Callers must rule out an empty array first, because with length 0 the expression length - 1
// wraps. Out-of-range indexes stick to the ends: with length 3, index -4 gives 0 and index 7 gives
// 2.
std::size_t clamped_index(std::int32_t index, std::size_t length) {
    if (index < 0) return 0;
    return std::min(static_cast<std::size_t>(index), length - 1);
}

// How many containers lie between a place and the variable it is in: a value written there
// nests this many levels below the variable.
std::size_t container_levels(const Slot& place) {
    // For example, a member of an element of a local walks StructMember, then ArrayElement, then
    // Local, which gives 2.
    std::size_t levels = 0;
    for (const Slot* at = &place;; ++levels) {
        if (const auto* p = std::get_if<Slot::StructMember>(&at->place))
            at = &*p->container;
        else if (const auto* p = std::get_if<Slot::ArrayElement>(&at->place))
            at = &*p->array;
        else if (const auto* p = std::get_if<Slot::DynamicArrayElement>(&at->place))
            at = &*p->array;
        else
            return levels;
    }
}

}  // namespace

std::expected<std::optional<Value>, Error> Frame::slot(const Slot& place, FrameHost& host) {
    using Result = std::optional<Value>;
    // An empty optional from any read means the place holds nothing, which value() later turns
    // into None.
    if (const auto* p = std::get_if<Slot::Temporary>(&place.place)) return Result{p->value};
    if (const auto* p = std::get_if<Slot::Local>(&place.place)) {
        const Value* local = find_local(p->reference);
        // A local this frame does not have reads as nothing rather than as an error.
        return local ? Result{*local} : Result{};
    }
    if (const auto* p = std::get_if<Slot::Instance>(&place.place))
        return Result{QUORVEL_TRY(host_value({FrameRequest::ContextField{p->object, p->property}},
                                             host))};
    if (const auto* p = std::get_if<Slot::Default>(&place.place)) {
        // A default field of this frame's own object is kept in default_values; any other object's
        // default field is asked of the host.
        if (p->object == self_handle) {
            const auto it = default_values.find(p->property);
            return it == default_values.end() ? Result{} : Result{it->second};
        }
        return Result{QUORVEL_TRY(
            host_value({FrameRequest::ContextDefaultField{p->object, p->property}}, host))};
    }
    if (const auto* p = std::get_if<Slot::StructMember>(&place.place)) {
        // Reading a member reads its whole container first; a container that holds nothing makes
        // the member read as nothing too.
        auto container = QUORVEL_TRY(slot(*p->container, host));
        if (!container) return Result{};
        return Result{QUORVEL_TRY(p->member.get(std::move(*container)))};
    }
    if (const auto* p = std::get_if<Slot::ArrayElement>(&place.place))
        return read_static_element(*p, host);
    // Every other alternative is handled above, so the place here is a growable element. Reading
    // one goes through the same path as a write, so the array is stored back, grown if needed.
    return Result{QUORVEL_TRY(
        access_dynamic_element(std::get<Slot::DynamicArrayElement>(place.place), {}, host))};
}

// Returns storage only for places that live in this frame: a local, or a default field of self.
// Everything else, nested places included, gives null, and callers then read and write a copy
// instead.
Value* Frame::frame_variable(const Slot& place) {
    if (const auto* p = std::get_if<Slot::Local>(&place.place)) return find_local(p->reference);
    if (const auto* p = std::get_if<Slot::Default>(&place.place); p && p->object == self_handle) {
        const auto it = default_values.find(p->property);
        return it == default_values.end() ? nullptr : &it->second;
    }
    return nullptr;
}

std::expected<std::optional<Value>, Error> Frame::read_static_element(
    const Slot::ArrayElement& place, FrameHost& host) {
    // An array in a variable of this frame is read where it lies: one element copied, not all.
    if (const Value* variable = frame_variable(*place.array)) {
        const auto* elements = variable->get_if<ValueKind::Array>();
        if (!elements) return std::unexpected(Error{Type{"array", variable->kind_name()}});
        // A fixed element of an empty array has no index to clamp to, so it is an error that names
        // length 0.
        if (elements->empty()) return std::unexpected(Error{ArrayIndex{place.index, 0}});
        return std::optional<Value>{(*elements)[clamped_index(place.index, elements->size())]};
    }
    // Otherwise the whole container is read as a copy and one element is copied out of it.
    auto container = QUORVEL_TRY(slot(*place.array, host));
    if (!container) return std::optional<Value>{};
    const auto* elements = std::as_const(*container).get_if<ValueKind::Array>();
    if (!elements) return std::unexpected(Error{Type{"array", container->kind_name()}});
    if (elements->empty()) return std::unexpected(Error{ArrayIndex{place.index, 0}});
    return std::optional<Value>{(*elements)[clamped_index(place.index, elements->size())]};
}

// Reads (no `write`) or writes one dynamic-array element; both store the array back, grown
// to reach the index. Returns the element read, or None for a write.
std::expected<Value, Error> Frame::access_dynamic_element(Slot::DynamicArrayElement place,
                                                          std::optional<Value> write,
                                                          FrameHost& host) {
    // Looked up before the variable is touched; it fills any slots that growth adds. Only a
    // top-level local, field or default field can have one.
    const Value element_default = array_element_default(*place.array);
    if (Value* variable = frame_variable(*place.array)) {
        // In place: the same as reading the variable, changing it and storing it back, which
        // for a variable of this frame has no other effect, without copying the array twice.
        if (!variable->is_none() && variable->kind() != ValueKind::Array)
            return std::unexpected(Error{Type{"array", variable->kind_name()}});
        const std::size_t length =
            variable->is_none() ? 0 : std::as_const(*variable).get_if<ValueKind::Array>()->size();
        // The index must lie in [0, max_dynamic_array_length); the error reports the current
        // length, with None counting as 0.
        if (place.index < 0 || static_cast<std::size_t>(place.index) >= max_dynamic_array_length)
            return std::unexpected(Error{ArrayIndex{place.index, length}});
        const auto index = static_cast<std::size_t>(place.index);
        // The change is charged before anything changes, so a refused charge leaves the array as
        // it was. Growth costs extra: with length 2 and index 4, the charge is (4 + 1 - 2) = 3
        // Values.
        QUORVEL_TRY(charge_change(*variable));
        if (index >= length) QUORVEL_TRY(charge((index + 1 - length) * sizeof(Value)));
        if (variable->is_none()) *variable = Value::array({});
        auto& elements = *variable->get_if<ValueKind::Array>();
        if (index >= elements.size()) elements.resize(index + 1, element_default);
        // Reading past the end still grows the array and returns the default that was filled in.
        if (!write) return elements[index];
        elements[index] = std::move(*write);
        return Value{};
    }
    auto container = QUORVEL_TRY(slot(*place.array, host));
    // A container that is absent or None starts as an empty array, so writing an element of
    // nothing creates the array.
    Value array = container && !container->is_none() ? std::move(*container) : Value::array({});
    if (array.kind() != ValueKind::Array)
        return std::unexpected(Error{Type{"array", array.kind_name()}});
    const std::size_t length = std::as_const(array).get_if<ValueKind::Array>()->size();
    if (place.index < 0 || static_cast<std::size_t>(place.index) >= max_dynamic_array_length)
        return std::unexpected(Error{ArrayIndex{place.index, length}});
    const auto index = static_cast<std::size_t>(place.index);
    QUORVEL_TRY(charge_change(array));
    if (index >= length) QUORVEL_TRY(charge((index + 1 - length) * sizeof(Value)));
    auto* elements = array.get_if<ValueKind::Array>();
    if (index >= elements->size()) elements->resize(index + 1, element_default);
    Value result;
    if (write)
        (*elements)[index] = std::move(*write);
    else
        result = (*elements)[index];
    // The changed array goes back through write_slot, not assign_slot, so the container's nesting
    // is not measured again.
    QUORVEL_TRY(write_slot(std::move(*place.array), std::move(array), host));
    return result;
}

std::expected<void, Error> Frame::assign_slot(Slot place, Value value, FrameHost& host) {
    // Only a nested place needs the depth check. A value placed `levels` containers down nests
    // levels + depth deep; for example, 2 + 3 = 5 is compared with max_value_depth. A top-level
    // place skips both the check and its charge.
    if (const std::size_t levels = container_levels(place)) {
        std::size_t visited = 0;
        const std::size_t depth = value.depth(visited);
        QUORVEL_TRY(charge(visited * sizeof(Value)));  // measuring looks at what copying would
        if (levels + depth > max_value_depth)
            return std::unexpected(Error{ValueDepth{max_value_depth}});
    }
    return write_slot(std::move(place), std::move(value), host);
}

// A write whose nesting is checked: stores into the place, and through nested places into
// the variable they lie in.
std::expected<void, Error> Frame::write_slot(Slot place, Value value, FrameHost& host) {
    // A write to a temporary is accepted and dropped.
    if (std::holds_alternative<Slot::Temporary>(place.place)) return {};
    if (auto* p = std::get_if<Slot::Local>(&place.place)) {
        // store_local is given the current storage, which is null when the frame has no such
        // local.
        store_local(p->reference, find_local(p->reference), std::move(value));
        return {};
    }
    if (auto* p = std::get_if<Slot::Instance>(&place.place)) {
        QUORVEL_TRY(host_value(
            {FrameRequest::SetContextField{p->object, p->property, std::move(value)}}, host));
        return {};
    }
    if (auto* p = std::get_if<Slot::Default>(&place.place)) {
        if (p->object == self_handle) {
            default_values.insert_or_assign(p->property, std::move(value));
            return {};
        }
        QUORVEL_TRY(host_value(
            {FrameRequest::SetContextDefaultField{p->object, p->property, std::move(value)}},
            host));
        return {};
    }
    if (auto* p = std::get_if<Slot::StructMember>(&place.place)) {
        // The member is set on a copy of the container (None when absent). That copy is then
        // written back, one level up per recursion, until a variable or the host is reached.
        auto current = QUORVEL_TRY(slot(*p->container, host));
        Value container = current ? std::move(*current) : Value{};
        QUORVEL_TRY(charge_change(container));
        QUORVEL_TRY(p->member.set(container, std::move(value)));
        return write_slot(std::move(*p->container), std::move(container), host);
    }
    if (auto* p = std::get_if<Slot::ArrayElement>(&place.place)) {
        // Unlike a growable element, a fixed element never grows: an empty array is an error, and
        // any index lands on a clamped one.
        if (Value* variable = frame_variable(*p->array)) {
            const auto* seen = std::as_const(*variable).get_if<ValueKind::Array>();
            if (!seen) return std::unexpected(Error{Type{"array", variable->kind_name()}});
            if (seen->empty()) return std::unexpected(Error{ArrayIndex{p->index, 0}});
            QUORVEL_TRY(charge_change(*variable));
            auto* elements = variable->get_if<ValueKind::Array>();
            (*elements)[clamped_index(p->index, elements->size())] = std::move(value);
            return {};
        }
        auto current = QUORVEL_TRY(slot(*p->array, host));
        Value array = current ? std::move(*current) : Value{};
        const auto* seen = std::as_const(array).get_if<ValueKind::Array>();
        if (!seen) return std::unexpected(Error{Type{"array", array.kind_name()}});
        if (seen->empty()) return std::unexpected(Error{ArrayIndex{p->index, 0}});
        QUORVEL_TRY(charge_change(array));
        auto* elements = array.get_if<ValueKind::Array>();
        (*elements)[clamped_index(p->index, elements->size())] = std::move(value);
        return write_slot(std::move(*p->array), std::move(array), host);
    }
    // Only the growable element remains; the value it returns for a write is dropped.
    QUORVEL_TRY(access_dynamic_element(std::move(std::get<Slot::DynamicArrayElement>(place.place)),
                                       std::move(value), host));
    return {};
}

std::expected<Value, Error> Frame::value(Expression expression, FrameHost& host) {
    // A value expression is moved out as it is; a place is read, and a place holding nothing
    // yields None.
    if (auto* v = std::get_if<Value>(&expression)) return std::move(*v);
    auto read = QUORVEL_TRY(slot(std::get<Slot>(expression), host));
    return read ? std::move(*read) : Value{};
}

std::expected<void, Error> Frame::assign(Expression expression, Value value, FrameHost& host) {
    auto* place = std::get_if<Slot>(&expression);
    // Only a place can be assigned; a plain value is an error.
    if (!place) return std::unexpected(Error{NotAssignable{}});
    return assign_slot(std::move(*place), std::move(value), host);
}

// The key is the local's reference or the field's property number. Nested places and temporaries
// get None.
Value Frame::array_element_default(const Slot& place) const {
    std::int32_t reference = 0;
    if (const auto* p = std::get_if<Slot::Local>(&place.place))
        reference = p->reference;
    else if (const auto* p = std::get_if<Slot::Instance>(&place.place))
        reference = p->property;
    else if (const auto* p = std::get_if<Slot::Default>(&place.place))
        reference = p->property;
    else
        return Value{};
    const auto it = zero_values.find(reference);
    return it == zero_values.end() ? Value{} : it->second;
}

}  // namespace quorvel::runtime
