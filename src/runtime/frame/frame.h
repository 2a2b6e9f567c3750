#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/error.h"
#include "runtime/frame/host.h"
#include "runtime/frame/pool.h"
#include "runtime/frame/operations.h"
#include "runtime/frame/slot.h"
#include "runtime/frame/statement_table.h"
#include "runtime/opcode.h"
#include "runtime/value.h"
#include "script/bytecode.h"

namespace quorvel::runtime {

// Statements one run of a frame may start.
inline constexpr std::uint64_t frame_step_limit = 100'000;
// Expression evaluations that may be in progress at once in one frame.
inline constexpr std::uint64_t max_expression_depth = 64;
// A dynamic array grows to reach the index it is read or written at; one stray index must not
// allocate billions of values, so growth past this many elements fails with ArrayIndex.
inline constexpr std::size_t max_dynamic_array_length = std::size_t{1} << 20;

// Bytes of values one run of a frame may create or copy: dynamic-array growth, copies of
// shared texts, arrays and structs made in order to change them, string constants and
// conversion texts, and the elements looked at to measure a value's depth. Past it the run
// fails with ValueMemory, so that no script (100 locals grown to the dynamic-array cap, say)
// can take more than this within the statement limit. Each script call runs its own frame.
inline constexpr std::size_t frame_value_budget = std::size_t{64} << 20;

// The place of an argument, by argument index.
using ArgumentSlots = std::vector<std::pair<std::uint32_t, Slot>>;

// An iterator call's result list, waiting for the Iterator statement that called it.
struct PendingIterator {
    ArgumentSlots slots;  // every argument place except argument 1, in argument order
    Slot loop_slot;       // argument 1, the loop variable
    std::vector<IteratorValue> values;
};

// One ForEach loop in progress.
struct ActiveIterator {
    ArgumentSlots slots;
    Slot loop_slot;
    std::vector<IteratorValue> values;
    std::size_t next = 0;  // the first value not yet delivered
    std::size_t body_start = 0;
    std::size_t loop_end = 0;
};

// Frame storage comes from the frame pool, so that a call allocates nothing after warm-up.
template <typename T>
using FrameVector = std::vector<T, FrameAllocator<T>>;
template <typename V>
using FrameMap = std::unordered_map<std::int32_t, V, std::hash<std::int32_t>,
                                    std::equal_to<std::int32_t>,
                                    FrameAllocator<std::pair<const std::int32_t, V>>>;
using FrameVariables = FrameMap<Value>;

// What survives of state code between runs: its loops, its locals and where it continues.
struct FrameSnapshot {
    std::vector<ActiveIterator> iterators;
    FrameVariables locals;
    std::size_t pc = 0;

    // State code starting fresh at `pc` (a label).
    [[nodiscard]] static FrameSnapshot at(std::size_t pc) { return FrameSnapshot{{}, {}, pc}; }
};

// How one run of a frame ended.
struct FrameRun {
    struct Returned {
        Value value;
    };
    struct Stopped {};
    struct Suspended {};
    struct GotoLabel {
        Value label;
    };

    std::variant<Returned, Stopped, Suspended, GotoLabel> outcome;
};

// The execution state of one run of script bytecode: one function call or one stretch of
// state code. Owned by whoever runs it; borrows the bytecode, which must outlive it. The
// world binds `locals`, `default_values`, `zero_values` and `struct_members` before a run.
// Every failure is an Error; a frame that failed is left as it stood and not run again.
class Frame {
public:
    explicit Frame(const script::Bytecode& bytecode);
    [[nodiscard]] static Frame from_snapshot(const script::Bytecode& bytecode,
                                             FrameSnapshot snapshot);
    [[nodiscard]] FrameSnapshot into_snapshot() &&;

    // Runs a function body from its start. Errors: every interpreter error; state control
    // (a label jump or a suspension) is UnexpectedStateControl.
    [[nodiscard]] std::expected<Value, Error> execute_hosted(FrameHost& host);
    // Runs state code from where it stopped, keeping its ForEach loops.
    [[nodiscard]] std::expected<FrameRun, Error> resume_hosted(FrameHost& host);

    // Expression evaluation: `expression` is the depth guard around `expression_inner`.
    [[nodiscard]] std::expected<Expression, Error> expression(FrameHost& host);
    [[nodiscard]] std::expected<Expression, Error> expression_inner(FrameHost& host);
    // The zero-terminated text at pc; pc moves past the zero. Errors: UnexpectedEnd.
    [[nodiscard]] std::expected<std::string, Error> read_ascii_z();

    // Places. A read gives nothing for a variable without an entry or a container that holds
    // nothing; reading a dynamic-array element may grow and store the array. A write that
    // would nest values deeper than max_value_depth fails with ValueDepth.
    [[nodiscard]] std::expected<std::optional<Value>, Error> slot(const Slot& place,
                                                                  FrameHost& host);
    [[nodiscard]] std::expected<void, Error> assign_slot(Slot place, Value value,
                                                         FrameHost& host);
    [[nodiscard]] std::expected<Value, Error> value(Expression expression, FrameHost& host);
    // Errors: NotAssignable for a value.
    [[nodiscard]] std::expected<void, Error> assign(Expression expression, Value value,
                                                    FrameHost& host);
    [[nodiscard]] Value array_element_default(const Slot& place) const;

