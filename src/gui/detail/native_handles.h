#pragma once

#include <expected>

#include "gpu/surface_source.h"
#include "gui/error.h"

struct SDL_Window;

namespace quorvel::gui::detail {

// The X11 or Wayland handles of a window. Compiled on its own: the X11 headers the window
// library pulls in for them define macros (None, Always, Bool) that clash with our names.
[[nodiscard]] std::expected<gpu::SurfaceSource, Error> native_surface_source(SDL_Window* window);

}  // namespace quorvel::gui::detail
