#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <vector>

#include "package/resolver.h"
#include "scene/loader/texture_animations.h"
#include "scene/object.h"
#include "scene/render.h"
#include "scene/texture_error.h"
#include "texture/ice.h"
#include "texture/palette.h"
#include "texture/texture.h"
#include "texture/water.h"

namespace quorvel::scene {

// A decoded ice texture: its animation after the first step and its two inputs.
struct DecodedIceTexture {
    texture::IceAnimation animation;
    DecodedIceDependency source{};
    DecodedIceDependency glass{};
};

// One texture export decoded with everything needed to show and animate it; owned by the
// caller's cache. A fire texture is started from `texture.fire` when it is appended.
struct DecodedTexture {
    texture::Texture texture{};
    SceneObjectId object{};
    // The colours of the pixels: the texture's own palette, or a wet texture's source's.
    texture::Palette palette{};
    std::optional<DecodedIceTexture> ice{};
    std::optional<texture::WaterAnimation> water{};
    std::optional<GenericTextureAnimation> generic{};  // only when animation was asked for
    std::optional<TextureImage> replacement{};         // a replacement DDS file
};

// Decodes `object` (a texture export) with its palette, its procedural inputs and, with
// `animation`, its AnimNext chain; a plain texture also looks for its replacement file.
// Nothing outside the result changes. Errors: BadTexture (NoMipLevels, ZeroMipDimensions,
// NoPaletteReference, IceWithoutSource, IceWithoutGlass, WetWithoutSource,
// WetSourceWithoutMips, WetSourceWithoutPalette), Resolve, Decoder, and those of the chain and
// ice input decoders.
[[nodiscard]] std::expected<DecodedTexture, TextureError> decode_texture(
    package::PackageStore& store, const SceneObject& object, bool animation);

// Appends the first image of `decoded` to `textures` (masked: palette index 0 transparent)
// and registers its animations; the chain only with `register_chain`. Returns the new index.
// A failure while registering leaves the appended image in place, unreferenced. Errors:
// BadTexture (NoMipLevels), Decoder, and those of the animation registrations.
[[nodiscard]] std::expected<std::size_t, TextureError> append_texture_image(
    std::vector<TextureImage>& textures, TextureAnimations& animations,
    const DecodedTexture& decoded, bool masked, bool register_chain);

// A packaged texture with all its mips in RGBA8 through `palette`. Errors: BadTexture
// (NoMipLevels), Decoder (PaletteIndexOutOfRange).
[[nodiscard]] std::expected<TextureImage, TextureError> authored_texture_image(
    const texture::Texture& texture, const texture::Palette& palette, bool masked);

}  // namespace quorvel::scene
