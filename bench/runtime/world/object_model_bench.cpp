// Class defaults copied out of the world's cache, and property lookups by name that hit and
// miss the lookup cache, with their allocations per call.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "allocation_counter.h"
#include "bench_util.h"
#include "runtime/world/script_runtime.h"
#include "support/world_kit.h"

namespace quorvel {
namespace {

using world::ScriptRuntime;

// Fields are named Field0 through Field149; the hit benchmark below asks for the last of them,
// spelt with a lower-case first letter.
constexpr int property_count = 150;

// A world whose Game.Wide class declares and sets 150 int properties, its defaults cached.
struct WideWorld {
    // The classes must be declared on `game` before the folder writes the packages, and the world
    // is built from the folder's store only after that; the closing load of Wide's defaults fills
    // the world's cache, so every later call copies from it.
    WideWorld() {
        auto& wide = game.class_("Wide", "Engine.Actor").function("Touch");
        // Idle's ignore mask has every bit set except bit 36, and Idle declares Bump, which the
        // actor-function benchmarks find while actor 7 is in Idle.
        wide.state("Idle", {.ignore_mask = ~(std::uint64_t{1} << 36)}).function("Bump");
        for (int i = 0; i < property_count; ++i)
            wide.property(fmt::format("Field{}", i), support::type::int_());
        // Each FieldN gets the default N, so Field7 holds 7 and every declared property carries a
        // stored value.
        wide.defaults([](support::PropertyWriter& d) {
            for (int i = 0; i < property_count; ++i) d.int_value(fmt::format("Field{}", i), i);
        });
        folder.engine(classes).package(game);
        world.emplace(ScriptRuntime::with_packages(*folder.store()));
        // Both dereferences assume the lookup succeeded and found the class.
        wide_class = **world->store.find_object("Game.Wide", "Class");
        // The size of the returned defaults map sets the floor's vector length and is reported as
        // `properties`.
        defaults_size = world->load_class_defaults(wide_class)->size();
    }

    support::EngineClasses classes;
    support::ScriptPackage game{"Game"};
    support::WorldFolder folder;
    std::optional<ScriptRuntime> world;
    world::ResolvedObject wide_class;
    std::size_t defaults_size = 0;
};

// Built once, on first use, and shared by every benchmark here, so caches filled and actor states
// set by one benchmark stay in place for the next.
WideWorld& wide_world() {
    static WideWorld w;
    return w;
}

void BM_CachedClassDefaults(benchmark::State& state) {
    auto& w = wide_world();
    const auto copy = [&] { benchmark::DoNotOptimize(w.world->load_class_defaults(w.wide_class)); };
    // The floor: copying the same number of stored values held in a plain vector.
    const std::vector<world::StoredValue> values(w.defaults_size,
                                                 world::StoredValue{runtime::Value::integer(1)});
    // A plain vector of the same length, each entry an integer, copied whole per call.
    const auto floor = [&] { benchmark::DoNotOptimize(std::vector{values}); };
    // Allocations are counted across the whole timed loop and divided by the calls made, so
    // one-time cache fills before the loop are not counted.
    const std::uint64_t before = bench::allocation_count();
    std::int64_t calls = 0;
    for (auto _ : state) {
        copy();
        ++calls;
    }
    state.counters["allocs_per_call"] =
        static_cast<double>(bench::allocation_count() - before) / static_cast<double>(calls);
    state.counters["properties"] = static_cast<double>(w.defaults_size);
    // Both sides run 100 calls per sample: if 100 map copies take 50 µs and 100 vector copies 10
    // µs, x_floor is 5.
    state.counters["x_floor"] = bench::median_ns([&] { for (int i = 0; i < 100; ++i) copy(); }) /
                                bench::median_ns([&] { for (int i = 0; i < 100; ++i) floor(); });
    state.SetItemsProcessed(calls);
}
BENCHMARK(BM_CachedClassDefaults);

// The untimed first call makes the loop measure repeated lookups of the same name; a missing name
// goes through the same warm-up, so the miss case times repeated misses.
void find_property(benchmark::State& state, const char* name) {
    auto& w = wide_world();
    benchmark::DoNotOptimize(w.world->find_property(w.wide_class, name));  // fills the cache
    const std::uint64_t before = bench::allocation_count();
    std::int64_t calls = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.world->find_property(w.wide_class, name));
        ++calls;
    }
    state.counters["allocs_per_call"] =
        static_cast<double>(bench::allocation_count() - before) / static_cast<double>(calls);
    state.SetItemsProcessed(calls);
}

void BM_FindPropertyHit(benchmark::State& state) { find_property(state, "field149"); }
BENCHMARK(BM_FindPropertyHit);

void BM_FindPropertyMiss(benchmark::State& state) { find_property(state, "Undeclared"); }
BENCHMARK(BM_FindPropertyMiss);

// One actor in state Idle asks for its functions and for what its state ignores, as event
// dispatch does for every event.
void lookup(benchmark::State& state, const std::function<void(ScriptRuntime&)>& ask) {
    auto& w = wide_world();
    // Actor 7 is not placed in this world; the lookups take Wide's class as an argument and only
    // its state entry is set.
    w.world->actor_states[7] = "Idle";
    // Untimed, so the allocation count covers only repeated lookups.
    ask(*w.world);  // fills the caches
    const std::uint64_t before = bench::allocation_count();
    std::int64_t calls = 0;
    for (auto _ : state) {
        ask(*w.world);
        ++calls;
    }
    state.counters["allocs_per_call"] =
        static_cast<double>(bench::allocation_count() - before) / static_cast<double>(calls);
    state.SetItemsProcessed(calls);
}

void BM_FindActorFunctionHit(benchmark::State& state) {
    lookup(state, [](ScriptRuntime& world) {
        benchmark::DoNotOptimize(world.find_actor_function(7, wide_world().wide_class, "Bump"));
    });
}
BENCHMARK(BM_FindActorFunctionHit);

void BM_FindActorFunctionMiss(benchmark::State& state) {
    lookup(state, [](ScriptRuntime& world) {
        // Landed is declared neither on Wide nor in Idle.
        benchmark::DoNotOptimize(world.find_actor_function(7, wide_world().wide_class, "Landed"));
    });
}
BENCHMARK(BM_FindActorFunctionMiss);

void BM_StateIgnoresEvent(benchmark::State& state) {
    lookup(state, [](ScriptRuntime& world) {
        // Each call asks two events, Tick and then Touch, which Wide declares; allocs_per_call
        // therefore counts both lookups.
        benchmark::DoNotOptimize(world.state_ignores_event(7, wide_world().wide_class, "Tick"));
        benchmark::DoNotOptimize(world.state_ignores_event(7, wide_world().wide_class, "Touch"));
    });
}
BENCHMARK(BM_StateIgnoresEvent);

}  // namespace
}  // namespace quorvel
