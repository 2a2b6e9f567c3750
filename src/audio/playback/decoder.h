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

// Decodes a whole encoded sound file (a clip's data) held in memory. The container and codec
// are recognised from the bytes alone (WAV in its common encodings, MPEG audio layers I-III).
// Errors: Playback with the sound library's message.
[[nodiscard]] std::expected<StaticSound, Error> decoder(std::span<const std::byte> data);

// The clip's play length, by a full decode whose samples are then dropped. Errors: Playback.
[[nodiscard]] std::expected<std::chrono::nanoseconds, Error> duration(const AudioClip& clip);

}  // namespace quorvel::audio::playback
