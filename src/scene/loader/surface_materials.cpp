/*
 * Turns each BSP surface of a level into a SurfaceMaterial, decoding its texture and adding
 * images, macro and detail attachments, window masks and animated-texture attachments to the
 * output and animation lists. load_materials makes one Build holding the store, the caches and the
 * output, and calls Build::material once per surface in order. Decoded textures, surface images
 * and attachment images are therefore shared across one call's surfaces. bsp_surface_material
 * merges poly flags with a texture's own flags into a blend kind and switches.
 * load_texture_attachment resolves, decodes and appends a non-surface texture through the same
 * caches. Problems are logged per surface and never stop the loop.
 */
#include "scene/loader/surface_materials.h"

#include <string_view>

#include "base/ascii.h"
#include "scene/detail/log.h"
#include "scene/loader/missing_packages.h"
#include "texture/surface_flags.h"

namespace quorvel::scene {

namespace {

// Textures of these packages are never treated as windows: one is a glasshouse whose panes
// would flood it with daylight, the other names outdoor textures "window" that are no glass.
constexpr std::string_view no_transmission_package = "hub2_greenhouse";
constexpr std::string_view outdoor_package = "pm_outside";

// Whether daylight passes through a surface showing the texture `name`, given what its poly
// flags say.
bool transmits(const std::optional<std::string>& name, bool poly_flag) {
    // Without a texture name the poly flag alone decides.
    if (!name) return poly_flag;
    // The package is the text before the first dot: "Pkg.Group.Tex" gives "Pkg", and a name with
    // no dot is used whole.
    const std::string_view package = std::string_view{*name}.substr(0, name->find('.'));
    // This check comes before the poly flag, so it overrides even a flagged surface; the outdoor
    // check below only stops the name test.
    if (base::ascii_iequals(package, no_transmission_package)) return false;
    if (poly_flag) return true;
    if (base::ascii_iequals(package, outdoor_package)) return false;
    return texture::is_window_texture_name(*name);
}

using Attachment = std::optional<std::pair<std::size_t, float>>;

// Attachment index and scale, 1.0 where there is none.
std::pair<std::optional<std::size_t>, float> split(const Attachment& attachment) {
    if (!attachment) return {std::nullopt, 1.0f};
    return {attachment->first, attachment->second};
}

// Everything one load_materials call shares between its surfaces.
struct Build {
    package::PackageStore& store;
    TextureAnimations& animations;
    std::span<const window_masks::Entry> masks;
    // Keyed by object and variant; an empty entry records a failed surface decode, so later
    // surfaces showing that texture do not decode it again.
    DecodedTextureCache decoded{};
    // One image per texture object and masked flag, shared by every surface that shows the same
    // pair.
    std::unordered_map<TextureVariantKey, std::size_t, TextureVariantKeyHash> surface_images{};
    // Attachment images are cached apart from surface images, keyed by object alone in
    // load_texture_attachment.
    AttachmentImageCache attachment_images{};
    // The textures whose decode failed for lack of a package: each surface showing one uses it.
    std::unordered_map<TextureVariantKey, package::resolve::MissingPackage, TextureVariantKeyHash>
        missing_textures{};
    // Filled surface by surface, then moved out as the result of load_materials.
    SurfaceMaterials out{};

    // Logs a surface's problem; one that comes of a missing package counts the surface as
    // using the package.
    void warn(std::string_view what, std::size_t surface_index, const TextureError& error) {
        detail::loader_log().log(problem_level(error), "{} surface_index={} error={:?}", what,
                                 surface_index, error.message());
        // The use is recorded with the surface index, so a surface hit twice is listed twice.
        if (const auto* missing = missing_package_of(error))
            out.missing_package_uses.push_back(
                {MissingPackageUse::User::Surface, surface_index, *missing});
    }

    std::expected<Attachment, TextureError> attachment(
        const std::shared_ptr<const package::Package>& owner, package::ObjectReference reference) {
        return load_texture_attachment(store, owner, reference, decoded, attachment_images,
                                       out.textures, animations);
    }

