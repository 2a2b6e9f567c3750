#include "runtime/frame/frame.h"

#include <array>
#include <bit>

#include <fmt/format.h>

#include "base/try.h"
#include "runtime/frame/detail/frame_native.h"
#include "runtime/opcode.h"

namespace quorvel::runtime {

namespace {

using detail::FrameNative;
using detail::frame_natives;
using detail::get_unaxes;
using detail::logical_or;
using detail::read_le32;
using enum detail::Token;

FrameNative frame_native_of(const FunctionCall& call) {
    const auto* native = std::get_if<NativeCall>(&call);
    return native ? detail::frame_native_of(native->number) : FrameNative::None;
}

// The operator natives that write to their arguments evaluate them in the context in force,
// since they stand for a plain `A++` or `A += B` rather than a call on another object.
bool keeps_context(FrameNative native) {
    return native == FrameNative::IncrementDecrement || native == FrameNative::Compound;
}

// The int and float cases of the increment and compound natives, done on the local where it
// lies (the value's payload changes, nothing is copied); false for every other case, which
// operations:: handles. The results are those of increment_decrement and compound_assignment.
bool in_place_arithmetic(std::uint16_t native, Value& local, const Value& right, Value& out) {
    if (auto* i = local.get_if<ValueKind::Int>()) {
        const auto wrap = [](std::int32_t v, std::int32_t step) {
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) +
                                             static_cast<std::uint32_t>(step));
        };
        const std::int32_t old = *i;
        switch (native) {
            case 163: *i = wrap(old, 1); out = Value::integer(*i); return true;
            case 164: *i = wrap(old, -1); out = Value::integer(*i); return true;
            case 165: *i = wrap(old, 1); out = Value::integer(old); return true;
            case 166: *i = wrap(old, -1); out = Value::integer(old); return true;
            default: break;
        }
        const auto* r = right.get_if<ValueKind::Int>();
        if (!r || (native != 161 && native != 162)) return false;
        *i = wrap(old, native == 161 ? *r : static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(*r)));
        out = Value::integer(*i);
        return true;
    }
    auto* f = local.get_if<ValueKind::Float>();
    const auto* r = right.get_if<ValueKind::Float>();
    if (!f || !r) return false;
    switch (native) {
        case 182: *f = *f * *r; break;
        case 183: *f = *f / *r; break;
        case 184: *f = *f + *r; break;
        case 185: *f = *f - *r; break;
        default: return false;
    }
    out = Value::floating(*f);
    return true;
}

// The values of one host request on top of the frame's argument value stack, taken off again
// when the request is done, on every path.
class ArgumentValues {
public:
    explicit ArgumentValues(FrameVector<Value>& stack) : m_stack{&stack}, m_base{stack.size()} {}
    ArgumentValues(const ArgumentValues&) = delete;
    ArgumentValues& operator=(const ArgumentValues&) = delete;
    ~ArgumentValues() { m_stack->resize(m_base); }

    [[nodiscard]] std::span<const Value> span() const {
        return std::span<const Value>{*m_stack}.subspan(m_base);
    }

private:
    FrameVector<Value>* m_stack;
    std::size_t m_base;
};

// A request built where it is passed, its fields written in place: building the call first
// and moving it in copies it in wider pieces than it was written in, which stalls the CPU on
// every host call.
template <typename Kind, typename... Fields>
FrameRequest request_of(Fields&&... fields) {
    return FrameRequest{decltype(FrameRequest::kind){std::in_place_type<Kind>,
                                                     std::forward<Fields>(fields)...}};
}

Error call_error(const FunctionCall& call, std::string message) {
    return Error{Call{call, std::move(message)}};
}

}  // namespace

