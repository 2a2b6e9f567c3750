/*
 * Turns an SDL window into the display and window or surface handles the GPU layer needs to
 * present to it, for X11 and Wayland only; any other window system becomes a WindowSystem error
 * naming the video driver.
 */
#include "gui/detail/native_handles.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace quorvel::gui::detail {

std::expected<gpu::SurfaceSource, Error> native_surface_source(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL reads the caller's version here to choose which layout of the struct to fill.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info))
        return std::unexpected(Error{failure::Sdl{"SDL_GetWindowWMInfo", SDL_GetError()}});
    switch (info.subsystem) {
    case SDL_SYSWM_X11:
        return gpu::SurfaceSource{.x11_display = info.info.x11.display,
                                  .x11_window = static_cast<std::uint64_t>(info.info.x11.window)};
    case SDL_SYSWM_WAYLAND:
        return gpu::SurfaceSource{.wayland_display = info.info.wl.display,
                                  .wayland_surface = info.info.wl.surface};
    default: {
        const char* driver = SDL_GetCurrentVideoDriver();
        // A driver name of null is reported as an empty name.
        return std::unexpected(Error{failure::WindowSystem{driver ? driver : ""}});
    }
    }
}

}  // namespace quorvel::gui::detail
