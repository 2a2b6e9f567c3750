/*
 * Turns scene surface materials into pipeline indices and de-duplicated material bindings, lists
 * mirror surfaces, and creates one GPU bind group per distinct binding. material_bindings maps
 * each material through material_binding, then sorts and de-duplicates, so equal bindings share
 * one entry. Each surface keeps the index of its entry, which mirror_geometries uses alongside the
 * bindings. Missing or out-of-range texture indices become the scene's texture count, which
 * material_bind_groups resolves to the last, fallback view.
 */
#include "render/renderer/batch.h"

#include <algorithm>

#include "base/try.h"

namespace quorvel::render {

namespace {

// Returns the blend group as a multiple of 8, filling bits 3 to 5 of the pipeline index; opaque,
// fake-backdrop and invisible surfaces share group 0.
std::uint64_t blend_group(scene::BlendKind blend) {
    switch (blend) {
    case scene::BlendKind::Translucent: return 8;
    case scene::BlendKind::Modulated: return 16;
    case scene::BlendKind::AlphaBlended: return 24;
    case scene::BlendKind::DepthOnly: return 32;
    case scene::BlendKind::Opaque:
    case scene::BlendKind::FakeBackdrop:
    case scene::BlendKind::Invisible: return 0;
    }
    return 0;
}

// Bits 0 to 2 of the pipeline index: unlit adds 4, masked 2, two-sided 1.
std::uint64_t variant_bits(const scene::SurfaceMaterial& material) {
    return 4 * std::uint64_t{material.unlit} + 2 * std::uint64_t{material.masked} +
           std::uint64_t{material.two_sided};
}

// A missing index and one at or past count both become count, the fallback slot: with count 10,
// index 12 gives 10.
std::uint64_t texture_index(const std::optional<std::size_t>& index, std::uint64_t count) {
    return index && *index < count ? *index : count;
}

}  // namespace

// Example: a modulated, masked, two-sided material gives 16 + 2 + 1 = 19; the largest value is 32
// + 7 = 39.
std::uint64_t pipeline_index(const scene::SurfaceMaterial& material) {
    return blend_group(material.blend) + variant_bits(material);
}

MaterialBinding material_binding(const scene::SurfaceMaterial& material,
                                 std::uint64_t texture_count, bool detail_textures) {
    MaterialBinding out{
        .color_texture = texture_index(material.texture, texture_count),
        .macro_texture = texture_index(material.macro_texture, texture_count),
        .detail_texture = texture_index(material.detail_texture, texture_count),
        .no_smooth = material.no_smooth,
        .pipeline = pipeline_index(material),
        .lit = !material.unlit,
    };
    // Depth-only surfaces draw nothing over themselves.
    if (material.blend != scene::BlendKind::DepthOnly) {
        out.has_macro = material.macro_texture.has_value();
        // Detail passes need the detail setting on, a detail texture and a surface that is not a
        // portal.
        out.use_detail = detail_textures && material.detail_texture && !material.portal;
    }
    return out;
}

MaterialBindings material_bindings(std::span<const scene::SurfaceMaterial> materials,
                                   std::uint64_t texture_count, bool detail_textures) {
    std::vector<MaterialBinding> per_surface;
    for (const auto& material : materials)
        per_surface.push_back(material_binding(material, texture_count, detail_textures));
    MaterialBindings out;
    // per_surface stays unsorted so that its order still matches the materials.
    out.bindings = per_surface;
    std::sort(out.bindings.begin(), out.bindings.end());
    out.bindings.erase(std::unique(out.bindings.begin(), out.bindings.end()), out.bindings.end());
    // bindings holds every per-surface value, so lower_bound lands on its exact entry. Example:
    // surfaces with bindings A, B, A where A < B give [A, B] and surface indices [0, 1, 0].
    for (const auto& binding : per_surface)
        out.surface_bindings.push_back(static_cast<std::size_t>(
            std::lower_bound(out.bindings.begin(), out.bindings.end(), binding) -
            out.bindings.begin()));
    return out;
}

std::vector<MirrorGeometry> mirror_geometries(const std::vector<bool>& mirror_flags,
                                              std::span<const std::size_t> surface_bindings,
                                              std::span<const scene::SurfaceMaterial> materials) {
    std::vector<MirrorGeometry> out;
    // Flags, bindings or materials beyond the shortest of the three lists are ignored.
    const std::size_t count =
        std::min({mirror_flags.size(), surface_bindings.size(), materials.size()});
    for (std::size_t i = 0; i < count; ++i) {
        if (!mirror_flags[i]) continue;
        out.push_back({.surface = i,
                       .binding = surface_bindings[i],
                       .two_sided = materials[i].two_sided ? 1u : 0u,
                       .no_smooth = materials[i].no_smooth ? std::uint8_t{1} : std::uint8_t{0}});
    }
    return out;
}

std::expected<std::vector<gpu::BindGroup>, Error> material_bind_groups(
    gpu::Device& device, std::span<const MaterialBinding> bindings,
    std::span<const gpu::TextureView> textures, const TextureBindings& shared,
    const SamplerPair& samplers) {
    std::vector<gpu::BindGroup> out;
    // With no texture views there is no fallback for the clamp below, so any binding is reported
    // as an out-of-range texture.
    if (textures.empty() && !bindings.empty())
        return std::unexpected(Error{SceneIndexOutOfRange{"texture", 0, 0}});
    const auto view = [&](std::uint64_t index) -> const gpu::TextureView* {
        // Indices at or past the last view, the texture count included, resolve to the last
        // (fallback) view.
        return &textures[std::min<std::uint64_t>(index, textures.size() - 1)];
    };
    // The colour texture takes samplers[1] when no_smooth is set, while macro and detail always
    // take samplers[0]. The first group that fails ends the call with its error.
    for (const auto& binding : bindings)
        out.push_back(QUORVEL_TRY(layered_bind_group(
            device, "Quorvel surface material bind group", shared,
            {view(binding.color_texture), &samplers[binding.no_smooth ? 1 : 0]},
            {view(binding.macro_texture), &samplers[0]},
            {view(binding.detail_texture), &samplers[0]})));
    return out;
}

}  // namespace quorvel::render