// Kept small: every call argument nested in another is one more of this frame on the stack.
std::expected<Value, Error> Frame::call(FrameHost& host, const FunctionCall& call) {
    const bool is_iterator_call = m_iterator_call;
    m_iterator_call = false;
    const std::uint32_t call_context = m_context_object;
    const FrameNative native = frame_native_of(call);
    if (!keeps_context(native))
        m_context_object = m_context_stack.empty() ? self_handle : m_context_stack.back();
    if (native == FrameNative::Logical) {
        const bool is_or = std::get<NativeCall>(call).number == logical_or;
        auto result = logical_call(host, call, is_or, call_context);
        m_context_object = call_context;
        return result;
    }
    // This call's arguments sit on top of the frame's argument stack until it returns.
    struct ArgumentScope {
        FrameVector<Expression>& stack;
        std::size_t base;
        ~ArgumentScope() {
            stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end());
        }
    } scope{m_arguments, m_arguments.size()};
    if (keeps_context(native) && m_pc < m_code.size() &&
        Opcode::from(m_code[m_pc]).kind == OpcodeKind::LocalVariable) {
        auto done = local_operator(host, std::get<NativeCall>(call).number);
        if (!done) return std::unexpected(std::move(done.error()));
        if (*done) return std::move(**done);
    }
    auto evaluated = call_arguments(host);
    m_context_object = call_context;
    if (!evaluated) return std::unexpected(std::move(evaluated.error()));
    // Nothing is pushed while the call finishes: the span stays valid.
    const std::span<Expression> args{m_arguments.data() + scope.base,
                                     m_arguments.size() - scope.base};
    return finish_call(host, call, call_context, is_iterator_call, args);
}

// A constant or a local whose operands are all in the code, read as its value with pc moved
// past it; false, with pc unmoved, for every other token. Reads nothing that can fail, so it
// is the same as evaluating the token as an expression and reading its value.
bool Frame::simple_operand(Value& out) {
    const std::size_t left = m_code.size() - m_pc;
    const std::uint8_t* p = m_code.data() + m_pc;
    std::size_t length = 1;
    switch (p[0]) {
        case LocalVariable: {
            if (left < 5) return false;
            const Value* local = find_local(static_cast<std::int32_t>(read_le32(p + 1)));
            out = local ? *local : Value{};
            length = 5;
            break;
        }
        case IntConst:
        case FloatConst:
            if (left < 5) return false;
            out = p[0] == IntConst ? Value::integer(static_cast<std::int32_t>(read_le32(p + 1)))
                                   : Value::floating(std::bit_cast<float>(read_le32(p + 1)));
            length = 5;
            break;
        case ByteConst:
        case IntConstByte:
            if (left < 2) return false;
            out = p[0] == ByteConst ? Value::byte(p[1]) : Value::integer(p[1]);
            length = 2;
            break;
        case IntZero: out = Value::integer(0); break;
        case IntOne: out = Value::integer(1); break;
        case True: out = Value::boolean(true); break;
        case False: out = Value::boolean(false); break;
        case NoObject: out = Value::object(0); break;
        default: return false;
    }
    m_pc += length;
    return true;
}

// The call token at pc when it is `A++`, `A--`, `A += c` or kin with A a local and c a
// constant or local, run where A lies without building places or an argument list. False,
// with pc unmoved, for any other shape or where a limit could be reached: the general path
// then runs the call and reports what it must.
std::expected<bool, Error> Frame::local_operator_in_place(Value& out) {
    const std::size_t left = m_code.size() - m_pc;
    const std::uint8_t* p = m_code.data() + m_pc;
    if (p[0] < script::first_native_token || left < 7 || p[1] != LocalVariable) return false;
    const FrameNative kind = frame_natives[p[0]];
    if (kind != FrameNative::IncrementDecrement && kind != FrameNative::Compound) return false;
    if (m_expression_depth + 1 >= max_expression_depth) return false;
    const std::uint16_t native = p[0];
    const auto reference = static_cast<std::int32_t>(read_le32(p + 2));
    const std::size_t start = m_pc;
    m_pc += 6;
    Value right;
    if (kind == FrameNative::Compound && (m_pc >= m_code.size() || !simple_operand(right))) {
        m_pc = start;
        return false;
    }
    if (m_pc >= m_code.size() || m_code[m_pc] != script::end_function_parms_token) {
        m_pc = start;
        return false;
    }
    ++m_pc;
    m_iterator_call = false;  // this was the first call made
    QUORVEL_TRY(apply_local_operator(native, reference, right, out));
    return true;
}

