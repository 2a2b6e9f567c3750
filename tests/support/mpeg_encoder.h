#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include <sndfile.h>

namespace quorvel::support {

// A sine tone of the given peak (0: silence) encoded by libsndfile's own encoders in `format`
// (SF_FORMAT_* major and minor type), so tests need no audio files from elsewhere.
// Header-only: only programs that link the sound library include it. Empty when this
// libsndfile cannot encode that format.
inline std::vector<std::byte> encoded_tone(int format, std::uint32_t sample_rate,
                                           std::uint16_t channels, std::size_t frames,
                                           double frequency = 440, float peak = 0.5f) {
    struct Sink {
        std::vector<std::byte> bytes;
        sf_count_t position = 0;
    };
    SF_VIRTUAL_IO io{
        [](void* u) -> sf_count_t {
            return static_cast<sf_count_t>(static_cast<Sink*>(u)->bytes.size());
        },
        [](sf_count_t offset, int whence, void* u) -> sf_count_t {
            auto& s = *static_cast<Sink*>(u);
            const sf_count_t base = whence == SEEK_SET   ? 0
                                    : whence == SEEK_CUR ? s.position
                                                         : static_cast<sf_count_t>(s.bytes.size());
            return s.position = base + offset;
        },
        [](void*, sf_count_t, void*) -> sf_count_t { return 0; },
        [](const void* data, sf_count_t n, void* u) -> sf_count_t {
            auto& s = *static_cast<Sink*>(u);
            const auto end = static_cast<std::size_t>(s.position + n);
            if (end > s.bytes.size()) s.bytes.resize(end);
            std::memcpy(s.bytes.data() + s.position, data, static_cast<std::size_t>(n));
            s.position += n;
            return n;
        },
        [](void* u) -> sf_count_t { return static_cast<Sink*>(u)->position; },
    };
    Sink sink;
    SF_INFO info{};
    info.samplerate = static_cast<int>(sample_rate);
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (!file) return {};
    std::vector<float> tone;
    tone.reserve(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const double phase =
            2 * std::numbers::pi * frequency * static_cast<double>(i) / sample_rate;
        for (std::uint16_t c = 0; c < channels; ++c)
            tone.push_back(peak * static_cast<float>(std::sin(phase)));
    }
    const auto written = sf_writef_float(file, tone.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    if (written != static_cast<sf_count_t>(frames)) return {};
    return std::move(sink.bytes);
}

// A sine tone at half scale encoded as MPEG layer III. Empty when this libsndfile cannot
// encode MPEG.
inline std::vector<std::byte> mpeg_tone(std::uint32_t sample_rate, std::uint16_t channels,
                                        std::size_t frames, double frequency = 440) {
    return encoded_tone(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, sample_rate, channels, frames,
                        frequency);
}

}  // namespace quorvel::support
