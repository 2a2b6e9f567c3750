// The path natives in their worst case, a search that finds no route: FindPathTo (goal choice,
// clearing, endpoints, the backward search up to its expansion limit) and FindPath (the name
// scan over every reach spec and the forward search over all it reaches), on networks of 500
// points with 2,000 reach specs and 2,000 points with 10,000. `allowed_checks` counts the calls of
// navigation_point_allowed per search; `x_floor` compares with one pass over the specs.
// And CompareGesture at its caps: 1,024 drawn points against 1,024 template points.

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "runtime/world/native/gesture.h"
#include "runtime/world/script_runtime.h"
#include "support/world_kit.h"

namespace quorvel {
namespace {

using runtime::Value;
using world::ActorIndex;
using world::ScriptRuntime;

constexpr ActorIndex pawn = 0;
constexpr ActorIndex first_point = 1;
// Points stand on a grid this far apart, so that only one is within a pawn's reach.
constexpr float spacing = 2000.0f;

// Points 0 and 1 hang off a randomly linked cluster of the others: every reach spec into 0
// leaves the cluster, and 1 only leads into it. So nothing leads from the cluster to point 0's
// neighbourhood backwards, nor from the cluster forward to point 1. The two links come last,
// so that a scan for point 1's name passes every reach spec.
struct NetworkWorld {
    NetworkWorld(std::size_t points, std::size_t specs) {
        classes.declare_navigation();
        game.class_("PathNode", "Engine.NavigationPoint");
        game.class_("Walker", "Engine.Pawn");
        std::mt19937 random{11};
        std::uniform_int_distribution<std::size_t> pick{2, points - 1};
        std::uniform_int_distribution<std::int32_t> distance{50, 1000};
        std::vector<support::NavigationLink> links;
        while (links.size() + 2 < specs) {
            const std::size_t a = pick(random), b = pick(random);
            if (a != b) links.push_back({a, b, distance(random)});
        }
        links.push_back({2, 0, 100});
        links.push_back({1, 2, 100});
        folder.engine(classes).package(game).map(
            "Level", support::navigation_map(std::vector<std::string>(points, "Game.PathNode"),
                                             links));
        world.emplace(ScriptRuntime::with_packages(*folder.store()));
        if (!world->set_collision(folder.map_path("Level"), nullptr)) std::abort();

        const auto node = **world->store.find_object("Game.PathNode", "Class");
        const auto node_defaults = *world->load_class_defaults(node);
        const auto side = static_cast<std::size_t>(std::sqrt(static_cast<double>(points))) + 1;
        for (std::size_t i = 0; i < points; ++i) {
            const ActorIndex actor = first_point + i;
            const world::ObjectId id{world->level_package, i};
            world->actor_ids[actor] = id;
            world->actor_handles[id] = actor;
            world->actor_classes[actor] = world::object_id(node);
            auto& map = world->actor_properties[actor] = node_defaults;
            locations.push_back({static_cast<float>(i % side) * spacing,
                                 static_cast<float>(i / side) * spacing, 0});
            set(node, map, "Location", locations.back());
        }
        walker = **world->store.find_object("Game.Walker", "Class");
        const auto id = world::runtime_actor_id(pawn);
        world->actor_ids[pawn] = id;
        world->actor_handles[id] = pawn;
        world->actor_classes[pawn] = world::object_id(walker);
        pawn_properties = *world->load_class_defaults(walker);
        set(walker, pawn_properties, "Location", locations[0]);  // beside the dead end
        world->actor_handle_end = first_point + points;
        world->navigation_reachability = [](ScriptRuntime&, ActorIndex,
                                            const world::ResolvedObject&, world::PropertyMap&,
                                            ActorIndex target) {
            return std::expected<bool, std::string>{target == first_point};
        };
    }

    void set(const world::ResolvedObject& class_object, world::PropertyMap& map,
             std::string_view name, runtime::Vector v) {
        if (!world->set_actor_value(class_object, map, name, Value::vector(v.x, v.y, v.z)))
            std::abort();
    }