std::expected<void, Error> Frame::apply_local_operator(std::uint16_t native,
                                                       std::int32_t reference, const Value& right,
                                                       Value& out) {
    Value* entry = find_local(reference);
    if (entry && in_place_arithmetic(native, *entry, right, out)) return {};
    if (frame_natives[native] == FrameNative::IncrementDecrement) {
        auto [stored, result] =
            QUORVEL_TRY(operations::increment_decrement(native, entry ? *entry : Value{}));
        store_local(reference, entry, std::move(stored));
        out = std::move(result);
        return {};
    }
    Value updated = QUORVEL_TRY(operations::compound_assignment(
        static_cast<CompoundAssignment>(native), entry ? *entry : Value{}, right));
    store_local(reference, entry, updated);
    out = std::move(updated);
    return {};
}

std::expected<void, Error> Frame::fused_statement(const FusedStatement& statement,
                                                  FrameHost& host) {
    using Kind = FusedStatement::Kind;
    m_pc = statement.next;  // where the bytes leave pc, also when the statement fails
    switch (statement.kind) {
        case Kind::Jump: return jump_to(statement.target);
        case Kind::LocalOperator: {
            m_iterator_call = false;
            Value ignored;
            return apply_local_operator(statement.native, statement.local,
                                        plain_value(statement.operand), ignored);
        }
        case Kind::JumpIfNotOperator:
        case Kind::JumpIfNotOperand: {
            Value condition;
            if (statement.kind == Kind::JumpIfNotOperand) {
                condition = plain_value(statement.operand);
            } else {
                m_iterator_call = false;
                QUORVEL_TRY(apply_local_operator(statement.native, statement.local,
                                                 plain_value(statement.operand), condition));
            }
            if (!QUORVEL_TRY(condition.truthy())) return jump_to(statement.target);
            return {};
        }
        case Kind::Assign:
            store_local(statement.local, find_local(statement.local),
                        plain_value(statement.operand));
            return {};
        case Kind::Call: {
            Value result = QUORVEL_TRY(fused_call(statement, host));
            if (statement.store)
                store_local(statement.local, find_local(statement.local), std::move(result));
            return {};
        }
    }
    return {};
}

// `A++`, `A += B` and kin on a local A, the most common statements of all, run on the local
// where it lies without building its place. Gives nothing when the arguments turn out to be
// of another shape; what was evaluated is then on the argument stack for the general path.
std::expected<std::optional<Value>, Error> Frame::local_operator(FrameHost& host,
                                                                 std::uint16_t native) {
    // The local's token, read as the depth guard and the token itself would read it.
    if (m_expression_depth >= max_expression_depth)
        return std::unexpected(Error{ExpressionDepth{m_pc}});
    ++m_pc;
    const std::int32_t reference = QUORVEL_TRY(read_i32());
    const auto at_end = [&] {
        return m_pc < m_code.size() && m_code[m_pc] == script::end_function_parms_token;
    };
    if (frame_natives[native] == FrameNative::IncrementDecrement) {
        if (!at_end()) {
            m_arguments.push_back(Slot{Slot::Local{reference}});
            return std::nullopt;
        }
        ++m_pc;
        Value* entry = find_local(reference);
        auto [stored, result] =
            QUORVEL_TRY(operations::increment_decrement(native, entry ? *entry : Value{}));
        store_local(reference, entry, std::move(stored));
        return std::move(result);
    }
    if (at_end() || m_pc >= m_code.size()) {
        m_arguments.push_back(Slot{Slot::Local{reference}});
        return std::nullopt;
    }
    Expression operand = QUORVEL_TRY(expression(host));
    if (!at_end()) {
        m_arguments.push_back(Slot{Slot::Local{reference}});
        m_arguments.push_back(std::move(operand));
        return std::nullopt;
    }
    ++m_pc;
    // Reading the operand can insert locals (a dynamic array grows): look the local up after.
    const Value right = QUORVEL_TRY(value(std::move(operand), host));
    Value* entry = find_local(reference);
    Value updated = QUORVEL_TRY(operations::compound_assignment(
        static_cast<CompoundAssignment>(native), entry ? *entry : Value{}, right));
    store_local(reference, entry, updated);
    return updated;
}