    // The per-frame macro and detail textures of a chain; the first failure drops them all.
    std::expected<std::vector<SurfaceAttachmentFrame>, TextureError> frame_attachments(
        const GenericTextureAnimation& chain, bool portal) {
        // Portal chains skip detail textures, as the single-texture path in material() does.
        std::vector<SurfaceAttachmentFrame> frames;
        for (const auto& frame : chain.frames) {
            auto macro = attachment(frame.package, frame.texture.macro_texture);
            if (!macro) return std::unexpected(std::move(macro.error()));
            Attachment detail;
            if (!portal) {
                auto found = attachment(frame.package, frame.texture.detail_texture);
                if (!found) return std::unexpected(std::move(found.error()));
                detail = *found;
            }
            SurfaceAttachmentFrame out;
            std::tie(out.macro_texture, out.macro_scale) = split(*macro);
            std::tie(out.detail_texture, out.detail_scale) = split(detail);
            frames.push_back(out);
        }
        return frames;
    }

    // The texture object a surface shows and whether it names it itself; nothing when the
    // surface gets the material of its poly flags alone.
    std::optional<std::pair<SceneObject, bool>> surface_texture(
        const SceneObject& level, const map::BspSurface& surface, std::size_t index,
        const std::optional<SceneObject>& fallback) {
        // A surface naming no texture shows the level's default, marked as not its own, so the
        // default's flags never shape the material.
        if (surface.texture.is_none()) {
            if (!fallback) return std::nullopt;
            return std::pair{*fallback, false};
        }
        auto resolved = store.resolve(level.package, surface.texture);
        // A resolve error is logged and the surface keeps its flags-only material.
        if (!resolved) {
            warn("could not resolve surface texture", index,
                 texture_error(std::move(resolved.error())));
            return std::nullopt;
        }
        // A reference that leads nowhere is not replaced by the default texture.
        if (!*resolved) return std::nullopt;
        return std::pair{SceneObject{std::move((*resolved)->package), (*resolved)->export_index},
                         true};
    }

