#include <cstdlib>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "gpu_fixture.h"
#include "gui/window.h"
#include "gui/window_surface.h"

namespace quorvel::gui {
namespace {

// Frames that fail between taking the window's image and presenting it, before or after their
// commands were submitted, give the image back: however many fail in a row, the next frame
// still gets an image (a swapchain has only a few), and the validation layer stays silent.
TEST(WindowSurface, FramesThatFailBeforePresentingDoNotUseUpTheWindowsImages) {
    gpu::testing::use_software_driver();
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X11 display: ctest runs this under xvfb-run";
    auto loop = EventLoop::create();
    if (!loop) GTEST_SKIP() << "no display: " << loop.error().message();
    auto window = loop->create_window({.title = "Quorvel surface test", .width = 64,
                                       .height = 48});
    ASSERT_TRUE(window) << window.error().message();
    auto surface = WindowSurface::create(
        *window, {.validation = true, .on_validation_message = [](std::string_view message) {
                      ADD_FAILURE() << "validation: " << message;
                  }});
    ASSERT_TRUE(surface) << surface.error().message();
    auto& device = surface->device();

    const auto frame = [&](bool submit, bool present) {
        device.begin_frame();
        auto image = surface->acquire(window->drawable_size());
        ASSERT_TRUE(image) << image.error().message();
        ASSERT_TRUE(*image) << "no window image after " << surface->missed_images() << " misses";
        if (submit) {
            auto encoder = device.create_command_encoder({.label = "Quorvel surface test frame"});
            encoder
                .begin_render_pass({.label = "Quorvel surface test clear",
                                    .color_attachments = {{.view = &(*image)->view(),
                                                           .clear_value = {0.2, 0.4, 0.6, 1.0}}}})
                .end();
            ASSERT_TRUE(device.queue().submit(encoder.finish()));
        }
        if (present)
            ASSERT_TRUE(surface->present());
        else if (submit)
            surface->give_back();
        // Unsubmitted and unpresented, the image is simply dropped: the next acquire takes it
        // back itself.
    };
    frame(true, true);
    for (int failed = 0; failed < 12; ++failed) {
        SCOPED_TRACE(failed);
        frame(failed % 2 == 1, false);
        if (HasFatalFailure()) return;
    }
    frame(true, true);
    frame(true, true);
    EXPECT_EQ(surface->missed_images(), 0u);
    device.poll(gpu::PollType::Wait);
}

}  // namespace
}  // namespace quorvel::gui
