#include "runtime/frame/script_stack.h"

#include <cstdint>
#include <functional>
#include <new>

#include <gtest/gtest.h>

#include "runtime/frame/frame.h"
#include "runtime/frame_harness.h"

namespace quorvel::runtime {
namespace {

constexpr int max_calls = 64;
constexpr int levels = 64;  // expression levels in each frame, the statement's own included

// Each frame nests `levels` expressions of one kind around a call of Recurse; the host runs a
// new frame of the same code for each Recurse until `max_calls` frames are running, and
// records the lowest stack address it saw. Single-byte natives keep the code free of
// references, so it runs as assembled, past the decoder's own nesting check.
constexpr std::uint16_t wrap_native = 0x80;     // answered with its argument
constexpr std::uint16_t recurse_native = 0x81;  // runs the next frame

struct Nesting {
    const char* name;
    void (*write)(support::ScriptAssembler& code, int depth);
    Value (*recurse_result)();
};

void recurse_call(support::ScriptAssembler& code) { code.native(recurse_native).end_parms(); }
Value int_zero() { return Value::integer(0); }

// Arrays nested `depth` deep around Int 0, so that every ArrayElement level reads an array.
Value nested_arrays() {
    Value value = Value::integer(0);
    for (int i = 1; i < levels; ++i) value = Value::array({std::move(value)});
    return value;
}

const Nesting nestings[] = {
    {"call arguments",
     [](support::ScriptAssembler& code, int depth) {
         for (int i = 1; i < depth; ++i) code.native(wrap_native);
         recurse_call(code);
         for (int i = 1; i < depth; ++i) code.end_parms();
     },
     int_zero},
    {"contexts",
     [](support::ScriptAssembler& code, int depth) {
         const std::function<void(int)> nest = [&](int left) {
             if (left == 1) return recurse_call(code);
             code.context([&] { code.self(); }, 4, [&] { nest(left - 1); });
         };
         nest(depth);
     },
     int_zero},
    {"assignments",
     [](support::ScriptAssembler& code, int depth) {
         for (int i = 1; i < depth; ++i)  // LocalVariable i, in its in-memory form
             code.let().raw({0x00, static_cast<std::uint8_t>(i), 0, 0, 0});
         recurse_call(code);
     },
     int_zero},
    {"array elements",
     [](support::ScriptAssembler& code, int depth) {
         for (int i = 1; i < depth; ++i) code.array_element().int_zero();
         recurse_call(code);
     },
     nested_arrays},
};

struct Measure {
    std::size_t bytes = 0;
    int deepest_call = 0;
    bool ok = false;
};

Measure run_nested(const Nesting& nesting) {
    support::AssembledScript script;
    nesting.write(script.code, levels);
    const script::Bytecode bytecode = script.undecoded();
    const auto recurse = FunctionCall{NativeCall{recurse_native}};

    Measure measure;
    const char top = 0;
    auto lowest = reinterpret_cast<std::uintptr_t>(&top);
    int calls = 1;
    support::FakeFrameHost host;
    host.record(false).otherwise([&](const FrameRequest& request) -> FrameReply {
        const char here = 0;
        lowest = std::min(lowest, reinterpret_cast<std::uintptr_t>(&here));
        measure.deepest_call = std::max(measure.deepest_call, calls);
        const auto* call = std::get_if<FrameRequest::Call>(&request.kind);
        Value result = call && !call->arguments.empty() ? call->arguments[0] : Value{};
        if (call && call->call == recurse) result = nesting.recurse_result();
        if (call && call->call == recurse && calls < max_calls) {
            ++calls;
            Frame callee{bytecode};
            auto returned = callee.execute_hosted(host);
            --calls;
            if (!returned) return std::unexpected(returned.error().message());
        }
        return FrameResponse{FrameResponse::Value{std::move(result)}};
    });
    Frame frame{bytecode};
    const auto result = frame.execute_hosted(host);
    EXPECT_TRUE(result) << result.error().message();
    measure.ok = result.has_value();
    measure.bytes = reinterpret_cast<std::uintptr_t>(&top) - lowest;
    return measure;
}

TEST(ScriptStack, SixtyFourCallsOfSixtyFourExpressionsFitTheScriptStack) {
    for (const auto& nesting : nestings) {
        SCOPED_TRACE(nesting.name);
        Measure measure;
        ASSERT_TRUE(run_on_script_stack([&] { measure = run_nested(nesting); }));
        EXPECT_TRUE(measure.ok);
        EXPECT_EQ(measure.deepest_call, max_calls);
        // Keep half the stack spare for the natives and world code between the frames.
        EXPECT_LT(measure.bytes, script_stack_size / 2);
        RecordProperty(std::string{"stack_bytes_"} + nesting.name,
                       std::to_string(measure.bytes));
        RecordProperty(std::string{"bytes_per_level_"} + nesting.name,
                       std::to_string(measure.bytes / (max_calls * levels)));
    }
}

// Where the machine stack is: a frame address, which a sanitizer's fake stack for locals
// does not move.
[[gnu::noinline]] std::uintptr_t stack_position() {
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

// Every entry reuses the thread's one script stack: an entry from work already on it runs in
// place, and the stack serves the next entry after both returned.
TEST(ScriptStack, EntriesNestAndFollowOneAnother) {
    std::uintptr_t outer = 0;
    std::uintptr_t inner = 0;
    std::uintptr_t again = 0;
    ASSERT_TRUE(run_on_script_stack([&] {
        outer = stack_position();
        EXPECT_TRUE(run_on_script_stack([&] { inner = stack_position(); }));
    }));
    ASSERT_TRUE(run_on_script_stack([&] { again = stack_position(); }));
    const std::uintptr_t caller = stack_position();
    EXPECT_LT(inner, outer) << "the nested entry runs below its caller on the same stack";
    EXPECT_LT(outer - inner, std::uintptr_t{1} << 20);
    EXPECT_LT(again > outer ? again - outer : outer - again, std::uintptr_t{1} << 20)
        << "the next entry runs on the same stack";
    EXPECT_GT(caller > outer ? caller - outer : outer - caller, std::uintptr_t{1} << 20)
        << "script work runs on a stack of its own, away from the caller's";
}

// An exception from script work (an allocation failure, say) reaches the caller on its own
// stack, and the script stack serves the next entry.
TEST(ScriptStack, ExceptionsReachTheCaller) {
    EXPECT_THROW((void)run_on_script_stack([] { throw std::bad_alloc{}; }), std::bad_alloc);
    bool ran = false;
    EXPECT_TRUE(run_on_script_stack([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace quorvel::runtime
