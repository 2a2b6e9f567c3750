#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "gpu/surface_source.h"
#include "gui/error.h"
#include "gui/events.h"

namespace quorvel::gui {

namespace detail {
struct LoopState;
}

using Clock = std::chrono::steady_clock;

struct WindowOptions {
    std::string title;
    // The inner size in logical points; the drawable area is this times the scale factor.
    std::uint32_t width = 800;
    std::uint32_t height = 600;
    bool resizable = true;
};

// How the window holds the pointer: not at all, locked in place (hidden; only relative motion
// is reported), or kept inside the window.
enum class PointerGrab : std::uint8_t { None, Locked, Confined };

// Pointer shapes the GUI asks for.
enum class Cursor : std::uint8_t {
    Arrow,
    PointingHand,
    Text,
    ResizeAll,
    ResizeNs,
    ResizeEw,
    ResizeNesw,
    ResizeNwse,
    NotAllowed,
};

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Size&) const = default;
};

// The one window of the program (an X11 or Wayland window, chosen by SDL_VIDEODRIVER or the
// session). Made by EventLoop::create_window; it must not outlive its loop.
class Window {
public:
    Window(Window&&) noexcept;
    Window& operator=(Window&&) noexcept;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    // The native handles the GPU layer presents to; WindowSystem when the window is neither
    // an X11 nor a Wayland window (the dummy video driver of tests).
    [[nodiscard]] std::expected<gpu::SurfaceSource, Error> surface_source() const;
    // The inner size in logical points, and the drawable area in physical pixels.
    [[nodiscard]] Size size() const;
    [[nodiscard]] Size drawable_size() const;
    // Neither hidden nor minimised: there is something to draw into.
    [[nodiscard]] bool shown() const;
    // Physical pixels per logical point (1 unless the session scales windows).
    [[nodiscard]] float scale_factor() const;
    // Reports RedrawRequested once the events before it are out; several calls make one.
    void request_redraw();
    // Grabs or frees the pointer; an Sdl error when the window system refuses.
    [[nodiscard]] std::expected<void, Error> set_pointer_grab(PointerGrab grab);
    void set_pointer_visible(bool visible);
    void set_cursor(Cursor cursor);

private:
    friend class EventLoop;
    Window(std::shared_ptr<detail::LoopState> loop, void* window);
    void destroy();
    std::shared_ptr<detail::LoopState> m_loop;
    void* m_window = nullptr;  // SDL_Window
};

// The window library's event loop: starts the video subsystem, makes the window and reports
// its events one at a time. Main thread only; one per process at a time.
//
//     while (running) {
//         while (auto event = loop.poll()) handle(*event);
//         loop.wait_until(next_frame);  // none: until the next event
//     }
class EventLoop {
public:
    EventLoop(EventLoop&&) noexcept;
    EventLoop& operator=(EventLoop&&) noexcept;
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;
    ~EventLoop();

    // Sdl when no video driver can start (no display).
    [[nodiscard]] static std::expected<EventLoop, Error> create();
    // The loop's one window; Sdl when it cannot be made.
    [[nodiscard]] std::expected<Window, Error> create_window(const WindowOptions& options);

    // The next event, if one is ready: Resumed first, then the window system's events in
    // order, then a requested redraw. A key press carries the text it typed.
    [[nodiscard]] std::optional<Event> poll();
    // Sleeps until an event arrives or the deadline passes (none: no deadline); returns at
    // once when a redraw is pending. The window library counts in whole milliseconds, so the
    // wait is rounded up: it never wakes before the deadline because of rounding.
    void wait_until(std::optional<Clock::time_point> deadline);
    // Reports `event` before any other not yet polled: scripted input for tests and tools.
    void inject(Event event);

private:
    explicit EventLoop(std::shared_ptr<detail::LoopState> state) : m_state{std::move(state)} {}
    std::shared_ptr<detail::LoopState> m_state;
};

// The whole milliseconds to wait from `now` until `deadline`, rounded up; 0 when it has passed.
[[nodiscard]] std::int32_t wait_milliseconds(Clock::time_point now, Clock::time_point deadline);

}  // namespace quorvel::gui
