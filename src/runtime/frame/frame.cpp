/*
 * Runs a frame's bytecode statement by statement. execute_hosted starts a function body at pc 0,
 * while resume_hosted continues state code at its kept pc with its ForEach loops. Both reset
 * per-run counters in start_run, then pass through guarded_run, which empties the local cache and
 * argument lists around run. run tries the pre-decoded fused statement at pc first, then
 * control-flow opcodes, and otherwise evaluates an expression statement. from_snapshot and
 * into_snapshot carry iterators, locals and pc between runs of state code.
 */
#include "runtime/frame/frame.h"

#include "base/text.h"
#include "base/try.h"
#include "runtime/opcode.h"

namespace quorvel::runtime {

namespace {

// Link value marking the default case: switch_statement stops here and runs that body, and in
// straight-line code a Case with it has no label to skip.
constexpr std::uint16_t default_case_link = 0xFFFF;
// Bytecode whose package version is below this ends at Return with no value; from this version on,
// a value expression follows Return.
constexpr std::size_t first_version_with_return_value = 62;

}  // namespace

Frame::Frame(const script::Bytecode& bytecode)
    : m_bytecode{&bytecode}, m_code{bytecode.code}, m_statements{&StatementTable::of(bytecode)} {}

// The other per-run state is not restored here; start_run resets it when the frame is run.
Frame Frame::from_snapshot(const script::Bytecode& bytecode, FrameSnapshot snapshot) {
    Frame frame{bytecode};
    frame.m_iterators = std::move(snapshot.iterators);
    frame.locals = std::move(snapshot.locals);
    frame.m_pc = snapshot.pc;
    return frame;
}

// Callable only on an rvalue frame, which is left with its iterators and locals moved out.
FrameSnapshot Frame::into_snapshot() && {
    return FrameSnapshot{std::move(m_iterators), std::move(locals), m_pc};
}

// keep_position (resume) keeps pc and the ForEach loops; steps, value budget, context and any
// pending iterator always start fresh.
void Frame::start_run(bool keep_position) {
    if (!keep_position) {
        m_pc = 0;
        m_iterators.clear();
    }
    m_steps = 0;
    m_value_bytes = 0;
    m_expression_depth = 0;
    m_context_object = self_handle;
    m_context_stack.clear();
    m_iterator_call = false;
    m_suspend_requested = false;
    m_pending_iterator.reset();
}

// A run with the local cache in use; it is emptied on both sides, since between runs the
// world may change `locals` freely.
std::expected<FrameRun, Error> Frame::guarded_run(FrameHost& host) {
    m_local_cache = {};
    m_running = true;
    auto outcome = run(host);
    m_running = false;
    m_local_cache = {};
    // Cleared whatever the outcome, so arguments left by a call that failed midway do not reach
    // the next run.
    m_arguments.clear();
    m_argument_values.clear();
    return outcome;
}

std::expected<Value, Error> Frame::execute_hosted(FrameHost& host) {
    start_run(false);
    auto outcome = QUORVEL_TRY(guarded_run(host));
    if (auto* returned = std::get_if<FrameRun::Returned>(&outcome.outcome))
        return std::move(returned->value);
    // A Stopped body yields an empty value; Suspended and GotoLabel belong to state code only, so
    // they are UnexpectedStateControl here.
    if (std::holds_alternative<FrameRun::Stopped>(outcome.outcome)) return Value{};
    return std::unexpected(Error{UnexpectedStateControl{}});
}

std::expected<FrameRun, Error> Frame::resume_hosted(FrameHost& host) {
    start_run(true);
    return guarded_run(host);
}

// Jumps and the quick arithmetic of fused statements; see the declaration.
bool Frame::quick_statement(const FusedStatement& statement) {
    // A target equal to the code size is allowed and ends the run at the next round; past it,
    // fused_statement reports InvalidJump.
    if (statement.target > m_code.size()) return false;  // the jump's error is not quick
    if (statement.kind == FusedStatement::Kind::Jump) {
        m_pc = statement.target;
        return true;
    }
    if (statement.quick == QuickArithmetic::None) return false;
    Value* local = find_local(statement.local);
    if (!local) return false;
    bool truth = false;
    if (statement.quick == QuickArithmetic::IntAdd) {
        auto* i = local->get_if<ValueKind::Int>();
        if (!i) return false;
        // The add is done in unsigned arithmetic so it wraps without undefined behaviour:
        // 2147483647 plus step 1 becomes -2147483648.
        const std::int32_t old = *i;
        *i = static_cast<std::int32_t>(static_cast<std::uint32_t>(old) +
                                       static_cast<std::uint32_t>(statement.int_step));
        // yields_old gives postfix results: for A++ with A at 0 the test reads 0, false, although
        // A is now 1.
        truth = (statement.yields_old ? old : *i) != 0;
    } else {
        auto* f = local->get_if<ValueKind::Float>();
        if (!f) return false;
        *f = quick_float(statement.quick, *f, statement.float_operand);
        truth = *f != 0.0f;  // NaN is true, -0.0 false
    }
    m_iterator_call = false;
    // JumpIfNotOperator jumps to target only when the test was false; every other kind continues
    // at next.
    m_pc = statement.kind == FusedStatement::Kind::JumpIfNotOperator && !truth
               ? statement.target
               : statement.next;
    return true;
}

// The statement loop: one statement per round; control flow is done here, every other token
// is an expression statement.
std::expected<FrameRun, Error> Frame::run(FrameHost& host) {
    const std::size_t length = m_code.size();
    for (;;) {
        // Checked before each statement, so a suspension takes effect at a statement boundary and
        // resuming starts at the next one.
        if (m_suspend_requested) return FrameRun{FrameRun::Suspended{}};
        if (m_pc >= length) return FrameRun{FrameRun::Returned{}};
        // Checked before counting, so a limit of 100000 allows exactly 100000 statements and the
        // next one fails.
        if (m_steps >= m_step_limit) return std::unexpected(Error{StepLimit{m_step_limit}});
        ++m_steps;

        if (const FusedStatement* fused = m_statements->at(m_pc)) {
            if (!quick_statement(*fused)) QUORVEL_TRY(fused_statement(*fused, host));
            continue;
        }
        // Only control flow is handled here; every other opcode falls to the default case as an
        // expression statement.
        switch (Opcode::from(m_code[m_pc]).kind) {
            case OpcodeKind::Return: {
                ++m_pc;
                if (m_bytecode->package_version < first_version_with_return_value)
                    return FrameRun{FrameRun::Returned{}};
                return FrameRun{FrameRun::Returned{QUORVEL_TRY(statement_value(host))}};
            }
            case OpcodeKind::Switch: QUORVEL_TRY(switch_statement(host)); break;
            case OpcodeKind::Jump: {
                ++m_pc;
                QUORVEL_TRY(jump_to(QUORVEL_TRY(read_u16())));
                break;
            }
            case OpcodeKind::JumpIfNot: {
                ++m_pc;
                const std::uint16_t target = QUORVEL_TRY(read_u16());
                Value condition;
                // The cheap in-place path is tried first; only when it declines does the full
                // evaluator read the condition.
                if (!QUORVEL_TRY(in_place_statement(condition)))
                    condition = QUORVEL_TRY(operand_value(host));
                if (!QUORVEL_TRY(condition.truthy())) QUORVEL_TRY(jump_to(target));
                break;
            }
            case OpcodeKind::Stop: ++m_pc; return FrameRun{FrameRun::Stopped{}};
            case OpcodeKind::Case: {
                // Met in straight-line code: a case body falling through into the next one.
                ++m_pc;
                // Falling into a non-default case evaluates its label only to move pc past it; the
                // value is discarded.
                if (QUORVEL_TRY(read_u16()) != default_case_link)
                    QUORVEL_TRY(statement_value(host));
                break;
            }
            // Reaching the label table ends the run as a stop rather than an error.
            case OpcodeKind::LabelTable: return FrameRun{FrameRun::Stopped{}};
            case OpcodeKind::GotoLabel: {
                ++m_pc;
                return FrameRun{FrameRun::GotoLabel{QUORVEL_TRY(statement_value(host))}};
            }
            case OpcodeKind::Iterator: QUORVEL_TRY(iterator_statement(host)); break;
            case OpcodeKind::IteratorPop: {
                ++m_pc;
                if (m_iterators.empty()) return std::unexpected(Error{MissingIterator{}});
                m_iterators.pop_back();
                break;
            }
            case OpcodeKind::IteratorNext: ++m_pc; QUORVEL_TRY(next_iterator(host)); break;
            default: {
                Value ignored;
                if (!QUORVEL_TRY(in_place_statement(ignored))) QUORVEL_TRY(operand_value(host));
                break;
            }
        }
    }
}

// A statement's expression, evaluated under the depth guard and read as a value.
std::expected<Value, Error> Frame::statement_value(FrameHost& host) {
    Value result;
    // The in-place path's result is used as is; otherwise the whole expression goes through
    // operand_value.
    if (QUORVEL_TRY(in_place_statement(result))) return result;
    return operand_value(host);
}

// `A++`, `A += c` and kin on a local, the commonest statements and loop tests, run where the
// local lies without the evaluator's trip; false, with nothing done, for any other statement.
// The result lands in the caller's own value, which it reads back as stored.
std::expected<bool, Error> Frame::in_place_statement(Value& result) {
    // At the end of code or at the depth limit it declines, leaving the full evaluator to report
    // the error.
    if (m_pc >= m_code.size() || m_expression_depth >= max_expression_depth) return false;
    return local_operator_in_place(result);
}

std::expected<void, Error> Frame::charge(std::size_t bytes) {
    // Compares against the remaining budget rather than summing, which cannot overflow; on failure
    // the counter is pinned at the budget so later charges fail too.
    if (bytes > frame_value_budget - m_value_bytes) {
        m_value_bytes = frame_value_budget;
        return std::unexpected(Error{ValueMemory{frame_value_budget}});
    }
    m_value_bytes += bytes;
    return {};
}

std::expected<void, Error> Frame::charge_change(const Value& value) {
    // An unshared value is changed in place at no cost.
    if (!value.is_shared()) return {};
    return charge(value.heap_bytes());
}

std::expected<void, Error> Frame::switch_statement(FrameHost& host) {
    ++m_pc;
    QUORVEL_TRY(read_u8());  // the value's size, which comparison does not need
    const Value subject = QUORVEL_TRY(statement_value(host));
    // Compiled code links cases forward; a chain that visits more cases than the code has
    // bytes loops, and would hang inside one statement where the step limit cannot see it.
    for (std::size_t visited = 0;; ++visited) {
        if (m_pc >= m_code.size()) return std::unexpected(unexpected_end(1));
        if (Opcode::from(m_code[m_pc]).kind != OpcodeKind::Case)
            return std::unexpected(Error{ExpectedCase{m_pc, m_code[m_pc]}});
        ++m_pc;
        const std::uint16_t link = QUORVEL_TRY(read_u16());
        // Default case reached: pc now stands at the default body.
        if (link == default_case_link) return {};
        const Value label = QUORVEL_TRY(statement_value(host));
        // On a match pc already stands after the label, at the case body.
        if (QUORVEL_TRY(operations::switch_values_equal(subject, label))) return {};
        if (visited >= m_code.size())
            return std::unexpected(Error{InvalidJump{link, m_code.size()}});
        // No match: follow the link to the next Case, which the loop start checks.
        QUORVEL_TRY(jump_to(link));
    }
}

std::expected<void, Error> Frame::iterator_statement(FrameHost& host) {
    ++m_pc;
    if (m_expression_depth >= max_expression_depth)
        return std::unexpected(Error{ExpressionDepth{m_pc}});
    // The flag tells the call being evaluated that an Iterator statement called it; it is cleared
    // before the error check so it never stays set.
    m_iterator_call = true;
    auto call = expression(host);
    m_iterator_call = false;
    if (!call) return std::unexpected(std::move(call.error()));
    // Evaluating the call must leave its result list in m_pending_iterator.
    QUORVEL_TRY(value(std::move(*call), host));
    // The loop-end offset follows the call, and the body starts right after it, at the current pc.
    const std::uint16_t loop_end = QUORVEL_TRY(read_u16());
    if (!m_pending_iterator) return std::unexpected(Error{MissingIterator{}});
    PendingIterator pending = std::move(*m_pending_iterator);
    m_pending_iterator.reset();
    m_iterators.push_back(ActiveIterator{
        .slots = std::move(pending.slots),
        .loop_slot = std::move(pending.loop_slot),
        .values = std::move(pending.values),
        .next = 0,
        .body_start = m_pc,
        .loop_end = loop_end,
    });
    // Delivers the first value, or leaves the loop at once when the list is empty.
    return next_iterator(host);
}

std::expected<std::string, Error> Frame::read_ascii_z() {
    // A pc past the end clamps to an empty span, which then fails with UnexpectedEnd.
    const auto rest = m_code.subspan(std::min(m_pc, m_code.size()));
    const auto zero = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    if (zero == rest.end()) return std::unexpected(unexpected_end(1));
    const auto length = static_cast<std::size_t>(zero - rest.begin());
    std::string text = base::utf8_lossy(std::as_bytes(rest.first(length)));
    // The extra byte skips the terminator: "ab" plus its zero at pc 10 gives length 2 and pc 13.
    m_pc += length + 1;
    return text;
}

}  // namespace quorvel::runtime
