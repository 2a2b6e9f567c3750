// Spawning and destroying an actor of a class with 100 properties, as the Spawn and Destroy
// natives do, with the allocations per spawn-and-destroy.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "allocation_counter.h"
#include "bench_util.h"
#include "runtime/world/script_runtime.h"
#include "support/world_kit.h"

namespace quorvel {
namespace {

using runtime::Value;
using world::ActorIndex;
using world::ScriptRuntime;

constexpr std::size_t properties = 100;
constexpr std::size_t batch = 100;  // actors spawned and destroyed per timed round

// A Game.Crate with 100 int and float properties, each with a default, and a spawner
// (actor 0) whose map its running code holds.
struct SpawnWorld {
    SpawnWorld() {
        classes.declare_physics();  // the movement properties a spawn writes
        auto& crate = game.class_("Crate", "Engine.Actor");
        for (std::size_t i = 0; i < properties; ++i)
            crate.property("Field" + std::to_string(i),
                           i % 2 ? support::type::float_() : support::type::int_());
        crate.defaults([](support::PropertyWriter& d) {
            for (std::size_t i = 0; i < properties; ++i) {
                const std::string name = "Field" + std::to_string(i);
                if (i % 2)
                    d.float_value(name, static_cast<float>(i));
                else
                    d.int_value(name, static_cast<std::int32_t>(i));
            }
        });
        folder.engine(classes).package(game);
        world.emplace(ScriptRuntime::with_packages(*folder.store()));
        const auto spawner = **world->store.find_object("Engine.Actor", "Class");
        crate_class = **world->store.find_object("Game.Crate", "Class");
        spawner_class = spawner;
        world->actor_ids[0] = world::runtime_actor_id(0);
        world->actor_handles[world::runtime_actor_id(0)] = 0;
        world->actor_classes[0] = world::object_id(spawner);
        world->actor_handle_end = 1;
        map = *world->load_class_defaults(spawner);
        class_value = Value::object(*world->object_handle(world::object_id(crate_class)));
        if (!world->load_class_defaults(crate_class)) std::abort();  // cached from here on
    }

    ActorIndex spawn_and_destroy() {
        actions.clear();
        const auto spawned = world->spawn_actor(0, spawner_class, spawner_class.package,
                                                {&class_value, 1}, map, actions);
        if (!spawned) throw std::runtime_error(spawned.error());
        const auto actor = *world->actor_for_handle(
            spawned->get_if<runtime::ValueKind::Object>()->handle);
        auto held = world->actor_properties.extract(actor);
        if (!world->destroy_actor(actor, crate_class, held.mapped(), actions)) std::abort();
        world->actor_properties.insert(std::move(held));
        return actor;
    }

    // Takes destroyed actors out of the registry again, so that rounds do not grow the world.
    void forget(const std::vector<ActorIndex>& actors) {
        for (const ActorIndex actor : actors) {
            world->actor_handles.erase(world->actor_ids.at(actor));
            world->actor_ids.erase(actor);
            world->actor_classes.erase(actor);
            world->actor_properties.erase(actor);
            world->actor_states.erase(actor);
            world->actor_bases.erase(actor);
            world->destroyed_actors.erase(actor);
        }
    }

    support::EngineClasses classes;
    support::ScriptPackage game{"Game"};
    support::WorldFolder folder;
    std::optional<ScriptRuntime> world;
    world::ResolvedObject crate_class;
    world::ResolvedObject spawner_class;
    world::PropertyMap map;
    world::ActorActions actions;
    Value class_value;
};

void BM_SpawnAndDestroy100PropertyActor(benchmark::State& state) {
    SpawnWorld w;
    std::vector<ActorIndex> made;
    made.reserve(batch);
    for (std::size_t i = 0; i < batch; ++i) made.push_back(w.spawn_and_destroy());  // warm-up
    w.forget(made);
    std::uint64_t allocations = 0;
    std::int64_t pairs = 0;
    for (auto _ : state) {
        made.clear();
        const std::uint64_t before = bench::allocation_count();
        for (std::size_t i = 0; i < batch; ++i) made.push_back(w.spawn_and_destroy());
        allocations += bench::allocation_count() - before;
        pairs += static_cast<std::int64_t>(batch);
        state.PauseTiming();
        w.forget(made);
        state.ResumeTiming();
    }
    state.counters["allocs_per_spawn_destroy"] =
        static_cast<double>(allocations) / static_cast<double>(pairs);
    state.counters["spawn_destroy_per_s"] =
        benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsRate);
    // The floor: copying the class defaults, which every spawn must do once.
    const auto defaults = *w.world->load_class_defaults(w.crate_class);
    state.counters["x_floor"] =
        bench::median_ns([&] {
            made.clear();
            for (std::size_t i = 0; i < batch; ++i) made.push_back(w.spawn_and_destroy());
            w.forget(made);
        }) /
        bench::median_ns([&] {
            for (std::size_t i = 0; i < batch; ++i) {
                world::PropertyMap copy = defaults;
                benchmark::DoNotOptimize(copy);
            }
        });
    state.SetItemsProcessed(pairs);
}
BENCHMARK(BM_SpawnAndDestroy100PropertyActor)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvel
