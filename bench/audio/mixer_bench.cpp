/*
 * Measures the playback mixer rendering one second of audio from 64 looping voices whose volume,
 * pan and rate keep changing. It counts the allocations made inside render itself. It also times a
 * clip-cache lookup on a copy of already-cached bytes against a fresh decode of those bytes. Each
 * benchmark divides its median time by that of a simple pass over comparable data, reported as
 * x_floor.
 */
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "allocation_counter.h"
#include "audio/playback/clip_cache.h"
#include "audio/playback/mixer.h"
#include "bench_util.h"
#include "support/sound_writer.h"

namespace quorvel {
namespace {

constexpr std::uint32_t output_rate = 48000;
constexpr std::size_t voices = 64;
constexpr std::size_t buffer_frames = 512;  // what the SDL device asks for per callback
// At 48 kHz, 480 frames last 10 ms.
constexpr std::size_t ramp_every = 480;     // a new 10 ms ramp as soon as the last ends

// One second of 44.1 kHz stereo: every voice resamples.
std::shared_ptr<const audio::playback::StaticSound> effect() {
    constexpr std::uint32_t rate = 44100;
    // 2 × 44100 floats make one second of interleaved stereo.
    std::vector<float> samples(2 * rate);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.01f * std::sin(static_cast<float>(i) * 0.05f);
    return std::make_shared<const audio::playback::StaticSound>(
        audio::playback::StaticSound{std::move(samples), rate, 2});
}

// One second of 48 kHz stereo from 64 looping voices whose volume, pan and rate ramp without
// pause, in device-sized buffers. The floor adds one sample per voice and frame.
void BM_Mix64RampedVoicesOneSecond(benchmark::State& state) {
    const auto sound = effect();
    audio::Mixer mixer{output_rate};
    std::vector<audio::VoiceHandle> handles;
    // Pan runs from -0.5 to 0.484 and rate from 0.75 to 1.242 (v = 63) in steps of 1/64 and 1/128,
    // so no two voices match.
    for (std::size_t v = 0; v < voices; ++v)
        handles.push_back(bench::must(mixer.play({.sound = sound,
                                                  .volume_decibels = -12.0f,
                                                  .pan = -0.5f + static_cast<float>(v) / voices,
                                                  .rate = 0.75f + static_cast<float>(v) / 128,
                                                  .loop = true})));
    std::vector<float> out(2 * buffer_frames);
    std::uint64_t allocations = 0;
    std::size_t turn = 0;
    const auto second = [&] {
        // 48000 / 512 is 93.75, so 94 buffers are rendered, the last starting at frame 47616 and
        // reaching past one second.
        for (std::size_t frame = 0; frame < output_rate; frame += buffer_frames) {
            if (frame % ramp_every < buffer_frames) {
                ++turn;
                for (std::size_t v = 0; v < voices; ++v) {
                    // Because turn persists across calls, each voice steps through eight levels:
                    // volume from -20 to -11.25 dB, pan from -0.5 to 0.375 and rate from 0.8 to
                    // 1.15.
                    const float wave = static_cast<float>((turn + v) % 8) / 8;
                    mixer.set_volume(handles[v], -20.0f + 10.0f * wave);
                    mixer.set_pan(handles[v], wave - 0.5f);
                    mixer.set_rate(handles[v], 0.8f + 0.4f * wave);
                }
            }
            // Only render is bracketed, so allocations made by the set_* calls are not counted.
            const std::uint64_t before = bench::allocation_count();
            mixer.render(out);
            // This is a total over every call of second, in the timed loop and in median_ns, not a
            // per-second figure.
            allocations += bench::allocation_count() - before;
        }
        benchmark::DoNotOptimize(out.data());
    };
    const std::vector<float> samples(2 * output_rate, 0.01f);
    std::vector<float> sum(2 * buffer_frames);
    const auto floor = [&] {
        for (std::size_t frame = 0; frame < output_rate; frame += buffer_frames) {
            std::ranges::fill(sum, 0.0f);
            for (std::size_t v = 0; v < voices; ++v)
                for (std::size_t i = 0; i < sum.size() && frame * 2 + i < samples.size(); ++i)
                    sum[i] += samples[frame * 2 + i];
            benchmark::DoNotOptimize(sum.data());
        }
    };
    for (auto _ : state) second();
    // median_ns calls second nine more times after the timed loop, with the ramps still advancing.
    const double mix_ns = bench::median_ns(second);
    state.counters["cpu_ms_per_s"] = mix_ns / 1e6;
    // The time to mix one second of audio as a share of one second: 20 ms gives 2.
    state.counters["core_percent"] = mix_ns / 1e9 * 100;
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["x_floor"] = mix_ns / bench::median_ns(floor);
}

// A 2-second 44.1 kHz mono wave, as a world sound request brings it: a fresh copy each time.
const std::vector<std::byte>& effect_wave() {
    static const auto bytes = support::wave_bytes(
        {.channels = 1, .sample_rate = 44100, .bits = 16,
         .samples = support::sine_samples(2 * 44100, 1, 44100, 440)});
    return bytes;
}

audio::AudioClip fresh_clip() {
    return audio::AudioClip{.format = nullptr,
                            .data = std::make_shared<const std::vector<std::byte>>(effect_wave())};
}

void BM_ClipCacheHit(benchmark::State& state) {
    audio::ClipCache cache;
    const auto clip = fresh_clip();
    // The first get fills the cache from one buffer, and the timed gets pass an equal copy in a
    // different buffer.
    bench::must(cache.get(clip));
    const auto again = fresh_clip();  // the same bytes in another buffer
    const auto hit = [&] { benchmark::DoNotOptimize(cache.get(again)); };
    const auto decode = [&] { benchmark::DoNotOptimize(audio::playback::decoder(*again.data)); };
    for (auto _ : state) hit();
    const double hit_ns = bench::median_ns(hit);
    state.counters["x_floor"] = hit_ns / bench::median_ns([&] {
        benchmark::DoNotOptimize(bench::sum(*again.data));
    });
    // How many hits cost as much as one fresh decode: a 2 ms decode over a 20 µs hit gives 100.
    state.counters["decode_over_hit"] = bench::median_ns(decode) / hit_ns;
}

void BM_ClipFreshDecode(benchmark::State& state) {
    const auto clip = fresh_clip();
    const auto decode = [&] { benchmark::DoNotOptimize(audio::playback::decoder(*clip.data)); };
    for (auto _ : state) decode();
    state.counters["x_floor"] = bench::median_ns(decode) / bench::median_ns([&] {
        benchmark::DoNotOptimize(bench::sum(*clip.data));
    });
}

BENCHMARK(BM_Mix64RampedVoicesOneSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipCacheHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClipFreshDecode)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvel
