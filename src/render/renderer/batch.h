#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "gpu/device.h"
#include "render/error.h"
#include "render/renderer/sampler.h"
#include "render/renderer/target.h"
#include "scene/render.h"

namespace quorvel::render {

// Scene pipelines: bits 0 to 2 pick culling (two-sided), cut-out (masked) and lighting
// (unlit); bits 3 to 5 the blend group.
inline constexpr std::uint64_t scene_pipeline_count = 40;

// The scene pipeline a material is drawn with, 0..39.
[[nodiscard]] std::uint64_t pipeline_index(const scene::SurfaceMaterial& material);

// Everything that decides a material bind group and the extra passes over a surface; equal
// values share one bind group. Texture indices name the renderer's texture list, where the
// scene's texture count is the fallback texture. The ordering (fields in order, false before
// true) is the batch order of opaque draws, so draws sharing textures end up side by side.
struct MaterialBinding {
    std::uint64_t color_texture = 0;
    std::uint64_t macro_texture = 0;
    std::uint64_t detail_texture = 0;
    bool no_smooth = false;
    std::uint64_t pipeline = 0;
    bool has_macro = false;   // draw the macro pass
    bool use_detail = false;  // draw the three detail passes
    bool lit = false;         // with has_macro, draw the light pass over the macro pass

    auto operator<=>(const MaterialBinding&) const = default;
};

// The distinct bindings in ascending order and, per surface material, the index of its binding.
struct MaterialBindings {
    std::vector<MaterialBinding> bindings;
    std::vector<std::size_t> surface_bindings;
};

// The binding of one material; `texture_count` is the scene's texture count.
[[nodiscard]] MaterialBinding material_binding(const scene::SurfaceMaterial& material,
                                               std::uint64_t texture_count,
                                               bool detail_textures);

// The bindings of every surface material of the scene, de-duplicated.
[[nodiscard]] MaterialBindings material_bindings(std::span<const scene::SurfaceMaterial> materials,
                                                 std::uint64_t texture_count,
                                                 bool detail_textures);

// A surface whose material is a mirror, with what drawing its reflection needs.
struct MirrorGeometry {
    std::uint64_t surface = 0;
    std::uint64_t binding = 0;    // the surface's material binding
    std::uint64_t two_sided = 0;  // 0 or 1: picks the mirror pipeline
    std::uint8_t no_smooth = 0;   // picks the reflection target's bind group
    bool operator==(const MirrorGeometry&) const = default;
};

// One MirrorGeometry per set flag of `mirror_flags` (one per surface material), in surface
// order; a flag on a surface without a material binding is ignored.
[[nodiscard]] std::vector<MirrorGeometry> mirror_geometries(
    const std::vector<bool>& mirror_flags, std::span<const std::size_t> surface_bindings,
    std::span<const scene::SurfaceMaterial> materials);

// One "Quorvel surface material bind group" per binding, in binding order, over the renderer's
// texture views (the fallback last: any index at or past it takes the fallback). Errors: Gpu.
[[nodiscard]] std::expected<std::vector<gpu::BindGroup>, Error> material_bind_groups(
    gpu::Device& device, std::span<const MaterialBinding> bindings,
    std::span<const gpu::TextureView> textures, const TextureBindings& shared,
    const SamplerPair& samplers);

}  // namespace quorvel::render
