/*
 * Builds a scene of fifty actors, each with its own two-frame vertex mesh written into a mesh
 * package. It starts each animated actor looping its sequence, then times ticking every animation
 * by one or by sixteen fixed sixtieth-second steps. Before timing, it runs a warm-up and counts
 * the allocations of a single step. It also reports the time of the chosen step count as a
 * multiple of one step.
 */
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "allocation_counter.h"
#include "bench_util.h"
#include "scene/loader/loaded_scene.h"
#include "support/mesh_writer.h"
#include "support/scene_fixture.h"

namespace quorvel::scene {
namespace {

constexpr int mesh_actor_count = 50;
constexpr int triangle_count = 500;
constexpr float step_seconds = 1.0f / 60.0f;

// The scene fixture's room with 50 actors, each drawn with its own copy of a 500-triangle
// vertex mesh (a strip over 502 vertices, 2 frames) and looping its one sequence.
LoadedScene animated_room() {
    support::SceneFixture fixture;
    // The settings directory is set before the scene is written and loaded, so the load sees the
    // fixture's settings.
    setenv("QUORVEL_SETTINGS_DIR", fixture.game.settings().c_str(), 1);
    support::MeshPackageWriter meshes;
    const auto in_map = fixture.map.package().import_object(
        {.class_package = "Core", .class_name = "Package", .package = 0, .object_name = "Meshes"});
    for (int m = 0; m < mesh_actor_count; ++m) {
        support::MeshRecord record;
        // A strip of t triangles needs t + 2 vertices, because triangle t uses vertices t, t + 1
        // and t + 2. For 500 triangles that is 502 vertices, with the highest index, 501, well
        // inside uint16_t.
        const int vertices = triangle_count + 2;
        for (int frame = 0; frame < 2; ++frame)
            for (int v = 0; v < vertices; ++v)
                record.vertices.push_back(support::pack_vertex(v % 32, v / 32, frame * 8));
        record.frame_vertices = vertices;
        record.animation_frames = 2;
        for (int t = 0; t < triangle_count; ++t)
            record.triangles.push_back({.vertices = {static_cast<std::uint16_t>(t),
                                                     static_cast<std::uint16_t>(t + 1),
                                                     static_cast<std::uint16_t>(t + 2)}});
        // The one sequence covers both frames at a rate of 2.0, and it is the sequence looped by
        // name below.
        record.sequences = {{.name = "Wave", .frame_count = 2, .rate = 2.0f}};
        meshes.mesh(record);
        const auto mesh = fixture.map.package().import_object(
            {.class_package = "Engine", .class_name = "Mesh", .package = in_map,
             .object_name = "Mesh" + std::to_string(m)});
        fixture.level.actors.push_back(fixture.actor(
            "Decoration", "Waver" + std::to_string(m), [&](support::PropertyWriter& p) {
                p.object_value("Mesh", mesh).vector_value("Location", 0, 0, 16);
            }));
    }
    fixture.game.file("System/Meshes.u", meshes.bytes());
    auto scene = LoadedScene::load(fixture.write());
    if (!scene) throw std::runtime_error{scene.error().message()};
    // Only actors with an animated mesh are looped; any other actors in the fixture are skipped. A
    // failed loop throws, so the benchmark never times a scene that is partly animated.
    for (std::size_t a = 0; a < scene->actors.size(); ++a)
        if (scene->animated_mesh_of(a))
            if (!scene->loop_actor_animation_with_tween(a, "Wave", 1.0f, 0.0f))
                throw std::runtime_error{"could not loop"};
    return std::move(*scene);
}

void step(LoadedScene& scene, int steps) {
    for (int s = 0; s < steps; ++s) {
        auto result = scene.tick_animations_with_completions(step_seconds);
        benchmark::DoNotOptimize(result);
        // Root motion is cleared after every step, so it does not build up over the benchmark's
        // many steps.
        scene.root_motion.clear();
    }
}

// Sixteen steps (the fast-forward frame) against one step of the same scene: the ratio should
// stay near 16, and a steady step should allocate nothing beyond what sampling needs.
void BM_AnimationSteps(benchmark::State& state) {
    LoadedScene scene = animated_room();
    const int steps = static_cast<int>(state.range(0));
    // After these two steps the count covers exactly one later step, so per_step measures steady
    // work, not the first growth.
    step(scene, 2);  // scratch lists grown
    const std::uint64_t allocations = bench::allocation_count();
    step(scene, 1);
    const double per_step = static_cast<double>(bench::allocation_count() - allocations);
    for (auto _ : state) step(scene, steps);
    // For example, 16 steps taking 800 µs against one step taking 50 µs gives 16. The Arg(1) case
    // gives about 1 by construction.
    state.counters["x_one_step"] = bench::median_ns([&] { step(scene, steps); }) /
                                   bench::median_ns([&] { step(scene, 1); });
    state.counters["allocations_per_step"] = per_step;
    state.counters["meshes"] = static_cast<double>(scene.animated_meshes.size());
}
BENCHMARK(BM_AnimationSteps)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvel::scene
