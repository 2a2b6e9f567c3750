#include <gtest/gtest.h>

#include "render_fixture.h"
#include "render/renderer/classic.h"
#include "render/renderer/flash.h"

namespace quorvel::render {
namespace {

using testing::GpuTest;
using testing::ok;
using testing::Rgba;

class ClassicFinish : public GpuTest {
protected:
    void clear(const gpu::TextureView& view, gpu::Color color) {
        auto encoder = device().create_command_encoder({.label = "Quorvel test clear"});
        encoder.begin_render_pass({.label = "Quorvel test clear",
                                   .color_attachments = {{.view = &view, .clear_value = color}}})
            .end();
        submit(encoder);
    }
};

TEST(FlashQuantisation, EightBitStepsHalvesToEven) {
    EXPECT_EQ(quantise_flash(1.0f), 1.0f);
    EXPECT_EQ(quantise_flash(0.0f), 0.0f);
    EXPECT_EQ(quantise_flash(0.5f), 128.0f / 255.0f);
    EXPECT_EQ(quantise_flash(0.001f), 0.0f);
    EXPECT_EQ(quantise_flash(0.999f), 1.0f);
    EXPECT_EQ(quantise_flash(2.0f), 1.0f);  // a factor of 2 acts as 1
    EXPECT_EQ(quantise_flash(-1.0f), 0.0f);
}

TEST_F(ClassicFinish, FlashAddsItsColourAndScalesTheImage) {
    auto flash = ok(FlashPass::create(device(), gpu::TextureFormat::Rgba8Unorm));
    auto image = target(4, 4);
    const auto view = image.create_view();
    clear(view, {100 / 255.0, 100 / 255.0, 100 / 255.0, 0.6});
    auto encoder = device().create_command_encoder({.label = "Quorvel test flash"});
    EXPECT_EQ(flash.render(queue(), encoder, view, {0, 0, 0, 1}), 0u);
    EXPECT_EQ(flash.render(queue(), encoder, view, {0.001f, 0, 0, 0.999f}), 0u);
    EXPECT_EQ(flash.render(queue(), encoder, view, {0.5f, 0, 0, 0.5f}), 1u);
    submit(encoder);
    for (const auto& texel : read_rgba(image)) ASSERT_EQ(texel, (Rgba{178, 50, 50, 153}));
}

TEST_F(ClassicFinish, BrightnessCurve) {
    EXPECT_FLOAT_EQ(ClassicDisplay::gamma(0.5f), 0.8f);
    EXPECT_FLOAT_EQ(ClassicDisplay::gamma(0.2f), 2.0f);
    EXPECT_FLOAT_EQ(ClassicDisplay::gamma(0.0f), 2.0f);  // held to the settings' range
    EXPECT_FLOAT_EQ(ClassicDisplay::gamma(std::nanf("")), 2.0f);
    EXPECT_FLOAT_EQ(ClassicDisplay::gamma(3.0f), 0.4f);

    const auto format = gpu::TextureFormat::Rgba16Float;
    auto display = ok(ClassicDisplay::create(device(), format, {8, 8, 1}, false));
    clear(display.scene_view(), {0.5, 0.25, 1.0, 1.0});
    auto output = target(8, 8, format);
    const auto output_view = output.create_view();
    auto encoder = device().create_command_encoder({.label = "Quorvel test display"});
    EXPECT_EQ(display.render(queue(), encoder, output_view, 0.5f), 1u);
    submit(encoder);
    const auto texels = read_floats(output);
    EXPECT_NEAR(texels[0], 0.5743f, 1e-3f);  // 146/255
    EXPECT_NEAR(texels[1], 0.3299f, 1e-3f);
    EXPECT_NEAR(texels[2], 1.0f, 1e-3f);
    EXPECT_NEAR(texels[3], 1.0f, 1e-3f);
}

TEST_F(ClassicFinish, CrtCornersAreBlackAndTheMiddleShows) {
    const auto format = gpu::TextureFormat::Rgba8Unorm;
    auto display = ok(ClassicDisplay::create(device(), format, {320, 240, 1}, true));
    clear(display.scene_view(), {0.5, 0.5, 0.5, 1.0});
    auto output = target(320, 240, format);
    const auto output_view = output.create_view();
    auto encoder = device().create_command_encoder({.label = "Quorvel test crt"});
    EXPECT_EQ(display.render(queue(), encoder, output_view, 0.5f), 4u);
    submit(encoder);
    const auto texels = read_rgba(output);
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return texels[y * 320 + x]; };
    for (const auto& corner : {at(0, 0), at(319, 0), at(0, 239), at(319, 239)})
        EXPECT_EQ(corner, (Rgba{0, 0, 0, 255}));
    const Rgba middle = at(160, 120);
    EXPECT_GT(middle.r, 100);
    EXPECT_EQ(middle.a, 255);
}

TEST_F(ClassicFinish, ResizeRaisesZeroSidesToOne) {
    auto display = ok(ClassicDisplay::create(device(), gpu::TextureFormat::Rgba8Unorm,
                                             {0, 0, 1}, true));
    EXPECT_EQ(display.scene_texture().size().width, 1u);
    ASSERT_TRUE(display.resize(device(), {64, 0, 1}));
    EXPECT_EQ(display.scene_texture().size().width, 64u);
    EXPECT_EQ(display.scene_texture().size().height, 1u);
    // The chain still renders at the new size.
    auto output = target(64, 1);
    const auto view = output.create_view();
    auto encoder = device().create_command_encoder({.label = "Quorvel test resize"});
    EXPECT_EQ(display.render(queue(), encoder, view, 1.0f), 4u);
    submit(encoder);
}

}  // namespace
}  // namespace quorvel::render
