// An event dispatched to 500 actors per round (state, ignore and disable tests, lookup and the
// bytecode run), with allocations, decodes and lookups counted after warm-up; and the deepest
// call chain scripts may build, 63 nested calls each 63 expressions deep.

#include <cstdint>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#include "allocation_counter.h"
#include "bench_util.h"
#include "runtime/world/script_runtime.h"
#include "support/call_chain.h"
#include "support/world_kit.h"

namespace quorvel {
namespace {

using runtime::Value;
using world::ScriptRuntime;

// Each round dispatches Pulse once per actor, so the items processed per round equal this count;
// actor indices 0..499 also serve as the handle range.
constexpr std::size_t actor_count = 500;
// Pulse's Count update calls this native, and so do the call chain's expressions.
constexpr std::uint16_t add_native = 146;  // Add_IntInt

// 500 actors of Game.Ticker, whose Pulse event adds to a local and calls a helper function.
struct PulseWorld {
    PulseWorld() {
        auto& ticker = game.class_("Ticker", "Engine.Actor");
        auto& helper = ticker.method("Helper");
        helper.return_value(support::type::int_());
        {
            auto code = game.assembler();
            code.return_().int_one();
            helper.code(code.finish());
        }
        auto& pulse = ticker.method("Pulse");
        const auto count = pulse.local("Count", support::type::int_());
        {
            auto code = game.assembler();
            // The inner end_parms closes Helper's empty argument list and the outer one closes the
            // native's two arguments, so Pulse runs Count = Add(Count, Helper()).
            code.let().local_variable(count).native(add_native).local_variable(count)
                .virtual_function("Helper").end_parms().end_parms();
            pulse.code(code.finish());
        }
        // The runtime is built from this folder's store, so both methods must have their code
        // before this line.
        folder.engine(classes).package(game);
        world.emplace(ScriptRuntime::with_packages(*folder.store()));
        // Both layers of the lookup result are dereferenced unchecked, so Game.Ticker must exist
        // in the store.
        const auto ticker_class = **world->store.find_object("Game.Ticker", "Class");
        class_id = world::object_id(ticker_class);
        const auto defaults = *world->load_class_defaults(ticker_class);
        // Each actor index is mapped to its runtime id in both directions and given a copy of the
        // class defaults loaded once above.
        for (std::size_t actor = 0; actor < actor_count; ++actor) {
            const auto id = world::runtime_actor_id(actor);
            world->actor_ids[actor] = id;
            world->actor_handles[id] = actor;
            world->actor_classes[actor] = class_id;
            world->actor_properties[actor] = defaults;
        }
        world->actor_handle_end = actor_count;
    }

    // One round: the event to every actor, on the script stack.
    bool round() {
        bool ok = true;
        const bool ran = ScriptRuntime::run_script_work([&] {
            // The dispatch is evaluated before `&& ok`, so a failure for one actor still lets
            // every later actor receive the event.
            for (std::size_t actor = 0; actor < actor_count; ++actor)
                ok = world->dispatch_event_with_arguments(actor, class_id, "Pulse", {}).ok() && ok;
        });
        // A round succeeds only if the switch to the script stack happened and every dispatch
        // reported ok.
        return ran && ok;
    }

    support::EngineClasses classes;
    support::ScriptPackage game{"Game"};
    support::WorldFolder folder;
    // This is optional because the runtime can only be made once the constructor has assembled the
    // packages.
    std::optional<ScriptRuntime> world;
    world::ObjectId class_id;
};

void BM_EventTo500Actors(benchmark::State& state) {
    PulseWorld w;
    // Two rounds run before measuring, so the baseline sizes and allocation count below leave out
    // the first dispatches.
    if (!w.round() || !w.round()) {
        state.SkipWithError("the event failed");
        return;
    }
    const std::size_t decoded = w.world->scripts.size();
    const std::size_t lookups = w.world->function_lookups.size();
    const std::uint64_t before = bench::allocation_count();
    std::int64_t rounds = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.round());
        ++rounds;
    }
    // This is taken before the median timings below, so their extra rounds are not counted in
    // allocs_per_round.
    const std::uint64_t allocations = bench::allocation_count() - before;
    // The floor: the registry lookups a round cannot avoid, one per actor.
    const auto floor = [&] {
        for (std::size_t actor = 0; actor < actor_count; ++actor)
            benchmark::DoNotOptimize(w.world->actor_properties.find(actor));
    };
    state.counters["us_per_round"] = bench::median_ns([&] { w.round(); }) / 1000.0;
    // The ratio of a round to the floor: a round of 50,000 ns over a floor of 5,000 ns gives 10.
    state.counters["x_floor"] = bench::median_ns([&] { w.round(); }) / bench::median_ns(floor);
    // Decodes, lookups and heap allocations all stay at 0 after warm-up: frames take their
    // variable maps and argument stacks from the frame pool.
    state.counters["allocs_per_round"] =
        static_cast<double>(allocations) / static_cast<double>(rounds);
    state.counters["decodes_after_warmup"] =
        static_cast<double>(w.world->scripts.size() - decoded);
    state.counters["lookups_after_warmup"] =
        static_cast<double>(w.world->function_lookups.size() - lookups);
    // For example, 1,000 timed rounds count as 500,000 events.
    state.SetItemsProcessed(rounds * static_cast<std::int64_t>(actor_count));
}
BENCHMARK(BM_EventTo500Actors)->Unit(benchmark::kMicrosecond);

void BM_DeepestCallChain(benchmark::State& state) {
    support::EngineClasses classes;
    support::ScriptPackage game{"Game"};
    constexpr int calls = 63;
    constexpr int adds = support::call_chain_adds;
    // This declares the chain as class Deep, with F0 as its entry.
    support::declare_call_chain(game, "Deep", calls, adds, add_native);
    support::WorldFolder folder;
    folder.engine(classes).package(game);
    ScriptRuntime world = ScriptRuntime::with_packages(*folder.store());
    const auto deep = **world.store.find_object("Game.Deep", "Class");
    const auto entry = **world.store.find_object("Game.Deep.F0", "Function");
    world::PropertyMap properties;
    world::ActorActions actions;
    const auto run = [&] {
        std::expected<Value, world::DispatchError> result;
        const bool ran = ScriptRuntime::run_script_work([&] {
            result = world.execute_function_with_outputs(0, deep, entry, {}, properties, actions,
                                                         0, nullptr);
        });
        // Each run must reach the script stack, succeed and return 1 + calls * adds, so each extra
        // add per call raises the expected value by 63.
        return ran && result && *result == Value::integer(1 + calls * adds);
    };
    // One checked run happens before timing, so a broken chain skips the benchmark instead of
    // timing failures.
    if (!run()) {
        state.SkipWithError("the call chain failed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(run());
    state.counters["calls"] = calls;
    state.counters["expression_depth"] = support::call_chain_expression_depth;
}
BENCHMARK(BM_DeepestCallChain)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvel
