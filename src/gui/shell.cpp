/*
 * Runs one window's frame loop for an immediate-mode GUI application. run_shell pulls events from
 * the EventLoop; the first Resumed builds the window, surface, GUI context, painter and
 * application together in a Running bundle, and until then every event except Resumed and
 * CloseRequested is skipped. Input goes to the GUI and schedules a few follow-up frames; each
 * RedrawRequested calls draw, which lays out the app's UI, clears, paints, submits and presents.
 * With on_frame set, draw also copies the image into a buffer and reads it back as RGBA for the
 * callback. Between batches of events the loop sleeps until the next frame is due or, when nothing
 * is due, until any event.
 */
#include "gui/shell.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include <imgui.h>

#include "base/try.h"
#include "gui/painter.h"

namespace quorvel::gui {

namespace {

// An immediate-mode GUI settles a frame or two after the input that changed it (a hover
// shows, a list opens): keep drawing this many frames after the last input.
constexpr int frames_after_input = 3;
// One sixtieth of a second, rounded to whole nanoseconds.
constexpr auto frame_period = std::chrono::nanoseconds{16'666'667};

// Only records the request; run_shell checks it after each draw, so the current frame is still
// presented.
struct Control final : ShellControl {
    bool closing = false;
    void close() override { closing = true; }
};

// Events that change the GUI's input state; resizes and scale changes are left out so they redraw
// once without the settling frames.
bool is_input(const Event& event) {
    return std::holds_alternative<KeyInput>(event) || std::holds_alternative<TextInput>(event) ||
           std::holds_alternative<MouseButtonInput>(event) ||
           std::holds_alternative<PointerMoved>(event) ||
           std::holds_alternative<PointerLeft>(event) ||
           std::holds_alternative<MouseWheel>(event) ||
           std::holds_alternative<FocusGained>(event) || std::holds_alternative<FocusLost>(event);
}

// Everything that exists once the window is up.
struct Running {
    // Members are destroyed in reverse order, so the app goes before the painter, GUI context and
    // surface it may use, and the window goes last.
    Window window;
    WindowSurface surface;
    GuiContext gui;
    Painter painter;
    std::unique_ptr<ShellApp> app;
    // Made on the first readback and replaced when the frame's byte size changes.
    std::optional<gpu::Buffer> readback = std::nullopt;
    RgbaImage frame = {};
    // Counts draws that reached the end; a frame skipped for lack of an image does not advance it.
    std::uint64_t frames = 0;
    // Start of the previous draw, used for the frame's time step and the next timed wait.
    Clock::time_point last_frame = Clock::now();
};

// Builds each part in order and stops at the first failure; the factory runs last, with a GUI
// context that already exists.
std::expected<std::unique_ptr<Running>, Error> open_window(EventLoop& loop,
                                                           const ShellOptions& options,
                                                           const ShellAppFactory& make_app) {
    auto window = QUORVEL_TRY(loop.create_window(options.window));
    auto surface_options = options.surface;
    // The presented image must be a copy source for the readback buffer to be filled from it.
    if (options.on_frame)
        surface_options.extra_usage = surface_options.extra_usage | gpu::TextureUsage::CopySrc;
    auto surface = QUORVEL_TRY(WindowSurface::create(window, surface_options));
    auto gui = QUORVEL_TRY(GuiContext::create(options.gui));
    auto painter = QUORVEL_TRY(Painter::create(surface.device(), surface.format()));
    auto app = QUORVEL_TRY(make_app(gui));
    return std::make_unique<Running>(Running{std::move(window), std::move(surface),
                                             std::move(gui), std::move(painter), std::move(app)});
}

// Copies the frame's image into the readback buffer; read_frame() takes it after the submit.
std::expected<void, Error> record_readback(Running& state, gpu::CommandEncoder& encoder,
                                           const gpu::Texture& image) {
    const auto size = image.size();
    // Four bytes per texel, computed in 64 bits. Example: 800×600 gives 1,920,000 bytes.
    const std::uint64_t bytes = std::uint64_t{size.width} * size.height * 4;
    if (!state.readback || state.readback->size() != bytes)
        state.readback = QUORVEL_TRY(lift(state.surface.device().create_buffer(
            {.label = "Quorvel shell readback",
             .size = bytes,
             .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst})));
    // Rows are tightly packed at width×4 bytes, matching RgbaImage's layout.
    encoder.copy_texture_to_buffer(
        {.texture = &image},
        {.buffer = &*state.readback, .layout = {.bytes_per_row = size.width * 4}}, size);
    // Only the size is known here; the pixels arrive in read_frame once the copy has run.
    state.frame.width = size.width;
    state.frame.height = size.height;
    return {};
}

std::expected<void, Error> read_frame(Running& state) {
    auto& device = state.surface.device();
    bool mapped = false;
    // The callback only records the outcome; mapped lives on the stack, which is fine because the
    // callback runs during the blocking poll below.
    state.readback->map_async(gpu::MapMode::Read, 0, gpu::whole_size,
                              [&](gpu::MapStatus status) {
                                  mapped = status == gpu::MapStatus::Success;
                              });
    // Blocks until the GPU work and the mapping finish, so the callback has run before mapped is
    // checked.
    device.poll(gpu::PollType::Wait);
    if (!mapped) return std::unexpected(Error{gpu::Error{gpu::DeviceLost{}}});
    const auto bytes = state.readback->mapped_range();
    state.frame.pixels.resize(bytes.size());
    std::memcpy(state.frame.pixels.data(), bytes.data(), bytes.size());
    state.readback->unmap();
    // A BGRA surface is turned into RGBA by swapping bytes 0 and 2 of each texel. Example: B,G,R,A
    // = 10,20,30,255 becomes 30,20,10,255.
    if (state.surface.format() == gpu::TextureFormat::Bgra8Unorm)
        for (std::size_t i = 0; i + 3 < state.frame.pixels.size(); i += 4)
            std::swap(state.frame.pixels[i], state.frame.pixels[i + 2]);
    return {};
}

// Lays out, paints and presents one frame; with `on_frame`, reads it back and shows it.
std::expected<void, Error> draw(Running& state, EventLoop& loop, const ShellOptions& options,
                                Control& control, bool& keep_running) {
    const auto now = Clock::now();
    const float dt = std::chrono::duration<float>(now - state.last_frame).count();
    state.last_frame = now;
    const Size drawable = state.window.drawable_size();
    // Floored at 0.01 so the division below never divides by zero. Example: a 1600×1200 drawable
    // at scale 2 gives the GUI 800×600 points.
    const float ppp = std::max(state.window.scale_factor(), 0.01f);
    state.gui.begin_frame({.width = static_cast<float>(drawable.width) / ppp,
                           .height = static_cast<float>(drawable.height) / ppp,
                           .pixels_per_point = ppp,
                           .delta_seconds = std::clamp(dt, 1e-4f, 0.25f)});
    state.app->ui(control);
    state.gui.end_frame();
    // Set after end_frame because the frame just laid out decides the cursor.
    state.window.set_cursor(state.gui.cursor());

    auto& device = state.surface.device();
    device.begin_frame();
    auto acquired = QUORVEL_TRY(state.surface.acquire(drawable));
    // No image this time: nothing is painted or presented and the frame counter stays.
    if (!acquired) return {};
    const auto& image = acquired->texture();
    const auto& view = acquired->view();
    auto encoder = device.create_command_encoder({.label = "Quorvel shell frame"});
    const auto clear = state.app->clear_color();
    // A pass that only clears, ended at once, so the painter draws over the app's clear colour.
    encoder
        .begin_render_pass({.label = "Quorvel shell clear",
                            .color_attachments = {{.view = &view,
                                                   .clear_value = {clear[0], clear[1],
                                                                   clear[2], clear[3]}}}})
        .end();
    QUORVEL_TRY(state.painter.paint(device, encoder, view, image.size().width,
                                    image.size().height, state.gui));
    // Recorded in the same encoder after painting, so the copy holds the painted image.
    if (options.on_frame) QUORVEL_TRY(record_readback(state, encoder, image));
    QUORVEL_TRY(lift(device.queue().submit(encoder.finish())));
    QUORVEL_TRY(state.surface.present());
    if (options.on_frame) {
        // Read back only after submit and present; this blocks until the GPU is done.
        QUORVEL_TRY(read_frame(state));
        ShellFrame frame{state.frames, state.frame, loop, control};
        // A false from the callback ends the loop through keep_running.
        if (!options.on_frame(frame)) keep_running = false;
    }
    ++state.frames;
    return {};
}

}  // namespace

std::expected<void, Error> run_shell(const ShellOptions& options,
                                     const ShellAppFactory& make_app) {
    auto loop = QUORVEL_TRY(EventLoop::create());
    std::unique_ptr<Running> state;
    Control control;
    bool running = true;
    int frames_due = 0;
    while (running) {
        // Drains every queued event before deciding whether to sleep.
        while (auto event = loop.poll()) {
            if (std::holds_alternative<Resumed>(*event)) {
                // A repeated Resumed reuses the window already open and only asks for a redraw.
                if (!state) state = QUORVEL_TRY(open_window(loop, options, make_app));
                state->window.request_redraw();
            } else if (std::holds_alternative<CloseRequested>(*event)) {
                running = false;
            } else if (!state) {
                // Until the window exists there is nothing to hand other events to, so they are
                // dropped.
                continue;
            } else if (std::holds_alternative<RedrawRequested>(*event)) {
                QUORVEL_TRY(draw(*state, loop, options, control, running));
                if (control.closing) running = false;
            } else if (is_input(*event)) {
                state->gui.handle_event(*event);
                // Each input restarts the count, so the GUI gets three timed frames after the last
                // input.
                frames_due = frames_after_input;
                state->window.request_redraw();
            } else if (std::holds_alternative<Resized>(*event) ||
                       std::holds_alternative<ScaleFactorChanged>(*event)) {
                state->window.request_redraw();
            }
            // Stops draining at once, leaving later events unread.
            if (!running) break;
        }
        // Ends on a close, or if no window was ever opened.
        if (!running || !state) break;
        // Tests see every frame; otherwise draw only while input is settling.
        if (options.on_frame || frames_due > 0) {
            // Example: after one input, frames_due 3 yields three timed redraws, then the loop
            // sleeps until the next event.
            if (frames_due > 0) --frames_due;
            // Waits until one frame period after the last frame started, then asks for the next
            // redraw.
            loop.wait_until(state->last_frame + frame_period);
            state->window.request_redraw();
        } else {
            // Nothing is due: sleeps until any event arrives.
            loop.wait_until(std::nullopt);
        }
    }
    // Lets the GPU finish its work before Running and its GPU objects are destroyed.
    if (state) state->surface.device().poll(gpu::PollType::Wait);
    return {};
}

}  // namespace quorvel::gui
