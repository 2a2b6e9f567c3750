#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "gpu/device.h"
#include "render/camera.h"
#include "render/error.h"
#include "render/renderer/submission.h"
#include "render/renderer/target.h"
#include "render/settings.h"
#include "scene/render.h"

namespace quorvel::render {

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
    // surfaces are drawn only when `sky` is given.
    std::uint32_t draw_scene(gpu::RenderPass& pass, const gpu::BindGroup& camera_bind_group,
                             const gpu::Buffer& index_buffer,
                             std::span<const SubmissionCommand> commands,
                             const SampledTarget* sky, ViewPass view_pass) const;

    // Draws the macro, light and detail layers of material binding `binding` over
    // [first_index, end_index) with its bind group already bound; returns the layers drawn.
    std::uint32_t draw_attachments(gpu::RenderPass& pass, std::uint64_t binding,
                                   std::uint32_t first_index, std::uint32_t end_index,
                                   bool reflected) const;

    [[nodiscard]] const RendererSettings& settings() const;
    [[nodiscard]] gpu::TextureFormat scene_format() const;
    // The texture the main view is drawn into before the finish (the classic display's scene
    // target, or the HDR scene target in the modern look).
    [[nodiscard]] const gpu::TextureView& scene_view() const;
    [[nodiscard]] const gpu::Texture& scene_texture() const;
    [[nodiscard]] bool has_reflected_pipelines() const;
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
    std::unique_ptr<State> m_state;
};

}  // namespace quorvel::render
