// Actor moves through a world of cached collision actors, reindexing included, with their
// allocations per move; and the lazy build of the collision-actor cache.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "allocation_counter.h"
#include "bench_util.h"
#include "physics/collision_actor.h"
#include "runtime/world/script_runtime.h"
#include "support/world_kit.h"

namespace quorvel {
namespace {

using runtime::Value;
using world::ActorIndex;
using world::ScriptRuntime;

// `count` blocking balls of radius 10 on a grid 200 units apart, registered as map actors
// would be, with their object handles; the cache is not built yet.
struct CrowdWorld {
    explicit CrowdWorld(std::size_t count) {
        game.class_("Ball", "Engine.Actor");
        folder.engine(classes).package(game);
        world.emplace(ScriptRuntime::with_packages(*folder.store()));
        ball = **world->store.find_object("Game.Ball", "Class");
        const auto defaults = *world->load_class_defaults(ball);
        for (ActorIndex actor = 0; actor < count; ++actor) {
            const auto id = world::runtime_actor_id(actor);
            world->actor_ids[actor] = id;
            world->actor_handles[id] = actor;
            // Registration gives every map actor its script handle; the first bump of an
            // actor would otherwise make it, an allocation that is not the move's.
            if (!world->object_handle(id)) std::abort();
            world->actor_classes[actor] = world::object_id(ball);
            auto& map = world->actor_properties[actor] = defaults;
            const float x = static_cast<float>(actor % 50) * 200.0f;
            const float y = static_cast<float>(actor / 50) * 200.0f;
            set(map, "Location", Value::vector(x, y, 0));
            set(map, "CollisionRadius", Value::floating(10));
            set(map, "CollisionHeight", Value::floating(10));
            set(map, "bCollideActors", Value::boolean(true));
            set(map, "bBlockActors", Value::boolean(true));
        }
        world->actor_handle_end = count;
    }

    void set(world::PropertyMap& map, std::string_view name, const Value& value) {
        if (!world->set_actor_value(ball, map, name, value)) std::abort();
    }

    support::EngineClasses classes;
    support::ScriptPackage game{"Game"};
    support::WorldFolder folder;
    std::optional<ScriptRuntime> world;
    world::ResolvedObject ball;
};

void BM_RandomMovesOfCachedActors(benchmark::State& state) {
    CrowdWorld w{1000};
    auto& world = *w.world;
    if (!world.ensure_collision_actors(0, world.actor_properties.at(0))) std::abort();
    std::mt19937 random{7};
    std::uniform_int_distribution<std::size_t> pick{0, 999};
    std::uniform_real_distribution<float> step{-60.0f, 60.0f};
    world::ActorActions actions;
    const auto move = [&] {
        const ActorIndex actor = pick(random);
        auto held = world.actor_properties.extract(actor);
        actions.clear();
        benchmark::DoNotOptimize(world.try_move_actor_inner(
            actor, w.ball, {step(random), step(random), 0}, std::nullopt, false, held.mapped(),
            &actions));
        world.actor_properties.insert(std::move(held));
    };
    for (int i = 0; i < 2000; ++i) move();  // warm-up: spare lists, action capacity
    const std::uint64_t before = bench::allocation_count();
    std::int64_t moves = 0;
    for (auto _ : state) {
        move();
        ++moves;
    }
    state.counters["allocs_per_move"] =
        static_cast<double>(bench::allocation_count() - before) / static_cast<double>(moves);
    // The floor: one shape-against-shape sweep, the smallest piece of a move.
    const auto& a = world.collision_actors[0]->shape;
    const auto& b = world.collision_actors[1]->shape;
    state.counters["x_floor"] =
        bench::median_ns([&] { for (int i = 0; i < 100; ++i) move(); }) /
        bench::median_ns([&] {
            for (int i = 0; i < 100; ++i)
                benchmark::DoNotOptimize(physics::sweep_collision_actors(a, b, {250, 0, 0}));
        });
    state.SetItemsProcessed(moves);
}
BENCHMARK(BM_RandomMovesOfCachedActors);

void BM_LazyCollisionCacheBuild(benchmark::State& state) {
    CrowdWorld w{3000};
    auto& world = *w.world;
    const auto build = [&] {
        world.collision_actors.clear();
        world.collision_index.clear();
        if (!world.ensure_collision_actors(0, world.actor_properties.at(0))) std::abort();
    };
    build();  // the class's collision fields, cached for the world's life
    for (auto _ : state) build();
    // The floor: sorting 3000 random keys, the index sort alone.
    std::mt19937 random{7};
    std::uniform_real_distribution<float> key{0.0f, 1e4f};
    std::vector<float> keys(3000);
    for (auto& k : keys) k = key(random);
    state.counters["x_floor"] = bench::median_ns(build) / bench::median_ns([&] {
        auto copy = keys;
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    });
    state.counters["actors"] = 3000;
    state.SetItemsProcessed(state.iterations() * 3000);
}
BENCHMARK(BM_LazyCollisionCacheBuild);

}  // namespace
}  // namespace quorvel
