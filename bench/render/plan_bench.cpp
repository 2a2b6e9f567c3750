#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "render/renderer/submission.h"

namespace quorvel {
namespace {

// A balanced BSP over `triangles` level triangles, one node and one surface each, on 64
// materials (every eighth masked), with the eye in the middle of the level.
scene::RenderScene level(std::size_t triangles) {
    scene::RenderScene out;
    auto& mesh = out.mesh;
    for (std::size_t i = 0; i < 64; ++i) out.materials.push_back({.masked = i % 8 == 0});
    for (std::size_t t = 0; t < triangles; ++t) {
        map::BspNode node;
        node.plane = {1.0f, 0.0f, 0.0f, static_cast<float>(t)};
        const auto child = [&](std::size_t c) {
            return c < triangles ? static_cast<std::int32_t>(c) : -1;
        };
        node.front = child(2 * t + 1);
        node.back = child(2 * t + 2);
        mesh.nodes.push_back(node);
        const auto base = static_cast<std::uint32_t>(t * 3);
        mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2});
        mesh.triangle_surfaces.push_back(t % 64);
        mesh.triangle_nodes.push_back(t);
    }
    return out;
}

void BM_Plan(benchmark::State& state) {
    const auto scene = level(static_cast<std::size_t>(state.range(0)));
    std::vector<std::size_t> bindings;
    for (std::size_t i = 0; i < scene.materials.size(); ++i) bindings.push_back(i);
    const render::SubmissionGeometry geometry{scene, bindings};
    const render::Camera eye{.position = {0, 0, -static_cast<float>(state.range(0)) / 2}};
    const auto plan = [&] { benchmark::DoNotOptimize(geometry.plan(eye, bindings.size())); };
    for (auto _ : state) plan();
    // Floor: a copy of the scene's index list, which every plan writes at least once.
    const auto copy = [&] {
        std::vector<std::uint32_t> indices(scene.mesh.indices.size());
        std::memcpy(indices.data(), scene.mesh.indices.data(), indices.size() * 4);
        benchmark::DoNotOptimize(indices.data());
    };
    state.counters["x_floor"] = bench::median_ns(plan) / bench::median_ns(copy);
}

BENCHMARK(BM_Plan)->Arg(2'000)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvel
