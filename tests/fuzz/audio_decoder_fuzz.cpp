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
    // MPEG audio decodes to a few hundred samples a byte at most (free-format frames of a
    // few bytes), each a float, and a compressed clip's blocks are joined into a copy.
    const fuzz::MemoryBound bound{size, 4096, std::size_t{64} << 20};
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
