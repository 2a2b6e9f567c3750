#include <cstdlib>

#include <gtest/gtest.h>

#include "gpu_fixture.h"
#include "wayland_compositor.h"
#include "window_handles.h"

namespace quorvel::gpu::testing {
namespace {

// Clears and presents a few 64 x 64 frames to the window; every validation message fails.
void present_cleared_frames(const SurfaceSource& source) {
    std::vector<std::string> messages;
    auto instance = must(Instance::create({.validation = true,
                                           .surface_support = true,
                                           .on_validation_message = [&](std::string_view m) {
                                               messages.emplace_back(m);
                                               ADD_FAILURE() << "validation: " << m;
                                           }}));
    auto surface = must(Surface::create(instance, source));
    auto adapter = must(instance.request_adapter(
        {.software = SoftwareAdapter::Allow, .compatible_surface = &surface}));
    auto device = must(adapter.request_device({.label = "Quorvel window test device"}));
    must(surface.configure(device, {.width = 64, .height = 64}));
    EXPECT_TRUE(surface.format() == TextureFormat::Bgra8Unorm ||
                surface.format() == TextureFormat::Rgba8Unorm);

    for (int frame = 0; frame < 4; ++frame) {
        device.begin_frame();
        auto texture = must(surface.get_current_texture());
        EXPECT_EQ(texture.texture().size().width, 64u);
        auto view = texture.texture().create_view({.label = "Quorvel window view"});
        auto encoder = device.create_command_encoder({.label = "Quorvel window frame"});
        {
            auto pass = encoder.begin_render_pass(
                {.label = "Quorvel window clear",
                 .color_attachments = {{.view = &view,
                                        .clear_value = {0.1 * frame, 0.2, 0.3, 1.0}}}});
        }
        must(device.queue().submit(encoder.finish()));
        must(surface.present());
    }
    device.poll(PollType::Wait);
    EXPECT_TRUE(messages.empty());
}

// Runs wherever an X11 display exists (ctest also runs it under xvfb-run when that is
// installed) and skips elsewhere.
TEST(Window, PresentsClearedFramesToAnX11Window) {
    use_software_driver();
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X11 display (DISPLAY is unset)";
    std::string why;
    auto window = TestWindow::open(64, 64, why);
    if (!window) GTEST_SKIP() << "no window could be opened: " << why;
    present_cleared_frames(window->source());
}

// Starts a headless compositor of its own (skipping when none can be had) and presents to a
// toplevel surface on it; the compositor is stopped when the test ends.
TEST(WaylandWindow, PresentsClearedFramesToAWaylandSurface) {
    use_software_driver();
    std::string why;
    auto compositor = TestCompositor::start(64, 64, why);
    if (!compositor) GTEST_SKIP() << "no Wayland compositor: " << why;
    present_cleared_frames(compositor->source());
}

}  // namespace
}  // namespace quorvel::gpu::testing
