#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "package/package.h"
#include "package/resolver.h"
#include "scene/object.h"
#include "scene/render.h"
#include "scene/texture_error.h"
#include "texture/fire.h"
#include "texture/ice.h"
#include "texture/palette.h"
#include "texture/texture.h"
#include "texture/water.h"

namespace quorvel::scene {

// The most frames one AnimNext chain may have; a longer chain is refused, not followed.
inline constexpr std::size_t max_chain_frames = 4096;

// A running water surface. `texture_index` is absent for water that only feeds an ice texture.
struct AnimatedWaterTexture {
    std::optional<std::size_t> texture_index{};
    SceneObjectId object{};
    texture::Palette palette{};
    texture::WaterAnimation animation;
    bool masked = false;
};

// One scene texture that shows a fire, with its own masked flag.
struct FireTextureSubscriber {
    std::size_t texture_index = 0;
    bool masked = false;
};

// A running fire, computed once per step however many scene textures show it.
struct AnimatedFireTexture {
    SceneObjectId object{};
    texture::Palette palette{};
    texture::FireAnimation animation;
    std::vector<FireTextureSubscriber> subscribers{};
};

// A running ice texture: a glass texture panned over a source, both read each step from the
// latest bytes the scene keeps for them.
struct AnimatedIceTexture {
    texture::IceAnimation animation;
    SceneObjectId object{};
    texture::Palette palette{};
    SceneObjectId source{};
    SceneObjectId glass{};
    std::size_t texture_index = 0;
    std::pair<std::uint32_t, std::uint32_t> source_size{};
    std::pair<std::uint32_t, std::uint32_t> glass_size{};
    bool masked = false;
};

// A steppable AnimNext chain: one prepared image and one byte list per frame, so a step only
// copies. `texture_index` is absent for a chain that only feeds an ice texture.
struct AnimatedGenericTexture {
    std::optional<std::size_t> texture_index{};
    SceneObjectId object{};  // the root texture
    std::vector<TextureImage> images{};
    // Per frame, the palette indices of its first mip.
    std::vector<std::vector<std::uint8_t>> frame_pixels{};
    std::vector<std::optional<std::size_t>> next_frames{};  // absent: back to frame 0
    std::size_t current_frame = 0;
    float accumulator = 0.0f;
    float min_frame_rate = 0.0f;
    float max_frame_rate = 0.0f;
    std::uint8_t prime_count = 0;
    std::uint8_t primed = 0;
};

// The macro and detail textures of one frame of a chain (scale 1.0 where there is none).
struct SurfaceAttachmentFrame {
    std::optional<std::size_t> macro_texture{};
    std::optional<std::size_t> detail_texture{};
    float macro_scale = 1.0f;
    float detail_scale = 1.0f;
};

// Per-frame attachments of a material whose base texture is the chain `generic_index`.
struct AnimatedSurfaceAttachments {
    std::vector<SurfaceAttachmentFrame> frames{};
    std::size_t material_index = 0;
    std::size_t generic_index = 0;
};

// One frame of a decoded chain: its texture, its own palette and the package it lives in.
struct ChainFrame {
    texture::Texture texture{};
    texture::Palette palette{};
    std::shared_ptr<const package::Package> package{};
};

// A decoded AnimNext chain. Frame 0 is the root; every frame has the root's first-mip size.
struct GenericTextureAnimation {
    std::vector<ChainFrame> frames{};
    std::vector<std::optional<std::size_t>> next_frames{};
    // One replacement image per frame, present only when every frame has one of one size.
    std::optional<std::vector<TextureImage>> replacement_images{};
    float min_frame_rate = 0.0f;
    float max_frame_rate = 0.0f;
    std::uint8_t prime_count = 0;
};

// One input (source or glass) of an ice texture.
struct DecodedIceDependency {
    SceneObjectId object{};
    std::vector<std::uint8_t> runtime_pixels{};  // the water's pixels, else the first mip's
    texture::Palette palette{};
    std::optional<texture::WaterAnimation> water{};
    std::optional<GenericTextureAnimation> generic{};
    std::pair<std::uint32_t, std::uint32_t> size{};  // first mip
};

// Everything that moves in a scene's textures, stepped in list order by tick_textures. Entries
// are only appended while the scene loads; `runtime_pixels` holds the latest palette-index
// bytes of every registered texture object, which ice textures read.
struct TextureAnimations {
    std::vector<AnimatedWaterTexture> water{};
    std::vector<AnimatedFireTexture> fire{};
    std::vector<AnimatedIceTexture> ice{};
    std::vector<AnimatedGenericTexture> generic{};
    std::vector<AnimatedSurfaceAttachments> surface_attachments{};
    std::unordered_map<SceneObjectId, std::vector<std::uint8_t>, SceneObjectIdHash>
        runtime_pixels{};
};

// The AnimNext chain of `root` (whose decoded texture and palette are given), each frame's
// references resolved in its own package; nothing when the root names no next frame. A loop
// ends the chain where it closes. Errors: BadTexture (NoMipLevels, FrameWithoutMips,
// FrameSizeDiffers, FrameWithoutPalette, ChainTooLong), Resolve, Decoder.
[[nodiscard]] std::expected<std::optional<GenericTextureAnimation>, TextureError>
decode_generic_texture_animation(package::PackageStore& store, const SceneObject& root,
                                 const texture::Texture& root_texture,
                                 const texture::Palette& root_palette);

// A steppable chain: the replacement images when the chain has them, else every frame
// converted to RGBA (`masked`: index 0 transparent); without `keep_mips` only full-size pixels
// are kept. Errors: BadTexture (FrameWithoutMips), Decoder.
[[nodiscard]] std::expected<AnimatedGenericTexture, TextureError> animated_generic_texture(
    const SceneObjectId& object, std::optional<std::size_t> texture_index,
    const GenericTextureAnimation& animation, bool masked, bool keep_mips);

// The source or glass input of an ice texture: its palette, its current pixels and the water
// or frame chain that moves them. Errors: BadTexture (RecursiveIce, IceDependencyWithoutMips,
// IceDependencyWithoutPalette, IceWaterWithoutSource, IceWaterSourceWithoutMips), Resolve,
// Decoder, and those of decode_generic_texture_animation.
[[nodiscard]] std::expected<DecodedIceDependency, TextureError> decode_ice_dependency(
    package::PackageStore& store, const SceneObject& object, const texture::Texture& texture);

// Registers an ice input once per object: its runtime pixels, its water and its chain (not
// shown by any scene texture). An object registered before keeps its first registration.
// What was added before a failure stays. Errors: those of animated_generic_texture.
[[nodiscard]] std::expected<void, TextureError> register_ice_dependency(
    TextureAnimations& animations, const DecodedIceDependency& dependency);

}  // namespace quorvel::scene
