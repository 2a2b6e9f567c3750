// Nanoseconds per scalar native called through the world's native dispatcher, over a mix of
// integer, float, vector and text natives, beside the same operations written in Lua and run
// by lua5.4 in the same run: `lua_ratio` is our time per call over Lua's time per operation.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "allocation_counter.h"
#include "lua_reference.h"
#include "runtime/world/script_runtime.h"
#include "support/world_kit.h"

namespace quorvel {
namespace {

using runtime::Value;
using world::ScriptRuntime;

// Rounds of the mix per run, and timed runs per side after as many warm-up runs.
constexpr int rounds = 20'000;
constexpr int timed_runs = 15;

struct NativeCall {
    std::uint16_t number;
    std::vector<Value> arguments;
};

// One round of the mix: the natives scripts call most, one each.
std::vector<NativeCall> native_mix() {
    const Value v1 = Value::vector(1, 2, 3), v2 = Value::vector(-4, 0.5f, 2);
    return {
        {146, {Value::integer(41), Value::integer(3)}},          // Add_IntInt
        {171, {Value::floating(1.5f), Value::floating(1.0001f)}},  // Multiply_FloatFloat
        {176, {Value::floating(1.5f), Value::floating(2.5f)}},   // Less_FloatFloat
        {244, {Value::floating(1.5f), Value::floating(2.5f)}},   // FMin
        {193, {Value::floating(2.0f)}},                          // Sqrt
        {188, {Value::floating(0.5f)}},                          // Cos
        {215, {v1, v2}},                                         // Add_VectorVector
        {219, {v1, v2}},                                         // Dot_VectorVector
        {225, {v1}},                                             // VSize
        {226, {v1}},                                             // Normal
        {112, {Value::string("Hello"), Value::string("World")}},  // Concat_StrStr
        {125, {Value::string("h\u00e9llo")}},                     // Len
        {235, {Value::string("hello")}},                         // Caps
    };
}

// The same thirteen operations in Lua, with vectors as three locals (Lua's fastest form).
constexpr const char* lua_mix = R"(
local rounds, repeats = ...
rounds, repeats = tonumber(rounds), tonumber(repeats)
local sqrt, cos, min, upper, ulen = math.sqrt, math.cos, math.min, string.upper, utf8.len
local function mix()
  local i, f, g = 41, 1.5, 2.5
  local x1, y1, z1, x2, y2, z2 = 1.0, 2.0, 3.0, -4.0, 0.5, 2.0
  local s1, s2, s3 = "Hello", "World", "h\u{e9}llo"
  local r
  for _ = 1, rounds do
    r = i + 3
    r = f * 1.0001
    r = f < g
    r = min(f, g)
    r = sqrt(2.0)
    r = cos(0.5)
    r = x1 + x2; r = y1 + y2; r = z1 + z2
    r = x1 * x2 + y1 * y2 + z1 * z2
    r = sqrt(x1 * x1 + y1 * y1 + z1 * z1)
    local l = sqrt(x1 * x1 + y1 * y1 + z1 * z1); r = x1 / l; r = y1 / l; r = z1 / l
    r = s1 .. s2
    r = ulen(s3)
    r = upper("hello")
  end
  return r
end
io.write(string.format("%.17g\n", fastest_ns_per_round(mix, rounds * 13, repeats)))
)";

void BM_ScalarNativeMix(benchmark::State& state) {
    support::EngineClasses classes;
    support::WorldFolder folder;
    folder.engine(classes);
    ScriptRuntime world = ScriptRuntime::with_packages(*folder.store());
    const auto actor_class = **world.store.find_object("Engine.Actor", "Class");
    world::PropertyMap properties;
    world::ActorActions actions;
    const auto mix = native_mix();
    const auto run_round = [&] {
        for (const auto& call : mix) {
            const world::NativeContext context{0, actor_class, actor_class.package, call.number,
                                               properties, actions, 0};
            auto result = world.native(context, call.arguments);
            if (!result) {
                state.SkipWithError(result.error().c_str());
                return false;
            }
            benchmark::DoNotOptimize(result);
        }
        return true;
    };
    if (!run_round()) return;
    const auto run = [&] {
        for (int round = 0; round < rounds; ++round) run_round();
    };
    const std::uint64_t before = bench::allocation_count();
    std::int64_t calls = 0;
    for (auto _ : state) {
        run_round();
        calls += static_cast<std::int64_t>(mix.size());
    }
    // The text natives build their result strings; every other native allocates nothing.
    state.counters["allocs_per_call"] =
        static_cast<double>(bench::allocation_count() - before) / static_cast<double>(calls);
    state.SetItemsProcessed(calls);
    const double ours =
        bench::fastest_cpu_ns(run, timed_runs) / (rounds * static_cast<double>(mix.size()));
    state.counters["ns_per_call"] = ours;
    static const auto lua = bench::lua_numbers(lua_mix, fmt::format("{} {}", rounds, timed_runs), 1);
    if (lua) {
        state.counters["lua_ns_per_op"] = (*lua)[0];
        state.counters["lua_ratio"] = ours / (*lua)[0];
    } else {
        state.SetLabel("lua5.4 not available: no ratio");
    }
}
BENCHMARK(BM_ScalarNativeMix)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace quorvel
