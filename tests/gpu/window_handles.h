#pragma once

#include <optional>
#include <string>

#include "gpu/surface_source.h"

namespace quorvel::gpu::testing {

// An SDL2 window for the window smoke test. Kept in its own file: the X11 headers SDL pulls in
// define macros (None, Always, ...) that clash with ordinary names.
class TestWindow {
public:
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    ~TestWindow();

    // None, with the reason in `why`, when no X11 display can be had.
    static std::optional<TestWindow> open(int width, int height, std::string& why);
    TestWindow(TestWindow&& other) noexcept;

    [[nodiscard]] SurfaceSource source() const { return m_source; }
    // Resizes the window and waits (a second at most) until the X server has done it.
    void resize(int width, int height);

private:
    TestWindow() = default;
    void* m_window = nullptr;
    SurfaceSource m_source;
};

}  // namespace quorvel::gpu::testing
