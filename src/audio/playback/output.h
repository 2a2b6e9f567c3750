#pragma once

#include <cstdint>

#include "audio/playback/mixer.h"

namespace quorvel::audio {

// Where mixed sound goes: a device that pulls interleaved stereo float frames from a mixer on
// a thread of its own. The SDL device is one (sdl_output.h); tests pull from a fake by hand.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;  // stops pulling before it returns

    // Frames per second the device plays.
    [[nodiscard]] virtual std::uint32_t sample_rate() const = 0;
    // Starts pulling from `mixer`, which outlives the output. Called once.
    virtual void start(Mixer& mixer) = 0;
};

}  // namespace quorvel::audio
