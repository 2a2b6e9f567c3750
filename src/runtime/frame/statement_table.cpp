/*
 * Scans bytecode once and records, at each offset where a recognised short statement begins, a
 * pre-decoded FusedStatement. The recognised shapes are a jump, a conditional jump on a local
 * operator or plain operand, an assignment of a host call or plain operand to a local, a local
 * increment or compound assignment, and a host call whose arguments are all plain operands.
 * Decoding runs from fused_statement through local_operator, host_call and plain_operand; each
 * checks the bytes left before reading and returns nullopt for any other shape. The call arguments
 * of every statement share one vector, addressed by first_argument and argument_count.
 * StatementTable::of builds the table on first request and keeps it with the bytecode.
 */
#include "runtime/frame/statement_table.h"

#include <bit>
#include <memory>
#include <optional>

#include "runtime/frame/detail/frame_native.h"
#include "runtime/opcode.h"

namespace quorvel::runtime {

namespace {

using detail::FrameNative;
using detail::read_le32;
using enum detail::Token;

using Code = std::span<const std::uint8_t>;

FusedStatement of_kind(FusedStatement::Kind kind) {
    FusedStatement out;
    out.kind = kind;
    return out;
}

FusedStatement with_operand(FusedStatement::Kind kind, std::uint32_t target, std::size_t next,
                            PlainOperand operand) {
    FusedStatement out = of_kind(kind);
    out.target = target;
    out.next = static_cast<std::uint32_t>(next);
    out.operand = std::move(operand);
    return out;
}

// A plain operand at `at` and the offset after it, as the evaluator's shortcut for locals
// and constants reads it.
std::optional<std::pair<PlainOperand, std::size_t>> plain_operand(Code code, std::size_t at) {
    if (at >= code.size()) return std::nullopt;
    // Each case checks `left` before reading its payload, so a token cut off by the end of the
    // code is not an operand.
    const std::size_t left = code.size() - at;
    const std::uint8_t* p = code.data() + at;
    // The 4-byte payload is read little-endian from just after the token byte.
    const auto i32 = [&] { return static_cast<std::int32_t>(read_le32(p + 1)); };
    PlainOperand out;
    std::size_t length = 1;
    switch (p[0]) {
        case LocalVariable:
            if (left < 5) return std::nullopt;
            out.is_local = true;
            out.local = i32();
            length = 5;
            break;
        case IntConst:
            if (left < 5) return std::nullopt;
            out.constant = Value::integer(i32());
            length = 5;
            break;
        case FloatConst:
            if (left < 5) return std::nullopt;
            // The float is the raw bit pattern of the same 4 bytes.
            out.constant = Value::floating(std::bit_cast<float>(read_le32(p + 1)));
            length = 5;
            break;
        case ByteConst:
        case IntConstByte:
            if (left < 2) return std::nullopt;
            // Both tokens carry one byte: ByteConst makes a byte value and IntConstByte an int.
            // For example, IntConstByte at offset 10 gives next offset 12.
            out.constant = p[0] == ByteConst ? Value::byte(p[1]) : Value::integer(p[1]);
            length = 2;
            break;
        // These tokens carry no payload, so length stays 1.
        case IntZero: out.constant = Value::integer(0); break;
        case IntOne: out.constant = Value::integer(1); break;
        case True: out.constant = Value::boolean(true); break;
        case False: out.constant = Value::boolean(false); break;
        case NoObject: out.constant = Value::object(0); break;
        default: return std::nullopt;
    }
    return std::pair{std::move(out), at + length};
}

// The quick form of a local operator, when it has one: the results are those of
// operations::increment_decrement and compound_assignment on an int or float local.
void set_quick_arithmetic(FusedStatement& op) {
    // When the operand is neither an int nor a float constant, only the operand-free natives 163
    // to 166 get a quick form.
    const auto* int_constant = op.operand.constant.get_if<ValueKind::Int>();
    const auto* float_constant = op.operand.constant.get_if<ValueKind::Float>();
    const auto int_add = [&](std::int32_t step, bool yields_old) {
        op.quick = QuickArithmetic::IntAdd;
        op.int_step = step;
        op.yields_old = yields_old;
    };
    const auto float_op = [&](QuickArithmetic quick) {
        if (!float_constant) return;
        op.quick = quick;
        op.float_operand = *float_constant;
    };
    switch (op.native) {
        case 163: int_add(1, false); break;
        case 164: int_add(-1, false); break;
        // 165 and 166 differ from 163 and 164 only in yielding the local's old value.
        case 165: int_add(1, true); break;
        case 166: int_add(-1, true); break;
        case 161:
            if (int_constant) int_add(*int_constant, false);
            break;
        case 162:
            if (int_constant)
                int_add(static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(*int_constant)),
                        false);
            break;
        // The float forms need a float constant; an int operand leaves the operator without a
        // quick form.
        case 182: float_op(QuickArithmetic::FloatMultiply); break;
        case 183: float_op(QuickArithmetic::FloatDivide); break;
        case 184: float_op(QuickArithmetic::FloatAdd); break;
        case 185: float_op(QuickArithmetic::FloatSubtract); break;
        default: break;
    }
}

// `L++`, `L += x` and kin at `at`: an increment or compound native token, a local, for a
// compound a plain operand, then EndFunctionParms.
std::optional<FusedStatement> local_operator(Code code, std::size_t at) {
    // Seven bytes is the shortest form: the native, LocalVariable, the 4-byte index and the
    // closing token.
    if (at >= code.size() || code.size() - at < 7) return std::nullopt;
    const std::uint8_t* p = code.data() + at;
    if (p[0] < script::first_native_token || p[1] != LocalVariable) return std::nullopt;
    const FrameNative kind = detail::frame_native_of(p[0]);
    if (kind != FrameNative::IncrementDecrement && kind != FrameNative::Compound)
        return std::nullopt;
    FusedStatement out = of_kind(FusedStatement::Kind::LocalOperator);
    out.native = p[0];
    out.local = static_cast<std::int32_t>(read_le32(p + 2));
    // at + 6 is just past the local's index; an increment has no operand, so its closing token
    // must sit there.
    std::size_t end = at + 6;
    if (kind == FrameNative::Compound) {
        auto operand = plain_operand(code, end);
        if (!operand) return std::nullopt;
        out.operand = std::move(operand->first);
        end = operand->second;
    }
    // For example, an increment at 20 has its closing token at 26, and next becomes 27.
    if (end >= code.size() || code[end] != script::end_function_parms_token) return std::nullopt;
    out.next = static_cast<std::uint32_t>(end + 1);
    set_quick_arithmetic(out);
    return out;
}

// A call token at `at` that goes to the host (no native the frame runs itself), whose
// arguments are all plain operands; the arguments are appended to `arguments`.
std::optional<FusedStatement> host_call(Code code, std::size_t at,
                                        std::vector<PlainOperand>& arguments) {
    if (at >= code.size()) return std::nullopt;
    const std::size_t left = code.size() - at;
    const std::uint8_t* p = code.data() + at;
    const Opcode opcode = Opcode::from(p[0]);
    FusedStatement out = of_kind(FusedStatement::Kind::Call);
    std::size_t end = at + 1;
    switch (opcode.kind) {
        case OpcodeKind::VirtualFunction:
        case OpcodeKind::FinalFunction:
        case OpcodeKind::GlobalFunction: {
            if (left < 5) return std::nullopt;
            const auto operand = static_cast<std::int32_t>(read_le32(p + 1));
            if (opcode.kind == OpcodeKind::VirtualFunction)
                out.call = VirtualCall{operand};
            else if (opcode.kind == OpcodeKind::FinalFunction)
                out.call = FinalCall{operand};
            else
                out.call = GlobalCall{operand};
            end = at + 5;
            break;
        }
        case OpcodeKind::ExtendedNative:
            if (left < 2) return std::nullopt;
            // An extended native's number is the opcode's base plus the byte that follows it.
            out.call = NativeCall{static_cast<std::uint16_t>(opcode.native + p[1])};
            end = at + 2;
            break;
        case OpcodeKind::Native: out.call = NativeCall{opcode.native}; break;
        default: return std::nullopt;
    }
    // Natives the frame runs itself are left to the general path, so a Call statement only ever
    // reaches the host.
    if (const auto* native = std::get_if<NativeCall>(&out.call);
        native && detail::frame_native_of(native->number) != FrameNative::None)
        return std::nullopt;
    // Arguments go straight into the shared vector; on failure it is cut back to `first`, so a
    // rejected candidate leaves nothing behind.
    const std::size_t first = arguments.size();
    for (;;) {
        // Running off the end of the code before the closing token is a failure, and so is any
        // argument that is not a plain operand.
        if (end >= code.size()) break;
        if (code[end] == script::end_function_parms_token) {
            out.first_argument = static_cast<std::uint32_t>(first);
            out.argument_count = static_cast<std::uint32_t>(arguments.size() - first);
            out.next = static_cast<std::uint32_t>(end + 1);
            return out;
        }
        auto argument = plain_operand(code, end);
        if (!argument) break;
        arguments.push_back(std::move(argument->first));
        end = argument->second;
    }
    arguments.resize(first);
    return std::nullopt;
}

// The fused statement whose bytes begin at `at`, if they have one of the shapes.
std::optional<FusedStatement> fused_statement(Code code, std::size_t at,
                                              std::vector<PlainOperand>& arguments) {
    // Callers pass at < code.size(), so the opcode byte is read without a check; every payload is
    // checked against `left`.
    const std::size_t left = code.size() - at;
    const std::uint8_t* p = code.data() + at;
    // Jump targets are two bytes, little-endian, after the opcode.
    const auto u16 = [&] { return static_cast<std::uint32_t>(p[1] | (p[2] << 8)); };
    switch (Opcode::from(p[0]).kind) {
        case OpcodeKind::Jump:
            if (left < 3) return std::nullopt;
            return with_operand(FusedStatement::Kind::Jump, u16(), at + 3, {});
        case OpcodeKind::JumpIfNot: {
            if (left < 3) return std::nullopt;
            // A condition that is a local operator keeps that operator's decoded fields and next
            // offset, and gains only the jump's kind and target.
            if (auto condition = local_operator(code, at + 3)) {
                condition->kind = FusedStatement::Kind::JumpIfNotOperator;
                condition->target = u16();
                return condition;
            }
            auto operand = plain_operand(code, at + 3);
            if (!operand) return std::nullopt;
            return with_operand(FusedStatement::Kind::JumpIfNotOperand, u16(), operand->second,
                                std::move(operand->first));
        }
        case OpcodeKind::Let: {
            // `L = <call>` and `L = <local or constant>`.
            if (left < 7 || p[1] != LocalVariable) return std::nullopt;
            const auto local = static_cast<std::int32_t>(read_le32(p + 2));
            // A call is tried before a plain operand; host_call leaves `arguments` as it found
            // them when it fails.
            if (auto call = host_call(code, at + 6, arguments)) {
                call->store = true;
                call->local = local;
                return call;
            }
            auto operand = plain_operand(code, at + 6);
            if (!operand) return std::nullopt;
            auto assign = with_operand(FusedStatement::Kind::Assign, 0, operand->second,
                                       std::move(operand->first));
            assign.local = local;
            return assign;
        }
        default:
            // Any other opcode may start a local operator or a host call, tried in that order.
            if (auto op = local_operator(code, at)) return op;
            return host_call(code, at, arguments);
    }
}

}  // namespace

// Every byte offset is tried, not only those where a statement begins. m_at holds, for each
// offset, the statement's index plus one, so 0 means no fused statement there.
StatementTable::StatementTable(std::span<const std::uint8_t> code) : m_at(code.size(), 0) {
    for (std::size_t at = 0; at < code.size(); ++at) {
        auto fused = fused_statement(code, at, m_arguments);
        if (!fused) continue;
        m_statements.push_back(std::move(*fused));
        m_at[at] = static_cast<std::uint32_t>(m_statements.size());
    }
}

const StatementTable& StatementTable::of(const script::Bytecode& bytecode) {
    // A table already kept with the bytecode is reused; otherwise one is built from its code.
    if (const void* kept = bytecode.derived.get()) return *static_cast<const StatementTable*>(kept);
    auto built = std::make_unique<const StatementTable>(bytecode.code);
    // Ownership passes to derived. The deleter casts back so that the table is destroyed as a
    // StatementTable, and the pointer that keep returns is the one handed out.
    const void* kept = bytecode.derived.keep(built.release(), [](const void* table) {
        std::default_delete<const StatementTable>{}(static_cast<const StatementTable*>(table));
    });
    return *static_cast<const StatementTable*>(kept);
}

}  // namespace quorvel::runtime
