/*
 * Wraps SDL's video subsystem as an EventLoop with at most one live Window, both sharing a
 * LoopState. poll reports a made-up Resumed first, then injected events, then events left over
 * from an earlier SDL event, then translated SDL events, and finally one RedrawRequested when a
 * redraw is pending; wait_until blocks in SDL only when none of these is waiting. Window reads
 * sizes and scale from SDL and sets redraws, pointer grab and cursor, keeping system cursors in
 * the shared state. Destroying the window clears the state's pointer, so the loop may create
 * another; the video subsystem shuts down with the last holder of the state.
 */
#include "gui/window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <utility>

#include <SDL.h>

#include "gui/detail/native_handles.h"

namespace quorvel::gui {

namespace detail {

// What the loop and its window share: the video subsystem, the window, events made up by
// the loop itself and the pending redraw.
struct LoopState {
    // Null until create_window and again after the window is destroyed; size events are ignored
    // while it is null.
    SDL_Window* window = nullptr;
    bool resumed_sent = false;
    // Set by request_redraw and by exposure, cleared when poll reports RedrawRequested, so any
    // number of requests merge into one redraw.
    bool redraw_pending = false;
    // Last scale reported, so ScaleFactorChanged goes out only when the scale actually changes.
    float scale = 1.0f;
    std::deque<Event> injected;  // reported before anything else
    std::deque<Event> pending;   // the second event an SDL event became
    // Indexed by the Cursor value, one slot for each of the nine kinds system_cursor_of maps; each
    // is created on first use.
    std::array<SDL_Cursor*, 9> cursors{};
    // Empty until the first set_cursor, so that first call always sets a cursor.
    std::optional<Cursor> cursor;

    LoopState() = default;
    LoopState(const LoopState&) = delete;
    LoopState& operator=(const LoopState&) = delete;
    // Frees the cached cursors before the video subsystem they belong to is shut down.
    ~LoopState() {
        for (auto* cursor : cursors)
            if (cursor) SDL_FreeCursor(cursor);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

}  // namespace detail

namespace {

// Pairs the failing call's name with SDL's last error message.
Error sdl_failure(const char* call) { return Error{failure::Sdl{call, SDL_GetError()}}; }

// Size in pixels, which differs from the window size on high-density displays; negative values
// become 0.
Size drawable_size_of(SDL_Window* window) {
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(window, &width, &height);
    return {static_cast<std::uint32_t>(std::max(width, 0)),
            static_cast<std::uint32_t>(std::max(height, 0))};
}

// Pixels per window unit across. Example: a 1600-pixel drawable in an 800-wide window gives 2.0; a
// width of 0 or less gives 1.0.
float scale_factor_of(SDL_Window* window) {
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    if (width <= 0) return 1.0f;
    return static_cast<float>(drawable_size_of(window).width) / static_cast<float>(width);
}

std::optional<MouseButton> mouse_button_of(std::uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return MouseButton::Left;
    case SDL_BUTTON_RIGHT: return MouseButton::Right;
    case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
    case SDL_BUTTON_X1: return MouseButton::Back;
    case SDL_BUTTON_X2: return MouseButton::Forward;
    // Other buttons are dropped.
    default: return std::nullopt;
    }
}

SDL_SystemCursor system_cursor_of(Cursor cursor) {
    switch (cursor) {
    case Cursor::Arrow: return SDL_SYSTEM_CURSOR_ARROW;
    case Cursor::PointingHand: return SDL_SYSTEM_CURSOR_HAND;
    case Cursor::Text: return SDL_SYSTEM_CURSOR_IBEAM;
    case Cursor::ResizeAll: return SDL_SYSTEM_CURSOR_SIZEALL;
    case Cursor::ResizeNs: return SDL_SYSTEM_CURSOR_SIZENS;
    case Cursor::ResizeEw: return SDL_SYSTEM_CURSOR_SIZEWE;
    case Cursor::ResizeNesw: return SDL_SYSTEM_CURSOR_SIZENESW;
    case Cursor::ResizeNwse: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case Cursor::NotAllowed: return SDL_SYSTEM_CURSOR_NO;
    }
    // Reached only for a value outside the enumerators.
    return SDL_SYSTEM_CURSOR_ARROW;
}

// One SDL event as ours; none for events that mean nothing here. A mouse move becomes two
// events: the second waits in `state.pending`.
std::optional<Event> translate(detail::LoopState& state, const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT: return CloseRequested{};
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: return CloseRequested{};
        // Exposure yields no event of its own; it marks a redraw, which poll reports once SDL's
        // queue is empty.
        case SDL_WINDOWEVENT_EXPOSED: state.redraw_pending = true; return std::nullopt;
        case SDL_WINDOWEVENT_FOCUS_GAINED: return FocusGained{};
        case SDL_WINDOWEVENT_FOCUS_LOST: return FocusLost{};
        case SDL_WINDOWEVENT_LEAVE: return PointerLeft{};
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: {
            // Size events that arrive with no window are dropped.
            if (!state.window) return std::nullopt;
            const float scale = scale_factor_of(state.window);
            if (scale != state.scale) {
                state.scale = scale;
                // Queued rather than returned, so it follows the Resized returned now; for a
                // display change poll takes it from pending right after this call.
                state.pending.push_back(ScaleFactorChanged{scale});
            }
            if (e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) return std::nullopt;
            const auto size = drawable_size_of(state.window);
            return Resized{size.width, size.height};
        }
        default: return std::nullopt;
        }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        KeyInput key{.key = key_from_scancode(e.key.keysym.scancode),
                     .pressed = e.type == SDL_KEYDOWN,
                     .repeat = e.key.repeat != 0};
        // The text a press types comes as an event of its own right behind it.
        SDL_Event next;
        // Peeks at the next event without removing it; only a text event right behind the press is
        // taken and attached, otherwise text comes later as a TextInput of its own.
        if (key.pressed &&
            SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 &&
            next.type == SDL_TEXTINPUT &&
            SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1)
            key.text = next.text.text;
        return key;
    }
    case SDL_TEXTINPUT: return TextInput{e.text.text};
    case SDL_MOUSEMOTION: {
        const RawMouseMotion raw{static_cast<double>(e.motion.xrel),
                                 static_cast<double>(e.motion.yrel)};
        // In relative mode only raw motion is reported; otherwise PointerMoved comes first and the
        // raw motion waits in pending.
        if (SDL_GetRelativeMouseMode()) return raw;
        state.pending.push_back(raw);
        return PointerMoved{static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)};
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const auto button = mouse_button_of(e.button.button);
        if (!button) return std::nullopt;
        return MouseButtonInput{*button, e.type == SDL_MOUSEBUTTONDOWN,
                                static_cast<float>(e.button.x), static_cast<float>(e.button.y)};
    }
    case SDL_MOUSEWHEEL: {
        // Flipped wheels are negated, so the sign means the same on either setting.
        const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        return MouseWheel{e.wheel.preciseX * flip, e.wheel.preciseY * flip};
    }
    default: return std::nullopt;
    }
}

}  // namespace

