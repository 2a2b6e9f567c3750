/*
 * Builds the material of one actor surface by merging the caller's poly flags with the actor's
 * Style, then with the flags of the decoded texture. Two caches in the context keep the work to
 * once per scene. decoded_textures holds each texture's decode result, with failures stored as
 * empty. actor_textures holds each texture's image index for each masking choice.
 * textures_of_missing_packages ties a failed texture to its missing package, so that every later
 * actor asking for it is counted as a user.
 */
#include "scene/actor/materials.h"

#include <algorithm>
#include <cmath>

#include "scene/detail/log.h"
#include "scene/loader/decoded_texture.h"
#include "scene/loader/loaded_scene.h"
#include "scene/loader/missing_packages.h"
#include "scene/loader/surface_materials.h"

namespace quorvel::scene {

namespace {

// The poly-flag bits an actor's Style stands for: masked, translucent, modulated.
std::uint32_t style_flags(std::uint8_t style) {
    // Any other Style value, including the default of 1, adds no flag.
    switch (style) {
        case 2: return poly_flags::masked;
        case 3: return poly_flags::translucent;
        case 4: return poly_flags::modulated;
        default: return 0;
    }
}

}  // namespace

SurfaceMaterial actor_surface_material(ActorRenderContext& context, std::size_t actor,
                                       const std::optional<SceneObject>& texture,
                                       std::uint32_t poly_flags, const ActorState& state,
                                       std::vector<TextureImage>& textures,
                                       TextureAnimations& animations) {
    const std::uint32_t flags = poly_flags | style_flags(state.style);
    // A NaN or infinite Opacity counts as fully opaque. Finite values are clamped, so 1.7 becomes
    // 1 and -0.2 becomes 0.
    const float opacity = std::isfinite(state.opacity) ? std::clamp(state.opacity, 0.0f, 1.0f)
                                                       : 1.0f;

    const DecodedTexture* decoded = nullptr;
    if (texture) {
        const SceneObjectId key = texture->id();
        auto cached = context.decoded_textures.find(key);
        // On the first request for this texture it is decoded once and any failure is logged once.
        // The result is cached either way, so a failing texture is never decoded again.
        if (cached == context.decoded_textures.end()) {
            auto result = decode_texture(context.store, *texture, true);
            if (!result) {
                detail::loader_log().log(problem_level(result.error()),
                                         "could not decode actor texture error={:?}",
                                         result.error().message());
                if (const auto* missing = missing_package_of(result.error()))
                    context.textures_of_missing_packages.emplace(key, *missing);
            }
            cached = context.decoded_textures
                         .emplace(key, result ? std::optional{std::move(*result)} : std::nullopt)
                         .first;
        }
        // A cached failure caused by a missing package records a use for this actor on every call,
        // not just on the first.
        if (cached->second) {
            decoded = &*cached->second;
        } else if (const auto missing = context.textures_of_missing_packages.find(key);
                   missing != context.textures_of_missing_packages.end()) {
            context.missing_package_uses.push_back(
                {MissingPackageUse::User::Actor, actor, missing->second});
        }
    }
    const SurfaceTextureFlags t =
        decoded ? SurfaceTextureFlags::of(decoded->texture) : SurfaceTextureFlags{};
    const auto has = [flags](std::uint32_t bit) { return (flags & bit) != 0; };

    SurfaceMaterial material;
    // The blend is chosen in this order of precedence: invisible, fake backdrop, translucent,
    // modulated. With none of them set, the material keeps its default blend.
    const bool translucent = has(poly_flags::translucent) || t.transparent;
    if (has(poly_flags::invisible) || t.invisible)
        material.blend = BlendKind::Invisible;
    else if (has(poly_flags::fake_backdrop) || t.fake_backdrop)
        material.blend = BlendKind::FakeBackdrop;
    else if (translucent)
        material.blend = BlendKind::Translucent;
    else if (has(poly_flags::modulated) || t.modulate)
        material.blend = BlendKind::Modulated;
    // An opacity below 1 replaces the blend with AlphaBlended only when the chosen blend's numeric
    // value is below 5. Masking is dropped for translucent and alpha-blended surfaces.
    const bool alpha_blended =
        opacity < 1.0f && static_cast<std::uint8_t>(material.blend) < 5;
    if (alpha_blended) material.blend = BlendKind::AlphaBlended;
    material.masked = (has(poly_flags::masked) || t.masked) && !translucent && !alpha_blended;
    material.two_sided = has(poly_flags::two_sided) || t.two_sided;
    material.no_smooth = has(poly_flags::no_smooth) || t.no_smooth;
    material.portal = has(poly_flags::portal) || t.portal;
    material.mirrored = has(poly_flags::mirrored) || t.mirrored;
    // Unlit comes from the flags or from the actor, never from the texture.
    material.unlit = has(poly_flags::unlit) || state.unlit;
    material.fake_backdrop = has(poly_flags::fake_backdrop) || t.fake_backdrop;
    material.environment_scale = decoded ? decoded->texture.draw_scale : 1.0f;
    material.opacity = opacity;

    if (decoded) {
        // The masked and unmasked expansions of one texture are separate images, told apart by the
        // key's second field. A failed expansion is only logged and is not cached, so the next
        // request tries it again.
        const ActorTextureKey key{texture->id(), material.masked ? 1u : 0u};
        if (const auto found = context.actor_textures.find(key);
            found != context.actor_textures.end()) {
            material.texture = found->second;
        } else if (auto appended = append_texture_image(textures, animations, *decoded,
                                                        material.masked, true)) {
            context.actor_textures.emplace(key, *appended);
            material.texture = *appended;
        } else {
            detail::loader_log().warn("could not expand actor texture error={:?}",
                                      appended.error().message());
        }
    }
    return material;
}

}  // namespace quorvel::scene