    // One native call by the pawn.
    Value call(std::uint16_t number, std::span<const Value> arguments) {
        actions.clear();
        const world::ScriptContext context{pawn, walker, walker, pawn_properties, actions, 0};
        auto result = world->dispatch_native_call(context, walker.package, number, arguments);
        if (!result) std::abort();
        return result->value;
    }

    // The floor: one pass over the specs' fields.
    std::int64_t scan() const {
        std::int64_t sum = 0;
        for (const auto& spec : world->reach_specs)
            sum += spec.distance + spec.collision_radius +
                   static_cast<std::int64_t>(spec.end.export_index);
        return sum;
    }

    support::EngineClasses classes;
    support::ScriptPackage game{"Game"};
    support::WorldFolder folder;
    std::optional<ScriptRuntime> world;
    world::ResolvedObject walker;
    world::PropertyMap pawn_properties;
    world::ActorActions actions;
    std::vector<runtime::Vector> locations;
};

// Times one path native that must find no route, with its checks of navigation points.
void measure_without_route(benchmark::State& state, NetworkWorld& w, std::uint16_t native,
                           std::span<const Value> arguments) {
    const auto search = [&] {
        const Value next = w.call(native, arguments);
        if (next.get_if<runtime::ValueKind::Object>()->handle != 0) std::abort();
    };
    search();
    const std::uint64_t before = w.world->navigation_point_checks;
    search();
    state.counters["allowed_checks"] =
        static_cast<double>(w.world->navigation_point_checks - before);
    for (auto _ : state) search();
    state.counters["x_floor"] = bench::median_ns(search, 5) /
                                bench::median_ns([&] { benchmark::DoNotOptimize(w.scan()); });
}

void BM_FindPathToWithoutRoute(benchmark::State& state) {
    NetworkWorld w{static_cast<std::size_t>(state.range(0)),
                   static_cast<std::size_t>(state.range(1))};
    // The goal is point 2 of the cluster; the pawn's only endpoint is point 0.
    const runtime::Vector goal = w.locations[2];
    const Value destination[] = {Value::vector(goal.x + 10, goal.y, goal.z)};
    measure_without_route(state, w, 518, destination);
}

void BM_FindPathWithoutRoute(benchmark::State& state) {
    NetworkWorld w{static_cast<std::size_t>(state.range(0)),
                   static_cast<std::size_t>(state.range(1))};
    const Value start =
        Value::object(*w.world->object_handle(w.world->actor_ids.at(first_point + 2)));
    const Value arguments[] = {start, Value::name_text("Node1")};
    measure_without_route(state, w, 553, arguments);
}

void BM_CompareGestureAtItsCaps(benchmark::State& state) {
    // A circle of 1,024 points against a circle of 1,024 points turned by half a step: no
    // drawn point is a duplicate, every template point is searched against every drawn one.
    std::vector<runtime::Vector> pattern;
    runtime::ValueArray drawn;
    for (int i = 0; i < 1024; ++i) {
        const float a = static_cast<float>(i) * 6.2831853f / 1024;
        const float b = (static_cast<float>(i) + 0.5f) * 6.2831853f / 1024;
        pattern.push_back({100 * std::cos(a), 100 * std::sin(a), 0});
        drawn.push_back(Value::vector(100 * std::cos(b), 100 * std::sin(b), 0));
    }
    const Value operands[] = {Value::array(std::move(drawn)), Value::floating(0.5f)};
    const auto compare = [&] {
        benchmark::DoNotOptimize(world::gesture_native(426, operands, pattern));
    };
    for (auto _ : state) compare();
    // The floor: one pass over the pairs the comparison must look at, as plain arithmetic.
    const auto resampled = world::resample_gesture(pattern);
    const auto pairs = [&] {
        float best = 0;
        for (const auto& t : resampled)
            for (const auto& p : pattern) best += (t.x - p.x) * (t.x - p.x);
        benchmark::DoNotOptimize(best);
    };
    state.counters["x_floor"] = bench::median_ns(compare, 5) / bench::median_ns(pairs, 5);
}

BENCHMARK(BM_FindPathToWithoutRoute)->Args({500, 2000})->Args({2000, 10000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindPathWithoutRoute)->Args({500, 2000})->Args({2000, 10000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareGestureAtItsCaps)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel
