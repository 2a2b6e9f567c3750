/*
 * Turns the bytecode token at the frame's pc into an Expression, which is either a finished Value
 * or a Slot naming a place (local, instance, default, array element, struct member or temporary)
 * that a later read or assignment resolves. expression guards and counts nesting depth around
 * expression_inner, which dispatches on the opcode kind to one helper per token family. Each
 * helper reads its operands through expression again, and every read moves m_pc past the bytes it
 * consumed, so operands must be read in bytecode order. operand_value is a quicker route for
 * callers that only want a value: plain constants, in-place local operators, lets of plain sources
 * and calls skip building an Expression. Context tokens swap m_context_object while their member
 * is read and restore it from m_context_stack afterwards, and host requests go through host_value,
 * whose failures become Context errors.
 */
#include "runtime/frame/frame.h"

#include <bit>

#include "base/try.h"
#include "runtime/opcode.h"

namespace quorvel::runtime {

// The depth is checked before it is raised and lowered again before the result is returned, so it
// is restored on failure too. With the depth at max_expression_depth - 1 this level runs, and any
// operand it reads fails with ExpressionDepth at that operand's pc.
std::expected<Expression, Error> Frame::expression(FrameHost& host) {
    if (m_expression_depth >= max_expression_depth)
        return std::unexpected(Error{ExpressionDepth{m_pc}});
    ++m_expression_depth;
    auto result = expression_inner(host);
    --m_expression_depth;
    return result;
}

// The same as value(expression(host)): the tokens that are read most often as values (locals,
// constants, calls) give their value straight away instead of a place or an Expression.
std::expected<Value, Error> Frame::operand_value(FrameHost& host) {
    // The same guard as expression, so this path fails exactly where the general one would, before
    // any byte is consumed.
    if (m_expression_depth >= max_expression_depth)
        return std::unexpected(Error{ExpressionDepth{m_pc}});
    if (m_pc < m_code.size()) {
        Value result;
        // Both helpers leave pc unmoved when they decline, so the switch below still sees the same
        // token.
        if (simple_operand(result)) return result;
        if (QUORVEL_TRY(local_operator_in_place(result))) return result;
        const Opcode opcode = Opcode::from(m_code[m_pc]);
        switch (opcode.kind) {
            case OpcodeKind::Let: {
                // `L = <call or constant>`: the source's value goes straight into the local,
                // as the assignment token would put it there.
                const std::size_t left = m_code.size() - m_pc;
                // The bytes are the Let token, a LocalVariable token, a 4-byte local reference and
                // then the source at m_pc + 6, so at least 7 bytes must remain. Where one more
                // level would reach the limit, the fast path declines and the general path reports
                // the error.
                if (left < 7 || Opcode::from(m_code[m_pc + 1]).kind != OpcodeKind::LocalVariable ||
                    m_expression_depth + 1 >= max_expression_depth || !plain_source(m_pc + 6))
                    break;
                // For example, with Let at pc 10, LocalVariable is at 11, the reference at 12 to
                // 15 and the source token at 16.
                const std::uint8_t* p = m_code.data() + m_pc + 2;
                const auto reference = static_cast<std::int32_t>(
                    std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                    (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24));
                // One level is raised for the Let itself, matching the depth the general path
                // would count while reading the source.
                m_pc += 6;
                ++m_expression_depth;
                auto assigned = operand_value(host);
                --m_expression_depth;
                if (!assigned) return assigned;
                // The local is looked up only after the source ran, since a call can insert
                // locals. The value is both stored and returned, as let_token returns what it
                // assigned.
                store_local(reference, find_local(reference), *assigned);
                return assigned;
            }
            case OpcodeKind::VirtualFunction:
            case OpcodeKind::FinalFunction:
            case OpcodeKind::GlobalFunction:
            case OpcodeKind::ExtendedNative:
            case OpcodeKind::Native: {
                // Only the opcode byte is skipped here; call_value reads the call's own operands.
                ++m_pc;
                ++m_expression_depth;
                auto called = call_value(host, opcode);
                --m_expression_depth;
                return called;
            }
            default: break;
        }
    }
    return value(QUORVEL_TRY(expression(host)), host);
}

// Whether the token at `offset` is a call or a constant: a source whose value is never a
// place, so the assignment needs no look at what it assigns.
bool Frame::plain_source(std::size_t offset) const {
    // The caller has already checked that the byte at offset exists. Only these kinds count; any
    // other source, including locals, ByteConst and NoObject, takes the general let_token path.
    switch (Opcode::from(m_code[offset]).kind) {
        case OpcodeKind::VirtualFunction:
        case OpcodeKind::FinalFunction:
        case OpcodeKind::GlobalFunction:
        case OpcodeKind::ExtendedNative:
        case OpcodeKind::Native:
        case OpcodeKind::IntConst:
        case OpcodeKind::FloatConst:
        case OpcodeKind::IntConstByte:
        case OpcodeKind::IntZero:
        case OpcodeKind::IntOne:
        case OpcodeKind::True:
        case OpcodeKind::False: return true;
        default: return false;
    }
}

// One token and its operands: a dispatch with no work of its own. Every nesting level of an
// expression repeats this frame and one helper's on the machine stack, so the helpers that
// recurse are separate functions that hold only their own temporaries.
std::expected<Expression, Error> Frame::expression_inner(FrameHost& host) {
    if (m_pc >= m_code.size()) return std::unexpected(unexpected_end(1));
    // start is taken before pc advances, so an unsupported token is reported at its own offset.
    const std::size_t start = m_pc;
    const Opcode opcode = Opcode::from(m_code[m_pc++]);
    switch (opcode.kind) {
        case OpcodeKind::EatString: return eat_string_token(host);
        case OpcodeKind::Let:
        case OpcodeKind::LetBool: return let_token(host);
        case OpcodeKind::DynArrayElement: return array_token(host, true);
        case OpcodeKind::ArrayElement: return array_token(host, false);
        case OpcodeKind::Context:
        case OpcodeKind::ClassContext: return context_token(host);
        case OpcodeKind::MetaCast:
        case OpcodeKind::DynamicCast: return cast_token(host, opcode.kind);
        case OpcodeKind::Skip:
        case OpcodeKind::SizedExpression: return wrapper_token(host, opcode.kind);
        case OpcodeKind::VirtualFunction:
        case OpcodeKind::FinalFunction:
        case OpcodeKind::GlobalFunction:
        case OpcodeKind::ExtendedNative:
        case OpcodeKind::Native: return call_token(host, opcode);
        case OpcodeKind::BoolVariable: return bool_variable_token(host);
        case OpcodeKind::StructMember: return struct_member_token(host);
        case OpcodeKind::Length: return length_token(host);
        case OpcodeKind::Conversion: return conversion_token(host, opcode.conversion);
        default: return leaf_token(host, opcode.kind, start);
    }
}

// Tokens without operand expressions.
std::expected<Expression, Error> Frame::leaf_token(FrameHost& host, OpcodeKind kind,
                                                   std::size_t start) {
    switch (kind) {
        // Locals give a place rather than a value. Instance and default variables are bound to the
        // context object in force when the token is read.
        case OpcodeKind::LocalVariable: return Slot{Slot::Local{QUORVEL_TRY(read_i32())}};
        case OpcodeKind::InstanceVariable:
            return Slot{Slot::Instance{m_context_object, QUORVEL_TRY(read_i32())}};
        case OpcodeKind::DefaultVariable:
            return Slot{Slot::Default{m_context_object, QUORVEL_TRY(read_i32())}};
        case OpcodeKind::Nothing:
        case OpcodeKind::Empty: return Value{};
        // Self is given as the object value -1, not as the current context handle.
        case OpcodeKind::Self: return Value::object(-1);
        case OpcodeKind::IntConst: return Value::integer(QUORVEL_TRY(read_i32()));
        case OpcodeKind::FloatConst:
            return Value::floating(std::bit_cast<float>(QUORVEL_TRY(read_u32())));
        case OpcodeKind::StringConst: {
            std::string text = QUORVEL_TRY(read_ascii_z());
            // The string's length counts against the run's value budget before the value is built;
            // if the charge fails, nothing is returned.
            QUORVEL_TRY(charge(text.size()));
            return Value::string(std::move(text));
        }
        case OpcodeKind::ObjectConst:
            // Object constants are resolved by the host, not by the frame.
            return host_value({FrameRequest::ObjectReference{QUORVEL_TRY(read_i32())}}, host);
        case OpcodeKind::NameConst: return Value::name(QUORVEL_TRY(read_u32()));
        case OpcodeKind::RotationConst: {
            // Each component is read into its own local because every read moves pc, and the order
            // in which a function's arguments are evaluated is unspecified.
            const std::int32_t pitch = QUORVEL_TRY(read_i32());
            const std::int32_t yaw = QUORVEL_TRY(read_i32());
            return Value::rotator(pitch, yaw, QUORVEL_TRY(read_i32()));
        }
        case OpcodeKind::VectorConst: {
            const float x = std::bit_cast<float>(QUORVEL_TRY(read_u32()));
            const float y = std::bit_cast<float>(QUORVEL_TRY(read_u32()));
            return Value::vector(x, y, std::bit_cast<float>(QUORVEL_TRY(read_u32())));
        }
        case OpcodeKind::ByteConst: return Value::byte(QUORVEL_TRY(read_u8()));
        case OpcodeKind::IntZero: return Value::integer(0);
        case OpcodeKind::IntOne: return Value::integer(1);
        case OpcodeKind::True: return Value::boolean(true);
        case OpcodeKind::False: return Value::boolean(false);
        case OpcodeKind::NoObject: return Value::object(0);
        // The same one-byte operand as ByteConst, but the result is an int.
        case OpcodeKind::IntConstByte: return Value::integer(QUORVEL_TRY(read_u8()));
        default: return std::unexpected(Error{UnsupportedOpcode{m_code[start], start}});
    }
}

std::expected<Expression, Error> Frame::eat_string_token(FrameHost& host) {
    // The operand is evaluated for its effects only and discarded.
    QUORVEL_TRY(value(QUORVEL_TRY(expression(host)), host));
    return Value{};
}

std::expected<Expression, Error> Frame::cast_token(FrameHost& host, OpcodeKind kind) {
    const std::int32_t class_reference = QUORVEL_TRY(read_i32());
    Value operand = QUORVEL_TRY(value(QUORVEL_TRY(expression(host)), host));
    if (kind == OpcodeKind::MetaCast)
        return host_value({FrameRequest::MetaCast{class_reference, std::move(operand)}}, host);
    return host_value({FrameRequest::DynamicCast{class_reference, std::move(operand)}}, host);
}

// Skip and SizedExpression: an operand the interpreter does not need, then the expression.
std::expected<Expression, Error> Frame::wrapper_token(FrameHost& host, OpcodeKind kind) {
    // Skip carries a 2-byte operand and SizedExpression a 1-byte one; both are read to move pc and
    // then ignored.
    if (kind == OpcodeKind::Skip)
        QUORVEL_TRY(read_u16());
    else
        QUORVEL_TRY(read_u8());
    return expression(host);
}

std::expected<Expression, Error> Frame::call_token(FrameHost& host, Opcode opcode) {
    return call_value(host, opcode);
}

std::expected<Value, Error> Frame::call_value(FrameHost& host, Opcode opcode) {
    switch (opcode.kind) {
        case OpcodeKind::VirtualFunction:
            // Virtual and global references are read as u32 and cast, and final ones as i32; the
            // four bytes are the same either way.
            return call(host, VirtualCall{static_cast<std::int32_t>(QUORVEL_TRY(read_u32()))});
        case OpcodeKind::FinalFunction: return call(host, FinalCall{QUORVEL_TRY(read_i32())});
        case OpcodeKind::GlobalFunction:
            return call(host, GlobalCall{static_cast<std::int32_t>(QUORVEL_TRY(read_u32()))});
        case OpcodeKind::ExtendedNative: {
            const std::uint8_t low = QUORVEL_TRY(read_u8());
            // The native number is the opcode's base plus the next byte, so a base of 256 and a
            // byte of 5 give native 261.
            return call(host, NativeCall{static_cast<std::uint16_t>(opcode.native + low)});
        }
        default: return call(host, NativeCall{opcode.native});
    }
}

std::expected<Expression, Error> Frame::bool_variable_token(FrameHost& host) {
    Expression inner = QUORVEL_TRY(expression(host));
    // A value is reduced to a boolean by its truthiness, while a place is passed through unchanged
    // so it can still be assigned.
    if (auto* v = std::get_if<Value>(&inner)) return Value::boolean(QUORVEL_TRY(v->truthy()));
    return inner;
}

std::expected<Expression, Error> Frame::length_token(FrameHost& host) {
    const Value array = QUORVEL_TRY(value(QUORVEL_TRY(expression(host)), host));
    // The element count is cast to int32. A none value reads as length 0, and any other kind is a
    // Type error.
    if (const auto* elements = array.get_if<ValueKind::Array>())
        return Value::integer(static_cast<std::int32_t>(elements->size()));
    if (array.is_none()) return Value::integer(0);
    return std::unexpected(Error{Type{"array", array.kind_name()}});
}

std::expected<Value, Error> Frame::host_value(FrameRequest request, FrameHost& host) {
    auto reply = host.handle(std::move(request));
    // The request can fail in two ways, when the host rejects it or when its reply is not a plain
    // value; both become Context errors that carry the host's message.
    if (!reply) return std::unexpected(Error{Context{std::move(reply.error())}});
    auto result = std::move(*reply).into_value();
    if (!result) return std::unexpected(Error{Context{std::move(result.error())}});
    return std::move(*result);
}

std::expected<Expression, Error> Frame::let_token(FrameHost& host) {
    // The target is evaluated before the source to follow the byte order. It is only a place or
    // value here and is not read yet.
    Expression target = QUORVEL_TRY(expression(host));
    Expression source = QUORVEL_TRY(expression(host));
    Value assigned;
    const auto* temporary = std::get_if<Slot>(&source)
                                ? std::get_if<Slot::Temporary>(&std::get<Slot>(source).place)
                                : nullptr;
    const auto* target_place = std::get_if<Slot>(&target);
    // A Temporary source comes from context_token's null-context path. If it holds a vector and
    // the target currently holds a rotator, the target gets a zero rotator instead of a vector.
    if (target_place && temporary && temporary->value.kind() == ValueKind::Vector) {
        // A null context of vector size assigned to a rotator variable zeroes the rotator.
        const auto current = QUORVEL_TRY(slot(*target_place, host));
        assigned = current && current->kind() == ValueKind::Rotator ? Value::rotator(0, 0, 0)
                                                                     : temporary->value;
    } else {
        assigned = QUORVEL_TRY(value(std::move(source), host));
    }
    // The let expression itself yields the assigned value.
    QUORVEL_TRY(assign(std::move(target), assigned, host));
    return assigned;
}

std::expected<Expression, Error> Frame::context_token(FrameHost& host) {
    const Value object = QUORVEL_TRY(value(QUORVEL_TRY(expression(host)), host));
    const std::uint16_t skip = QUORVEL_TRY(read_u16());
    const std::uint8_t size = QUORVEL_TRY(read_u8());
    const auto* handle = object.get_if<ValueKind::Object>();
    // Both a none value and object handle 0 count as a null context.
    if (object.is_none() || (handle && handle->handle == 0)) {
        // A null context: its member is not evaluated at all; it reads as zero.
        if (skip > m_code.size() - std::min(m_pc, m_code.size()))
            return std::unexpected(unexpected_end(skip));
        m_pc += skip;
        constexpr std::uint8_t vector_size = 12;
        // A member of vector size reads as a zero vector, and anything else reads as none;
        // let_token relies on this temporary.
        return Slot{Slot::Temporary{size == vector_size ? Value::vector(0, 0, 0) : Value{}}};
    }
    if (!handle) return std::unexpected(Error{Type{"object context", object.kind_name()}});
    const std::uint32_t saved = m_context_object;
    // The outer context is pushed so that calls inside the member (Frame::call) can take it back
    // as their own context. Both the push and the swap are undone on success and on failure alike.
    m_context_stack.push_back(saved);
    m_context_object = static_cast<std::uint32_t>(handle->handle);
    auto result = expression(host);
    m_context_stack.pop_back();
    m_context_object = saved;
    return result;
}

std::expected<Expression, Error> Frame::array_token(FrameHost& host, bool dynamic) {
    // The index precedes the array in the bytecode. Only byte and int values are accepted as an
    // index.
    const Value index_value = QUORVEL_TRY(value(QUORVEL_TRY(expression(host)), host));
    std::int32_t index = 0;
    if (const auto* b = index_value.get_if<ValueKind::Byte>())
        index = *b;
    else if (const auto* i = index_value.get_if<ValueKind::Int>())
        index = *i;
    else
        return std::unexpected(Error{Type{"integer array index", index_value.kind_name()}});
    Expression array = QUORVEL_TRY(expression(host));
    // A place array gives an element place that is resolved later. For a plain value, a dynamic
    // element cannot be formed, while a static element is read at once.
    if (auto* place = std::get_if<Slot>(&array)) {
        SlotBox inner{std::move(*place)};
        if (dynamic) return Slot{Slot::DynamicArrayElement{std::move(inner), index}};
        return Slot{Slot::ArrayElement{std::move(inner), index}};
    }
    if (dynamic) return std::unexpected(Error{NotAssignable{}});
    return operations::array_element(std::get<Value>(array), index);
}

std::expected<Expression, Error> Frame::struct_member_token(FrameHost& host) {
    const std::int32_t reference = QUORVEL_TRY(read_i32());
    Expression container = QUORVEL_TRY(expression(host));
    // The member is looked up only after the container has been read, so pc has already moved past
    // it when MissingStructMember is returned.
    const auto member = struct_members.find(reference);
    if (member == struct_members.end())
        return std::unexpected(Error{MissingStructMember{reference}});
    if (auto* place = std::get_if<Slot>(&container))
        return Slot{Slot::StructMember{member->second, SlotBox{std::move(*place)}}};
    return member->second.get(std::move(std::get<Value>(container)));
}

std::expected<Expression, Error> Frame::conversion_token(FrameHost& host,
                                                         ConversionOpcode conversion) {
    Value operand = QUORVEL_TRY(value(QUORVEL_TRY(expression(host)), host));
    // ObjectToString always goes to the host, and NameToString does only when the operand is a
    // Name. Every other conversion runs locally, and the heap bytes of its result are charged to
    // the budget.
    if (conversion == ConversionOpcode::ObjectToString)
        return host_value({FrameRequest::ObjectToString{std::move(operand)}}, host);
    if (conversion == ConversionOpcode::NameToString && operand.kind() == ValueKind::Name)
        return host_value({FrameRequest::NameText{std::move(operand)}}, host);
    Value converted = QUORVEL_TRY(operations::convert(conversion, std::move(operand)));
    QUORVEL_TRY(charge(converted.heap_bytes()));
    return converted;
}

}  // namespace quorvel::runtime
