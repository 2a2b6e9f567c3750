#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>

#include "game/error.h"
#include "gpu/commands.h"
#include "gpu/device.h"
#include "gpu/resources.h"
#include "gui/context.h"
#include "gui/events.h"

namespace quorvel::game {

// A width and height in pixels.
struct PixelSize {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// Where the internal frame lands in the window: the largest rectangle of the frame's aspect
// ratio that fits, centred (the odd pixel of a bar goes right or down), and whether it is an
// exact whole-number enlargement, which is sampled nearest (else linear).
struct PresentationViewport {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    bool nearest = false;
    friend bool operator==(const PresentationViewport&, const PresentationViewport&) = default;
};

// The fit of `internal` into `surface`; each side of either counts as at least 1.
[[nodiscard]] PresentationViewport fit_presentation(PixelSize internal, PixelSize surface);

// The screen the GUI lays itself out on: an internal frame of `internal` pixels in logical
// points of the window's scale factor.
[[nodiscard]] gui::FrameInput gui_frame_of(PixelSize internal, float scale_factor,
                                           float delta_seconds);
// Rewrites one window event into the internal frame's coordinates: pointer positions (in the
// window's logical points) become positions in the frame's logical points, raw mouse motion is
// scaled as the frame is; other events stay. Positions over the bars map outside the frame and
// are passed on as such.
void transform_pointer(gui::Event& event, PixelSize internal, PixelSize surface,
                       float scale_factor);

// Which pipeline draws the frame: full colour, or quantised to 5-6-5 bits (the classic look's
// 16-bit colour).
enum class PresentationPipeline : std::uint8_t { TrueColor = 0, Rgb565 = 1 };

// The GPU objects of the presentation pass, made by the functions below.
namespace presentation {

struct Target {
    gpu::Texture texture;
    gpu::TextureView view;
};

// The internal frame "Quorvel internal frame": one mip, the surface's format, drawn into by
// the scene and the GUI, sampled here, copied from by screenshots and into by tests.
[[nodiscard]] std::expected<Target, Error> target(gpu::Device& device,
                                                  gpu::TextureFormat surface_format,
                                                  PixelSize resolution);
// "Quorvel <name> presentation sampler" with `filter` both ways, clamped to the edge.
[[nodiscard]] std::expected<gpu::Sampler, Error> sampler(gpu::Device& device,
                                                         gpu::FilterMode filter,
                                                         std::string_view name);
// "Quorvel <name> presentation bind group" of a frame view and a sampler.
[[nodiscard]] std::expected<gpu::BindGroup, Error> bind_group(gpu::Device& device,
                                                              const gpu::BindGroupLayout& layout,
                                                              const gpu::TextureView& view,
                                                              const gpu::Sampler& sampler,
                                                              std::string_view name);
// "Quorvel <name> presentation pipeline": the full-screen triangle with `fragment`, drawn into
// the surface's format without blending.
[[nodiscard]] std::expected<gpu::RenderPipeline, Error> pipeline(
    gpu::Device& device, gpu::TextureFormat surface_format, const gpu::PipelineLayout& layout,
    const gpu::ShaderModule& vertex, const gpu::ShaderModule& fragment, std::string_view name);

}  // namespace presentation

// The last pass of a frame. The game draws everything (scene, menus, HUD, consoles) into an
// internal frame of a fixed size, whatever the window's; this pass scales that frame into the
// window with its aspect ratio kept and black bars beside it, and maps the window's pointer
// positions back into the frame for the GUI. Owned by Graphics; its GPU objects belong to the
// Graphics' device.
class Presentation {
public:
    // Builds the layout, both samplers, the frame at `resolution` (each side at least 1), its
    // two bind groups and both pipelines. Errors: Gpu.
    [[nodiscard]] static std::expected<Presentation, Error> create(
        gpu::Device& device, gpu::TextureFormat surface_format, PixelSize resolution);

    // Records the pass "Quorvel presentation pass" into `surface_view` (`surface_size`
    // pixels): cleared to opaque black, the frame drawn into its viewport.
    void draw(gpu::CommandEncoder& encoder, const gpu::TextureView& surface_view,
              PixelSize surface_size, PresentationPipeline pipeline) const;

    // A new internal frame when `resolution` (each side at least 1) differs from the current
    // one; samplers, layout and pipelines stay. Errors: Gpu (the old frame stays).
    [[nodiscard]] std::expected<void, Error> resize(gpu::Device& device,
                                                    gpu::TextureFormat surface_format,
                                                    PixelSize resolution);

    // gui_frame_of and transform_pointer for this presentation's internal frame.
    [[nodiscard]] gui::FrameInput gui_frame(float scale_factor, float delta_seconds) const {
        return gui_frame_of(m_size, scale_factor, delta_seconds);
    }
    void transform_input(gui::Event& event, PixelSize surface_size, float scale_factor) const {
        transform_pointer(event, m_size, surface_size, scale_factor);
    }

    [[nodiscard]] PixelSize size() const { return m_size; }
    [[nodiscard]] const gpu::Texture& target() const { return m_target.texture; }
    [[nodiscard]] const gpu::TextureView& target_view() const { return m_target.view; }

private:
    Presentation(PixelSize size, gpu::BindGroupLayout layout, gpu::Sampler nearest,
                 gpu::Sampler linear, presentation::Target target, gpu::BindGroup nearest_group,
                 gpu::BindGroup linear_group, gpu::RenderPipeline true_color,
                 gpu::RenderPipeline rgb565);

    PixelSize m_size;
    gpu::BindGroupLayout m_bind_group_layout;
    gpu::Sampler m_nearest_sampler;
    gpu::Sampler m_linear_sampler;
    presentation::Target m_target;
    gpu::BindGroup m_nearest_bind_group;
    gpu::BindGroup m_linear_bind_group;
    gpu::RenderPipeline m_true_color_pipeline;  // chosen by PresentationPipeline's value
    gpu::RenderPipeline m_rgb565_pipeline;
};

}  // namespace quorvel::game