// Rounds up to whole milliseconds and caps at the 32-bit limit. Example: 1.2 ms left gives 2; a
// deadline already passed gives 0.
std::int32_t wait_milliseconds(Clock::time_point now, Clock::time_point deadline) {
    if (deadline <= now) return 0;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(wait, std::numeric_limits<std::int32_t>::max()));
}

// ---- event loop -----------------------------------------------------------------------------

EventLoop::EventLoop(EventLoop&&) noexcept = default;
EventLoop& EventLoop::operator=(EventLoop&&) noexcept = default;
EventLoop::~EventLoop() = default;

// The hints are set before the video subsystem starts.
std::expected<EventLoop, Error> EventLoop::create() {
    // The first click into a window that is not focused counts as a click.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_APP_NAME, "Quorvel");
    // A desktop compositor should keep compositing our window.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::unexpected(sdl_failure("SDL_Init"));
    return EventLoop{std::make_shared<detail::LoopState>()};
}

std::expected<Window, Error> EventLoop::create_window(const WindowOptions& options) {
    // One window per loop; a second create_window fails until the first is destroyed.
    if (m_state->window)
        return std::unexpected(
            Error{failure::Sdl{"SDL_CreateWindow", "the loop already has its window"}});
    // Each side is clamped to 1..16384. Example: a width of 0 becomes 1.
    const auto clamp = [](std::uint32_t v) {
        return static_cast<int>(std::clamp<std::uint32_t>(v, 1, 16384));
    };
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    SDL_Window* window =
        SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                         clamp(options.width), clamp(options.height), flags);
    if (!window) return std::unexpected(sdl_failure("SDL_CreateWindow"));
    m_state->window = window;
    // Taken now so the first size change reports a scale only if it differs from this one.
    m_state->scale = scale_factor_of(window);
    return Window{m_state, window};
}

std::optional<Event> EventLoop::poll() {
    auto& state = *m_state;
    if (!state.resumed_sent) {
        state.resumed_sent = true;
        // The first call always answers Resumed, before SDL is polled.
        return Resumed{};
    }
    const auto take = [](std::deque<Event>& queue) {
        Event event = std::move(queue.front());
        queue.pop_front();
        return event;
    };
    if (!state.injected.empty()) return take(state.injected);
    if (!state.pending.empty()) return take(state.pending);
    SDL_Event e;
    // SDL events that translate to nothing are skipped, but one may still have queued a pending
    // event, which is returned before reading further.
    while (SDL_PollEvent(&e)) {
        if (auto event = translate(state, e)) return event;
        if (!state.pending.empty()) return take(state.pending);
    }
    // The redraw comes only after every queued event, so input is handled before the frame is
    // drawn.
    if (state.redraw_pending) {
        state.redraw_pending = false;
        return RedrawRequested{};
    }
    return std::nullopt;
}

