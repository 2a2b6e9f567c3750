/*
 * Times decoding a three-minute stereo sine track, once as wave and once as MPEG layer III, either
 * fully or only for its duration. Each track is built once per run in a function-local static. run
 * wraps the track in an AudioClip, times the chosen call and reports bytes per second. It also
 * divides the call's median time by that of one summing pass over the same bytes.
 */
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/playback/decoder.h"
#include "bench_util.h"
#include "support/mpeg_encoder.h"
#include "support/sound_writer.h"

namespace quorvel {
namespace {

constexpr std::uint32_t rate = 44100;
// Frames per channel: 180 × 44100 = 7,938,000.
constexpr std::size_t three_minutes = 180 * rate;

// About 32 MB: a 3-minute 16-bit stereo wave, the size of a music track.
const std::vector<std::byte>& wave_track() {
    static const auto bytes = support::wave_bytes(
        {.channels = 2, .sample_rate = rate, .bits = 16,
         .samples = support::sine_samples(three_minutes, 2, rate, 440)});
    return bytes;
}

// The same track as MPEG layer III (encoded once per run; empty when it cannot be).
const std::vector<std::byte>& mpeg_track() {
    static const auto bytes = support::mpeg_tone(rate, 2, three_minutes);
    return bytes;
}

void run(benchmark::State& state, const std::vector<std::byte>& bytes, bool duration_only) {
    // mpeg_track() is empty when the encoder fails, so the benchmark is marked skipped rather than
    // timing a decode of nothing.
    if (bytes.empty()) {
        state.SkipWithError("this libsndfile cannot encode MPEG layer III");
        return;
    }
    // The bytes are copied into the shared buffer once, before the loop, so the copy is not part
    // of any timed call.
    const audio::AudioClip clip{.format = nullptr,
                                .data = std::make_shared<const std::vector<std::byte>>(bytes)};
    const auto decode = [&] {
        if (duration_only)
            benchmark::DoNotOptimize(audio::playback::duration(clip));
        else
            benchmark::DoNotOptimize(audio::playback::decoder(*clip.data));
    };
    const auto floor = [&] { benchmark::DoNotOptimize(bench::sum(*clip.data)); };
    for (auto _ : state) decode();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    // Each side takes the median of three runs. A 40 ms decode over a 10 ms sum reports 4.
    state.counters["x_floor"] = bench::median_ns(decode, 3) / bench::median_ns(floor, 3);
}

void BM_DecodeWaveTrack(benchmark::State& state) { run(state, wave_track(), false); }
void BM_WaveTrackDuration(benchmark::State& state) { run(state, wave_track(), true); }
void BM_DecodeMpegTrack(benchmark::State& state) { run(state, mpeg_track(), false); }
void BM_MpegTrackDuration(benchmark::State& state) { run(state, mpeg_track(), true); }

BENCHMARK(BM_DecodeWaveTrack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveTrackDuration)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMpegTrack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MpegTrackDuration)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel
