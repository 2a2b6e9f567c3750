// Decodes every export as a palette and converts a run of every index through it, masked and
// not: indices past a short palette must be refused, never read.

#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "package/package.h"
#include "texture/palette.h"
#include "texture/texture.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::MemoryBound bound{size};
    static const auto indices = [] {
        std::array<std::uint8_t, 256> all{};
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
        return all;
    }();
    const auto package = fuzz::open_package(data, size);
    if (!package) return 0;
    for (std::size_t i = 0; i < fuzz::export_limit(*package); ++i) {
        const auto palette = texture::Palette::decode(*package, i);
        if (!fuzz::settle(palette)) continue;
        for (const bool masked : {false, true}) {
            const auto pixels = texture::rgba(indices, *palette, masked);
            if (fuzz::settle(pixels) != (palette->colors.size() >= indices.size()))
                fuzz::fail("palette conversion disagrees with the palette's length");
        }
    }
    return 0;
}
