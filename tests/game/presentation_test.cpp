/*
 * Tests the step that scales a fixed-size internal frame into the window's surface.
 * fit_presentation picks a viewport that keeps the aspect ratio with black bars and chooses the
 * filter; Presentation draws the frame through that viewport on the GPU; transform_pointer maps
 * window pointer events back into the internal frame. The GPU tests fill the internal target with
 * known texels, draw into an offscreen target and read the pixels back.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "game/app/presentation.h"
#include "gpu_fixture.h"

namespace quorvel::game {
namespace {

using gpu::testing::Rgba;

// Example: 1024 x 768 in 1280 x 800 scales by min(1.25, 800 / 768) ≈ 1.042, so the width is 1066
// and the bars are (1280 - 1066) / 2 = 107 wide; a non-whole scale takes the linear filter. 321 x
// 241 scales 640 x 480 to 321 x 240, leaving the spare row below. A zero-sized surface or frame
// counts as 1 x 1.
TEST(PresentationFit, KeepsTheAspectRatioWithBarsAndPicksTheFilter) {
    struct Case {
        PixelSize internal, surface;
        PresentationViewport expected;
    };
    const Case cases[] = {
        {{1024, 768}, {1280, 800}, {107, 0, 1066, 800, false}},
        {{1024, 768}, {2048, 1536}, {0, 0, 2048, 1536, true}},
        {{640, 480}, {640, 480}, {0, 0, 640, 480, true}},
        {{1024, 768}, {1920, 1080}, {240, 0, 1440, 1080, false}},
        {{640, 480}, {1280, 1000}, {0, 20, 1280, 960, true}},  // bars above and below
        {{640, 480}, {321, 241}, {0, 0, 321, 240, false}},     // odd pixel at the bottom
        {{1024, 768}, {800, 600}, {0, 0, 800, 600, false}},     // a shrink is never nearest
        {{640, 480}, {0, 0}, {0, 0, 1, 1, false}},              // minimised: 1 x 1
        {{0, 0}, {3, 3}, {0, 0, 3, 3, true}},                   // a 1 x 1 frame
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.internal.width << "x" << c.internal.height << " in "
                                        << c.surface.width << "x" << c.surface.height);
        EXPECT_EQ(fit_presentation(c.internal, c.surface), c.expected);
    }
}

// Fixture that writes the internal frame and draws it into a test target.
class PresentationPass : public gpu::testing::GpuTest {
protected:
    // Fills the presentation's internal frame with `texels` (row 0 at the top).
    void fill(const Presentation& presentation, const std::vector<Rgba>& texels) {
        // Rows are width * 4 bytes, so the texels must be four-byte colours and exactly width *
        // height of them.
        const auto size = presentation.size();
        queue().write_texture({.texture = &presentation.target()},
                              std::as_bytes(std::span{texels}),
                              {.bytes_per_row = size.width * 4}, {size.width, size.height, 1});
    }
    std::vector<Rgba> present(const Presentation& presentation, const gpu::Texture& surface,
                              PresentationPipeline pipeline = PresentationPipeline::TrueColor) {
        auto encoder = device().create_command_encoder({.label = "test presentation"});
        const auto view = surface.create_view({.label = "test surface"});
        presentation.draw(encoder, view, {surface.size().width, surface.size().height},
                          pipeline);
        submit(encoder);
        return read_rgba(surface);
    }
};

// With a 107-pixel bar, the viewport covers columns 107 to 1172; the red top row at y 0 shows the
// frame is not drawn upside down.
TEST_F(PresentationPass, LetterboxesWithBlackBarsTheRightWayUp) {
    auto presentation =
        Presentation::create(device(), gpu::TextureFormat::Rgba8Unorm, {1024, 768});
    ASSERT_TRUE(presentation) << presentation.error().message();
    // Top half red, bottom half blue.
    std::vector<Rgba> texels(1024 * 768, Rgba{0, 0, 255, 255});
    std::fill(texels.begin(), texels.begin() + 1024 * 384, Rgba{255, 0, 0, 255});
    fill(*presentation, texels);
    const auto surface = target(1280, 800);
    const auto out = present(*presentation, surface);
    const auto at = [&](int x, int y) { return out[static_cast<std::size_t>(y) * 1280 + x]; };
    const Rgba black{0, 0, 0, 255}, red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    EXPECT_EQ(at(0, 0), black);
    EXPECT_EQ(at(106, 400), black);
    EXPECT_EQ(at(107, 10), red);
    EXPECT_EQ(at(1172, 10), red);  // last column of the 1066-wide viewport
    EXPECT_EQ(at(1173, 10), black);
    EXPECT_EQ(at(1279, 799), black);
    EXPECT_EQ(at(640, 0), red) << "the frame's top row is at the window's top";
    EXPECT_EQ(at(640, 799), blue);
}

// A 4 x 4 checkerboard drawn at exactly twice its size must cover each 2 x 2 block with one texel,
// pixel (x, y) taking texel (x / 2, y / 2).
TEST_F(PresentationPass, AWholeNumberScaleSamplesNearest) {
    auto presentation = Presentation::create(device(), gpu::TextureFormat::Rgba8Unorm, {4, 4});
    ASSERT_TRUE(presentation) << presentation.error().message();
    std::vector<Rgba> texels(16);
    for (std::size_t i = 0; i < texels.size(); ++i)
        texels[i] = ((i % 4) + (i / 4)) % 2 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
    fill(*presentation, texels);
    const auto surface = target(8, 8);
    const auto out = present(*presentation, surface);
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 0; x < 8; ++x)
            ASSERT_EQ(out[y * 8 + x], texels[(y / 2) * 4 + x / 2]) << x << "," << y;

    // Not a whole number: linear, so a pixel between two texels blends them.
    const auto wide = target(6, 6);
    // At 1.5x, pixel (1, 1) falls between texels, so its red is neither 0 nor 255.
    const auto blended = present(*presentation, wide);
    EXPECT_GT(blended[6 + 1].r, 0);
    EXPECT_LT(blended[6 + 1].r, 255);
}

TEST_F(PresentationPass, Rgb565RoundsHalfLevelsToEven) {
    auto presentation =
        Presentation::create(device(), gpu::TextureFormat::Rgba16Float, {2, 2});
    ASSERT_TRUE(presentation) << presentation.error().message();
    const std::uint16_t half = 0x3800;  // 0.5
    std::vector<std::uint16_t> texels(2 * 2 * 4, half);
    // Each row holds two texels of four 16-bit channels, 16 bytes.
    queue().write_texture({.texture = &presentation->target()}, gpu::testing::bytes_of(texels),
                          {.bytes_per_row = 2 * 8}, {2, 2, 1});
    const auto surface = target(2, 2, gpu::TextureFormat::Rgba16Float);
    auto encoder = device().create_command_encoder({.label = "test presentation"});
    const auto view = surface.create_view({.label = "test surface"});
    presentation->draw(encoder, view, {2, 2}, PresentationPipeline::Rgb565);
    submit(encoder);
    const auto out = read_floats(surface);
    // Red and blue have 31 levels and green 63, so 0.5 lands halfway between two levels in each
    // channel.
    EXPECT_NEAR(out[0], 16.0f / 31.0f, 1e-3f) << "15.5 of 31 becomes the even 16";
    EXPECT_NEAR(out[1], 32.0f / 63.0f, 1e-3f) << "31.5 of 63 becomes the even 32";
    EXPECT_NEAR(out[2], 16.0f / 31.0f, 1e-3f);
    EXPECT_NEAR(out[3], 0.5f, 1e-3f) << "alpha passes";
}

// An unchanged size must create no GPU objects; a zero size clamps to 1 x 1.
TEST_F(PresentationPass, ResizeMakesANewFrameOnlyWhenTheSizeChanges) {
    auto presentation = Presentation::create(device(), gpu::TextureFormat::Rgba8Unorm, {64, 48});
    ASSERT_TRUE(presentation) << presentation.error().message();
    const auto objects = device().created_objects();
    ASSERT_TRUE(presentation->resize(device(), gpu::TextureFormat::Rgba8Unorm, {64, 48}));
    EXPECT_EQ(device().created_objects(), objects);
    ASSERT_TRUE(presentation->resize(device(), gpu::TextureFormat::Rgba8Unorm, {0, 0}));
    EXPECT_EQ(presentation->size(), (PixelSize{1, 1}));
    EXPECT_EQ(presentation->target().size().width, 1u);
}

TEST(PresentationInput, PointerPositionsLandInTheInternalFrame) {
    struct Case {
        const char* name;
        PixelSize internal, surface;
        float scale;
        float x, y;            // window logical points
        float to_x, to_y;      // internal logical points
    };
    // Window points become internal points through the viewport, then are divided by the scale: at
    // scale 2, 320 points are pixel 640 of 1280, pixel 320 of the 640-wide frame, and point 160.
    // Positions over a bar are not clamped and come out negative.
    const Case cases[] = {
        {"viewport's top-left", {1024, 768}, {1280, 800}, 1.0f, 107.0f, 0.0f, 0.0f, 0.0f},
        {"viewport's bottom-right", {1024, 768}, {1280, 800}, 1.0f, 1173.0f, 800.0f, 1024.0f,
         768.0f},
        {"over the left bar", {1024, 768}, {1280, 800}, 1.0f, 0.0f, 400.0f, -107.0f * 1024.0f / 1066.0f, 384.0f},
        {"scaled window", {640, 480}, {1280, 960}, 2.0f, 320.0f, 240.0f, 160.0f, 120.0f},
        {"scaled bottom-right", {640, 480}, {1280, 960}, 2.0f, 640.0f, 480.0f, 320.0f, 240.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gui::Event moved = gui::PointerMoved{c.x, c.y};
        gui::Event button = gui::MouseButtonInput{gui::MouseButton::Left, true, c.x, c.y};
        for (auto* event : {&moved, &button}) {
            transform_pointer(*event, c.internal, c.surface, c.scale);
            const auto [x, y] = std::visit(
                [](const auto& e) -> std::pair<float, float> {
                    // Events without a position fall back to 0, 0 so the visitor handles every
                    // event type.
                    if constexpr (requires { e.x; }) return {e.x, e.y};
                    return {0, 0};
                },
                *event);
            EXPECT_FLOAT_EQ(x, c.to_x);
            EXPECT_FLOAT_EQ(y, c.to_y);
        }
    }
    // Raw motion is divided by the viewport's scale: 1024 into 2048 is 2x, so 10 becomes 5; keys
    // pass unchanged.
    gui::Event motion = gui::RawMouseMotion{10.0, 10.0};
    transform_pointer(motion, {1024, 768}, {2048, 1536}, 1.0f);
    EXPECT_DOUBLE_EQ(std::get<gui::RawMouseMotion>(motion).dx, 5.0);
    gui::Event key = gui::KeyInput{.key = gui::Key::KeyA, .pressed = true};
    transform_pointer(key, {1024, 768}, {2048, 1536}, 1.0f);
    EXPECT_EQ(std::get<gui::KeyInput>(key).key, gui::Key::KeyA);

    // The GUI frame is in points: 1024 x 768 pixels at 2 pixels per point is 512 x 384.
    const auto frame = gui_frame_of({1024, 768}, 2.0f, 0.016f);
    EXPECT_EQ(frame.width, 512.0f);
    EXPECT_EQ(frame.height, 384.0f);
    EXPECT_EQ(frame.pixels_per_point, 2.0f);
}

}  // namespace
}  // namespace quorvel::game
