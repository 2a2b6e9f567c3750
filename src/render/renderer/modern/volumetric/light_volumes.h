#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "scene/render.h"

namespace quorvel::render {

struct PointFixture;

// One light volume as the light-volume shader draws it (one instance of a six-vertex quad).
// profile: x 1 for the soft core, 0 for an authored sphere; y 0 unshadowed, or the shadow cube
// slot + 1; z the shadow cube's far distance; w 0.
struct VolumetricInstance {
    glm::vec4 position_radius{0.0f};  // render axes; radius in world units
    glm::vec4 color_fog{0.0f};        // light energy; fog opacity 0..1
    glm::vec4 profile{0.0f};

    friend bool operator==(const VolumetricInstance&, const VolumetricInstance&) = default;
};
static_assert(sizeof(VolumetricInstance) == 48);

// Tint colours of light source textures, by texture index: largest component 1, or white.
using TextureColors = std::map<std::size_t, glm::vec3>;

// The owner key of a light: its owner actor index, or all ones without an owner.
inline constexpr std::uint64_t no_owner = ~std::uint64_t{0};
[[nodiscard]] std::uint64_t owner_key(const scene::RenderLight& light);

// Calls `visit` with every light of the scene in scene order (lightmaps in order, each
// lightmap's lights in order); every walk over the lights that get volumes uses it.
template <typename Visit>
void for_each_volumetric_light(const scene::RenderScene& scene, Visit&& visit) {
    for (const auto& lightmap : scene.lightmaps)
        for (const auto& light : lightmap.lights) visit(light);
}

// The scene's coronas that have a texture, by actor; a later corona of an actor wins.
[[nodiscard]] std::map<std::size_t, const scene::Corona*> textured_coronas(
    const scene::RenderScene& scene);

// Whether a light has a volume (and may own a point shadow): it has an owner, its effect is
// not 4, and it has a source texture, a textured corona on its owner, or non-zero volume
// radius and volume brightness bytes. Its current brightness does not count: a light a script
// switches off keeps its (then empty) volume, so switching lights never changes the number of
// volumes, which only a rebuild of the renderer could follow.
[[nodiscard]] bool qualifies_for_volume(const scene::RenderLight& light,
                                        const std::map<std::size_t, const scene::Corona*>& coronas);

// Whether a light gives any light now: a brightness of 0 is a light switched off.
[[nodiscard]] bool light_on(const scene::RenderLight& light);

// The volume of one light: an authored sphere when its volume brightness and radius bytes are
// both set, else a soft core sized by the corona (when given) or the source texture; for a
// light switched off, a sphere of radius 0 that draws nothing.
[[nodiscard]] VolumetricInstance volume_instance(const scene::RenderLight& light,
                                                 const scene::Corona* corona,
                                                 std::optional<glm::vec3> texture_color,
                                                 float energy_scale);

// The light volumes of a scene: one per owner actor (its first qualifying light), with the
// owner key of each, in the same order. Lights merged into large point fixtures share the
// fixture's energy.
struct LightVolumeList {
    std::vector<std::uint64_t> owners;
    std::vector<VolumetricInstance> instances;
};
[[nodiscard]] LightVolumeList light_volumes(const scene::RenderScene& scene,
                                            const TextureColors& colors,
                                            const std::vector<PointFixture>& fixtures);

// The tint of a source texture from its top-level pixels: the alpha-weighted saturated part of
// each pixel, scaled so the largest channel is 1; white when there is almost none.
[[nodiscard]] glm::vec3 texture_color(const scene::TextureImage& image);

// Drops colours of textures no light names any more and adds those newly named (indices
// outside the scene's textures are left out).
void refresh_source_texture_colors(TextureColors& colors, const scene::RenderScene& scene);

// 0.2126 r + 0.7152 g + 0.0722 b.
[[nodiscard]] float luminance(const glm::vec3& c);

}  // namespace quorvel::render