void EventLoop::wait_until(std::optional<Clock::time_point> deadline) {
    auto& state = *m_state;
    // Returns at once when poll already has something to report, so the loop never sleeps over a
    // waiting event.
    if (state.redraw_pending || !state.injected.empty() || !state.pending.empty() ||
        !state.resumed_sent)
        return;
    if (!deadline) {
        // With a null event, SDL waits without removing the event, so the next poll still sees it.
        SDL_WaitEvent(nullptr);
        return;
    }
    // The window library's millisecond clock may end a wait up to a millisecond early: wait
    // again for what is left.
    for (;;) {
        const auto milliseconds = wait_milliseconds(Clock::now(), *deadline);
        // Returns on an event or once no time is left; an early timeout loops to wait out the
        // rest.
        if (milliseconds == 0 || SDL_WaitEventTimeout(nullptr, milliseconds)) return;
    }
}

// Injected events are reported ahead of SDL's, in the order given.
void EventLoop::inject(Event event) { m_state->injected.push_back(std::move(event)); }

// ---- window ---------------------------------------------------------------------------------

Window::Window(std::shared_ptr<detail::LoopState> loop, void* window)
    : m_loop{std::move(loop)}, m_window{window} {}
// The source is left with a null window, so its destroy does nothing.
Window::Window(Window&& other) noexcept
    : m_loop{std::move(other.m_loop)}, m_window{std::exchange(other.m_window, nullptr)} {}
Window& Window::operator=(Window&& other) noexcept {
    if (this != &other) {
        // Destroys this handle's own window before taking the other's.
        destroy();
        m_loop = std::move(other.m_loop);
        m_window = std::exchange(other.m_window, nullptr);
    }
    return *this;
}
Window::~Window() { destroy(); }

// Clearing the loop's pointer stops size handling for the old window and lets create_window make a
// new one.
void Window::destroy() {
    if (!m_window) return;
    SDL_DestroyWindow(static_cast<SDL_Window*>(std::exchange(m_window, nullptr)));
    m_loop->window = nullptr;
}

std::expected<gpu::SurfaceSource, Error> Window::surface_source() const {
    return detail::native_surface_source(static_cast<SDL_Window*>(m_window));
}

Size Window::size() const {
    int width = 0, height = 0;
    SDL_GetWindowSize(static_cast<SDL_Window*>(m_window), &width, &height);
    return {static_cast<std::uint32_t>(std::max(width, 0)),
            static_cast<std::uint32_t>(std::max(height, 0))};
}

Size Window::drawable_size() const { return drawable_size_of(static_cast<SDL_Window*>(m_window)); }

bool Window::shown() const {
    const auto flags = SDL_GetWindowFlags(static_cast<SDL_Window*>(m_window));
    // Shown means neither hidden nor minimized.
    return (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

float Window::scale_factor() const { return scale_factor_of(static_cast<SDL_Window*>(m_window)); }

// Only sets the shared flag; poll reports one RedrawRequested however often this is called.
void Window::request_redraw() { m_loop->redraw_pending = true; }

std::expected<void, Error> Window::set_pointer_grab(PointerGrab grab) {
    auto* window = static_cast<SDL_Window*>(m_window);
    switch (grab) {
    // Relative mode hides the pointer's position: motion then comes only as RawMouseMotion.
    case PointerGrab::Locked:
        if (SDL_SetRelativeMouseMode(SDL_TRUE) != 0)
            return std::unexpected(sdl_failure("SDL_SetRelativeMouseMode"));
        return {};
    case PointerGrab::Confined:
        // Leaves relative mode first; the grab call reports nothing, so the grab is read back to
        // learn whether it took.
        SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_SetWindowMouseGrab(window, SDL_TRUE);
        if (!SDL_GetWindowMouseGrab(window))
            return std::unexpected(sdl_failure("SDL_SetWindowMouseGrab"));
        return {};
    case PointerGrab::None:
        // Releases the grab and relative mode together.
        SDL_SetWindowMouseGrab(window, SDL_FALSE);
        if (SDL_SetRelativeMouseMode(SDL_FALSE) != 0)
            return std::unexpected(sdl_failure("SDL_SetRelativeMouseMode"));
        return {};
    }
    return {};
}

void Window::set_pointer_visible(bool visible) {
    // Acts on SDL's cursor for the whole program, not only this window.
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void Window::set_cursor(Cursor cursor) {
    auto& state = *m_loop;
    // A repeat of the current cursor changes nothing.
    if (state.cursor == cursor) return;
    state.cursor = cursor;
    auto& made = state.cursors[static_cast<std::size_t>(cursor)];
    // Created once per kind and kept until the loop state is destroyed.
    if (!made) made = SDL_CreateSystemCursor(system_cursor_of(cursor));
    if (made) SDL_SetCursor(made);
}

}  // namespace quorvel::gui
