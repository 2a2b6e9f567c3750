// Decodes the input as a replacement DDS file: every level must come back whole, each half
// the size of the one before, and the pixels in all levels can never exceed eight times the
// file (a DXT1 block of 8 bytes expands to 64).

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_input.h"
#include "scene/dds.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::MemoryBound bound{size};
    const auto levels =
        scene::decode_dds(std::span{reinterpret_cast<const std::byte*>(data), size});
    if (!fuzz::settle(levels)) return 0;
    if (levels->empty()) fuzz::fail("a decoded file has no level");
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < levels->size(); ++i) {
        const auto& level = (*levels)[i];
        if (level.rgba.size() != std::uint64_t{level.width} * level.height * 4)
            fuzz::fail("a level's pixels do not match its size");
        if (i > 0) {
            const auto& larger = (*levels)[i - 1];
            if (level.width != (larger.width > 1 ? larger.width / 2 : 1) ||
                level.height != (larger.height > 1 ? larger.height / 2 : 1))
                fuzz::fail("a level is not half the one before");
        }
        total += level.rgba.size();
    }
    if (total > std::uint64_t{size} * 8) fuzz::fail("the levels hold more pixels than the file");
    return 0;
}