// Evaluates the arguments up to EndFunctionParms onto the argument stack and passes it.
std::expected<void, Error> Frame::call_arguments(FrameHost& host) {
    for (;;) {
        if (m_pc >= m_code.size()) return std::unexpected(unexpected_end(1));
        if (m_code[m_pc] == script::end_function_parms_token) break;
        // A local's place or a constant, as the expression would give it, without the trip.
        if (m_expression_depth < max_expression_depth) {
            if (m_code[m_pc] == LocalVariable && m_code.size() - m_pc >= 5) {
                const auto reference = static_cast<std::int32_t>(read_le32(&m_code[m_pc + 1]));
                m_pc += 5;
                m_arguments.push_back(Slot{Slot::Local{reference}});
                continue;
            }
            if (Value constant; m_code[m_pc] != LocalVariable && simple_operand(constant)) {
                m_arguments.push_back(std::move(constant));
                continue;
            }
        }
        auto argument = expression(host);
        if (!argument) return std::unexpected(std::move(argument.error()));
        m_arguments.push_back(std::move(*argument));
    }
    ++m_pc;
    return {};
}

std::expected<Value, Error> Frame::finish_call(FrameHost& host, FunctionCall call,
                                               std::uint32_t call_context, bool is_iterator_call,
                                               std::span<Expression> args) {
    if (frame_native_of(call) != FrameNative::None)
        return frame_native(host, call, std::get<NativeCall>(call).number, args);
    if (is_iterator_call) return iterator_call(host, call, call_context, args);
    return host_call(host, call, call_context, args);
}

std::expected<Value, Error> Frame::logical_call(FrameHost& host, FunctionCall call, bool is_or,
                                                std::uint32_t call_context) {
    const Value left_value = QUORVEL_TRY(value(QUORVEL_TRY(expression(host)), host));
    const bool left = QUORVEL_TRY(left_value.truthy());
    if (m_pc >= m_code.size()) return std::unexpected(unexpected_end(1));
    if (m_code[m_pc] != static_cast<std::uint8_t>(0x18))
        return std::unexpected(call_error(
            call, fmt::format("logical native expects Skip, found opcode {:#04x}", m_code[m_pc])));
    ++m_pc;
    const std::uint16_t skip = QUORVEL_TRY(read_u16());
    if (left == is_or) {
        QUORVEL_TRY(jump_to(m_pc + skip));
        m_context_object = call_context;
        return Value::boolean(left);
    }
    const Value right_value = QUORVEL_TRY(value(QUORVEL_TRY(expression(host)), host));
    const bool right = QUORVEL_TRY(right_value.truthy());
    if (m_pc >= m_code.size()) return std::unexpected(unexpected_end(1));
    if (m_code[m_pc] != script::end_function_parms_token)
        return std::unexpected(call_error(
            call, fmt::format("logical native expects EndFunctionParms, found opcode {:#04x}",
                              m_code[m_pc])));
    ++m_pc;
    return Value::boolean(right);
}

std::expected<Value, Error> Frame::argument_value(const Expression& argument, FrameHost& host) {
    if (const auto* v = std::get_if<Value>(&argument)) return *v;
    auto read = QUORVEL_TRY(slot(std::get<Slot>(argument), host));
    return read ? std::move(*read) : Value{};
}

// The local `argument` is the place of, if it is one. The increment and compound natives
// work on such a local in place, with the same effect as reading and assigning its place.
const Slot::Local* Frame::local_place(const Expression& argument) {
    const auto* place = std::get_if<Slot>(&argument);
    return place ? std::get_if<Slot::Local>(&place->place) : nullptr;
}

Value* Frame::find_uncached_local(std::int32_t reference) {
    auto& cached = m_local_cache.slot_for(reference);
    const auto it = locals.find(reference);
    if (it == locals.end()) return nullptr;
    if (m_running) cached = {reference, &it->second};
    return &it->second;
}