    // Runs the call token whose arguments start at pc; pc ends after EndFunctionParms. The
    // call is taken by reference: one just built is read back in the pieces it was written in.
    [[nodiscard]] std::expected<Value, Error> call(FrameHost& host, const FunctionCall& call);
    // Delivers the innermost ForEach loop's next value, or leaves the loop.
    [[nodiscard]] std::expected<void, Error> next_iterator(FrameHost& host);

    [[nodiscard]] std::size_t pc() const { return m_pc; }
    [[nodiscard]] std::uint64_t steps() const { return m_steps; }
    [[nodiscard]] std::uint64_t expression_depth() const { return m_expression_depth; }
    [[nodiscard]] std::uint32_t context_object() const { return m_context_object; }
    [[nodiscard]] std::span<const std::uint32_t> context_stack() const { return m_context_stack; }
    [[nodiscard]] std::span<const ActiveIterator> iterators() const { return m_iterators; }
    [[nodiscard]] bool has_pending_iterator() const { return m_pending_iterator.has_value(); }
    [[nodiscard]] bool suspend_requested() const { return m_suspend_requested; }
    // Bytes of values the current (or last) run has charged against frame_value_budget.
    [[nodiscard]] std::size_t value_bytes() const { return m_value_bytes; }

    FrameVariables locals;
    FrameVariables default_values;  // class defaults DefaultVariable reads on the own object
    FrameVariables zero_values;     // by local or property reference: new array elements
    FrameMap<StructMember> struct_members;

private:
    std::expected<FrameRun, Error> run(FrameHost& host);
    std::expected<void, Error> switch_statement(FrameHost& host);
    std::expected<void, Error> iterator_statement(FrameHost& host);
    std::expected<void, Error> jump_to(std::size_t target) {
        if (target > m_code.size())
            return std::unexpected(Error{InvalidJump{target, m_code.size()}});
        m_pc = target;
        return {};
    }
    std::expected<Value, Error> statement_value(FrameHost& host);
    std::expected<bool, Error> in_place_statement(Value& result);
    std::expected<Value, Error> operand_value(FrameHost& host);
    bool simple_operand(Value& out);
    bool plain_source(std::size_t offset) const;
    std::expected<bool, Error> local_operator_in_place(Value& out);
    // Native `native` (an increment or compound operator) on local `reference` with operand
    // `right`; the expression's value goes to `out`.
    std::expected<void, Error> apply_local_operator(std::uint16_t native, std::int32_t reference,
                                                    const Value& right, Value& out);
    // Runs a pre-decoded statement; the same as running the bytes it stands for.
    std::expected<void, Error> fused_statement(const FusedStatement& statement, FrameHost& host);
    // Jumps and the quick arithmetic of fused statements, done without the error paths;
    // false, with nothing changed, for any case fused_statement must take.
    bool quick_statement(const FusedStatement& statement);
    std::expected<Value, Error> fused_call(const FusedStatement& call, FrameHost& host);
    // A host call's reply as its value; `assign_output(index, value)` writes an out-parameter
    // whose index is below `argument_count`.
    template <typename AssignOutput>
    std::expected<Value, Error> call_result(const FunctionCall& call, FrameReply reply,
                                            std::size_t argument_count,
                                            AssignOutput&& assign_output);
    Value plain_value(const PlainOperand& operand) {
        if (!operand.is_local) return operand.constant;
        const Value* local = find_local(operand.local);
        return local ? *local : Value{};
    }
    std::expected<Value, Error> call_value(FrameHost& host, Opcode opcode);
    std::expected<std::optional<Value>, Error> local_operator(FrameHost& host,
                                                              std::uint16_t native);

    // Operand reads at pc, bounds-checked; inline, since every statement makes some.
    std::expected<std::uint8_t, Error> read_u8() {
        if (m_pc >= m_code.size()) return std::unexpected(unexpected_end(1));
        return m_code[m_pc++];
    }
    std::expected<std::uint16_t, Error> read_u16() {
        if (m_pc >= m_code.size() || m_code.size() - m_pc < 2)
            return std::unexpected(unexpected_end(2));
        const auto v = static_cast<std::uint16_t>(m_code[m_pc] | (m_code[m_pc + 1] << 8));
        m_pc += 2;
        return v;
    }
    std::expected<std::uint32_t, Error> read_u32() {
        if (m_pc >= m_code.size() || m_code.size() - m_pc < 4)
            return std::unexpected(unexpected_end(4));
        const auto* p = m_code.data() + m_pc;
        const std::uint32_t v = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
        m_pc += 4;
        return v;
    }
    std::expected<std::int32_t, Error> read_i32() {
        const auto v = read_u32();
        if (!v) return std::unexpected(v.error());
        return static_cast<std::int32_t>(*v);
    }
    Error unexpected_end(std::size_t needed) const { return Error{UnexpectedEnd{m_pc, needed}}; }

