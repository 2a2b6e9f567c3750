/*
 * Times building lightmap images for a synthetic level and rebuilding them after one light's
 * brightness changes. LightmappedLevel writes a package with three lights and a model of 2,000
 * lightmapped surfaces, then decodes the model once. level() keeps that level for the whole
 * process. Each benchmark reports its median time against a floor that only allocates and fills
 * the RGBA bytes of the images concerned.
 */
#include "bench_util.h"
#include "map/lightmap.h"
#include "map/model.h"
#include "package/package.h"
#include "support/map_writer.h"
#include "support/property_writer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace quorvel {
namespace {

constexpr std::int32_t lightmap_count = 2'000;
constexpr std::int32_t side = 64;
// These are the lightmaps whose light list starts at offset 3, the list holding the pulsed light.
constexpr std::int32_t pulsed_count = 50;

// 2,000 floor tiles with a 64 x 64 lightmap each, lit by two lights; the first 50 are also
// lit by a third light that scripts pulse.
struct LightmappedLevel {
    package::Package package;
    map::Model model;
    // This is the zero-based export index of the pulsed light, which is passed to
    // relight_lightmaps and used as the override key.
    std::size_t pulsed_light = 0;

    LightmappedLevel() {
        support::MapWriter map;
        // Writes one light actor with its properties and returns the reference that map.actor
        // gives for it.
        const auto light = [&](const char* name, float x, float y) {
            support::PropertyWriter p{map.package()};
            p.vector_value("Location", x, y, 128).byte_value("LightBrightness", 200).byte_value(
                "LightRadius", 40);
            return map.actor("Light", name, p.bytes());
        };
        const auto first = light("A", 0, 0);
        const auto second = light("B", 4000, 4000);
        const auto pulsed = light("Pulse", 500, 500);
        // Writer references are one-based, as the ref - 1 below also shows, so one is subtracted
        // to get the index.
        pulsed_light = static_cast<std::size_t>(pulsed - 1);
        map.level({});

        support::ModelSpec desc;
        desc.vectors = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
        // The array holds two lists separated by 0: offset 0 starts with first and second, and
        // offset 3 starts with pulsed and first.
        desc.lights = {first, second, 0, pulsed, first, 0};
        // 64 texels / 8 = 8 bytes per row, times 64 rows is 512 bytes, doubled to 1,024 bytes with
        // every bit set.
        desc.light_bits.assign(2 * side / 8 * side, 0xff);
        desc.zones.resize(1);
        for (std::int32_t i = 0; i < lightmap_count; ++i) {
            // Tiles are laid out 50 to a row, 1,024 units apart; for example, i = 123 sits at
            // (23,552, 2,048).
            const float x = static_cast<float>(i % 50) * 1024.0f;
            const float y = static_cast<float>(i / 50) * 1024.0f;
            desc.points.push_back({x, y, 0});
            desc.vertex_pool.push_back({i, 0});
            desc.surfaces.push_back({.texture = 0, .poly_flags = 0, .base_point = i, .normal = 0,
                                     .texture_u = 1, .texture_v = 2, .lightmap = i,
                                     .brush_poly = -1, .pan_u = 0, .pan_v = 0, .actor = 0});
            // Lightmaps below pulsed_count take the list at offset 3 and the rest take the list at
            // 0.
            desc.lightmaps.push_back({.shadow_offset = 0, .pan = {0, 0, 0}, .width = side,
                                      .height = side, .u_scale = 16, .v_scale = 16,
                                      .light_list_offset = i < pulsed_count ? 3 : 0});
            support::NodeSpec node;
            node.vertex_pool_start = i;
            node.surface = i;
            desc.nodes.push_back(node);
        }
        const auto ref = map.model(desc);
        package = *package::Package::from_bytes(map.bytes(), "Lightmapped.u");
        model = *map::Model::decode(package, static_cast<std::size_t>(ref - 1));
    }
};

const LightmappedLevel& level() {
    static const LightmappedLevel instance;
    return instance;
}

// Floor: writing fresh RGBA memory for `count` lightmaps once.
void fill_images(std::size_t count) {
    // For 2,000 lightmaps this is 2,000 * 64 * 64 * 4 = 32,768,000 bytes.
    std::vector<std::uint8_t> fresh(count * side * side * 4, 255);
    benchmark::DoNotOptimize(fresh.data());
}

void BM_BuildLightmaps(benchmark::State& state) {
    const auto& l = level();
    const auto build = [&] { benchmark::DoNotOptimize(l.model.lightmap_images(l.package)); };
    const auto floor = [] { fill_images(lightmap_count); };
    for (auto _ : state) build();
    state.SetItemsProcessed(state.iterations() * lightmap_count);
    state.counters["x_floor"] = bench::median_ns(build, 3) / bench::median_ns(floor, 3);
}

void BM_RelightOneLight(benchmark::State& state) {
    const auto& l = level();
    std::uint8_t brightness = 0;
    const auto relight = [&] {
        // The uint8_t wraps after 255, and each call passes a value different from the previous
        // call's.
        ++brightness;
        const map::BrightnessOverrides overrides{{l.pulsed_light, brightness}};
        benchmark::DoNotOptimize(l.model.relight_lightmaps(l.package, l.pulsed_light, overrides));
    };
    const auto floor = [] { fill_images(pulsed_count); };
    for (auto _ : state) relight();
    // The floor is sized to the 50 lightmaps whose list includes the pulsed light, and both
    // medians are taken over 9 runs.
    state.counters["x_floor"] = bench::median_ns(relight, 9) / bench::median_ns(floor, 9);
}

BENCHMARK(BM_BuildLightmaps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelightOneLight)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel
