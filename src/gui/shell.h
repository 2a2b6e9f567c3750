#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>

#include "gui/context.h"
#include "gui/error.h"
#include "gui/textures.h"
#include "gui/window.h"
#include "gui/window_surface.h"

namespace quorvel::gui {

// What a shell application may ask of its shell from inside a frame.
class ShellControl {
public:
    virtual ~ShellControl() = default;
    // Closes the window once this frame is presented; run_shell then returns success.
    virtual void close() = 0;
};

// A program that is one window showing one immediate-mode GUI and nothing else (the
// launcher). The shell owns the window, the GPU and the GUI; the application draws.
class ShellApp {
public:
    virtual ~ShellApp() = default;
    // Lays out one frame with the ImGui calls; the whole window is the app's to fill.
    virtual void ui(ShellControl& shell) = 0;
    // The colour the window is cleared to before the GUI is painted, premultiplied RGBA 0..1.
    [[nodiscard]] virtual std::array<float, 4> clear_color() const = 0;
};

// One presented frame, for tests: its pixels as read back from the GPU (RGBA, straight from
// the window image) and a way to feed the loop scripted input.
struct ShellFrame {
    std::uint64_t index = 0;
    const RgbaImage& pixels;
    EventLoop& loop;
    ShellControl& shell;
};

struct ShellOptions {
    WindowOptions window;
    GuiOptions gui;
    WindowSurfaceOptions surface;
    // Tests: every presented frame is read back and shown here; returning false closes the
    // window. Frames are then drawn continuously rather than on demand.
    std::function<bool(ShellFrame&)> on_frame;
};

// Makes the application once the window is up.
using ShellAppFactory =
    std::function<std::expected<std::unique_ptr<ShellApp>, Error>(GuiContext& gui)>;

// Opens the window, builds the application and runs the frame loop until the window closes
// (by the user, or by the application through ShellControl::close). Frames are drawn when
// input arrives and for a few frames after it, not continuously. Returns the first failure:
// no display, no GPU, or the factory's error.
[[nodiscard]] std::expected<void, Error> run_shell(const ShellOptions& options,
                                                   const ShellAppFactory& make_app);

}  // namespace quorvel::gui
