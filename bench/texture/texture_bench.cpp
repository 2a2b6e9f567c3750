/*
 * Measures single steps of the fire, water and ice texture animations on a 256 x 256 canvas. Each
 * benchmark builds its animation once, times repeated steps or renders, and then reports x_floor.
 * x_floor is the median step time divided by the median time of copy_floor over 65,536 bytes, one
 * read and one write per texel.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "texture/fire.h"
#include "texture/ice.h"
#include "texture/water.h"

namespace quorvel {
namespace {

constexpr std::uint32_t side = 256;
// 256 x 256 gives 65,536 one-byte texels, so copy_floor moves 64 KiB.
constexpr std::size_t texels = std::size_t{side} * side;

// The floor of every redraw: one pass that reads and writes each texel once.
void copy_floor(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& from) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
}

// A 256 x 256 fire with 1,024 live sparks of every placed kind spread over the canvas; the
// list is full, so emitters only draw, as they do once a fire has burnt a while.
texture::FireAnimation full_fire() {
    texture::FireTexture settings;
    settings.spark_limit = 1024;
    settings.active_sparks = 1024;
    // Each spark field is taken from i and truncated to a byte, which spreads the sparks over the
    // canvas and their settings. For example, i = 100 gives 7, 100, 116, 20, 44, 244, 2 and 9.
    for (std::size_t i = 0; i < 1024; ++i)
        settings.sparks.push_back(
            {static_cast<std::uint8_t>(i % 31), static_cast<std::uint8_t>(i),
             static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i * 11),
             static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(i * 5),
             static_cast<std::uint8_t>(i % 7), static_cast<std::uint8_t>(i % 13)});
    return settings.animate_unprimed(side, side, 0, 0, 0).value();
}

void BM_FireStep(benchmark::State& state) {
    auto fire = full_fire();
    // The same generator is used by the timed loop and by the median measurement, so its sequence
    // simply continues into the floor comparison.
    texture::FireRng rng{1};
    std::vector<std::uint8_t> from(texels, 1), to(texels);
    for (auto _ : state) benchmark::DoNotOptimize(fire.step(rng));
    state.counters["x_floor"] =
        bench::median_ns([&] { fire.step(rng); }) / bench::median_ns([&] { copy_floor(to, from); });
}
BENCHMARK(BM_FireStep);

void BM_WaterStep(benchmark::State& state) {
    std::vector<texture::WaterDrop> drops;
    for (std::uint8_t kind : {0, 1, 2, 3, 6, 7, 12, 16})
        drops.push_back({kind, 200, static_cast<std::uint8_t>(kind * 15), 64, 0x08000000});
    const texture::WetTexture settings{{}, drops};
    std::vector<std::uint8_t> source(texels);
    for (std::size_t i = 0; i < texels; ++i) source[i] = static_cast<std::uint8_t>(i * 7);
    // The first value() unwraps the result of building the animation, and the second unwraps the
    // animation inside it.
    auto water = settings.animate(side, side, side, side, source).value().value();
    const float one_step = 1.0f / 30.0f;
    std::vector<std::uint8_t> to(texels);
    for (auto _ : state) benchmark::DoNotOptimize(water.tick(one_step));
    state.counters["x_floor"] = bench::median_ns([&] { water.tick(one_step); }) /
                                bench::median_ns([&] { copy_floor(to, source); });
}
BENCHMARK(BM_WaterStep);

void BM_IceRender(benchmark::State& state) {
    texture::IceTexture settings;
    settings.horiz_pan_speed = 255;  // the offset moves every call, so every call redraws
    settings.panning_style = 1;
    std::vector<std::uint8_t> source(texels), glass(texels);
    for (std::size_t i = 0; i < texels; ++i) {
        source[i] = static_cast<std::uint8_t>(i * 13);
        // Each texel holds its row number XOR its index, truncated to a byte. For example, i = 257
        // is row 1, 1 XOR 257 is 256, which is stored as 0.
        glass[i] = static_cast<std::uint8_t>((i / side) ^ i);
    }
    auto ice = settings.animate(side, side, side, side, 0, 0, source, side, side, glass, 0).value();
    std::vector<std::uint8_t> to(texels);
    for (auto _ : state) benchmark::DoNotOptimize(ice.render(0.01f));
    state.counters["x_floor"] = bench::median_ns([&] { ice.render(0.01f); }) /
                                bench::median_ns([&] { copy_floor(to, source); });
}
BENCHMARK(BM_IceRender);

}  // namespace
}  // namespace quorvel
