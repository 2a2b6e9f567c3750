#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "gpu/device.h"
#include "render/camera.h"
#include "render/error.h"
#include "render/renderer/modern/volumetric/froxel.h"
#include "render/renderer/modern/volumetric/light_volumes.h"
#include "render/renderer/modern/volumetric/point_shadow.h"
#include "render/renderer/modern/volumetric/shadow.h"
#include "render/renderer/modern/volumetric/tuning.h"
#include "scene/render.h"

namespace quorvel::render {

// The light volumes' camera uniform, written once per frame.
struct VolumetricSettings {
    glm::mat4 view_projection{1.0f};
    glm::mat4 inverse_view_projection{1.0f};
    glm::vec4 camera_position{0.0f};  // w: the tuning's view mode
    glm::vec4 camera_forward{0.0f};
    glm::vec4 projection{0.0f};  // aspect x tan(fov / 2), tan(fov / 2), near, time (seconds)
    glm::vec4 haze{0.0f};
};
static_assert(sizeof(VolumetricSettings) == 192);

// The uniform of a frame seen through `camera` at the internal `size` (a height of 0 counts
// as 1) at `time` seconds.
[[nodiscard]] VolumetricSettings volumetric_settings(const Camera& camera, gpu::Extent3d size,
                                                     float time, const VolumetricTuning& tuning);

// What of one scene light the light volumes and point shadows depend on; a scene whose lights
// all keep their keys (and whose coronas are unchanged) keeps its volumes.
struct VolumetricLightKey {
    std::optional<std::size_t> source_texture;
    std::uint64_t owner = 0;
    glm::vec3 position{0.0f};
    std::uint8_t effect = 0, brightness = 0, hue = 0, saturation = 0;
    std::uint8_t volume_brightness = 0, volume_fog = 0, volume_radius = 0;

    [[nodiscard]] static VolumetricLightKey from(const scene::RenderLight& light);
    // Exact: a NaN position never matches.
    friend bool operator==(const VolumetricLightKey&, const VolumetricLightKey&) = default;
};

// Every volumetric part of the modern look, prepared, updated and recorded in a fixed order:
// the shaft occlusion queries, the sun shadow layers, the point-light shadow cubes and the fog
// march, then one additive pass onto the HDR scene with the fog, the sky shafts and the light
// volumes. Built by the modern chain when volumetric light is on; a scene
// change it cannot follow in place makes its caller rebuild the renderer.
class VolumetricRenderer {
public:
    // `depth` is the renderer's sampled scene depth view; `size` the internal size.
    // Errors: Gpu.
    [[nodiscard]] static std::expected<VolumetricRenderer, Error> create(
        gpu::Device& device, gpu::Extent3d size, const gpu::TextureView& depth,
        const scene::RenderScene& scene);

    // Writes the frame's uniforms, ranks the point shadows and splits the volumes into
    // shadowed and unshadowed ones. `time` is in seconds.
    void prepare_frame(gpu::Queue& queue, const Camera& camera, gpu::Extent3d size, float time);
    // Records the occlusion queries against the scene depth `depth`, the shadow passes, the fog
    // march and, when anything is to be seen, the additive lighting pass onto `scene_view`;
    // returns the passes recorded.
    std::uint32_t render(gpu::CommandEncoder& encoder, const gpu::TextureView& scene_view,
                         const gpu::TextureView& depth);
    // Follows a scene change in place; false when the caller must rebuild the renderer.
    [[nodiscard]] bool update(gpu::Queue& queue, const scene::RenderScene& scene);
    // Takes changed texture pixels into the light tints; false when an index is outside
    // `textures` (the caller rebuilds).
    [[nodiscard]] bool update_textures(std::span<const scene::TextureImage> textures,
                                       std::span<const std::size_t> changed);
    // A new bind group over the new scene depth view. Errors: Gpu.
    [[nodiscard]] std::expected<void, Error> resize(gpu::Device& device, gpu::Extent3d size,
                                                    const gpu::TextureView& depth);

    [[nodiscard]] std::uint32_t unshadowed_count() const { return m_unshadowed_count; }
    [[nodiscard]] std::uint32_t shadowed_count() const { return m_shadowed_count; }
    [[nodiscard]] const std::vector<VolumetricInstance>& instances() const { return m_instances; }
    [[nodiscard]] const PointShadowRenderer& point_shadows() const { return m_point_shadows; }
    [[nodiscard]] const DirectionalShadow& sun_shadow() const { return m_shadow; }
    [[nodiscard]] const FroxelVolume& froxels() const { return m_froxel; }
    [[nodiscard]] const TextureColors& texture_colors() const { return m_texture_colors; }

private:
    struct Parts;
    VolumetricRenderer(Parts parts);

    DirectionalShadow m_shadow;
    FroxelVolume m_froxel;
    PointShadowRenderer m_point_shadows;
    std::vector<std::uint64_t> m_owners;
    std::vector<VolumetricInstance> m_instances;
    std::vector<VolumetricLightKey> m_light_keys;
    std::vector<scene::Corona> m_coronas;
    VolumetricTuning m_tuning;
    gpu::Buffer m_camera;
    gpu::BindGroupLayout m_layout;
    gpu::BindGroup m_bind_group;
    gpu::RenderPipeline m_pipeline;
    gpu::Buffer m_instance_buffer;
    gpu::Buffer m_shadowed_buffer;
    TextureColors m_texture_colors;
    std::uint32_t m_unshadowed_count = 0;
    std::uint32_t m_shadowed_count = 0;
    bool m_refresh = false;
};

}  // namespace quorvel::render
