#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "gpu_fixture.h"
#include "wayland_compositor.h"
#include "window_handles.h"

namespace quorvel::gpu::testing {
namespace {

// An instance with validation (every message fails the test), a surface for the window and a
// device on the software driver.
struct WindowGpu {
    Instance instance;
    Surface surface;
    Device device;

    static std::unique_ptr<WindowGpu> open(const SurfaceSource& source) {
        auto instance = must(Instance::create({.validation = true,
                                               .surface_support = true,
                                               .on_validation_message = [](std::string_view m) {
                                                   ADD_FAILURE() << "validation: " << m;
                                               }}));
        auto surface = must(Surface::create(instance, source));
        auto adapter = must(instance.request_adapter(
            {.software = SoftwareAdapter::Allow, .compatible_surface = &surface}));
        auto device = must(adapter.request_device({.label = "Quorvel window test device"}));
        return std::make_unique<WindowGpu>(
            WindowGpu{std::move(instance), std::move(surface), std::move(device)});
    }

    // Acquires, clears and presents one frame; whether the image was suboptimal.
    std::expected<bool, Error> frame(Color clear = {}) {
        device.begin_frame();
        auto texture = surface.get_current_texture();
        if (!texture) return std::unexpected(std::move(texture.error()));
        const auto& view = texture->view();
        auto encoder = device.create_command_encoder({.label = "Quorvel window frame"});
        encoder
            .begin_render_pass({.label = "Quorvel window clear",
                                .color_attachments = {{.view = &view, .clear_value = clear}}})
            .end();
        must(device.queue().submit(encoder.finish()));
        must(surface.present());
        return texture->suboptimal();
    }
};

// Clears and presents a few 64 x 64 frames to the window; once every window image has been
// drawn, a frame creates no GPU object (the images' views are kept with the swapchain).
void present_cleared_frames(const SurfaceSource& source) {
    auto gpu = WindowGpu::open(source);
    must(gpu->surface.configure(gpu->device, {.width = 64, .height = 64}));
    EXPECT_TRUE(gpu->surface.format() == TextureFormat::Bgra8Unorm ||
                gpu->surface.format() == TextureFormat::Rgba8Unorm);
    for (int frame = 0; frame < 4; ++frame)
        EXPECT_EQ(gpu->frame({0.1 * frame, 0.2, 0.3, 1.0}), false);
    const auto objects = gpu->device.created_objects();
    for (int frame = 0; frame < 4; ++frame) EXPECT_EQ(gpu->frame(), false);
    EXPECT_EQ(gpu->device.created_objects(), objects);
    gpu->device.poll(PollType::Wait);
}

// Without vertical sync the surface takes immediate or mailbox presentation when offered,
// with it FIFO; either way frames present.
void check_present_modes(const SurfaceSource& source) {
    auto gpu = WindowGpu::open(source);
    for (const bool vsync : {false, true}) {
        must(gpu->surface.configure(gpu->device, {.width = 32, .height = 32, .vsync = vsync}));
        if (vsync) EXPECT_EQ(gpu->surface.present_mode(), PresentMode::Fifo);
        else EXPECT_NE(gpu->surface.present_mode(), PresentMode::Fifo) << "the driver offers more";
        EXPECT_EQ(gpu->frame(), false);
    }
    gpu->device.poll(PollType::Wait);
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
    check_present_modes(window->source());
}

// A resized window shows at the next acquire, as an outdated or suboptimal swapchain, and a
// new configuration follows the window's new size.
TEST(Window, ResizeIsReportedAtAcquireAndConfigureFollowsIt) {
    use_software_driver();
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X11 display (DISPLAY is unset)";
    std::string why;
    auto window = TestWindow::open(64, 64, why);
    if (!window) GTEST_SKIP() << "no window could be opened: " << why;
    auto gpu = WindowGpu::open(window->source());
    must(gpu->surface.configure(gpu->device, {.width = 64, .height = 64}));
    ASSERT_EQ(gpu->frame(), false);
    window->resize(96, 80);
    bool reported = false;
    for (int attempt = 0; attempt < 3 && !reported; ++attempt) {
        const auto result = gpu->frame();
        if (result) reported = *result;
        else {
            ASSERT_TRUE(result.error().is<SurfaceOutdated>()) << result.error().message();
            reported = true;
        }
    }
    EXPECT_TRUE(reported);
    must(gpu->surface.configure(gpu->device, {.width = 96, .height = 80}));
    gpu->device.begin_frame();
    auto texture = must(gpu->surface.get_current_texture());
    EXPECT_EQ(texture.texture().size().width, 96u);
    EXPECT_EQ(texture.texture().size().height, 80u);
    EXPECT_FALSE(texture.suboptimal());
}

// Starts a headless compositor of its own (skipping when none can be had) and presents to a
// toplevel surface on it; the compositor is stopped when the test ends.
TEST(WaylandWindow, PresentsClearedFramesToAWaylandSurface) {
    use_software_driver();
    std::string why;
    auto compositor = TestCompositor::start(64, 64, why);
    if (!compositor) GTEST_SKIP() << "no Wayland compositor: " << why;
    present_cleared_frames(compositor->source());
    check_present_modes(compositor->source());
}

}  // namespace
}  // namespace quorvel::gpu::testing