    // The material of surface `index`, adding what it needs to the scene's textures.
    SurfaceMaterial material(const SceneObject& level, const map::BspSurface& surface,
                             std::size_t index, const std::optional<SceneObject>& fallback) {
        // Built first because every early exit below falls back to it.
        const auto flags_only = bsp_surface_material(surface.poly_flags, std::nullopt);
        const auto shown = surface_texture(level, surface, index, fallback);
        if (!shown) return flags_only;
        const auto& [object, own] = *shown;

        auto name = store.qualified_object_name({object.package, object.export_index});
        if (name)
            out.texture_names[index] = *name;
        else
            warn("could not name surface texture", index, texture_error(std::move(name.error())));
        // Stays empty when naming failed, since load_materials placed an empty slot for this index
        // before the call.
        const auto& texture_name = out.texture_names[index];

        const TextureVariantKey key{object.id(), true};
        auto cached = decoded.find(key);
        // First sight of this texture: a failed decode is stored as empty, and one caused by a
        // missing package is remembered.
        if (cached == decoded.end()) {
            auto result = decode_texture(store, object, true);
            std::optional<DecodedTexture> entry;
            if (result) {
                entry = std::move(*result);
            } else {
                warn("could not decode surface texture", index, result.error());
                if (const auto* missing = missing_package_of(result.error()))
                    missing_textures.emplace(key, *missing);
            }
            cached = decoded.emplace(key, std::move(entry)).first;
        } else if (const auto missing = missing_textures.find(key);
                   missing != missing_textures.end()) {
            out.missing_package_uses.push_back(
                {MissingPackageUse::User::Surface, index, missing->second});
        }
        if (!cached->second) return flags_only;
        const DecodedTexture& texture = *cached->second;

        // Texture flags count only when the surface names its texture itself; a default texture
        // adds its image but not its flags.
        auto material = bsp_surface_material(
            surface.poly_flags,
            own ? std::optional{SurfaceTextureFlags::of(texture.texture)} : std::nullopt);
        // An invisible surface that shows the sky is a window the sun shines through: it is
        // never drawn, but its image shapes the light, so it keeps the image (and its mask).
        const bool invisible_sky = material.blend == BlendKind::Invisible && material.fake_backdrop;
        // Other invisible surfaces need no image and return now.
        if (material.blend == BlendKind::Invisible && !invisible_sky) return material;
        const bool transmissive = transmits(texture_name, material.transmissive);
        // Backdrop surfaces keep their transmission but take no image or attachments.
        if (material.blend == BlendKind::FakeBackdrop) {
            material.transmissive = transmissive;
            return material;
        }

        // Masked and unmasked uses of one texture need separate images, so the masked flag is part
        // of the key.
        const TextureVariantKey image_key{key.object, material.masked};
        std::size_t image;
        if (const auto found = surface_images.find(image_key); found != surface_images.end()) {
            image = found->second;
        } else {
            auto appended =
                append_texture_image(out.textures, animations, texture, material.masked, true);
            // When the image cannot be built, the material is returned without a texture.
            if (!appended) {
                warn("could not expand surface texture", index, appended.error());
                return material;
            }
            image = *appended;
            surface_images.emplace(image_key, image);
        }

        // A window mask is decoded once per image; a decode that finds no mask leaves nothing
        // stored.
        if (transmissive && texture_name && !out.transmission_masks.contains(image)) {
            const auto& shown_image = out.textures[image];
            auto mask = window_masks::decode(masks, *texture_name, shown_image.logical_width,
                                             shown_image.logical_height);
            if (!mask)
                warn("could not load window mask", index, mask.error());
            else if (*mask)
                out.transmission_masks.emplace(image, std::move(**mask));
        }
        // An invisible sky window keeps its image and transmission but gets no attachments or pan.
        if (invisible_sky) {
            material.texture = image;
            material.transmissive = transmissive;
            return material;
        }

        // A failed macro or detail texture is only logged; the surface still gets its image.
        auto macro = attachment(object.package, texture.texture.macro_texture);
        if (!macro) warn("could not decode macro texture", index, macro.error());
        Attachment detail;
        if (!material.portal) {
            auto found = attachment(object.package, texture.texture.detail_texture);
            if (found)
                detail = *found;
            else
                warn("could not decode detail texture", index, found.error());
        }

        if (texture.generic) {
            auto frames = frame_attachments(*texture.generic, material.portal);
            if (!frames) {
                warn("could not decode animated texture attachments", index, frames.error());
            } else {
                // The chain this surface's image shows is the last one registered for it.
                for (std::size_t g = animations.generic.size(); g-- > 0;) {
                    if (animations.generic[g].texture_index == image) {
                        // out.materials.size() is the index this material takes once
                        // load_materials pushes it.
                        animations.surface_attachments.push_back(
                            {std::move(*frames), out.materials.size(), g});
                        break;
                    }
                }
            }
        }

        material.texture = image;
        std::tie(material.macro_texture, material.macro_scale) =
            split(macro ? *macro : Attachment{});
        std::tie(material.detail_texture, material.detail_scale) = split(detail);
        material.pan = {static_cast<float>(surface.pan_u), static_cast<float>(surface.pan_v)};
        material.transmissive = transmissive;
        return material;
    }
};

}  // namespace

// Copies the texture's own render flags into the form bsp_surface_material merges with poly flags.
SurfaceTextureFlags SurfaceTextureFlags::of(const texture::Texture& texture) {
    return {.invisible = texture.invisible,
            .masked = texture.masked,
            .transparent = texture.transparent,
            .modulate = texture.modulate,
            .fake_backdrop = texture.fake_backdrop,
            .two_sided = texture.two_sided,
            .no_smooth = texture.no_smooth,
            .portal = texture.portal,
            .mirrored = texture.mirrored};
}

SurfaceMaterial bsp_surface_material(std::uint32_t flags,
                                     const std::optional<SurfaceTextureFlags>& texture_flags) {
    // Each property below holds when either the poly flag or the texture flag asks for it, except
    // where noted.
    const SurfaceTextureFlags t = texture_flags.value_or(SurfaceTextureFlags{});
    const auto has = [flags](std::uint32_t bit) { return (flags & bit) != 0; };
    const bool invisible = has(poly_flags::invisible) || t.invisible;
    const bool translucent = has(poly_flags::translucent) || t.transparent;
    const bool modulated = has(poly_flags::modulated) || t.modulate;
    const bool backdrop = has(poly_flags::fake_backdrop) || t.fake_backdrop;

    SurfaceMaterial material;
    // Blend precedence runs invisible, backdrop, translucent, modulated; a surface with none of
    // them keeps the default blend.
    if (invisible)
        material.blend = BlendKind::Invisible;
    else if (backdrop)
        material.blend = BlendKind::FakeBackdrop;
    else if (translucent)
        material.blend = BlendKind::Translucent;
    else if (modulated)
        material.blend = BlendKind::Modulated;
    // An invisible surface is drawn to depth only unless keep_invisible, translucent or modulated
    // is also set: invisible plus translucent stays Invisible.
    if (invisible && !has(poly_flags::keep_invisible) && !translucent && !modulated)
        material.blend = BlendKind::DepthOnly;
    // Masking is dropped on translucent surfaces.
    material.masked = (has(poly_flags::masked) || t.masked) && !translucent;
    material.two_sided = has(poly_flags::two_sided) || t.two_sided;
    material.no_smooth = has(poly_flags::no_smooth) || t.no_smooth;
    material.portal = has(poly_flags::portal) || t.portal;
    material.mirrored = has(poly_flags::mirrored) || t.mirrored;
    // unlit, small_wavy and transmissive come from poly flags alone; transmissive starts as the
    // poly fake_backdrop bit and material() refines it with transmits.
    material.unlit = has(poly_flags::unlit);
    material.fake_backdrop = backdrop;
    material.small_wavy = has(poly_flags::small_wavy);
    material.transmissive = has(poly_flags::fake_backdrop);
    return material;
}

SurfaceMaterials load_materials(package::PackageStore& store, const SceneObject& level,
                                std::span<const map::BspSurface> surfaces,
                                const std::optional<SceneObject>& default_texture,
                                TextureAnimations& animations,
                                std::span<const window_masks::Entry> masks) {
    Build build{.store = store, .animations = animations, .masks = masks};
    for (std::size_t index = 0; index < surfaces.size(); ++index) {
        // The name slot is added before the call so material() can write texture_names[index].
        build.out.texture_names.emplace_back();
        build.out.materials.push_back(
            build.material(level, surfaces[index], index, default_texture));
    }
    return std::move(build.out);
}

// Returns none for a reference that resolves to nothing, else the image index and the texture's
// draw_scale. Uses the non-surface variant key.
std::expected<std::optional<std::pair<std::size_t, float>>, TextureError> load_texture_attachment(
    package::PackageStore& store, const std::shared_ptr<const package::Package>& owner,
    package::ObjectReference reference, DecodedTextureCache& decoded, AttachmentImageCache& images,
    std::vector<TextureImage>& textures, TextureAnimations& animations) {
    auto resolved = store.resolve(owner, reference);
    if (!resolved) return std::unexpected(texture_error(std::move(resolved.error())));
    if (!*resolved) return std::nullopt;
    const SceneObject object{std::move((*resolved)->package), (*resolved)->export_index};
    const TextureVariantKey key{object.id(), false};
    auto cached = decoded.find(key);
    // Unlike Build::material, a cached failed decode is tried again and replaced by the new
    // result.
    if (cached == decoded.end() || !cached->second) {
        auto result = decode_texture(store, object, false);
        if (!result) return std::unexpected(std::move(result.error()));
        cached = decoded.insert_or_assign(key, std::move(*result)).first;
    }
    const DecodedTexture& texture = *cached->second;
    const float scale = texture.texture.draw_scale;
    // A texture already appended as an attachment reuses its image, so each attachment texture
    // gets one image however many surfaces use it.
    if (const auto found = images.find(key.object); found != images.end())
        return std::pair{found->second, scale};
    auto index = append_texture_image(textures, animations, texture, false, false);
    if (!index) return std::unexpected(std::move(index.error()));
    images.emplace(key.object, *index);
    return std::pair{*index, scale};
}

}  // namespace quorvel::scene
