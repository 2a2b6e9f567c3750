#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "map/bsp.h"
#include "package/package.h"
#include "package/resolver.h"
#include "scene/loader/decoded_texture.h"
#include "scene/loader/missing_packages.h"
#include "scene/loader/texture_animations.h"
#include "scene/object.h"
#include "scene/render.h"
#include "scene/texture_error.h"
#include "scene/window_masks.h"
#include "texture/texture.h"

namespace quorvel::scene {

// The poly-flag bits that decide how a surface is drawn; the other bits do not matter here.
namespace poly_flags {
inline constexpr std::uint32_t invisible = 0x1;
inline constexpr std::uint32_t masked = 0x2;
inline constexpr std::uint32_t translucent = 0x4;
inline constexpr std::uint32_t modulated = 0x40;
inline constexpr std::uint32_t fake_backdrop = 0x80;  // sky; also lets daylight through
inline constexpr std::uint32_t two_sided = 0x100;
inline constexpr std::uint32_t no_smooth = 0x800;
inline constexpr std::uint32_t small_wavy = 0x2000;
inline constexpr std::uint32_t unlit = 0x400000;
inline constexpr std::uint32_t portal = 0x4000000;
inline constexpr std::uint32_t mirrored = 0x8000000;
// Keeps an invisible surface out of the depth buffer.
inline constexpr std::uint32_t keep_invisible = 0x10000000;
}  // namespace poly_flags

// The texture properties that mean the same as a poly-flag bit.
struct SurfaceTextureFlags {
    bool invisible = false;
    bool masked = false;
    bool transparent = false;
    bool modulate = false;
    bool fake_backdrop = false;
    bool two_sided = false;
    bool no_smooth = false;
    bool portal = false;
    bool mirrored = false;

    [[nodiscard]] static SurfaceTextureFlags of(const texture::Texture& texture);
};

// The material of a BSP surface from its poly flags, each ORed with the texture property of the
// same meaning when `texture_flags` is given. Unlit, small-wavy and light transmission follow
// the poly flags alone. No texture is set.
[[nodiscard]] SurfaceMaterial bsp_surface_material(
    std::uint32_t poly_flags, const std::optional<SurfaceTextureFlags>& texture_flags);

// A texture object with a variant flag: whether it was decoded with its animation, or whether
// its image is masked.
struct TextureVariantKey {
    SceneObjectId object;
    bool variant = false;

    friend bool operator==(const TextureVariantKey&, const TextureVariantKey&) = default;
};
struct TextureVariantKeyHash {
    [[nodiscard]] std::size_t operator()(const TextureVariantKey& key) const {
        return SceneObjectIdHash{}(key.object) * 2 + (key.variant ? 1 : 0);
    }
};

// Decoded textures of one material build; an absent entry is a surface texture that failed
// and is not tried again.
using DecodedTextureCache =
    std::unordered_map<TextureVariantKey, std::optional<DecodedTexture>, TextureVariantKeyHash>;
// Scene texture indices of macro and detail textures (always unmasked).
using AttachmentImageCache = std::unordered_map<SceneObjectId, std::size_t, SceneObjectIdHash>;

// What load_materials builds: the scene's first texture images, one material and one texture
// name per surface (in surface order), and the window masks by texture index.
struct SurfaceMaterials {
    std::vector<TextureImage> textures;
    std::vector<SurfaceMaterial> materials;
    std::vector<std::optional<std::string>> texture_names;  // "Package.Group.Name"
    std::map<std::size_t, TransmissionMask> transmission_masks;
    // The surfaces that met a package the installation lacks, through their texture or what
    // it needs (its palette, animation frames, macro or detail texture).
    std::vector<MissingPackageUse> missing_package_uses;
};

// One material per BSP surface of the level: textures resolved from the level's package (the
// LevelInfo default texture, without its flags, where a surface names none), decoded once
// and expanded once per masked variant, with macro, detail and per-frame attachments,
// transmission and window masks from `masks`. Never fails: a surface that meets a problem is
// logged and gets a simpler material (a missing texture shows the fallback texture). Animations of the textures are appended to
// `animations`.
[[nodiscard]] SurfaceMaterials load_materials(
    package::PackageStore& store, const SceneObject& level,
    std::span<const map::BspSurface> surfaces, const std::optional<SceneObject>& default_texture,
    TextureAnimations& animations,
    std::span<const window_masks::Entry> masks = window_masks::built_in());

// The scene texture of a macro or detail texture `reference` read in `owner`, with its
// DrawScale; nothing for a none reference. Decoded without animation and appended unmasked
// once per object. Errors: Resolve, and those of decode_texture and append_texture_image.
[[nodiscard]] std::expected<std::optional<std::pair<std::size_t, float>>, TextureError>
load_texture_attachment(package::PackageStore& store,
                        const std::shared_ptr<const package::Package>& owner,
                        package::ObjectReference reference, DecodedTextureCache& decoded,
                        AttachmentImageCache& images, std::vector<TextureImage>& textures,
                        TextureAnimations& animations);

}  // namespace quorvel::scene
