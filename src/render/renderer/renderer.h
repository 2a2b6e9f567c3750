#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "gpu/device.h"
#include "map/lightmap.h"
#include "render/camera.h"
#include "render/error.h"
#include "render/renderer/corona.h"
#include "render/renderer/submission.h"
#include "render/renderer/target.h"
#include "render/renderer/views.h"
#include "render/settings.h"
#include "scene/render.h"

namespace quorvel::render {

class ModernRenderer;

// The camera uniform of one view, group 0 of the scene shader.
struct CameraUniform {
    glm::mat4 view_projection{1.0f};
    glm::mat4 world_to_view{1.0f};
    glm::vec4 camera_position{0.0f, 0.0f, 0.0f, 1.0f};
    glm::vec4 auto_uv{0.0f};     // x: the renderer's clock
    glm::vec4 clip_plane{0.0f};  // (normal, w); all zero clips nothing
};
static_assert(sizeof(CameraUniform) == 176);

[[nodiscard]] CameraUniform camera_uniform(const glm::mat4& projection, const glm::mat4& view,
                                           const glm::vec3& position, float clock,
                                           const glm::vec4& clip_plane = glm::vec4{0.0f});

// The sky zone's viewpoint for a player camera: the player's field of view, near and far, at
// the sky zone's location, turned by the player's angles less the sky zone's rotation.
[[nodiscard]] Camera sky_camera(const Camera& camera, const map::SkyZone& sky);

// Which kind of view draw_scene records; Reflected draws with the reflected pipelines.
enum class ViewPass : std::uint8_t { Main = 0, SkyZone = 1, Portal = 2, Reflected = 3 };

// The surfaces an extra view may show other views on: outside the main view only the
// designated portal (with `portal_target`'s image when given) and the designated mirror are
// drawn, which bounds the nesting of views.
struct DesignatedViews {
    const WarpPortal* portal = nullptr;
    const SampledTarget* portal_target = nullptr;
    const Mirror* mirror = nullptr;
};

// What one frame recorded: draw calls and passes together, and the renderer's memory.
struct FrameStats {
    std::uint64_t draw_calls = 0;
    std::uint64_t texture_bytes = 0;
    std::uint64_t gpu_bytes = 0;
};

// The GPU side of one loaded level: every buffer, texture, bind group, pipeline and target
// that drawing it needs, built once; each frame re-plans its views and records them.
class Renderer {
public:
    // `surface_format` is the format of the output views later given to render(); `size` the
    // output size. Errors: those of the atlas, vertices, textures and lighting data; Gpu.
    [[nodiscard]] static std::expected<Renderer, Error> create(gpu::Device& device,
                                                               gpu::TextureFormat surface_format,
                                                               const scene::RenderScene& scene,
                                                               gpu::Extent3d size,
                                                               RendererSettings settings);

    Renderer(Renderer&&) noexcept;
    Renderer& operator=(Renderer&&) noexcept;
    ~Renderer();

    // Records one frame into `encoder` (queue writes are issued at once). `size` must be the
    // size the renderer was built with; `flash` is (red, green, blue, scale).
    FrameStats render(gpu::Queue& queue, gpu::CommandEncoder& encoder,
                      const gpu::TextureView& output, const Camera& camera, float brightness,
                      float contrast, const glm::vec3& viewer_location, gpu::Extent3d size,
                      const glm::vec4& flash);

    // Records one view's draws into an open pass and returns the number of draws. Sky
    // surfaces are drawn only when `sky` is given; portal and mirror surfaces in the main
    // view, and elsewhere only the designated ones.
    std::uint32_t draw_scene(gpu::RenderPass& pass, const gpu::BindGroup& camera_bind_group,
                             const gpu::Buffer& index_buffer,
                             std::span<const SubmissionCommand> commands,
                             const SampledTarget* sky, ViewPass view_pass,
                             const DesignatedViews& designated = {}) const;

    // Draws the macro, light and detail layers of material binding `binding` over
    // [first_index, end_index) with its bind group already bound; returns the layers drawn.
    std::uint32_t draw_attachments(gpu::RenderPass& pass, std::uint64_t binding,
                                   std::uint32_t first_index, std::uint32_t end_index,
                                   bool reflected) const;

