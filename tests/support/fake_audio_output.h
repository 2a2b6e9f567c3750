#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/playback/mixer.h"
#include "audio/playback/output.h"

namespace quorvel::support {

// An audio output without a device: the test pulls mixed frames by hand, as a device's
// thread would. Keep a raw pointer to it before handing it to a player.
class FakeAudioOutput final : public audio::AudioOutput {
public:
    explicit FakeAudioOutput(std::uint32_t sample_rate = 48000) : m_sample_rate{sample_rate} {}

    [[nodiscard]] std::uint32_t sample_rate() const override { return m_sample_rate; }
    void start(audio::Mixer& mixer) override { m_mixer = &mixer; }

    // `frames` interleaved stereo frames of the mixer's output (silence before start).
    std::vector<float> pull(std::size_t frames) {
        std::vector<float> out(frames * 2, 0.0f);
        if (m_mixer) m_mixer->render(out);
        return out;
    }

private:
    std::uint32_t m_sample_rate;
    audio::Mixer* m_mixer = nullptr;
};

}  // namespace quorvel::support
