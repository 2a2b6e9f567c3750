// Decodes every export as a Sound or Music clip and, for a clip that decodes, measures its
// play length, which decodes the carried sound file in full.

#include <cstddef>
#include <cstdint>

#include "audio/clip.h"
#include "fuzz/fuzz_input.h"
#include "package/package.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // MPEG audio decodes to a few hundred samples a byte at most (free-format frames of a
    // few bytes), each a float, and a compressed clip's blocks are joined into a copy.
    const fuzz::MemoryBound bound{size, 4096, std::size_t{64} << 20};
    const auto package = fuzz::open_package(data, size);
    if (!package) return 0;
    for (std::size_t i = 0; i < fuzz::export_limit(*package); ++i) {
        const auto clip = audio::AudioClip::decode(*package, i);
        if (!fuzz::settle(clip)) continue;
        if (!clip->data || !clip->format) fuzz::fail("a decoded clip lacks its data or format");
        fuzz::settle(clip->duration());
    }
    return 0;
}