void Frame::store_local(std::int32_t reference, Value* entry, Value value) {
    if (entry) {
        *entry = std::move(value);
        return;
    }
    locals.emplace(reference, std::move(value));
}

std::expected<Value, Error> Frame::frame_native(FrameHost& host, FunctionCall call,
                                                std::uint16_t native,
                                                std::span<Expression> args) {
    const FrameNative kind = frame_natives[native];
    if (kind == FrameNative::IncrementDecrement) {
        if (args.size() != 1)
            return std::unexpected(call_error(
                call, fmt::format("increment or decrement expects 1 argument, found {}",
                                  args.size())));
        if (const auto* local = local_place(args[0])) {
            Value* entry = find_local(local->reference);
            auto [stored, result] =
                QUORVEL_TRY(operations::increment_decrement(native, entry ? *entry : Value{}));
            store_local(local->reference, entry, std::move(stored));
            return std::move(result);
        }
        const Value current = QUORVEL_TRY(argument_value(args[0], host));
        auto [stored, result] = QUORVEL_TRY(operations::increment_decrement(native, current));
        QUORVEL_TRY(assign(std::move(args[0]), std::move(stored), host));
        return std::move(result);
    }
    if (kind == FrameNative::Compound) {
        const auto operation = static_cast<CompoundAssignment>(native);
        if (args.size() != 2)
            return std::unexpected(call_error(
                call, fmt::format("compound assignment expects 2 arguments, found {}",
                                  args.size())));
        if (const auto* local = local_place(args[0])) {
            // Reading a local has no effect, so the operand may be read first; reading it can
            // insert locals (a dynamic array grows), so the local is looked up after it.
            const Value operand = QUORVEL_TRY(argument_value(args[1], host));
            Value* entry = find_local(local->reference);
            Value updated = QUORVEL_TRY(operations::compound_assignment(
                operation, entry ? *entry : Value{}, operand));
            store_local(local->reference, entry, updated);
            return updated;
        }
        Value current = QUORVEL_TRY(argument_value(args[0], host));
        const Value operand = QUORVEL_TRY(argument_value(args[1], host));
        Value updated =
            QUORVEL_TRY(operations::compound_assignment(operation, std::move(current), operand));
        QUORVEL_TRY(assign(std::move(args[0]), updated, host));
        return updated;
    }
    // GetAxes and GetUnAxes.
    if (args.size() != 4)
        return std::unexpected(
            call_error(call, fmt::format("GetAxes expects 4 arguments, found {}", args.size())));
    const Value rotation = QUORVEL_TRY(argument_value(args[0], host));
    const auto* rotator = rotation.get_if<ValueKind::Rotator>();
    if (!rotator) return std::unexpected(Error{Type{"rotator", rotation.kind_name()}});
    auto axes = operations::rotator_axes(*rotator);
    if (native == get_unaxes) {
        const auto [x, y, z] = axes;
        axes = {Vector{x.x, y.x, z.x}, Vector{x.y, y.y, z.y}, Vector{x.z, y.z, z.z}};
    }
    for (std::size_t i = 0; i < 3; ++i)
        QUORVEL_TRY(assign(std::move(args[i + 1]),
                           Value::vector(axes[i].x, axes[i].y, axes[i].z), host));
    return Value{};
}

std::expected<Value, Error> Frame::host_call(FrameHost& host, FunctionCall call,
                                             std::uint32_t call_context,
                                             std::span<Expression> args) {
    const ArgumentValues values{m_argument_values};
    for (const auto& argument : args)
        m_argument_values.push_back(QUORVEL_TRY(argument_value(argument, host)));
    return call_result(
        call, host.handle(request_of<FrameRequest::Call>(call_context, call, values.span())),
        args.size(), [&](std::uint32_t index, Value output) {
            return assign(args[index], std::move(output), host);
        });
}

