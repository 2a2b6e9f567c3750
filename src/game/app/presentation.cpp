/*
 * Scales the game's fixed-size internal frame into the window and maps pointer input back into it.
 * fit_presentation computes the centred, aspect-preserving viewport and decides between nearest
 * and linear sampling. Presentation::create builds the GPU objects in dependency order, draw
 * records the presentation pass each frame, and resize rebuilds only the frame and the bind groups
 * that refer to it. gui_frame_of and transform_pointer use the same fit as drawing, so pointer
 * positions match the image on screen.
 */
#include "game/app/presentation.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "base/try.h"
#include "shaders/presentation_rgb565_frag.h"
#include "shaders/presentation_true_color_frag.h"
#include "shaders/presentation_vert.h"

namespace quorvel::game {

namespace {

// Wraps a GPU error as the game's Gpu failure and moves a success value out unchanged.
template <typename T>
std::expected<T, Error> gpu_result(std::expected<T, gpu::Error>&& result) {
    if (!result) return fail(failure::Gpu{std::move(result).error()});
    return std::move(*result);
}

// Turns a zero side into 1, so later divisions by width or height never divide by zero; {0, 720}
// becomes {1, 720}.
PixelSize at_least_one(PixelSize size) {
    return {std::max(size.width, 1u), std::max(size.height, 1u)};
}

}  // namespace

PresentationViewport fit_presentation(PixelSize internal, PixelSize surface) {
    const auto [iw, ih] = at_least_one(internal);
    const auto [sw, sh] = at_least_one(surface);
    // Products of two 32-bit sides can exceed 32 bits, so the aspect comparison and scaling are
    // done in 64 bits.
    const std::uint64_t iw64 = iw, ih64 = ih, sw64 = sw, sh64 = sh;
    PresentationViewport out;
    // Compares iw/ih with sw/sh by cross-multiplying. For 640x480 in 1920x1080, 691200 < 921600,
    // so height is 1080 and width is 640*1080/480 = 1440.
    if (iw64 * sh64 < ih64 * sw64) {
        // The window is wider than the frame: bars left and right.
        out.height = sh;
        // The width is below sw in this branch, so the centring subtraction below cannot wrap; the
        // max keeps a very tall frame at least 1 wide.
        out.width = static_cast<std::uint32_t>(std::max<std::uint64_t>(iw64 * sh64 / ih64, 1));
    } else {
        out.width = sw;
        out.height = static_cast<std::uint32_t>(std::max<std::uint64_t>(ih64 * sw64 / iw64, 1));
    }
    // In the 1440-wide example, x = (1920 - 1440) / 2 = 240 and y = 0.
    out.x = (sw - out.width) / 2;
    out.y = (sh - out.height) / 2;
    // Nearest requires the same whole-number scale on both axes. 640x480 into 1280x960 is 2 and 2,
    // so nearest; the 1440x1080 fit gives 1440 % 640 = 160, so linear.
    out.nearest = out.width >= iw && out.width % iw == 0 && out.height % ih == 0 &&
                  out.width / iw == out.height / ih;
    return out;
}

namespace presentation {

// The frame's sides are clamped to at least 1 before the texture is made.
std::expected<Target, Error> target(gpu::Device& device, gpu::TextureFormat surface_format,
                                    PixelSize resolution) {
    const auto size = at_least_one(resolution);
    auto texture = QUORVEL_TRY(gpu_result(device.create_texture(
        {.label = "Quorvel internal frame",
         .size = {size.width, size.height, 1},
         .format = surface_format,
         // Written into by copies too, so that a known picture can be presented.
         .usage = gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst |
                  gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment})));
    auto view = texture.create_view({.label = "Quorvel internal frame"});
    return Target{std::move(texture), std::move(view)};
}

std::expected<gpu::Sampler, Error> sampler(gpu::Device& device, gpu::FilterMode filter,
                                           std::string_view name) {
    const auto label = fmt::format("Quorvel {} presentation sampler", name);
    return gpu_result(
        device.create_sampler({.label = label, .mag_filter = filter, .min_filter = filter}));
}

std::expected<gpu::BindGroup, Error> bind_group(gpu::Device& device,
                                                const gpu::BindGroupLayout& layout,
                                                const gpu::TextureView& view,
                                                const gpu::Sampler& sampler,
                                                std::string_view name) {
    const auto label = fmt::format("Quorvel {} presentation bind group", name);
    // Binding 0 holds the frame view and binding 1 the sampler, matching the layout built in
    // create.
    return gpu_result(device.create_bind_group(
        {.label = label, .layout = &layout, .entries = {{0, &view}, {1, &sampler}}}));
}

std::expected<gpu::RenderPipeline, Error> pipeline(gpu::Device& device,
                                                   gpu::TextureFormat surface_format,
                                                   const gpu::PipelineLayout& layout,
                                                   const gpu::ShaderModule& vertex,
                                                   const gpu::ShaderModule& fragment,
                                                   std::string_view name) {
    const auto label = fmt::format("Quorvel {} presentation pipeline", name);
    return gpu_result(device.create_render_pipeline(
        {.label = label,
         .layout = &layout,
         .vertex = {.module = &vertex},
         .fragment = gpu::FragmentState{.module = &fragment,
                                        .targets = {{.format = surface_format}}}}));
}

}  // namespace presentation

// Private; only create builds a Presentation, once every GPU object exists.
Presentation::Presentation(PixelSize size, gpu::BindGroupLayout layout, gpu::Sampler nearest,
                           gpu::Sampler linear, presentation::Target target,
                           gpu::BindGroup nearest_group, gpu::BindGroup linear_group,
                           gpu::RenderPipeline true_color, gpu::RenderPipeline rgb565)
    : m_size{size},
      m_bind_group_layout{std::move(layout)},
      m_nearest_sampler{std::move(nearest)},
      m_linear_sampler{std::move(linear)},
      m_target{std::move(target)},
      m_nearest_bind_group{std::move(nearest_group)},
      m_linear_bind_group{std::move(linear_group)},
      m_true_color_pipeline{std::move(true_color)},
      m_rgb565_pipeline{std::move(rgb565)} {}

// Each QUORVEL_TRY returns the first Gpu failure at once, and objects already built are dropped.
std::expected<Presentation, Error> Presentation::create(gpu::Device& device,
                                                        gpu::TextureFormat surface_format,
                                                        PixelSize resolution) {
    using gpu::ShaderStage;
    auto layout = QUORVEL_TRY(gpu_result(device.create_bind_group_layout(
        {.label = "Quorvel presentation layout",
         .entries = {{0, ShaderStage::Fragment, gpu::TextureBindingLayout{}},
                     {1, ShaderStage::Fragment, gpu::SamplerBindingLayout{}}}})));
    auto nearest = QUORVEL_TRY(presentation::sampler(device, gpu::FilterMode::Nearest,
                                                          "nearest"));
    auto linear = QUORVEL_TRY(presentation::sampler(device, gpu::FilterMode::Linear,
                                                         "linear"));
    // The clamped size is stored, so m_size always matches the texture actually created.
    const auto size = at_least_one(resolution);
    auto target = QUORVEL_TRY(presentation::target(device, surface_format, size));
    auto nearest_group = QUORVEL_TRY(
        presentation::bind_group(device, layout, target.view, nearest, "nearest"));
    auto linear_group = QUORVEL_TRY(
        presentation::bind_group(device, layout, target.view, linear, "linear"));
    // One vertex module and one pipeline layout serve both pipelines; only the fragment shader
    // differs.
    const auto vertex = QUORVEL_TRY(gpu_result(device.create_shader_module(
        {.label = "Quorvel presentation shader", .spirv = presentation_vert_spv})));
    const auto true_color_fragment = QUORVEL_TRY(gpu_result(device.create_shader_module(
        {.label = "Quorvel presentation shader", .spirv = presentation_true_color_frag_spv})));
    const auto rgb565_fragment = QUORVEL_TRY(gpu_result(device.create_shader_module(
        {.label = "Quorvel presentation shader", .spirv = presentation_rgb565_frag_spv})));
    const auto pipeline_layout = QUORVEL_TRY(gpu_result(device.create_pipeline_layout(
        {.label = "Quorvel presentation pipeline layout", .bind_group_layouts = {&layout}})));
    auto true_color = QUORVEL_TRY(presentation::pipeline(
        device, surface_format, pipeline_layout, vertex, true_color_fragment, "true color"));
    auto rgb565 = QUORVEL_TRY(presentation::pipeline(
        device, surface_format, pipeline_layout, vertex, rgb565_fragment, "RGB565"));
    return Presentation{size,
                        std::move(layout),
                        std::move(nearest),
                        std::move(linear),
                        std::move(target),
                        std::move(nearest_group),
                        std::move(linear_group),
                        std::move(true_color),
                        std::move(rgb565)};
}

// The viewport is recomputed from the surface size on every call, so a window resize only needs
// the new size passed here.
void Presentation::draw(gpu::CommandEncoder& encoder, const gpu::TextureView& surface_view,
                        PixelSize surface_size, PresentationPipeline pipeline) const {
    const auto viewport = fit_presentation(m_size, surface_size);
    // The black clear fills the bars outside the viewport.
    auto pass = encoder.begin_render_pass(
        {.label = "Quorvel presentation pass",
         .color_attachments = {{.view = &surface_view, .clear_value = {0.0, 0.0, 0.0, 1.0}}}});
    pass.set_viewport(static_cast<float>(viewport.x), static_cast<float>(viewport.y),
                      static_cast<float>(viewport.width), static_cast<float>(viewport.height));
    pass.set_pipeline(pipeline == PresentationPipeline::Rgb565 ? m_rgb565_pipeline
                                                               : m_true_color_pipeline);
    // Nearest sampling keeps the pixels sharp at whole-number scales; any other scale uses linear.
    pass.set_bind_group(0, viewport.nearest ? m_nearest_bind_group : m_linear_bind_group);
    // Three vertices with no vertex buffer: the vertex shader makes the full-screen triangle,
    // which the viewport limits to the frame's rectangle.
    pass.draw(3);
    pass.end();
}

// Builds all new objects before touching any member, so a failure part-way leaves the old frame
// and bind groups in use.
std::expected<void, Error> Presentation::resize(gpu::Device& device,
                                                gpu::TextureFormat surface_format,
                                                PixelSize resolution) {
    const auto size = at_least_one(resolution);
    // Compared after clamping, so 0x0 and 1x1 count as the same size and cause no rebuild.
    if (size == m_size) return {};
    auto target = QUORVEL_TRY(presentation::target(device, surface_format, size));
    auto nearest_group = QUORVEL_TRY(presentation::bind_group(
        device, m_bind_group_layout, target.view, m_nearest_sampler, "nearest"));
    auto linear_group = QUORVEL_TRY(presentation::bind_group(
        device, m_bind_group_layout, target.view, m_linear_sampler, "linear"));
    // The bind groups refer to the new view, so they are replaced together with the target.
    m_target = std::move(target);
    m_nearest_bind_group = std::move(nearest_group);
    m_linear_bind_group = std::move(linear_group);
    m_size = size;
    return {};
}

// The GUI's logical size is the frame's pixels divided by the scale, so 1280x720 at scale 2 is
// 640x360 points. The 0.01 floor keeps a zero or negative scale from dividing by zero.
gui::FrameInput gui_frame_of(PixelSize internal, float scale_factor, float delta_seconds) {
    const auto size = at_least_one(internal);
    const float ppp = std::max(scale_factor, 0.01f);
    return {.width = static_cast<float>(size.width) / ppp,
            .height = static_cast<float>(size.height) / ppp,
            .pixels_per_point = ppp,
            .delta_seconds = delta_seconds};
}

void transform_pointer(gui::Event& event, PixelSize internal, PixelSize surface,
                       float scale_factor) {
    const float ppp = std::max(scale_factor, 0.01f);
    const auto size = at_least_one(internal);
    const auto viewport = fit_presentation(size, surface);
    const float iw = static_cast<float>(size.width), ih = static_cast<float>(size.height);
    const float vw = static_cast<float>(viewport.width), vh = static_cast<float>(viewport.height);
    // Converts window points to pixels, subtracts the viewport origin, scales by the
    // frame-to-viewport ratio and converts back to points. With 640x480 in 1920x1080 at scale 1, x
    // = 960 maps to (960 - 240) * 640 / 1440 = 320; x = 100, over the left bar, maps below zero.
    const auto position = [&](float& x, float& y) {
        x = (x * ppp - static_cast<float>(viewport.x)) * iw / vw / ppp;
        y = (y * ppp - static_cast<float>(viewport.y)) * ih / vh / ppp;
    };
    if (auto* moved = std::get_if<gui::PointerMoved>(&event)) {
        position(moved->x, moved->y);
    } else if (auto* button = std::get_if<gui::MouseButtonInput>(&event)) {
        position(button->x, button->y);
    } else if (auto* motion = std::get_if<gui::RawMouseMotion>(&event)) {
        motion->dx *= static_cast<double>(iw / vw);
        motion->dy *= static_cast<double>(ih / vh);
    }
}

}  // namespace quorvel::game
