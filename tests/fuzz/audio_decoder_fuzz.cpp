// Decodes any bytes as a clip's sound file: container and codec recognition, then every
// sample, as playback does.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/playback/decoder.h"
#include "fuzz/fuzz_input.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A clip may decode to max_clip_samples floats, gathered in blocks and then joined.
    const fuzz::MemoryBound bound{size, 256, std::size_t{160} << 20};
    const std::span bytes{reinterpret_cast<const std::byte*>(data), size};
    const auto sound = audio::playback::decoder(bytes);
    if (!fuzz::settle(sound)) return 0;
    if (sound->channels == 0 || sound->sample_rate == 0)
        fuzz::fail("a decoded sound has no channels or no rate");
    if (sound->samples.size() % sound->channels != 0)
        fuzz::fail("a decoded sound ends in a partial frame");
    fuzz::keep(sound->duration());
    return 0;
}
