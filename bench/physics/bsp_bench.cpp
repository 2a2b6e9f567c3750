/*
 * Times line traces, box, cylinder and tilted-cylinder sweeps, and line-clear checks against the
 * collision tree of a grid of rooms. The grid size comes from the benchmark argument. scene builds
 * the tree and 1,024 seeded random segments. run times the whole batch each iteration and reports
 * allocations per query, query rate and node count. It also divides a median batch by floor_ns,
 * the same segments swept in closed form against one box.
 */
#include "bench_util.h"
#include "allocation_counter.h"
#include "physics/actor.h"
#include "physics/bsp.h"
#include "support/bsp_fixtures.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

using Segment = std::pair<glm::vec3, glm::vec3>;

// Grid sides giving about 1k, 10k and 50k nodes (7 nodes per cell, 6 for the room).
int grid_side(std::int64_t nodes) {
    // Worked out: 12 × 12 cells × 7 + 6 = 1,014 nodes, 38 gives 10,114 and 85 gives 50,581.
    if (nodes <= 1000) return 12;
    if (nodes <= 10000) return 38;
    return 85;
}

struct Scene {
    physics::BspCollision bsp;
    std::vector<Segment> segments;
};

// The grid, and 1024 segments of 100 to 400 units at actor heights between the pillars,
// many of which end against one.
Scene scene(std::int64_t nodes) {
    const int side = grid_side(nodes);
    auto built = physics::BspCollision::from_model(support::room_grid(side, side));
    // A failed build aborts, so no benchmark ever runs against an empty tree.
    if (!built) std::abort();
    // The fixed seed gives the same segments on every run and for every query kind.
    std::mt19937 random{7};
    // Each cell is 256 units wide, e.g. side 12 spans 3,072 units.
    const float extent = static_cast<float>(side) * 256.0f;
    // Starts stay 40 units inside the outer edges.
    std::uniform_real_distribution<float> along{40.0f, extent - 40.0f};
    std::uniform_real_distribution<float> height{40.0f, 150.0f};
    std::uniform_real_distribution<float> angle{0.0f, 6.2831853f};
    std::uniform_real_distribution<float> length{100.0f, 400.0f};
    std::vector<Segment> segments;
    for (int i = 0; i < 1024; ++i) {
        const glm::vec3 start{along(random), along(random), height(random)};
        const float a = angle(random);
        const float l = length(random);
        // Every segment runs horizontally in a random direction and ends 20 units lower than it
        // starts.
        segments.push_back({start, start + glm::vec3{std::cos(a) * l, std::sin(a) * l, -20.0f}});
    }
    return {std::move(*built), std::move(segments)};
}

// The floor each query is compared with: one closed-form cylinder-against-box sweep of the
// same segment.
double floor_ns(const std::vector<Segment>& segments) {
    return bench::median_ns([&] {
        for (const auto& [a, b] : segments)
            benchmark::DoNotOptimize(
                physics::sweep_cylinder_aabb(a, b, {128, 128, 64}, {32, 32, 64}, 32, 16));
    });
}

template <typename Query>
void run(benchmark::State& state, Query query) {
    // The scene is built before the timed loop, so its cost is never measured.
    const Scene s = scene(state.range(0));
    const auto batch = [&] {
        for (const auto& [a, b] : s.segments) benchmark::DoNotOptimize(query(s.bsp, a, b));
    };
    const std::uint64_t before = bench::allocation_count();
    std::uint64_t rounds = 0;
    for (auto _ : state) {
        batch();
        ++rounds;
    }
    // Each round runs all 1,024 segments.
    const double queries = static_cast<double>(rounds * s.segments.size());
    state.counters["allocs_per_query"] =
        static_cast<double>(bench::allocation_count() - before) / queries;
    state.counters["queries"] = benchmark::Counter(queries, benchmark::Counter::kIsRate);
    // The actual node count, to compare with the size grid_side aimed for.
    state.counters["nodes"] = static_cast<double>(s.bsp.nodes().size());
    // A batch of tree queries divided by a batch of single closed-form sweeps over the same
    // segments.
    state.counters["x_floor"] = bench::median_ns(batch, 5) / floor_ns(s.segments);
}

void BM_LineTrace(benchmark::State& state) {
    run(state, [](const physics::BspCollision& bsp, glm::vec3 a, glm::vec3 b) {
        return bsp.line_trace(a, b);
    });
}
// The argument reaches grid_side through state.range(0).
BENCHMARK(BM_LineTrace)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_BoxSweep(benchmark::State& state) {
    run(state, [](const physics::BspCollision& bsp, glm::vec3 a, glm::vec3 b) {
        return bsp.sweep_aabb(a, b, {16, 16, 32});
    });
}
BENCHMARK(BM_BoxSweep)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_CylinderSweep(benchmark::State& state) {
    // The shape is built once and captured by reference, so no query builds one.
    const auto cylinder = physics::SweepShape::cylinder(16, 32);
    run(state, [&](const physics::BspCollision& bsp, glm::vec3 a, glm::vec3 b) {
        return bsp.sweep_shape(a, b, cylinder);
    });
}
BENCHMARK(BM_CylinderSweep)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_TiltedCylinderSweep(benchmark::State& state) {
    // A frame that is not upright: every hull is clipped plane by plane with its bevels.
    const glm::mat3 tilt{glm::vec3{1, 0, 0.2f}, glm::vec3{0, 1, 0}, glm::vec3{-0.2f, 0, 1}};
    const auto cylinder = physics::SweepShape::cylinder(16, 32, tilt);
    run(state, [&](const physics::BspCollision& bsp, glm::vec3 a, glm::vec3 b) {
        return bsp.sweep_shape(a, b, cylinder);
    });
}
BENCHMARK(BM_TiltedCylinderSweep)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_SingleLineClear(benchmark::State& state) {
    run(state, [](const physics::BspCollision& bsp, glm::vec3 a, glm::vec3 b) {
        return bsp.single_line_clear(a, b);
    });
}
// Only the smallest and largest grids are run here.
BENCHMARK(BM_SingleLineClear)->Arg(1000)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvel
