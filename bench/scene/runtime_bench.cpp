#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "scene/runtime/actions.h"
#include "support/mesh_writer.h"
#include "support/scene_fixture.h"

namespace quorvel::scene {
namespace {

constexpr int flag_count = 100;
constexpr int moves_per_batch = 1000;
constexpr int animations_per_batch = 100;
constexpr std::size_t light1 = 4;  // the room's first light, in the level's actor order

// The scene fixture's room with 100 actors drawn with a small animated mesh (two triangles,
// 4 frames), and a world over the same folder.
struct BatchRoom {
    BatchRoom() {
        setenv("QUORVEL_SETTINGS_DIR", fixture.game.settings().c_str(), 1);
        support::MeshPackageWriter meshes;
        support::MeshRecord flag;
        for (int z = 0; z < 4; ++z)
            for (auto [x, y] : {std::pair{0, 0}, {10, 0}, {0, 10}, {10, 10}})
                flag.vertices.push_back(support::pack_vertex(x, y, z));
        flag.frame_vertices = 4;
        flag.animation_frames = 4;
        flag.triangles = {{.vertices = {0, 1, 2}}, {.vertices = {1, 3, 2}}};
        flag.sequences = {{.name = "Wave", .frame_count = 4, .rate = 4.0f}};
        meshes.mesh(flag);
        fixture.game.file("System/Meshes.u", meshes.bytes());
        const auto in_map = fixture.map.package().import_object(
            {.class_package = "Core", .class_name = "Package", .package = 0,
             .object_name = "Meshes"});
        const auto mesh = fixture.map.package().import_object(
            {.class_package = "Engine", .class_name = "Mesh", .package = in_map,
             .object_name = "Mesh0"});
        first_flag = fixture.level.actors.size();
        for (int i = 0; i < flag_count; ++i)
            fixture.level.actors.push_back(fixture.actor(
                "Decoration", "Flag" + std::to_string(i), [&](support::PropertyWriter& p) {
                    p.object_value("Mesh", mesh).vector_value("Location", 0, 0, 16);
                }));
        auto loaded = LoadedScene::load(fixture.write());
        if (!loaded) throw std::runtime_error{loaded.error().message()};
        scene.emplace(std::move(*loaded));
        auto store = package::PackageStore::scan_game_root(fixture.game.root());
        if (!store) throw std::runtime_error{store.error().message()};
        world.emplace(world::ScriptRuntime::with_packages(std::move(*store)));
    }

    support::SceneFixture fixture;
    std::size_t first_flag = 0;
    std::optional<LoadedScene> scene;
    std::optional<world::ScriptRuntime> world;
};

// One batch of 1,000 moves and 100 animation starts over 100 mesh actors, with its one pose
// sync: the cost per action, against the same batch's moves written straight to the scene.
// The batch is made untimed, as the world hands it over: only applying it is measured.
void BM_ApplyMovesAndAnimations(benchmark::State& state) {
    BatchRoom room;
    const auto host = [](world::ActorAction) -> std::expected<void, std::string> { return {}; };
    float offset = 0.0f;
    const auto batch = [&] {
        offset = offset == 0.0f ? 1.0f : 0.0f;
        world::ActorActions actions;
        // One block of 138 KiB. Grown by doubling, it would end in a 256 KiB block that malloc
        // maps and unmaps for every batch, whose page faults cost more than applying it.
        actions.reserve(moves_per_batch + animations_per_batch);
        for (int i = 0; i < moves_per_batch; ++i)
            actions.push_back(world::ActorAction::SetLocation{
                room.first_flag + static_cast<std::size_t>(i % flag_count),
                {static_cast<float>(i / flag_count) + offset, 0, 16}});
        for (int i = 0; i < animations_per_batch; ++i)
            actions.push_back(world::ActorAction::PlayAnimation{
                "Wave", room.first_flag + static_cast<std::size_t>(i), 1.0f, 0.0f, false});
        return actions;
    };
    const auto apply = [&](world::ActorActions actions) {
        auto host_copy = host;
        auto applied = apply_runtime_actions_with(*room.scene, *room.world, std::move(actions),
                                                  host_copy);
        if (!applied) throw std::runtime_error{applied.error().message()};
        benchmark::DoNotOptimize(applied);
    };
    const auto floor = [&] {
        for (int i = 0; i < moves_per_batch; ++i)
            benchmark::DoNotOptimize(room.scene->set_actor_location(
                room.first_flag + static_cast<std::size_t>(i % flag_count),
                {static_cast<float>(i / flag_count) + (offset += 0.5f), 0, 16}));
    };
    for (auto _ : state) {
        state.PauseTiming();
        auto actions = batch();
        state.ResumeTiming();
        apply(std::move(actions));
    }
    const double actions = moves_per_batch + animations_per_batch;
    const double batch_ns = bench::median_ns_after(batch, apply);
    state.counters["us_per_action"] = batch_ns / actions / 1000.0;
    state.counters["x_floor"] = batch_ns / bench::median_ns(floor);
}
BENCHMARK(BM_ApplyMovesAndAnimations)->Unit(benchmark::kMicrosecond);

// A light that reaches 50 lightmaps of 128 x 128 changes its brightness every frame: each
// change rebuilds those lightmaps. Reported against copying the same 50 images once.
void BM_RelightFiftyLightmaps(benchmark::State& state) {
    support::SceneFixture fixture;
    setenv("QUORVEL_SETTINGS_DIR", fixture.game.settings().c_str(), 1);
    constexpr int lightmaps = 50;
    constexpr int size = 128;
    constexpr int mask_bytes = size / 8 * size;
    fixture.model.lightmaps.clear();
    for (int i = 0; i < lightmaps; ++i)
        fixture.model.lightmaps.push_back({.shadow_offset = i * mask_bytes,
                                           .width = size,
                                           .height = size,
                                           .u_scale = 128,
                                           .v_scale = 128,
                                           .light_list_offset = 0});
    fixture.model.light_bits.assign(static_cast<std::size_t>(lightmaps * mask_bytes), 0xff);
    auto loaded = LoadedScene::load(fixture.write());
    if (!loaded) throw std::runtime_error{loaded.error().message()};
    LoadedScene scene = std::move(*loaded);
    std::uint8_t brightness = 100;
    const auto relight = [&] {
        brightness = brightness == 100 ? 101 : 100;
        auto changed = scene.set_light_brightness(light1, brightness);
        if (!changed || !*changed) throw std::runtime_error{"the light changed nothing"};
        scene.changed_lightmaps.clear();  // the renderer takes the list every frame
    };
    const auto floor = [&] {
        auto copy = scene.render_scene.lightmap_images;
        benchmark::DoNotOptimize(copy);
    };
    for (auto _ : state) relight();
    state.counters["x_copy"] = bench::median_ns(relight) / bench::median_ns(floor);
    state.counters["lightmaps"] = static_cast<double>(scene.render_scene.lightmap_images.size());
}
BENCHMARK(BM_RelightFiftyLightmaps)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvel::scene