    // In-place updates from the changed scene. Each returns false when the change does not fit
    // what was built (counts, materials, sizes); the renderer may then be partly updated and
    // the caller rebuilds it with reload_scene.
    //
    // Positions, vertex light, normals and the planes and boxes of mirrors and portals.
    [[nodiscard]] bool update_vertices(gpu::Queue& queue, const scene::RenderScene& scene);
    // The textures at `changed` (indices into `textures`, the scene's list): rewritten in place,
    // or replaced when their size changed, which rebuilds every material bind group; in the
    // modern look the light volumes take the new tints of their source textures.
    [[nodiscard]] bool update_textures(gpu::Device& device, gpu::Queue& queue,
                                       std::span<const scene::TextureImage> textures,
                                       std::span<const std::size_t> changed);
    // Vertices, materials (unchanged ones only), draw geometry, warp destinations, coronas,
    // the modern lights and the volumetric light (light volumes, sun-shadow layers and
    // point-shadow cubes) of the scene as it now is; a change in the number of light volumes,
    // shadow casters or sky portals does not fit.
    [[nodiscard]] bool update_scene(gpu::Queue& queue, const scene::RenderScene& scene);
    // Rewrites the lightmaps at `changed` into the atlas (classic look; the modern look does
    // not draw them and always succeeds).
    [[nodiscard]] bool update_lightmaps(gpu::Queue& queue,
                                        std::span<const map::LightmapImage> lightmaps,
                                        std::span<const std::size_t> changed);
    // Rebuilds everything from `scene` with the same settings, output format and size, keeping
    // the clock and the corona fade history. Errors: those of create(); the renderer is then
    // unchanged.
    [[nodiscard]] std::expected<void, Error> reload_scene(gpu::Device& device,
                                                          const scene::RenderScene& scene);
    // Follows a change of the output size (a zero side counts as 1): the depth target, the
    // finishing chain and every view target. Errors: Gpu.
    [[nodiscard]] std::expected<void, Error> resize(gpu::Device& device, gpu::Extent3d size);

    [[nodiscard]] const RendererSettings& settings() const;
    // The output size the renderer draws at: that of its depth target.
    [[nodiscard]] gpu::Extent3d size() const;
    [[nodiscard]] std::span<const Mirror> mirrors() const;
    [[nodiscard]] std::span<const WarpPortal> warp_portals() const;
    [[nodiscard]] bool has_nested_view() const;
    // None when the scene had no corona when the renderer was built.
    [[nodiscard]] const CoronaRenderer* coronas() const;
    // The modern look's finishing chain (with its volumetric light); none in the classic look.
    [[nodiscard]] const ModernRenderer* modern() const;
    [[nodiscard]] gpu::TextureFormat scene_format() const;
    // The texture the main view is drawn into before the finish (the classic display's scene
    // target, or the HDR scene target in the modern look).
    [[nodiscard]] const gpu::TextureView& scene_view() const;
    [[nodiscard]] const gpu::Texture& scene_texture() const;
    [[nodiscard]] bool has_reflected_pipelines() const;
    // The scene shader's pipelines built: scene, attachment, reflected and screen-projected.
    [[nodiscard]] std::size_t pipeline_count() const;
    [[nodiscard]] bool has_sky_view() const;
    [[nodiscard]] std::uint64_t texture_bytes() const;
    [[nodiscard]] std::uint64_t gpu_bytes() const;

    // The box of every vertex position at construction (render axes); (0,0,0)-(1,1,1) without
    // vertices.
    glm::vec3 bounds_min{0.0f};
    glm::vec3 bounds_max{1.0f};
    // 64ths of a second; the game shell advances it, and it pans textures.
    float clock = 0.0f;

private:
    struct State;
    explicit Renderer(std::unique_ptr<State> state);
    // The plan of a view from `eye` (render axes), its indices written into `indices`.
    SubmissionPlan plan_view(gpu::Queue& queue, const glm::vec3& eye,
                             const gpu::Buffer& indices) const;
    // Writes `uniform` into `view`, plans the view from the uniform's eye and records it into
    // `target`, cleared; returns the draws and the pass.
    std::uint64_t draw_view(gpu::Queue& queue, gpu::CommandEncoder& encoder,
                            std::string_view label, const SampledTarget& target,
                            const PortalView& view, const CameraUniform& uniform,
                            ViewPass view_pass, const DesignatedViews& designated) const;
    // The views through every warp portal with a destination (with a mirror seen through it
    // and a portal seen in that mirror), then the view in every mirror.
    std::uint64_t render_portal_views(gpu::Queue& queue, gpu::CommandEncoder& encoder,
                                      const Camera& camera, const glm::mat4& projection) const;
    std::uint64_t render_mirror_views(gpu::Queue& queue, gpu::CommandEncoder& encoder,
                                      const Camera& camera, const glm::mat4& projection) const;
    std::unique_ptr<State> m_state;
};

}  // namespace quorvel::render
