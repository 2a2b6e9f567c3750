#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "gpu/device.h"
#include "render/camera.h"
#include "render/error.h"
#include "render/renderer/modern/volumetric/occlusion.h"
#include "render/renderer/modern/volumetric/shafts.h"
#include "scene/render.h"

namespace quorvel::render {

// One vertex of a shadow-casting triangle: its position (render axes) and how much light the
// surface lets through (the luminance of its texture at the triangle's centre, 0..1).
struct ShadowVertex {
    glm::vec3 position{0.0f};
    float transmission = 0.0f;

    friend bool operator==(const ShadowVertex&, const ShadowVertex&) = default;
};
static_assert(sizeof(ShadowVertex) == 16);

// A box (render axes) in which shadow casters changed.
struct ShadowChangeBounds {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

// The shadow casters of a scene, three vertices per triangle: the level's and the actors'
// opaque, non-mirror, non-sky triangles. Triangles with a bad surface or vertex index are
// skipped; a missing or unusable texture lets no light through.
[[nodiscard]] std::vector<ShadowVertex> shadow_vertices(const scene::RenderScene& scene);

// The boxes of the triangles that differ between two caster lists of one length, each covering
// the triangle's old and new place, in triangle order.
[[nodiscard]] std::vector<ShadowChangeBounds> shadow_change_bounds(
    const std::vector<ShadowVertex>& before, const std::vector<ShadowVertex>& after);

// The depth pipeline that draws shadow casters, for the sun's maps and the point lights'
// cubes alike: ShadowVertex input, no culling and a depth bias against self-shadowing. One bind
// group (`layout`) holds the pass's settings; `fragment_spirv`, when given, adds a fragment
// stage without colour targets. `label` names the shaders, layout and pipeline.
[[nodiscard]] std::expected<gpu::RenderPipeline, Error> shadow_caster_pipeline(
    gpu::Device& device, const gpu::BindGroupLayout& layout, std::string_view label,
    std::span<const std::uint32_t> vertex_spirv,
    std::optional<std::span<const std::uint32_t>> fragment_spirv = std::nullopt);

// The per-layer uniform of the sun shadow and the sky shafts.
struct ShadowSettings {
    glm::mat4 light_view_projection{0.0f};
    glm::mat4 view_projection{0.0f};
    glm::mat4 inverse_view_projection{0.0f};
    glm::vec4 camera_position{0.0f};           // w: time in seconds
    glm::vec4 direction_density{0.0f};         // the layer's light direction; w haze density
    glm::vec4 distance_intensity_pixel{0.0f};  // shadow radius, intensity, 1 / width, 1 / height
    glm::vec4 haze{0.0f};
    glm::vec4 dust{0.0f};   // mote radius, mote brightness, mote drift
    glm::vec4 shaft{0.0f};  // anisotropy, saturation, window strength
};
static_assert(sizeof(ShadowSettings) == 288);

// The modern look's sunlight: the level's sky surfaces become shaft portals, each frame the
// ones in view are grouped by direction into up to four sun shadow layers, each layer is
// re-rendered only when its light matrix or the casters changed, and the shafts are drawn as
// window light and dust motes. It also owns the casters (shared with the point shadows), the
// window apertures and the portals' occlusion queries. A level without sky stays disabled.
class DirectionalShadow {
public:
    // `depth` is the modern look's scene depth view. Errors: Gpu.
    [[nodiscard]] static std::expected<DirectionalShadow, Error> create(
        gpu::Device& device, const gpu::TextureView& depth, const scene::RenderScene& scene);
    DirectionalShadow(DirectionalShadow&&) noexcept;
    DirectionalShadow& operator=(DirectionalShadow&&) noexcept;
    ~DirectionalShadow();

    // Chooses this frame's portals and layers, writes the layers' light matrices and uniforms
    // and the fog's portal list. `time` is in seconds.
    void prepare(gpu::Queue& queue, const Camera& camera, gpu::Extent3d size, float aspect,
                 float time);
    // The occlusion queries of the candidate portals, against the scene depth `depth`.
    bool render_occlusion(gpu::CommandEncoder& encoder, const gpu::TextureView& depth);
    // Renders every dirty layer that has portals; returns the passes recorded.
    std::uint32_t render(gpu::CommandEncoder& encoder);
    // Whether draw_shafts draws anything this frame.
    [[nodiscard]] bool has_shafts() const;
    // Window light, then dust motes, into the caller's additive pass over the HDR scene.
    void draw_shafts(gpu::RenderPass& pass) const;

    // Follows a scene change: none when the casters, the portals or the sky changed in number
    // or presence (the caller rebuilds), else the boxes where casters moved (the new casters
    // are uploaded and every layer re-rendered when there are any).
    [[nodiscard]] std::optional<std::vector<ShadowChangeBounds>> update(
        gpu::Queue& queue, const scene::RenderScene& scene);
    // New shaft bind groups over the new scene depth view. Errors: Gpu.
    [[nodiscard]] std::expected<void, Error> resize(gpu::Device& device,
                                                    const gpu::TextureView& depth);

    [[nodiscard]] bool enabled() const;
    [[nodiscard]] const gpu::Buffer& vertex_buffer() const;
    [[nodiscard]] std::uint32_t vertex_count() const;
    [[nodiscard]] const std::vector<PortalTriangle>& portals() const;
    [[nodiscard]] const std::map<std::size_t, std::uint32_t>& aperture_layers() const;
    [[nodiscard]] std::uint32_t aperture_layer_count() const;
    [[nodiscard]] const ShaftOcclusion& occlusion() const;
    // The fog's inputs: this frame's portal list, its length, the four light matrices, the
    // shadow layers and the apertures.
    [[nodiscard]] const gpu::Buffer& portal_buffer() const;
    [[nodiscard]] std::uint32_t visible_portals() const;
    [[nodiscard]] const std::array<glm::mat4, 4>& light_matrices() const;
    [[nodiscard]] const gpu::TextureView& shadow_array_view() const;
    [[nodiscard]] const gpu::Sampler& shadow_sampler() const;
    [[nodiscard]] const gpu::TextureView& aperture_view() const;
    [[nodiscard]] const gpu::Sampler& aperture_sampler() const;
    // A layer's portals this frame and whether it waits to be re-rendered.
    [[nodiscard]] std::uint32_t instance_count(std::size_t layer) const;
    [[nodiscard]] bool dirty(std::size_t layer) const;

private:
    struct State;
    explicit DirectionalShadow(std::unique_ptr<State> state);
    std::unique_ptr<State> m;
};

// Texels on a side of each sun shadow map layer.
inline constexpr std::uint32_t sun_shadow_size = 1024;

// Half the width of the square a sun shadow layer covers: the camera's far distance held to
// 500 .. 3000 world units.
[[nodiscard]] float sun_shadow_radius(float camera_far);

// The light view-projection of a sun shadow layer for light travelling along `direction`
// (unit, render axes): an orthographic box around a focus ahead of the camera, its position
// across the light snapped to whole shadow texels so that small camera moves leave the matrix,
// and so the layer, unchanged.
[[nodiscard]] glm::mat4 sun_light_view_projection(const Camera& camera, const glm::vec3& direction);

}  // namespace quorvel::render
