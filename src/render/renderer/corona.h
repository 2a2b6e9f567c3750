#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "gpu/device.h"
#include "render/camera.h"
#include "render/error.h"
#include "scene/render.h"

namespace quorvel::render {

// Which coronas the viewer may see this frame, as actor indices in order: those listed by the
// BSP leaf holding `eye` (the played game's axes) in list order, then the dynamic ones whose
// light sphere reaches that leaf and the view frustum, in scene order; each kept only while it
// has a texture, its light is on (brightness above 0) and nothing solid lies between the
// camera and it. A corona named by both is named twice. Empty when the eye lies in no leaf.
// `aspect` is the output's width over height.
[[nodiscard]] std::vector<std::size_t> corona_candidates(std::span<const scene::Corona> coronas,
                                                         const scene::CoronaVisibility& visibility,
                                                         const Camera& camera,
                                                         const glm::vec3& eye, float aspect);

// The fade of the coronas recently seen: 32 slots, each free or holding a corona's actor with
// a fade in 0..1. A visible corona gains 3 per second and an invisible one loses 3, so they
// fade in and out over a third of a second; while all slots are taken, newcomers wait.
class CoronaHistory {
public:
    static constexpr std::size_t slot_count = 32;
    struct Slot {
        std::size_t actor = 0;
        float fade = 0.0f;
    };

    // One frame at `time` (seconds) with this frame's candidates. The first frame (and a
    // clock that stands still or goes back) steps by nothing.
    void advance(std::span<const std::size_t> candidates, float time);

    [[nodiscard]] const std::array<std::optional<Slot>, slot_count>& slots() const {
        return m_slots;
    }

private:
    std::array<std::optional<Slot>, slot_count> m_slots;
    std::optional<float> m_last_time;
};

// One drawn corona: its centre (render axes) and (colour x fade, scale).
struct CoronaInstance {
    glm::vec3 position{0.0f};
    glm::vec4 color_and_scale{0.0f};
};
static_assert(sizeof(CoronaInstance) == 28);

// Consecutive instances [start, end) drawn with one texture's bind group.
struct CoronaBatch {
    std::uint32_t texture = 0;
    std::uint32_t start = 0, end = 0;
    bool operator==(const CoronaBatch&) const = default;
};

struct CoronaDraws {
    std::vector<CoronaInstance> instances;
    std::vector<CoronaBatch> batches;
};

// The instances of the occupied slots in slot order, skipping coronas that are gone, have no
// texture, are switched off (brightness 0) or lie less than one unit in front of the eye of
// `view`; a texture index past the scene's textures names the fallback texture
// (`texture_count`).
[[nodiscard]] CoronaDraws corona_draws(const CoronaHistory& history,
                                       std::span<const scene::Corona> coronas,
                                       const glm::mat4& view, std::size_t texture_count);

// Draws the light flares of the scene's coronas inside the main pass, after the level and
// without depth test, each as a textured quad of constant screen size. It keeps a copy of the
// scene's coronas and the fade history, which a rebuilt renderer inherits.
class CoronaRenderer {
public:
    // `format` is the scene colour format; `texture_layout` the renderer's texture layout, of
    // which bindings 0 and 1 are read. Errors: Gpu.
    [[nodiscard]] static std::expected<CoronaRenderer, Error> create(
        gpu::Device& device, gpu::TextureFormat format, bool modern,
        const scene::RenderScene& scene, const gpu::BindGroupLayout& texture_layout);

    // Takes the scene's current coronas; the fade history stays.
    void update_scene(const scene::RenderScene& scene);
    // Takes the fade history and clock of the renderer this one replaces; `other`'s slots are
    // left free.
    void inherit_history(CoronaRenderer& other);

    // Once per frame before drawing: the camera uniform, the fade history, the instances and
    // their batches. `eye` is the viewer in the played game's axes; `time` in seconds.
    void prepare_frame(gpu::Queue& queue, const Camera& camera, const glm::vec3& eye,
                       gpu::Extent3d size, float time);

    // Draws the prepared instances with `texture_groups[texture]` (one per renderer texture)
    // and returns the number of draws.
    std::uint32_t draw(gpu::RenderPass& pass, std::span<const gpu::BindGroup> texture_groups) const;

    [[nodiscard]] const CoronaHistory& history() const { return m_history; }
    [[nodiscard]] std::span<const CoronaBatch> batches() const { return m_draws.batches; }
    [[nodiscard]] std::size_t instance_count() const { return m_draws.instances.size(); }

private:
    CoronaRenderer(gpu::Buffer camera, gpu::BindGroupLayout layout, gpu::BindGroup bind_group,
                   gpu::PipelineLayout pipeline_layout, gpu::ShaderModule vertex,
                   gpu::ShaderModule fragment, gpu::RenderPipeline pipeline,
                   gpu::Buffer instances, const scene::RenderScene& scene);

    gpu::Buffer m_camera;
    gpu::BindGroupLayout m_layout;
    gpu::BindGroup m_bind_group;
    gpu::PipelineLayout m_pipeline_layout;
    gpu::ShaderModule m_vertex;
    gpu::ShaderModule m_fragment;
    gpu::RenderPipeline m_pipeline;
    gpu::Buffer m_instances;
    std::vector<scene::Corona> m_coronas;
    std::size_t m_texture_count = 0;
    scene::CoronaVisibility m_visibility;
    CoronaHistory m_history;
    CoronaDraws m_draws;
};

}  // namespace quorvel::render
