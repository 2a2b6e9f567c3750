#pragma once

#include <cstdint>

namespace quorvel::gpu {

// The native handles of a window the shell created, so that the GPU layer can present to it
// without knowing the windowing library. The shell fills in what its window system gives: an
// X11 display and window, or a Wayland display and surface (`wl_display*`, `wl_surface*`);
// Wayland handles win when both are given. They must outlive the Surface made from them.
struct SurfaceSource {
    void* x11_display = nullptr;
    std::uint64_t x11_window = 0;
    void* wayland_display = nullptr;
    void* wayland_surface = nullptr;
};

}  // namespace quorvel::gpu
