// Statements per second of the frame's statement loop, beside the same loops run by the
// lua5.4 interpreter in the same run: `lua_ratio` is our time per loop round over Lua's, both
// the fastest CPU time of `timed_runs` runs (bench/lua_reference.h).

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "allocation_counter.h"
#include "bench_util.h"
#include "lua_reference.h"
#include "runtime/frame/frame.h"
#include "runtime/frame/script_stack.h"
#include "support/fake_frame_host.h"
#include "support/script_fixture.h"

namespace quorvel {
namespace {

using runtime::Value;

// Rounds per run: four statements each stay below the statement limit of one run.
constexpr std::int32_t rounds = 24'000;
// Timed runs per side, after as many warm-up runs.
constexpr int timed_runs = 31;

// while (L0--) { L1 += 3; L2 *= 1.0001; }  return L1;
// Four statements a round: the test, two compound assignments and the jump back.
script::Bytecode arithmetic_loop(support::AssembledScript& s) {
    auto& code = s.code;
    const auto top = code.label();
    const auto end = code.label();
    code.place(top).jump_if_not(end).native(166).local_variable(0).end_parms();
    code.native(161).local_variable(1).int_const_byte(3).end_parms();
    code.native(182).local_variable(2).float_const(1.0001f).end_parms();
    code.jump(top);
    code.place(end).return_().local_variable(1);
    return s.decode();
}

// while (L0--) { L1 = Add(L1, 3); }  return L1;  with Add answered by the host.
// Three statements a round.
script::Bytecode call_loop(support::AssembledScript& s) {
    auto& code = s.code;
    const auto top = code.label();
    const auto end = code.label();
    code.place(top).jump_if_not(end).native(166).local_variable(0).end_parms();
    code.let().local_variable(1).virtual_function("Add").local_variable(1).int_const_byte(3)
        .end_parms();
    code.jump(top);
    code.place(end).return_().local_variable(1);
    return s.decode();
}

constexpr const char* lua_loops = R"(
local rounds, repeats = ...
rounds, repeats = tonumber(rounds), tonumber(repeats)
local function arithmetic()
  local i, j, k = rounds, 0, 1.0
  while i ~= 0 do i = i - 1; j = j + 3; k = k * 1.0001 end
  return j
end
local function add(a, b) return a + b end
local function calls()
  local i, j = rounds, 0
  while i ~= 0 do i = i - 1; j = add(j, 3) end
  return j
end
for _, loop in ipairs({arithmetic, calls}) do
  io.write(string.format("%.17g\n", fastest_ns_per_round(loop, rounds, repeats)))
end
)";

// Nanoseconds per round of the two Lua loops, measured once by lua5.4 through a pipe.
const std::optional<std::vector<double>>& lua_round_ns() {
    static const auto measured =
        bench::lua_numbers(lua_loops, fmt::format("{} {}", rounds, timed_runs), 2);
    return measured;
}

void run_loop(benchmark::State& state, script::Bytecode (*build)(support::AssembledScript&),
              int statements_per_round, std::size_t lua_index) {
    support::AssembledScript script;
    const script::Bytecode bytecode = build(script);
    const auto add = runtime::FunctionCall{runtime::VirtualCall{script.writer.name("Add")}};
    support::FakeFrameHost host;
    host.record(false).otherwise([&](const runtime::FrameRequest& request) -> runtime::FrameReply {
        const auto* call = std::get_if<runtime::FrameRequest::Call>(&request.kind);
        if (!call || call->call != add || call->arguments.size() != 2)
            return std::unexpected(std::string{"unexpected request"});
        const auto* a = call->arguments[0].get_if<runtime::ValueKind::Int>();
        const auto* b = call->arguments[1].get_if<runtime::ValueKind::Int>();
        return runtime::FrameResponse{
            runtime::FrameResponse::Value{Value::integer((a ? *a : 0) + (b ? *b : 0))}};
    });
    std::uint64_t allocations = 0;  // inside the statement loop, frame set-up left out
    const auto run = [&] {
        runtime::Frame frame{bytecode};
        frame.locals[0] = Value::integer(rounds);
        frame.locals[1] = Value::integer(0);
        frame.locals[2] = Value::floating(1.0f);
        const std::uint64_t before = bench::allocation_count();
        auto result = frame.execute_hosted(host);
        allocations = bench::allocation_count() - before;
        if (!result) state.SkipWithError(result.error().message().c_str());
        benchmark::DoNotOptimize(result);
    };
    for (auto _ : state) run();
    const double statements = static_cast<double>(rounds) * statements_per_round;
    state.counters["statements_per_s"] = benchmark::Counter(
        statements * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["allocs_per_statement"] = static_cast<double>(allocations) / statements;
    if (const auto& lua = lua_round_ns()) {
        const double ours = bench::fastest_cpu_ns(run, timed_runs) / rounds;
        state.counters["ns_per_round"] = ours;
        state.counters["lua_ns_per_round"] = (*lua)[lua_index];
        state.counters["lua_ratio"] = ours / (*lua)[lua_index];
    } else {
        state.SetLabel("lua5.4 not available: no ratio");
    }
}

void BM_ArithmeticLoop(benchmark::State& state) { run_loop(state, arithmetic_loop, 4, 0); }
void BM_CallLoop(benchmark::State& state) { run_loop(state, call_loop, 3, 1); }

// One entry into script from outside it, as the world makes for every event it dispatches
// and every stretch of state code it resumes: the switch to the script stack and back.
void BM_ScriptStackEntry(benchmark::State& state) {
    std::uint64_t runs = 0;
    const std::function<void()> work = [&] { benchmark::DoNotOptimize(++runs); };
    for (auto _ : state)
        if (!runtime::run_on_script_stack(work)) state.SkipWithError("no script stack");
}

BENCHMARK(BM_ArithmeticLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptStackEntry)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace quorvel
