#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "audio/clip.h"
#include "audio/error.h"

namespace quorvel::audio::playback {

// A whole clip decoded into samples, ready to be mixed. It knows nothing of output devices:
// the player resamples and mixes it to whatever the device asks for.
struct StaticSound {
    std::vector<float> samples;  // interleaved frames, channels values each, nominally in [-1, 1]
    std::uint32_t sample_rate = 0;  // frames per second, never 0
    std::uint16_t channels = 0;     // never 0

    [[nodiscard]] std::size_t frames() const { return channels ? samples.size() / channels : 0; }
    // frames / sample_rate, truncated to whole nanoseconds.
    [[nodiscard]] std::chrono::nanoseconds duration() const;
};

// The most samples (over all channels) one clip decodes to: 32 Mi floats, 128 MiB (twice that
// for a moment while a compressed clip's blocks are joined). That is over six minutes of
// 44.1 kHz stereo, where the clips of the game's era are effects and spoken pages of seconds
// to a minute or two. Compressed data can decode to hundreds of samples per byte, so the limit
// is kept as samples arrive, never taken from a header.
inline constexpr std::uint64_t max_clip_samples = std::uint64_t{1} << 25;

// Decodes a whole encoded sound file (a clip's data) held in memory. Only WAV (in the
// encodings the sound library reads) and MPEG audio layers I-III are accepted, recognised from
// the bytes alone before the sound library sees them. Errors: Playback with the sound library's
// message or for any other kind of file; ClipTooLong past `max_samples` samples.
[[nodiscard]] std::expected<StaticSound, Error> decoder(
    std::span<const std::byte> data, std::uint64_t max_samples = max_clip_samples);

// The clip's play length, by a full decode whose samples are then dropped. Errors: those of
// decoder().
[[nodiscard]] std::expected<std::chrono::nanoseconds, Error> duration(const AudioClip& clip);

}  // namespace quorvel::audio::playback
