/*
 * Assembles one package that holds 10,000 small script functions and measures decoding every one
 * of them. The package is built once, on first use, and shared by each run. Per iteration, the
 * benchmark reports the size of the whole package as the bytes processed. It also reports the
 * token count of the first function and the decode time as a multiple of one summing pass over the
 * package bytes.
 */
#include <cstddef>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench_util.h"
#include "package/package.h"
#include "script/bytecode.h"
#include "script/metadata.h"
#include "support/package_fixture.h"
#include "support/package_writer.h"
#include "support/script_writer.h"

namespace quorvel {
namespace {

constexpr std::size_t function_count = 10'000;

// About 200 tokens of everyday code: assignments through natives, a conditional jump,
// virtual calls, a context expression, string and name constants.
support::ScriptCode synthetic_function(support::PackageWriter& writer, std::int32_t seed) {
    support::ScriptAssembler code{writer};
    // The label is created before any code and placed just before the return. Each block's
    // conditional jump therefore skips forward to the end of the function.
    const auto done = code.label();
    for (int block = 0; block < 10; ++block) {
        code.let()
            .local_variable(1)
            .native(0x92)
            .local_variable(2)
            .int_const(seed + block)
            .end_parms();
        code.jump_if_not(done).native(0x9A).instance_variable(300).int_one().end_parms();
        code.virtual_function("Touch").self().name_const("Door").end_parms();
        code.context([&] { code.instance_variable(4); }, 4, [&] { code.instance_variable(-5); });
        code.eat_string().string_const("hello");
    }
    code.place(done).return_().nothing();
    return code.finish();
}

struct Corpus {
    package::Package package;
    std::size_t tokens = 0;
};

const Corpus& corpus() {
    // As a function-local static, the corpus is built once, on the first call, and shared by later
    // runs. This keeps the cost of building 10,000 functions out of every timed loop.
    static const Corpus built = [] {
        support::PackageWriter writer{69};
        support::ScriptWriter scripts{writer};
        for (std::size_t i = 0; i < function_count; ++i)
            scripts.add_function(
                fmt::format("F{}", i),
                {.structure = {.code = synthetic_function(writer, static_cast<std::int32_t>(i))}});
        Corpus out{support::open_written(writer)};
        const auto first = script::ScriptExport::decode(out.package, 0);
        // The seed only changes integer constants, so every function has the same token count as
        // the first. If the first one fails to decode, the count is reported as 0.
        out.tokens = first ? first->bytecode.tokens.size() : 0;
        return out;
    }();
    return built;
}

void BM_DecodeFunctions(benchmark::State& state) {
    const auto& c = corpus();
    const auto decode = [&] {
        for (std::size_t i = 0; i < function_count; ++i)
            benchmark::DoNotOptimize(script::ScriptExport::decode(c.package, i));
    };
    const auto floor = [&] { benchmark::DoNotOptimize(bench::sum(*c.package.bytes)); };
    for (auto _ : state) decode();
    // Each iteration decodes every function once, so the bytes processed are the whole package
    // size times the number of iterations.
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * c.package.bytes->size()));
    state.counters["tokens_per_function"] = static_cast<double>(c.tokens);
    state.counters["x_floor"] = bench::median_ns(decode, 3) / bench::median_ns(floor, 3);
}

BENCHMARK(BM_DecodeFunctions)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel
