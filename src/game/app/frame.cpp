#include "game/app/graphics.h"

#include <algorithm>
#include <cstring>

#include <glm/vec4.hpp>

#include "base/try.h"

namespace quorvel::game {

namespace {

using Clock = std::chrono::steady_clock;

// A frame that took longer (a stall, a load) is simulated as this long, so the world never
// jumps.
constexpr float max_frame_seconds = 0.1f;

std::expected<void, Error> gpu_done(std::expected<void, gpu::Error>&& result) {
    if (!result) return fail(failure::Gpu{std::move(result).error()});
    return {};
}

std::expected<void, Error> gui_done(std::expected<void, gui::Error>&& result) {
    if (!result) return fail(failure::WindowSystem{std::move(result).error()});
    return {};
}

// Reads the window image of a frame back as RGBA once its commands have run.
class FrameReadback {
public:
    [[nodiscard]] std::expected<void, Error> record(gpu::Device& device,
                                                    gpu::CommandEncoder& encoder,
                                                    const gpu::Texture& image) {
        const auto size = image.size();
        m_width = size.width;
        m_height = size.height;
        m_bgra = image.format() == gpu::TextureFormat::Bgra8Unorm;
        auto buffer = device.create_buffer(
            {.label = "Quorvel frame read-back",
             .size = std::uint64_t{size.width} * size.height * 4,
             .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
        if (!buffer) return fail(failure::Gpu{std::move(buffer.error())});
        m_buffer.emplace(std::move(*buffer));
        encoder.copy_texture_to_buffer(
            {.texture = &image}, {.buffer = &*m_buffer, .layout = {.bytes_per_row = size.width * 4}},
            size);
        return {};
    }

    [[nodiscard]] std::expected<gui::RgbaImage, Error> read(gpu::Device& device) {
        bool mapped = false;
        m_buffer->map_async(gpu::MapMode::Read, 0, gpu::whole_size,
                            [&](gpu::MapStatus status) { mapped = status == gpu::MapStatus::Success; });
        device.poll(gpu::PollType::Wait);
        if (!mapped) return fail(failure::Gpu{gpu::Error{gpu::DeviceLost{}}});
        const auto bytes = m_buffer->mapped_range();
        gui::RgbaImage out{m_width, m_height, std::vector<std::uint8_t>(bytes.size())};
        std::memcpy(out.pixels.data(), bytes.data(), bytes.size());
        m_buffer->unmap();
        if (m_bgra)
            for (std::size_t i = 0; i + 3 < out.pixels.size(); i += 4)
                std::swap(out.pixels[i], out.pixels[i + 2]);
        return out;
    }

private:
    std::optional<gpu::Buffer> m_buffer;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    bool m_bgra = false;
};

}  // namespace

FrameOutcome Graphics::render() {
    // A level the developer console queued replaces this one before anything else runs.
    if (queued_level) {
        auto map_path = std::move(*queued_level);
        queued_level.reset();
        return FrameOutcome{FrameOutcome::LoadLevel{std::move(map_path), std::nullopt,
                                                    std::nullopt}};
    }

    // The frame clock: the time since the last frame began, capped.
    const auto now = Clock::now();
    const float elapsed = std::chrono::duration<float>(now - last_frame_start).count();
    const float dt = std::clamp(elapsed, 0.0f, max_frame_seconds);
    last_frame_start = now;
    frame_time_ms = dt * 1000.0f;

    // The player's input of the frame; the world's simulation steps take it (the first step
    // the whole record, later ones of a fast-forwarded frame only what is held). Until those
    // steps run here, the frame still consumes the motion and the edges.
    const auto player_input = input.player_input(dt);
    (void)player_input;

    // The HUD draws the world's state of this frame; a state that cannot be read leaves the
    // last one.
    if (ui)
        if (auto state = runtime.player_ui_state()) ui->set_player_state(std::move(*state));

    if (auto drawn = draw_frame(); !drawn) set_last_error(drawn.error().chain());
    return FrameOutcome{FrameOutcome::Continue{}};
}

std::expected<bool, Error> Graphics::draw_frame() {
    // A hidden or minimised window is not drawn: its images may never come back.
    if (!window->shown()) return false;
    auto& device = surface.device();
    device.begin_frame();
    const auto drawable = window->drawable_size();
    auto acquired = surface.acquire(drawable);
    if (!acquired) return fail(failure::WindowSystem{std::move(acquired.error())});
    if (!*acquired) return false;
    const auto& image = (*acquired)->texture();
    const auto image_size = image.size();

    const auto internal = presentation.size();

    // The GUI's layout on the internal frame (the menus and HUD, the developer console over
    // them), then the commands typed into the console, so that what they change shows in this
    // frame's scene.
    gui_state.begin_frame(presentation.gui_frame(window->scale_factor(), frame_time_ms / 1000.0f));
    if (ui) ui->layout(gui_state);
    developer_console.ui(gui_state);
    gui_state.end_frame();
    run_developer_commands();

    auto encoder = device.create_command_encoder({.label = "Quorvel game frame"});
    const gpu::Extent3d frame_size{internal.width, internal.height, 1};

    // The scene into the internal frame.
    const auto& player = scene.actors.at(player_actor);
    render_stats = renderer.render(device.queue(), encoder, presentation.target_view(), camera,
                                   brightness, contrast, player.location, frame_size,
                                   glm::vec4{view_flash[0], view_flash[1], view_flash[2],
                                             view_flash[3]});

    // The GUI over it.
    QUORVEL_TRY(gui_done(gui_renderer.paint(device, encoder, presentation.target_view(),
                                            internal.width, internal.height, gui_state)));

    // The internal frame into the window.
    const auto view = image.create_view({.label = "Quorvel window image"});
    const bool rgb565 = graphics_settings.renderer.mode == render::RendererMode::Classic &&
                        graphics_settings.color_depth == ColorDepth::Rgb565;
    presentation.draw(encoder, view, {image_size.width, image_size.height},
                      rgb565 ? PresentationPipeline::Rgb565 : PresentationPipeline::TrueColor);

    std::optional<FrameReadback> readback;
    if (capture_next_frame) {
        readback.emplace();
        QUORVEL_TRY(readback->record(device, encoder, image));
    }
    QUORVEL_TRY(gpu_done(device.queue().submit(encoder.finish())));
    QUORVEL_TRY(gui_done(surface.present()));
    ++presented_frames;
    if (readback) {
        capture_next_frame = false;
        captured_frame = QUORVEL_TRY(readback->read(device));
    }
    return true;
}

}  // namespace quorvel::game