    std::expected<Expression, Error> leaf_token(FrameHost& host, OpcodeKind kind,
                                                std::size_t start);
    std::expected<Expression, Error> eat_string_token(FrameHost& host);
    std::expected<Expression, Error> cast_token(FrameHost& host, OpcodeKind kind);
    std::expected<Expression, Error> wrapper_token(FrameHost& host, OpcodeKind kind);
    std::expected<Expression, Error> call_token(FrameHost& host, Opcode opcode);
    std::expected<Expression, Error> bool_variable_token(FrameHost& host);
    std::expected<Expression, Error> length_token(FrameHost& host);
    std::expected<Expression, Error> context_token(FrameHost& host);
    std::expected<Expression, Error> let_token(FrameHost& host);
    std::expected<Expression, Error> array_token(FrameHost& host, bool dynamic);
    std::expected<Expression, Error> struct_member_token(FrameHost& host);
    std::expected<Expression, Error> conversion_token(FrameHost& host, ConversionOpcode conversion);
    std::expected<Value, Error> host_value(FrameRequest request, FrameHost& host);

    std::expected<void, Error> call_arguments(FrameHost& host);
    std::expected<Value, Error> finish_call(FrameHost& host, FunctionCall call,
                                            std::uint32_t call_context, bool is_iterator_call,
                                            std::span<Expression> args);
    std::expected<Value, Error> logical_call(FrameHost& host, FunctionCall call, bool is_or,
                                             std::uint32_t call_context);
    std::expected<Value, Error> frame_native(FrameHost& host, FunctionCall call,
                                             std::uint16_t native, std::span<Expression> args);
    std::expected<Value, Error> host_call(FrameHost& host, FunctionCall call,
                                          std::uint32_t call_context,
                                          std::span<Expression> args);
    std::expected<Value, Error> iterator_call(FrameHost& host, FunctionCall call,
                                              std::uint32_t call_context,
                                              std::span<Expression> args);
    // The local `argument` names, when it is a local's place (null when it has no entry).
    static const Slot::Local* local_place(const Expression& argument);
    // The entry of a local, null when it has none.
    Value* find_local(std::int32_t reference) {
        const auto& cached = m_local_cache.slot_for(reference);
        if (cached.value && cached.reference == reference) return cached.value;
        return find_uncached_local(reference);
    }
    Value* find_uncached_local(std::int32_t reference);
    void store_local(std::int32_t reference, Value* entry, Value value);
    std::expected<Value, Error> argument_value(const Expression& argument, FrameHost& host);

    // The value of a local or own default variable that has an entry, for in-place access.
    Value* frame_variable(const Slot& place);
    std::expected<std::optional<Value>, Error> read_static_element(
        const Slot::ArrayElement& place, FrameHost& host);
    std::expected<Value, Error> access_dynamic_element(Slot::DynamicArrayElement place,
                                                       std::optional<Value> write,
                                                       FrameHost& host);

    void start_run(bool keep_position);
    std::expected<void, Error> write_slot(Slot place, Value value, FrameHost& host);
    // Counts `bytes` against the run's value budget. Errors: ValueMemory past it.
    std::expected<void, Error> charge(std::size_t bytes);
    // Charges the copy that changing `value` makes when it shares its heap part.
    std::expected<void, Error> charge_change(const Value& value);
    std::expected<FrameRun, Error> guarded_run(FrameHost& host);

    // Where locals were last found, by reference. Entries of `locals` stay where they are
    // while the frame runs (nothing erases a local during a run), so a run looks each local
    // up once; the cache is filled only during a run and emptied when one starts or ends.
    struct LocalCache {
        struct Entry {
            std::int32_t reference = 0;
            Value* value = nullptr;
        };
        static constexpr std::size_t size = 16;
        std::array<Entry, size> entries{};

        LocalCache() = default;
        // A copied or moved frame starts with an empty cache: the entries belong to the map
        // they were found in.
        LocalCache(const LocalCache&) {}
        LocalCache& operator=(const LocalCache&) {
            entries = {};
            return *this;
        }
        Entry& slot_for(std::int32_t reference) {
            return entries[static_cast<std::uint32_t>(reference) % size];
        }
    };

    const script::Bytecode* m_bytecode;
    std::span<const std::uint8_t> m_code;
    const StatementTable* m_statements;  // kept with the bytecode
    std::size_t m_pc = 0;
    std::uint64_t m_steps = 0;
    std::uint64_t m_step_limit = frame_step_limit;
    std::uint64_t m_expression_depth = 0;
    std::uint32_t m_context_object = self_handle;
    FrameVector<std::uint32_t> m_context_stack;
    std::vector<ActiveIterator> m_iterators;
    std::optional<PendingIterator> m_pending_iterator;
    bool m_iterator_call = false;
    bool m_suspend_requested = false;
    bool m_running = false;
    std::size_t m_value_bytes = 0;
    LocalCache m_local_cache;
    // The arguments of the calls being evaluated, innermost last; kept between calls so that
    // a call allocates nothing for its argument list.
    FrameVector<Expression> m_arguments;
    // The argument values of the host request being made, which the request spans.
    FrameVector<Value> m_argument_values;
};

}  // namespace quorvel::runtime
