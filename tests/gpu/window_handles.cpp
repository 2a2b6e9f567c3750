/*
 * Opens an SDL2 window and keeps its raw SDL pointer together with the X11 display and window
 * handles as the surface source. Each window calls SDL_Init itself, so every failure after it, and
 * the destructor, pairs it with SDL_Quit. A move hands ownership over by nulling the other
 * object's pointer.
 */
#include "window_handles.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace quorvel::gpu::testing {

std::optional<TestWindow> TestWindow::open(int width, int height, std::string& why) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        why = SDL_GetError();
        return std::nullopt;
    }
    SDL_Window* window = SDL_CreateWindow("Quorvel window test", SDL_WINDOWPOS_UNDEFINED,
                                          SDL_WINDOWPOS_UNDEFINED, width, height, 0);
    if (!window) {
        why = SDL_GetError();
        SDL_Quit();
        return std::nullopt;
    }
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo needs the caller to fill the version field first.
    SDL_VERSION(&info.version);
    // A window on any other video backend is refused, since the surface source carries only X11
    // handles.
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        why = "the window is not an X11 window";
        SDL_DestroyWindow(window);
        SDL_Quit();
        return std::nullopt;
    }
    TestWindow out;
    out.m_window = window;
    out.m_source = {.x11_display = info.info.x11.display,
                    .x11_window = static_cast<std::uint64_t>(info.info.x11.window)};
    return out;
}

void TestWindow::resize(int width, int height) {
    auto* window = static_cast<SDL_Window*>(m_window);
    SDL_SetWindowSize(window, width, height);
    // The X server confirms the new size with an event; give it a second at most.
    SDL_Event event;
    const Uint32 start = SDL_GetTicks();
    // Unsigned subtraction keeps the elapsed time right across a tick wrap; other events are taken
    // off the queue and dropped, and a timeout returns silently.
    while (SDL_GetTicks() - start < 1000)
        if (SDL_WaitEventTimeout(&event, 50) && event.type == SDL_WINDOWEVENT &&
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            return;
}

TestWindow::TestWindow(TestWindow&& other) noexcept
    : m_window{other.m_window}, m_source{other.m_source} {
    // Nulled so the moved-from object's destructor neither destroys the window nor calls SDL_Quit.
    other.m_window = nullptr;
}

TestWindow::~TestWindow() {
    if (!m_window) return;
    SDL_DestroyWindow(static_cast<SDL_Window*>(m_window));
    SDL_Quit();
}

}  // namespace quorvel::gpu::testing
