/*
 * Decodes the moving parts of textures while a scene loads. decode_generic_texture_animation walks
 * a texture's AnimNext chain into a GenericTextureAnimation, and animated_generic_texture turns
 * that into a steppable AnimatedGenericTexture with one prepared image and one byte list per
 * frame. decode_ice_dependency decodes an ice input's palette, chain and optional water, and
 * register_ice_dependency files the result into the shared TextureAnimations. References are
 * resolved through the PackageStore in the package of the object that holds them. Every resolver,
 * decoder or shape problem is returned at once as a TextureError.
 */
#include "scene/loader/texture_animations.h"

#include <string>

#include "scene/loader/decoded_texture.h"
#include "scene/texture_overrides.h"

namespace quorvel::scene {

namespace {

using texture_failure::TextureFault;

// Wraps a fault code as the unexpected result that the functions here return.
std::unexpected<TextureError> fail(TextureFault fault) {
    return std::unexpected(texture_fault(fault));
}

// Wet, ice or fire settings mark a texture whose pixels are computed each step rather than stored.
bool is_procedural(const texture::Texture& texture) {
    return texture.wet || texture.ice || texture.fire;
}

// A procedural texture computes its pixels, so a replacement file cannot stand for it.
std::optional<TextureImage> replacement_for(const package::PackageStore& store,
                                            const SceneObject& object,
                                            const texture::Texture& texture) {
    // Without a first mip there is no size to ask the override lookup for, so no replacement is
    // tried.
    if (is_procedural(texture) || texture.mips.empty()) return std::nullopt;
    return texture_overrides::load_texture_override(store, object, texture.mips.front().width,
                                                    texture.mips.front().height);
}

// The export `reference` names, seen from `owner`'s package; nothing for none.
std::expected<std::optional<SceneObject>, TextureError> resolve(
    package::PackageStore& store, const std::shared_ptr<const package::Package>& owner,
    package::ObjectReference reference) {
    // A resolver failure becomes a TextureError. An empty result is a none reference, reported as
    // nullopt rather than as an error.
    auto resolved = store.resolve(owner, reference);
    if (!resolved) return std::unexpected(texture_error(std::move(resolved.error())));
    if (!*resolved) return std::nullopt;
    return SceneObject{std::move((*resolved)->package), (*resolved)->export_index};
}

std::expected<texture::Texture, TextureError> decode(const SceneObject& object) {
    auto decoded = texture::Texture::decode(*object.package, object.export_index);
    if (!decoded) return std::unexpected(texture_error(std::move(decoded.error())));
    return std::move(*decoded);
}

// The palette `texture` names, decoded; `missing` when it names none.
std::expected<texture::Palette, TextureError> palette_of(package::PackageStore& store,
                                                         const SceneObject& owner,
                                                         const texture::Texture& texture,
                                                         TextureFault missing) {
    // The palette is resolved in the owner's own package, so each frame of a chain that crosses
    // packages finds its own palette.
    auto resolved = resolve(store, owner.package, texture.palette);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    // The caller picks the fault, so chain frames and ice inputs report a missing palette
    // differently.
    if (!*resolved) return fail(missing);
    auto palette = texture::Palette::decode(*(*resolved)->package, (*resolved)->export_index);
    if (!palette) return std::unexpected(texture_error(std::move(palette.error())));
    return std::move(*palette);
}

}  // namespace

std::expected<std::optional<GenericTextureAnimation>, TextureError>
decode_generic_texture_animation(package::PackageStore& store, const SceneObject& root,
                                 const texture::Texture& root_texture,
                                 const texture::Palette& root_palette) {
    // A root with no next link is not animated: the result is nullopt, not a one-frame chain.
    if (root_texture.anim_next.is_none()) return std::nullopt;
    // Every later frame must match this first-mip width and height.
    if (root_texture.mips.empty()) return fail(TextureFault::NoMipLevels);
    const std::uint32_t width = root_texture.mips.front().width;
    const std::uint32_t height = root_texture.mips.front().height;

    GenericTextureAnimation chain;
    // Maps each visited object to its frame index. The root is index 0, so a link back to the root
    // loops to frame 0.
    std::unordered_map<SceneObjectId, std::size_t, SceneObjectIdHash> seen{{root.id(), 0}};
    // frames and next_frames grow together: next_frames[i] is filled when frame i's link is
    // resolved, one pass after frame i is pushed.
    chain.frames.push_back({root_texture, root_palette, root.package});
    std::vector<std::optional<TextureImage>> replacements{
        replacement_for(store, root, root_texture)};
    // Each step appends a frame or ends the chain, and the frame count is capped, so the walk
    // ends however the AnimNext links are laid out.
    for (;;) {
        // Taken again on each pass because the push_back below may move the frames.
        const ChainFrame& current = chain.frames.back();
        // The link is resolved in the current frame's package, not the root's.
        auto next = resolve(store, current.package, current.texture.anim_next);
        if (!next) return std::unexpected(std::move(next.error()));
        if (!*next) {
            // A none link ends the chain. The absent successor sends the stepper back to frame 0.
            chain.next_frames.push_back(std::nullopt);
            break;
        }
        const SceneObject& object = **next;
        // A link to a frame already seen closes a loop at that frame. For example, A→B→C→B gives
        // frames [A,B,C] and next_frames [1,2,1].
        if (const auto loop = seen.find(object.id()); loop != seen.end()) {
            chain.next_frames.push_back(loop->second);
            break;
        }
        auto frame = decode(object);
        if (!frame) return std::unexpected(std::move(frame.error()));
        if (frame->mips.empty()) return fail(TextureFault::FrameWithoutMips);
        if (frame->mips.front().width != width || frame->mips.front().height != height)
            return fail(TextureFault::FrameSizeDiffers);
        auto palette = palette_of(store, object, *frame, TextureFault::FrameWithoutPalette);
        if (!palette) return std::unexpected(std::move(palette.error()));

        // The new frame's index is the current count, recorded before the push that gives it that
        // position.
        const std::size_t index = chain.frames.size();
        seen.emplace(object.id(), index);
        chain.next_frames.push_back(index);
        replacements.push_back(replacement_for(store, object, *frame));
        chain.frames.push_back({std::move(*frame), std::move(*palette), object.package});
        // Checked after the push, so max_chain_frames frames pass and one more fails.
        if (chain.frames.size() > max_chain_frames) return fail(TextureFault::ChainTooLong);
    }

    // A chain is replaced wholly or not at all: frames of mixed pictures would flicker.
    bool whole = true;
    // whole stays true only if every frame has a replacement of frame 0's replacement size. A
    // missing first replacement makes it false at the first test.
    for (const auto& image : replacements)
        whole = whole && image && image->width == replacements.front()->width &&
                image->height == replacements.front()->height;
    if (whole) {
        chain.replacement_images.emplace();
        for (auto& image : replacements) chain.replacement_images->push_back(std::move(*image));
    }
    // Rates and prime count come from the root alone; the other frames' values are ignored.
    chain.min_frame_rate = root_texture.min_frame_rate;
    chain.max_frame_rate = root_texture.max_frame_rate;
    chain.prime_count = root_texture.prime_count;
    return chain;
}

std::expected<AnimatedGenericTexture, TextureError> animated_generic_texture(
    const SceneObjectId& object, std::optional<std::size_t> texture_index,
    const GenericTextureAnimation& animation, bool masked, bool keep_mips) {
    AnimatedGenericTexture out{.texture_index = texture_index, .object = object};
    // Replacement images are copied as they are, so `masked` has no effect on them.
    if (animation.replacement_images) {
        out.images = *animation.replacement_images;
    } else {
        for (const auto& frame : animation.frames) {
            // Each frame is converted with its own palette.
            auto image = authored_texture_image(frame.texture, frame.palette, masked);
            if (!image) return std::unexpected(std::move(image.error()));
            out.images.push_back(std::move(*image));
        }
    }
    // Dropping the mips leaves only the full-size RGBA of each frame.
    if (!keep_mips)
        for (auto& image : out.images) image.mips.clear();
    // frame_pixels holds each frame's raw palette indices. The stepper writes them into
    // runtime_pixels when the chain changes frame, for ice textures to read.
    for (const auto& frame : animation.frames) {
        if (frame.texture.mips.empty()) return fail(TextureFault::FrameWithoutMips);
        out.frame_pixels.push_back(frame.texture.mips.front().data);
    }
    // current_frame and accumulator keep their defaults, so the chain starts at frame 0 with no
    // time stored.
    out.next_frames = animation.next_frames;
    out.min_frame_rate = animation.min_frame_rate;
    out.max_frame_rate = animation.max_frame_rate;
    out.prime_count = animation.prime_count;
    return out;
}

std::expected<DecodedIceDependency, TextureError> decode_ice_dependency(
    package::PackageStore& store, const SceneObject& object, const texture::Texture& texture) {
    // An ice input may not itself be ice.
    if (texture.ice) return fail(TextureFault::RecursiveIce);
    if (texture.mips.empty()) return fail(TextureFault::IceDependencyWithoutMips);
    const auto& mip = texture.mips.front();
    DecodedIceDependency out{.object = object.id(), .size = {mip.width, mip.height}};
    auto palette = palette_of(store, object, texture, TextureFault::IceDependencyWithoutPalette);
    if (!palette) return std::unexpected(std::move(palette.error()));
    out.palette = std::move(*palette);
    // The input's own palette serves as the root palette of its chain.
    auto chain = decode_generic_texture_animation(store, object, texture, out.palette);
    if (!chain) return std::unexpected(std::move(chain.error()));
    out.generic = std::move(*chain);

    // A wet input animates water at its own first-mip size, seeded from the first mip of its
    // source texture. The source is resolved in the input's package.
    if (texture.wet) {
        auto source_object = resolve(store, object.package, texture.wet->source_texture);
        if (!source_object) return std::unexpected(std::move(source_object.error()));
        if (!*source_object) return fail(TextureFault::IceWaterWithoutSource);
        auto source = decode(**source_object);
        if (!source) return std::unexpected(std::move(source.error()));
        if (source->mips.empty()) return fail(TextureFault::IceWaterSourceWithoutMips);
        const auto& source_mip = source->mips.front();
        auto water = texture.wet->animate(mip.width, mip.height, source_mip.width,
                                          source_mip.height, source_mip.data);
        if (!water) return std::unexpected(texture_error(std::move(water.error())));
        out.water = std::move(*water);
    }
    // Fire settings of an input are not animated: the ice reads its stored pixels.
    if (out.water) {
        const auto pixels = out.water->pixels();
        out.runtime_pixels.assign(pixels.begin(), pixels.end());
    } else {
        out.runtime_pixels = mip.data;
    }
    return out;
}

std::expected<void, TextureError> register_ice_dependency(TextureAnimations& animations,
                                                          const DecodedIceDependency& dependency) {
    // The first registration wins. A later one with the same object returns success and adds
    // nothing, even if its data differ.
    if (animations.runtime_pixels.contains(dependency.object)) return {};
    animations.runtime_pixels.emplace(dependency.object, dependency.runtime_pixels);
    // Water with no texture index is stepped only to refresh runtime_pixels.
    if (dependency.water)
        animations.water.push_back({.texture_index = std::nullopt,
                                    .object = dependency.object,
                                    .palette = dependency.palette,
                                    .animation = *dependency.water,
                                    .masked = false});
    if (dependency.generic) {
        // The chain is unmasked and has no texture index. It keeps its mips only when the input
        // has no water.
        auto chain = animated_generic_texture(dependency.object, std::nullopt, *dependency.generic,
                                              false, !dependency.water.has_value());
        if (!chain) return std::unexpected(std::move(chain.error()));
        animations.generic.push_back(std::move(*chain));
    }
    return {};
}

}  // namespace quorvel::scene
