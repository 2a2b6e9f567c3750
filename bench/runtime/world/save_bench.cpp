// Save games: capture and restore of 2,000 actors with 100 properties each (bytes per second,
// against copying the save's bytes), and the peak memory of decoding the worst case, a 64 MiB
// file of one-byte values, as a multiple of the file's size (goal: under 16).

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "allocation_counter.h"
#include "bench_util.h"
#include "runtime/world/save/format.h"
#include "runtime/world/save/game.h"
#include "runtime/world/wide_level.h"
#include "support/save_file_writer.h"

namespace quorvel {
namespace {

constexpr int actor_count = 2000;
constexpr int property_count = 100;
constexpr std::string_view map = "Maps/Wide.unr";

bench::WideLevel& wide_level() {
    static bench::WideLevel w{actor_count, property_count, map};
    return w;
}

void report(benchmark::State& state, std::size_t bytes, double ns, double floor_ns) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.counters["save_bytes"] = static_cast<double>(bytes);
    state.counters["x_floor"] = ns / floor_ns;
}

void BM_SaveGame(benchmark::State& state) {
    auto& w = wide_level();
    const auto save = [&] { benchmark::DoNotOptimize(world::save_game(*w.world, map)); };
    const auto floor = [&] { benchmark::DoNotOptimize(std::vector{w.bytes}); };
    for (auto _ : state) save();
    report(state, w.bytes.size(), bench::median_ns(save, 3), bench::median_ns(floor));
}
BENCHMARK(BM_SaveGame)->Unit(benchmark::kMillisecond);

void BM_RestoreGame(benchmark::State& state) {
    auto& w = wide_level();
    // Restoring over the same world each time: it always matches the snapshot.
    const auto restore = [&] {
        const auto actions = world::restore_game(*w.world, map, w.bytes);
        if (!actions) state.SkipWithError(actions.error().message().c_str());
        benchmark::DoNotOptimize(actions);
    };
    const auto floor = [&] { benchmark::DoNotOptimize(std::vector{w.bytes}); };
    for (auto _ : state) restore();
    report(state, w.bytes.size(), bench::median_ns(restore, 3), bench::median_ns(floor));
}
BENCHMARK(BM_RestoreGame)->Unit(benchmark::kMillisecond);

// The worst case for memory: an object instance whose properties are arrays of a million
// one-byte values each, filling the 64 MiB the reader accepts.
std::vector<std::byte> worst_case_file() {
    support::SaveFileWriter file;
    file.header("Maps/Worst.unr").count(0).count(1).object("a", 0).object("b", 0);
    const std::size_t per_property = 9 + 1 + 4 + world::max_save_count;
    const std::size_t properties = (world::max_save_bytes - file.size() - 4 - 16) / per_property;
    file.count(static_cast<std::uint32_t>(properties));
    std::vector<std::byte> bytes = file.bytes();
    for (std::size_t i = 0; i < properties; ++i) {
        auto entry = support::SaveFileWriter{}.object("a", static_cast<std::uint32_t>(i)).u8(13).count(
            world::max_save_count).bytes();
        bytes.insert(bytes.end(), entry.begin(), entry.end());
        bytes.insert(bytes.end(), world::max_save_count, std::byte{0});
    }
    const auto tail = support::SaveFileWriter{}.empty_lists(4).bytes();
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

void BM_DecodeWorstCasePeakMemory(benchmark::State& state) {
    const auto bytes = worst_case_file();
    double worst = 0;
    for (auto _ : state) {
        const std::uint64_t before = bench::live_bytes();
        bench::reset_peak_bytes();
        {
            const auto snapshot = world::read_runtime(bytes);
            if (!snapshot) state.SkipWithError(snapshot.error().message().c_str());
            benchmark::DoNotOptimize(snapshot);
        }
        worst = std::max(worst, static_cast<double>(bench::peak_bytes() - before));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.counters["file_MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
    state.counters["peak_x_file"] = worst / static_cast<double>(bytes.size());
}
BENCHMARK(BM_DecodeWorstCasePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace quorvel
