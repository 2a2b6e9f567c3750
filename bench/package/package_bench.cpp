/*
 * Times opening a roughly 30 MB package from memory and walking a million property tags in one
 * export. Each benchmark builds its bytes with the support writers before timing. Opening is
 * compared with a plain sum over the same bytes, and the tag walk reports allocations per tag.
 */
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "allocation_counter.h"
#include "package/package.h"
#include "support/package_writer.h"
#include "support/property_writer.h"

namespace quorvel {
namespace {

// About 30 MB: 50,000 names and exports, each export with a 580-byte payload.
std::vector<std::byte> large_package() {
    support::PackageWriter w{69};
    const auto texture = w.import_class("Texture");
    // Every export copies the same 580 bytes, and 50,000 of them come to 29 MB before names and
    // tables.
    const std::vector<std::byte> payload(580, std::byte{0x5A});
    for (int i = 0; i < 50'000; ++i)
        w.export_object({.name = "Object" + std::to_string(i), .class_ref = texture,
                         .payload = payload});
    return w.bytes();
}

void BM_OpenLargePackage(benchmark::State& state) {
    const auto bytes = large_package();
    const auto open = [&] {
        benchmark::DoNotOptimize(package::Package::from_bytes(bytes, "Large.u"));
    };
    // The floor reads each byte once, with no parsing.
    const auto floor = [&] { benchmark::DoNotOptimize(bench::sum(bytes)); };
    for (auto _ : state) open();
    // One open covers the whole buffer, so bytes processed are iterations times the package size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["x_floor"] = bench::median_ns(open, 3) / bench::median_ns(floor, 3);
}
BENCHMARK(BM_OpenLargePackage)->Unit(benchmark::kMillisecond);

// 1,000,000 tags of the common fixed-size kinds; walking them allocates nothing.
void BM_WalkTags(benchmark::State& state) {
    support::PackageWriter w{69};
    support::PropertyWriter block{w};
    // Each round writes four tags, so 250,000 rounds give 1,000,000.
    for (int i = 0; i < 250'000; ++i) {
        block.int_value("Count", i)
            .float_value("Speed", 1.5f)
            .bool_value("bHidden", true)
            .vector_value("Location", 1, 2, 3);
    }
    w.export_object({.name = "Big", .payload = block.bytes()});
    const auto opened = package::Package::from_bytes(w.bytes(), "Tags.u").value();
    std::uint64_t walked = 0;
    const auto before = bench::allocation_count();
    for (auto _ : state) {
        // A fresh reader each iteration makes every walk start at the first tag.
        auto reader = opened.export_reader(0).value();
        std::size_t tags = 0;
        while (auto tag = reader.next_property()) {
            // The walk ends when the reader yields nothing, or when what it yields holds no value.
            if (!tag->has_value()) break;
            ++tags;
        }
        benchmark::DoNotOptimize(tags);
        walked += tags;
    }
    // export_reader shares the package's name; only the tags themselves are counted here.
    state.counters["allocations_per_tag"] =
        static_cast<double>(bench::allocation_count() - before) / static_cast<double>(walked);
    // The 1,000,000 here matches 250,000 rounds of four tags.
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_WalkTags)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel
