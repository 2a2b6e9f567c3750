#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/frame/function_call.h"
#include "runtime/value.h"
#include "script/bytecode.h"

namespace quorvel::runtime {

// An operand read without the evaluator: a local's value (None when it has no entry) or a
// constant. Reading it has no effect and cannot fail.
struct PlainOperand {
    bool is_local = false;
    std::int32_t local = 0;
    Value constant;
};

// The local operators a fused statement may run straight on an int or float local: the
// increments, and the compound operators with a constant of the local's kind.
enum class QuickArithmetic : std::uint8_t {
    None,
    IntAdd,  // local += int_step, wrapping; the value is the old one when yields_old
    FloatMultiply,
    FloatDivide,
    FloatAdd,
    FloatSubtract,  // local op= float_operand
};

[[nodiscard]] inline float quick_float(QuickArithmetic op, float left, float right) {
    switch (op) {
        case QuickArithmetic::FloatMultiply: return left * right;
        case QuickArithmetic::FloatDivide: return left / right;
        case QuickArithmetic::FloatAdd: return left + right;
        default: return left - right;
    }
}

// One statement of a common shape, decoded once: operands read, call named, end known. The
// statement loop runs it with the same effect, errors and final pc as the bytes it stands for.
struct FusedStatement {
    enum class Kind : std::uint8_t {
        Jump,               // jump to `target`
        LocalOperator,      // `L++`, `L += x` and kin: `native` on local `local`, `operand`
        JumpIfNotOperator,  // JumpIfNot `target` whose condition is a LocalOperator
        JumpIfNotOperand,   // JumpIfNot `target` whose condition is `operand`
        Assign,             // `L = operand` into local `local`
        Call,               // `call` through the host with plain arguments; `store`: `L = call`
    };

    Kind kind = Kind::Jump;
    QuickArithmetic quick = QuickArithmetic::None;  // of a LocalOperator or its JumpIfNot
    bool yields_old = false;
    bool store = false;
    std::uint16_t native = 0;
    std::int32_t local = 0;
    std::uint32_t target = 0;
    std::uint32_t next = 0;  // pc after the statement
    std::int32_t int_step = 0;
    float float_operand = 0;
    PlainOperand operand;
    FunctionCall call;
    std::uint32_t first_argument = 0;  // into StatementTable::arguments
    std::uint32_t argument_count = 0;
};

// The fused statements of one script by code offset, built once per script from its bytes
// and kept with it (Bytecode::derived). Every offset whose bytes begin such a shape has an
// entry, whether or not a statement starts there, so any jump target finds it; the bytes
// stay the source of truth and every other statement runs from them.
class StatementTable {
public:
    // The table of `bytecode`, built on first use.
    [[nodiscard]] static const StatementTable& of(const script::Bytecode& bytecode);
    explicit StatementTable(std::span<const std::uint8_t> code);

    // The fused statement at `pc` (below the code's length), null for any other.
    [[nodiscard]] const FusedStatement* at(std::size_t pc) const {
        const std::uint32_t entry = m_at[pc];
        return entry == 0 ? nullptr : &m_statements[entry - 1];
    }
    [[nodiscard]] std::span<const PlainOperand> arguments(const FusedStatement& call) const {
        return std::span<const PlainOperand>{m_arguments}.subspan(call.first_argument,
                                                                  call.argument_count);
    }

private:
    std::vector<std::uint32_t> m_at;  // by offset: 1 + index into m_statements, 0 for none
    std::vector<FusedStatement> m_statements;
    std::vector<PlainOperand> m_arguments;
};

}  // namespace quorvel::runtime
