/*
 * Turns a texture export into a DecodedTexture, then into scene images with registered animations.
 * decode_texture decodes the texture, checks its first mip, and resolves and decodes its palette.
 * Depending on which optional parts the texture has, it then decodes the generic animation chain,
 * the ice source and glass, or the wet source and its palette, or it looks for a replacement file
 * for a plain texture. append_texture_image pushes that result's first image onto the caller's
 * list, seeds the object's runtime pixel buffer once, and adds water, fire, ice and chain entries
 * to TextureAnimations that point back at the new index.
 */
#include "scene/loader/decoded_texture.h"

#include <algorithm>
#include <utility>

#include "scene/texture_overrides.h"

namespace quorvel::scene {

namespace {

using texture_failure::TextureFault;

// Wraps a fault code as the unexpected branch, so each check can return it directly from any
// std::expected-returning function here.
std::unexpected<TextureError> fail(TextureFault fault) {
    return std::unexpected(texture_fault(fault));
}

// The export `reference` names, seen from `owner`'s package; `missing` when it names none.
std::expected<SceneObject, TextureError> resolve_required(package::PackageStore& store,
                                                          const SceneObject& owner,
                                                          package::ObjectReference reference,
                                                          TextureFault missing) {
    // Resolution either fails outright, which is converted and passed through, or succeeds with
    // nothing found; the second case becomes the caller's chosen fault, so a missing palette and a
    // missing ice source can be told apart.
    auto resolved = store.resolve(owner.package, reference);
    if (!resolved) return std::unexpected(texture_error(std::move(resolved.error())));
    if (!*resolved) return fail(missing);
    // The result carries the package that holds the resolved export, not necessarily owner's
    // package.
    return SceneObject{std::move((*resolved)->package), (*resolved)->export_index};
}

// Decodes the export at object's index from its own package; decoder errors are converted to
// TextureError, and decode_palette below does the same for palette exports.
std::expected<texture::Texture, TextureError> decode(const SceneObject& object) {
    auto decoded = texture::Texture::decode(*object.package, object.export_index);
    if (!decoded) return std::unexpected(texture_error(std::move(decoded.error())));
    return std::move(*decoded);
}

std::expected<texture::Palette, TextureError> decode_palette(const SceneObject& object) {
    auto palette = texture::Palette::decode(*object.package, object.export_index);
    if (!palette) return std::unexpected(texture_error(std::move(palette.error())));
    return std::move(*palette);
}

// The image of a procedural texture's current pixels: the first mip's size, no mip images.
TextureImage procedural_image(std::vector<std::uint8_t> rgba, const texture::MipLevel& mip) {
    return TextureImage{.rgba = std::move(rgba),
                        .mips = {},
                        .width = mip.width,
                        .height = mip.height,
                        .logical_width = mip.width,
                        .logical_height = mip.height};
}

// Shared converter for texture-library results whose value type varies (animations, RGBA buffers,
// fire heat).
template <typename T>
std::expected<T, TextureError> decoded_or_error(std::expected<T, texture::Error> result) {
    if (!result) return std::unexpected(texture_error(std::move(result.error())));
    return std::move(*result);
}

// Starts the ice of `texture` over its source and glass textures.
std::expected<DecodedIceTexture, TextureError> decode_ice(package::PackageStore& store,
                                                          const SceneObject& object,
                                                          const texture::Texture& texture) {
    // Called only when texture.ice is set, so the dereference relies on the caller's check.
    const auto& ice = *texture.ice;
    // Both inputs are resolved and decoded before either becomes a dependency, so a missing glass
    // texture fails before any dependency work is done for the source.
    auto source_object =
        resolve_required(store, object, ice.source_texture, TextureFault::IceWithoutSource);
    if (!source_object) return std::unexpected(std::move(source_object.error()));
    auto source_texture = decode(*source_object);
    if (!source_texture) return std::unexpected(std::move(source_texture.error()));
    auto glass_object =
        resolve_required(store, object, ice.glass_texture, TextureFault::IceWithoutGlass);
    if (!glass_object) return std::unexpected(std::move(glass_object.error()));
    auto glass_texture = decode(*glass_object);
    if (!glass_texture) return std::unexpected(std::move(glass_texture.error()));
    // The ice animation reads each dependency's size and runtime_pixels, not the packaged mips of
    // the decoded input textures.
    auto source = decode_ice_dependency(store, *source_object, *source_texture);
    if (!source) return std::unexpected(std::move(source.error()));
    auto glass = decode_ice_dependency(store, *glass_object, *glass_texture);
    if (!glass) return std::unexpected(std::move(glass.error()));

    // decode_texture has already rejected an empty mip list and a zero-sized first mip, so front()
    // and its dimensions are usable here.
    const auto& mip = texture.mips.front();
    // Arguments run: output size from this texture's first mip, source size, frame-rate bounds,
    // source pixels, glass size and pixels, then prime_count.
    auto animation = decoded_or_error(ice.animate(
        mip.width, mip.height, source->size.first, source->size.second, texture.min_frame_rate,
        texture.max_frame_rate, source->runtime_pixels, glass->size.first, glass->size.second,
        glass->runtime_pixels, texture.prime_count));
    if (!animation) return std::unexpected(std::move(animation.error()));
    // The two dependencies are kept so append_texture_image can register them as inputs next to
    // the ice entry.
    return DecodedIceTexture{std::move(*animation), std::move(*source), std::move(*glass)};
}

// Starts the water of a wet texture over its source; the water's pixels are the source's
// palette indices, so the source's palette comes with it.
std::expected<std::pair<std::optional<texture::WaterAnimation>, texture::Palette>, TextureError>
decode_water(package::PackageStore& store, const SceneObject& object,
             const texture::Texture& texture) {
    // texture.wet is known to be set by decode_texture's check before this call.
    auto source_object = resolve_required(store, object, texture.wet->source_texture,
                                          TextureFault::WetWithoutSource);
    if (!source_object) return std::unexpected(std::move(source_object.error()));
    auto source = decode(*source_object);
    if (!source) return std::unexpected(std::move(source.error()));
    // The water samples the source's first mip, so a source with no mips is rejected before
    // front() is taken.
    if (source->mips.empty()) return fail(TextureFault::WetSourceWithoutMips);
    const auto& mip = texture.mips.front();
    const auto& source_mip = source->mips.front();
    // The water runs at this texture's first-mip size while reading the source's raw first-mip
    // bytes at the source's own size.
    auto water = decoded_or_error(texture.wet->animate(mip.width, mip.height, source_mip.width,
                                                       source_mip.height, source_mip.data));
    if (!water) return std::unexpected(std::move(water.error()));
    // The palette reference belongs to the source export, so it is resolved from source_object's
    // package rather than from the wet texture's.
    auto palette_object = resolve_required(store, *source_object, source->palette,
                                           TextureFault::WetSourceWithoutPalette);
    if (!palette_object) return std::unexpected(std::move(palette_object.error()));
    auto palette = decode_palette(*palette_object);
    if (!palette) return std::unexpected(std::move(palette.error()));
    return std::pair{std::move(*water), std::move(*palette)};
}

// Starts the fire of `decoded` for the scene texture `index`, or subscribes that texture to
// the fire already running for the same object; either way the image shows the fire now.
std::expected<void, TextureError> register_fire(std::vector<TextureImage>& textures,
                                                TextureAnimations& animations,
                                                const DecodedTexture& decoded, std::size_t index,
                                                bool masked) {
    // Fire is shared per object: a linear search by object id finds a fire already started by an
    // earlier append of the same texture, for example once masked and once unmasked.
    const auto running = std::find_if(
        animations.fire.begin(), animations.fire.end(),
        [&](const AnimatedFireTexture& fire) { return fire.object == decoded.object; });
    if (running != animations.fire.end()) {
        // Each subscriber records its own masked flag, so one fire can fill several images with
        // and without transparency.
        running->subscribers.push_back({index, masked});
        // Renders with the running fire's stored palette, not decoded.palette, so every subscriber
        // matches the first registration.
        auto rgba = decoded_or_error(running->animation.rgba(running->palette, masked));
        if (!rgba) return std::unexpected(std::move(rgba.error()));
        textures[index].rgba = std::move(*rgba);
        return {};
    }
    const auto& texture = decoded.texture;
    // append_texture_image checked for an empty mip list before calling, so front() is valid.
    const auto& mip = texture.mips.front();
    auto fire =
        decoded_or_error(texture.fire->animate(mip.width, mip.height, texture.prime_count,
                                               texture.min_frame_rate, texture.max_frame_rate));
    if (!fire) return std::unexpected(std::move(fire.error()));
    auto rgba = decoded_or_error(fire->rgba(decoded.palette, masked));
    if (!rgba) return std::unexpected(std::move(rgba.error()));
    textures[index].rgba = std::move(*rgba);  // the packaged mip images stay
    // The heat field replaces the runtime pixels that append_texture_image seeded from the
    // packaged mip just before this call, so readers of runtime_pixels see the fire's state.
    const auto heat = fire->heat();
    animations.runtime_pixels[decoded.object].assign(heat.begin(), heat.end());
    // A new fire entry starts with this texture as its only subscriber; later appends of the same
    // object join it above.
    animations.fire.push_back({.object = decoded.object,
                               .palette = decoded.palette,
                               .animation = std::move(*fire),
                               .subscribers = {{index, masked}}});
    return {};
}

// The image a texture shows before any step: the running procedural picture, a replacement
// (the chain's first when the chain is replaced), else the packaged pixels with their mips.
std::expected<TextureImage, TextureError> first_image(const DecodedTexture& decoded, bool masked) {
    const auto& mip = decoded.texture.mips.front();
    // Water wins when both water and ice are present; both render through decoded.palette, which
    // for a wet texture is the source's palette.
    if (decoded.water || decoded.ice) {
        auto rgba = decoded.water ? decoded.water->rgba(decoded.palette, masked)
                                  : decoded.ice->animation.rgba(decoded.palette, masked);
        if (!rgba) return std::unexpected(texture_error(std::move(rgba.error())));
        return procedural_image(std::move(*rgba), mip);
    }
    // A chain with replacement images shows its first frame; this comes before
    // decoded.replacement, which decode_texture only loads when there is no chain.
    if (decoded.generic && decoded.generic->replacement_images)
        return decoded.generic->replacement_images->front();
    if (decoded.replacement) return *decoded.replacement;
    // Plain case: packaged pixels with every mip level, through the texture's palette.
    return authored_texture_image(decoded.texture, decoded.palette, masked);
}

}  // namespace

// Checks run in order and stop at the first failure: texture decode, mip presence, first-mip size,
// palette reference, palette decode, then the optional chain, ice and water parts.
std::expected<DecodedTexture, TextureError> decode_texture(package::PackageStore& store,
                                                           const SceneObject& object,
                                                           bool animation) {
    auto texture = decode(object);
    if (!texture) return std::unexpected(std::move(texture.error()));
    // Rejecting an empty mip list and a zero-sized first mip here lets the later code take
    // mips.front() and its width and height without checks.
    if (texture->mips.empty()) return fail(TextureFault::NoMipLevels);
    const auto& mip = texture->mips.front();
    if (mip.width == 0 || mip.height == 0) return fail(TextureFault::ZeroMipDimensions);
    auto palette_object =
        resolve_required(store, object, texture->palette, TextureFault::NoPaletteReference);
    if (!palette_object) return std::unexpected(std::move(palette_object.error()));
    auto palette = decode_palette(*palette_object);
    if (!palette) return std::unexpected(std::move(palette.error()));

    // The texture is moved in only at the end, because the chain, ice and water decoders below
    // still read *texture.
    DecodedTexture out{.texture = {}, .object = object.id(), .palette = std::move(*palette)};
    if (animation) {
        // The chain is given the texture's own palette, before a wet texture replaces out.palette
        // with its source's palette.
        auto chain = decode_generic_texture_animation(store, object, *texture, out.palette);
        if (!chain) return std::unexpected(std::move(chain.error()));
        out.generic = std::move(*chain);
    }
    if (texture->ice) {
        auto ice = decode_ice(store, object, *texture);
        if (!ice) return std::unexpected(std::move(ice.error()));
        out.ice.emplace(std::move(*ice));
    }
    if (texture->wet) {
        auto water = decode_water(store, object, *texture);
        if (!water) return std::unexpected(std::move(water.error()));
        out.water = std::move(water->first);
        out.palette = std::move(water->second);
    }
    // Replacement files are looked up only with no chain and no procedural part; fire counts here
    // although it is started later, at append time.
    if (!out.generic && !texture->ice && !texture->wet && !texture->fire)
        out.replacement =
            texture_overrides::load_texture_override(store, object, mip.width, mip.height);
    out.texture = std::move(*texture);
    return out;
}

std::expected<TextureImage, TextureError> authored_texture_image(const texture::Texture& texture,
                                                                 const texture::Palette& palette,
                                                                 bool masked) {
    // Checks the mips itself, since callers can pass any texture.
    if (texture.mips.empty()) return fail(TextureFault::NoMipLevels);
    auto rgba = decoded_or_error(texture.rgba(0, palette, masked));
    if (!rgba) return std::unexpected(std::move(rgba.error()));
    // Level 0 becomes the main image at mips[0]'s size; levels 1 onward go to image.mips with
    // their own sizes. For example, levels of 64, 32 and 16 pixels give a 64×64 image plus 32×32
    // and 16×16 mips.
    TextureImage image = procedural_image(std::move(*rgba), texture.mips.front());
    for (std::size_t level = 1; level < texture.mips.size(); ++level) {
        // Any level that fails to decode aborts the whole image.
        auto mip = decoded_or_error(texture.rgba(level, palette, masked));
        if (!mip) return std::unexpected(std::move(mip.error()));
        image.mips.push_back(
            {std::move(*mip), texture.mips[level].width, texture.mips[level].height});
    }
    return image;
}

std::expected<std::size_t, TextureError> append_texture_image(std::vector<TextureImage>& textures,
                                                              TextureAnimations& animations,
                                                              const DecodedTexture& decoded,
                                                              bool masked, bool register_chain) {
    const auto& texture = decoded.texture;
    // Checked here too, because first_image, the runtime-pixel seeding and register_fire all read
    // mips.front().
    if (texture.mips.empty()) return fail(TextureFault::NoMipLevels);
    const auto& mip = texture.mips.front();

    auto image = first_image(decoded, masked);
    if (!image) return std::unexpected(std::move(image.error()));
    // Every animation entry below stores this index to update that slot of textures.
    const std::size_t index = textures.size();
    textures.push_back(std::move(*image));

    // Runtime pixels are per object, not per image: the first append seeds them and a second
    // append of the same object keeps the existing buffer. Water and ice provide their animated
    // pixels; otherwise the packaged first-mip bytes are used.
    if (!animations.runtime_pixels.contains(decoded.object)) {
        std::vector<std::uint8_t> pixels;
        if (decoded.water)
            pixels.assign(decoded.water->pixels().begin(), decoded.water->pixels().end());
        else if (decoded.ice)
            pixels.assign(decoded.ice->animation.pixels().begin(),
                          decoded.ice->animation.pixels().end());
        else
            pixels = mip.data;
        animations.runtime_pixels.emplace(decoded.object, std::move(pixels));
    }
    // Unlike fire, water gets one entry per append, each with its own masked flag and target
    // index.
    if (decoded.water)
        animations.water.push_back({.texture_index = index,
                                    .object = decoded.object,
                                    .palette = decoded.palette,
                                    .animation = *decoded.water,
                                    .masked = masked});
    // Fire is started here rather than in decode_texture; register_fire overwrites the just-pushed
    // image's rgba with the current fire frame.
    if (texture.fire) {
        auto fire = register_fire(textures, animations, decoded, index, masked);
        if (!fire) return std::unexpected(std::move(fire.error()));
    }
    if (decoded.ice) {
        // Source and glass are registered before the ice entry that names them by object id.
        for (const auto* dependency : {&decoded.ice->source, &decoded.ice->glass}) {
            auto registered = register_ice_dependency(animations, *dependency);
            if (!registered) return std::unexpected(std::move(registered.error()));
        }
        animations.ice.push_back({.animation = decoded.ice->animation,
                                  .object = decoded.object,
                                  .palette = decoded.palette,
                                  .source = decoded.ice->source.object,
                                  .glass = decoded.ice->glass.object,
                                  .texture_index = index,
                                  .source_size = decoded.ice->source.size,
                                  .glass_size = decoded.ice->glass.size,
                                  .masked = masked});
    }
    // A decoded chain is only registered when asked; without register_chain, the first image may
    // still come from the chain's replacement images.
    if (register_chain && decoded.generic) {
        // Mip levels are kept for the chain only when no wet, fire or ice animation also rewrites
        // this image.
        const bool keep_mips = !texture.wet && !texture.fire && !texture.ice;
        auto chain =
            animated_generic_texture(decoded.object, index, *decoded.generic, masked, keep_mips);
        if (!chain) return std::unexpected(std::move(chain.error()));
        animations.generic.push_back(std::move(*chain));
    }
    return index;
}

}  // namespace quorvel::scene
