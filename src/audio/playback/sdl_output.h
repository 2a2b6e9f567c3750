#pragma once

#include <cstdint>
#include <expected>
#include <memory>

#include "audio/error.h"
#include "audio/playback/output.h"

namespace quorvel::audio {

// What to ask of the SDL audio device; SDL may give another rate, which the mixer then uses.
struct SdlOutputOptions {
    std::uint32_t sample_rate = 48000;
    std::uint16_t buffer_frames = 512;  // frames per callback: about 11 ms at 48 kHz
};

// Opens SDL's default audio device (as SDL_AUDIODRIVER chooses) for float stereo; the device
// closes with the returned output. Errors: Playback with SDL's own text.
[[nodiscard]] std::expected<std::unique_ptr<AudioOutput>, Error> open_sdl_output(
    const SdlOutputOptions& options = {});

}  // namespace quorvel::audio