// The same as host_call over the places and values the plain arguments give.
std::expected<Value, Error> Frame::fused_call(const FusedStatement& call, FrameHost& host) {
    m_iterator_call = false;
    const auto arguments = m_statements->arguments(call);
    const ArgumentValues values{m_argument_values};
    for (const auto& argument : arguments) m_argument_values.push_back(plain_value(argument));
    return call_result(
        call.call,
        host.handle(request_of<FrameRequest::Call>(m_context_object, call.call, values.span())),
        arguments.size(), [&](std::uint32_t index, Value output) -> std::expected<void, Error> {
            const PlainOperand& argument = arguments[index];
            if (!argument.is_local) return std::unexpected(Error{NotAssignable{}});
            store_local(argument.local, find_local(argument.local), std::move(output));
            return {};
        });
}

template <typename AssignOutput>
std::expected<Value, Error> Frame::call_result(const FunctionCall& call, FrameReply reply,
                                               std::size_t argument_count,
                                               AssignOutput&& assign_output) {
    if (!reply) return std::unexpected(call_error(call, std::move(reply.error())));
    auto& response = reply->kind;
    if (auto* v = std::get_if<FrameResponse::Value>(&response)) return std::move(v->value);
    if (auto* v = std::get_if<FrameResponse::Latent>(&response)) {
        m_suspend_requested = true;
        return std::move(v->value);
    }
    auto* with_outputs = std::get_if<FrameResponse::ValueWithOutputs>(&response);
    if (!with_outputs)
        return std::unexpected(call_error(call, "regular call returned an iterator"));
    for (auto& [index, output] : with_outputs->outputs) {
        if (index >= argument_count)
            return std::unexpected(
                call_error(call, fmt::format("output argument {} is out of range", index)));
        QUORVEL_TRY(assign_output(index, std::move(output)));
    }
    return std::move(with_outputs->value);
}

std::expected<Value, Error> Frame::iterator_call(FrameHost& host, FunctionCall call,
                                                 std::uint32_t call_context,
                                                 std::span<Expression> args) {
    if (args.size() < 2 || !std::holds_alternative<Slot>(args[1]))
        return std::unexpected(Error{NotAssignable{}});
    PendingIterator pending{.slots = {}, .loop_slot = std::get<Slot>(args[1]), .values = {}};
    const ArgumentValues values{m_argument_values};
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i == 1) {
            m_argument_values.emplace_back();  // the loop variable is an output only
            continue;
        }
        if (const auto* place = std::get_if<Slot>(&args[i]))
            pending.slots.emplace_back(static_cast<std::uint32_t>(i), *place);
        m_argument_values.push_back(QUORVEL_TRY(argument_value(args[i], host)));
    }
    auto reply = host.handle(
        request_of<FrameRequest::IteratorCall>(call_context, call, values.span()));
    if (!reply) return std::unexpected(call_error(call, std::move(reply.error())));
    auto list = std::move(*reply).into_iterator();
    if (!list) return std::unexpected(call_error(call, std::move(list.error())));
    pending.values = std::move(*list);
    m_pending_iterator = std::move(pending);
    return Value{};
}

std::expected<void, Error> Frame::next_iterator(FrameHost& host) {
    if (m_iterators.empty()) return std::unexpected(Error{MissingIterator{}});
    // Writes below may reach the host, never this frame's iterator list, but index anyway:
    // nothing here may hold a reference into a vector across a call.
    const std::size_t innermost = m_iterators.size() - 1;
    std::size_t target = 0;
    if (m_iterators[innermost].next < m_iterators[innermost].values.size()) {
        IteratorValue delivered =
            std::move(m_iterators[innermost].values[m_iterators[innermost].next++]);
        target = m_iterators[innermost].body_start;
        QUORVEL_TRY(assign_slot(m_iterators[innermost].loop_slot, std::move(delivered.value),
                                host));
        for (auto& [index, output] : delivered.outputs) {
            const auto& slots = m_iterators[innermost].slots;
            const auto it = std::find_if(slots.begin(), slots.end(),
                                         [&](const auto& entry) { return entry.first == index; });
            if (it == slots.end()) continue;
            QUORVEL_TRY(assign_slot(it->second, std::move(output), host));
        }
    } else {
        target = m_iterators[innermost].loop_end;
        QUORVEL_TRY(assign_slot(m_iterators[innermost].loop_slot, Value::object(0), host));
    }
    return jump_to(target);
}

}  // namespace quorvel::runtime
