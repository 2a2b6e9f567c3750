#pragma once

#include <cstdint>

namespace quorvel::gpu {

// The native handles of a window the shell created (X11 display and window), so that the GPU
// layer can present to it without knowing the windowing library.
struct SurfaceSource {
    void* x11_display = nullptr;
    std::uint64_t x11_window = 0;
};

}  // namespace quorvel::gpu
