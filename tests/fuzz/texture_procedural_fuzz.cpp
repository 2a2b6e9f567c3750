// Decodes every export as a texture and animates the procedural ones a few steps: fire with a
// fixed generator, water over its source texture, ice over its glass and source textures.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz/fuzz_input.h"
#include "package/package.h"
#include "texture/fire.h"
#include "texture/ice.h"
#include "texture/palette.h"
#include "texture/texture.h"
#include "texture/water.h"

using namespace quorvel;

namespace {

// Canvases up to 4096 x 4096 are valid, but a few steps over one take seconds under the
// sanitizers; animating only smaller ones keeps each input fast without hiding any branch.
constexpr std::size_t max_animated_texels = std::size_t{512} * 512;

texture::Palette full_palette() {
    texture::Palette palette;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        palette.colors.push_back(texture::Color::from_rgba(v, v, 0, 255));
    }
    return palette;
}

// The first mip of a plain texture export the reference names, if it decodes.
std::optional<texture::MipLevel> first_mip(const package::Package& package,
                                           package::ObjectReference reference) {
    if (!reference.is_export()) return std::nullopt;
    const auto decoded = texture::Texture::decode(package, reference.index);
    if (!fuzz::settle(decoded) || decoded->mips.empty()) return std::nullopt;
    return decoded->mips[0];
}

void animate(const package::Package& package, const texture::Texture& decoded,
             const texture::Palette& palette) {
    const texture::MipLevel& canvas = decoded.mips[0];
    if (canvas.data.size() > max_animated_texels) return;
    if (decoded.fire) {
        auto fire = decoded.fire->animate_unprimed(canvas.width, canvas.height,
                                                   decoded.prime_count, decoded.min_frame_rate,
                                                   decoded.max_frame_rate);
        if (fuzz::settle(fire)) {
            texture::FireRng rng{12345};
            for (int i = 0; i < 4; ++i) fire->step(rng);
            fuzz::settle(fire->rgba(palette, decoded.masked));
        }
    }
    if (decoded.wet) {
        if (const auto source = first_mip(package, decoded.wet->source_texture)) {
            auto water = decoded.wet->animate(canvas.width, canvas.height, source->width,
                                              source->height, source->data);
            if (fuzz::settle(water) && *water) {
                for (const float elapsed : {0.0f, 0.04f, 0.5f}) (*water)->tick(elapsed);
                fuzz::settle((*water)->rgba(palette, decoded.masked));
            }
        }
    }
    if (decoded.ice) {
        const auto source = first_mip(package, decoded.ice->source_texture);
        const auto glass = first_mip(package, decoded.ice->glass_texture);
        if (source && glass) {
            auto ice = decoded.ice->animate(canvas.width, canvas.height, source->width,
                                            source->height, decoded.min_frame_rate,
                                            decoded.max_frame_rate, source->data, glass->width,
                                            glass->height, glass->data, decoded.prime_count);
            if (fuzz::settle(ice)) {
                for (const float elapsed : {0.0f, 0.04f, 0.5f}) ice->tick(elapsed);
                ice->render(1.5f);
                // The same inputs again, then source and glass swapped.
                fuzz::settle(ice->update_dependencies(source->width, source->height,
                                                      source->data, glass->width,
                                                      glass->height, glass->data));
                fuzz::settle(ice->update_dependencies(glass->width, glass->height, glass->data,
                                                      source->width, source->height,
                                                      source->data));
                ice->render(2.0f);
                fuzz::settle(ice->rgba(palette, decoded.masked));
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::MemoryBound bound{size};
    static const texture::Palette palette = full_palette();
    const auto package = fuzz::open_package(data, size);
    if (!package) return 0;
    for (std::size_t i = 0; i < fuzz::export_limit(*package); ++i) {
        const auto decoded = texture::Texture::decode(*package, i);
        if (fuzz::settle(decoded) && !decoded->mips.empty()) animate(*package, *decoded, palette);
    }
    return 0;
}
