// Decodes every export as a texture, then converts each mip to RGBA pixels through the
// texture's own palette (when the package holds it) and through a full palette.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>

#include "fuzz/fuzz_input.h"
#include "package/package.h"
#include "texture/palette.h"
#include "texture/texture.h"

using namespace quorvel;

namespace {

texture::Palette full_palette() {
    texture::Palette palette;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        palette.colors.push_back(texture::Color::from_rgba(v, v, v, 255));
    }
    return palette;
}

void convert(const texture::Texture& decoded, const texture::Palette& palette, bool full) {
    for (std::size_t m = 0; m < std::min<std::size_t>(decoded.mips.size(), 4); ++m) {
        const auto pixels = decoded.rgba(m, palette, decoded.masked);
        if (fuzz::settle(pixels) && pixels->size() != decoded.mips[m].data.size() * 4)
            fuzz::fail("a mip converted to the wrong number of pixels");
        if (full && !pixels) fuzz::fail("a full palette could not convert a mip");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::MemoryBound bound{size};
    static const texture::Palette full = full_palette();
    const auto package = fuzz::open_package(data, size);
    if (!package) return 0;
    std::map<std::size_t, texture::Palette> palettes;
    for (std::size_t i = 0; i < fuzz::export_limit(*package); ++i)
        if (auto palette = texture::Palette::decode(*package, i); fuzz::settle(palette))
            palettes.emplace(i, std::move(*palette));
    for (std::size_t i = 0; i < fuzz::export_limit(*package); ++i) {
        const auto decoded = texture::Texture::decode(*package, i);
        if (!fuzz::settle(decoded)) continue;
        const bool procedural = decoded->wet || decoded->ice || decoded->fire;
        if (procedural && decoded->mips.size() != 1)
            fuzz::fail("a procedural texture does not carry exactly its canvas");
        for (const auto& mip : decoded->mips)
            if (!procedural && mip.data.size() != std::size_t{mip.width} * mip.height)
                fuzz::fail("a mip's pixels do not match its stored size");
        convert(*decoded, full, true);
        if (decoded->palette.is_export())
            if (const auto own = palettes.find(decoded->palette.index); own != palettes.end())
                convert(*decoded, own->second, false);
    }
    return 0;
}
