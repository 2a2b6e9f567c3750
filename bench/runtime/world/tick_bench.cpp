// World ticks of 200, 1,000 and 3,000 actors: a fifth with a Tick script, a fifth with a
// looping timer, one in a hundred in state code that sleeps and jumps back; then the same
// with 10,000 destroyed actors still registered. The goal is 16 steps of the 1,000-actor
// world inside 16 ms on one core: "steps16_ms" reports what 16 steps take.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "runtime/world/script_runtime.h"
#include "support/world_kit.h"

namespace quorvel {
namespace {

using runtime::Value;
using world::ScriptRuntime;

constexpr std::uint16_t add_int = 146;
constexpr std::uint16_t sleep_native = 256;

// A set-up step without a value; a failure ends the benchmark program.
void must_do(std::expected<void, world::DispatchError> result) {
    if (!result) throw std::runtime_error(result.error().message());
}

struct TickedWorld {
    TickedWorld(std::size_t live, std::size_t destroyed) {
        classes.level_info()
            .property("TimeDilation", support::type::float_())
            .defaults([](support::PropertyWriter& d) { d.float_value("TimeDilation", 1.0f); });
        auto& ticker = game.class_("Ticker", "Engine.Actor");
        const std::int32_t count = ticker.field("Count", support::type::int_());
        {
            auto code = game.assembler();
            code.let().instance_variable(count).native(add_int).instance_variable(count)
                .int_one().end_parms();
            ticker.function("Tick", {.code = code.finish()});
            ticker.function("Timer", {.code = code.finish()});
        }
        game.class_("Idler", "Engine.Actor");
        auto& sleeper = game.class_("Sleeper", "Engine.Actor");
        {
            auto code = game.assembler();
            const auto begin = code.label();
            code.place(begin).native(sleep_native).float_const(0.05f).end_parms();
            code.goto_label().name_const("Begin");
            code.label_table({{"Begin", begin}});
            sleeper.state("Dozing", {.code = code.finish()});
        }
        folder.engine(classes).package(game);
        world.emplace(ScriptRuntime::with_packages(bench::must(folder.store())));

        place(0, "Engine.LevelInfo");
        world->level_info = 0;
        for (std::size_t actor = 1; actor <= live + destroyed; ++actor) {
            if (actor > live) {
                place(actor, "Game.Idler");
                world->destroyed_actors.insert(actor);
            } else if (actor % 100 == 0) {
                place(actor, "Game.Sleeper");
                const auto sleeper_class = find("Game.Sleeper");
                const auto state = bench::must(world->find_state(sleeper_class, "Dozing"));
                must_do(world->set_actor_state(actor, sleeper_class, state, ""));
            } else if (actor % 5 == 0) {
                place(actor, "Game.Ticker");
            } else if (actor % 5 == 1) {
                place(actor, "Game.Ticker");
                world->tick_functions.erase(actor);
                world->timers[actor] = world::ActorTimer{0.05f, 0.05f, true};
            } else {
                place(actor, "Game.Idler");
            }
        }
    }

    package::ResolvedObject find(std::string_view path) {
        return **world->store.find_object(path, "Class");
    }

    void place(std::size_t actor, std::string_view class_path) {
        const auto class_object = find(class_path);
        const auto id = world::runtime_actor_id(actor);
        world->actor_ids[actor] = id;
        world->actor_handles[id] = actor;
        world->actor_classes[actor] = world::object_id(class_object);
        world->actor_properties[actor] = bench::must(world->load_class_defaults(class_object));
        world->actor_handle_end = actor + 1;
        must_do(world->refresh_tick_actor(actor, class_object));
    }

    bool step() { return world->tick(1.0f / 60).ok(); }

    support::EngineClasses classes;
    support::ScriptPackage game{"Game"};
    support::WorldFolder folder;
    std::optional<ScriptRuntime> world;
};

void BM_WorldTick(benchmark::State& state) {
    TickedWorld w{static_cast<std::size_t>(state.range(0)),
                  static_cast<std::size_t>(state.range(1))};
    bool ok = true;
    const bool ran = ScriptRuntime::run_script_work([&] {
        for (int i = 0; i < 10; ++i) ok = w.step() && ok;  // warm the caches
        for (auto _ : state) ok = w.step() && ok;
        state.counters["steps16_ms"] =
            bench::median_ns([&] {
                for (int i = 0; i < 16; ++i) ok = w.step() && ok;
            }) / 1e6;
    });
    if (!ran) state.SkipWithError("no script thread");
    else if (!ok) state.SkipWithError("a tick failed");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorldTick)
    ->ArgNames({"actors", "destroyed"})
    ->Args({200, 0})
    ->Args({1000, 0})
    ->Args({3000, 0})
    ->Args({200, 10000})
    ->Args({1000, 10000})
    ->Args({3000, 10000})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvel
