// Measures any bytes as WAV and as MPEG audio: the scans walk untrusted chunk sizes and frame
// headers, and must stay within the bytes whatever they claim.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_input.h"
#include "runtime/world/native/sound_duration.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Both scans read in place and keep nothing of the input.
    const fuzz::MemoryBound bound{size, 1, std::size_t{1} << 20};
    const std::span<const std::byte> bytes{reinterpret_cast<const std::byte*>(data), size};
    (void)world::wav_duration(bytes);
    (void)world::mpeg_duration(bytes);
    return 0;
}
