/*
 * Tests the FXAA and SMAA passes of AaRenderer. Each test uploads an RGBA8 image, copies it into
 * the renderer's input view, renders into a fresh target of the same size and reads the pixels
 * back. Flat colours must pass through untouched, hard staircase edges must gain in-between values
 * while pixels away from the edge stay exact, and degenerate or resized sizes must still build and
 * render.
 */
#include "render/renderer/modern/aa.h"

#include <gtest/gtest.h>

#include "modern_fixture.h"

namespace quorvel::render {
namespace {

using gpu::testing::Rgba;
using testing::ok;

constexpr auto rgba8 = gpu::TextureFormat::Rgba8Unorm;

class AntiAliasing : public testing::ModernTest {
protected:
    struct Result {
        std::vector<Rgba> pixels;
        std::uint32_t passes;
    };

    // Builds a renderer per call, so each run starts from fresh targets; the returned pass count
    // is what render reports having recorded.
    Result run(Antialiasing method, std::uint32_t width, std::uint32_t height,
               const std::vector<Rgba>& image) {
        auto aa = ok(AaRenderer::create(device(), method, rgba8, {width, height, 1}));
        // The input view must hold the image before render records its passes, since the passes
        // read from it.
        blit(upload_rgba(width, height, image), aa.input_view(), rgba8);
        auto output = target(width, height);
        const auto view = output.create_view();
        auto encoder = device().create_command_encoder({.label = "test anti-aliasing"});
        const auto passes = aa.render(encoder, view);
        submit(encoder);
        return {read_rgba(output), passes};
    }
};

constexpr Antialiasing methods[] = {Antialiasing::Fxaa, Antialiasing::Smaa};

TEST_F(AntiAliasing, FlatImagesPassUnchanged) {
    for (auto method : methods) {
        SCOPED_TRACE(name(method));
        for (const Rgba colour : {Rgba{0, 0, 0, 255}, Rgba{200, 90, 30, 255}}) {
            const std::vector<Rgba> image(24 * 16, colour);
            const auto result = run(method, 24, 16, image);
            // FXAA records a single pass and SMAA three, whatever the colour.
            EXPECT_EQ(result.passes, method == Antialiasing::Fxaa ? 1u : 3u);
            EXPECT_EQ(result.pixels, image);
        }
    }
}

// White above, black below a line that drops one pixel every `run` pixels.
std::vector<Rgba> staircase(std::uint32_t width, std::uint32_t height, std::uint32_t run) {
    // Row y is white while y < 4 + x / run: with run 6, column 13 has its edge at row 6, so rows 0
    // to 5 are white.
    std::vector<Rgba> out;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            out.push_back(y < 4 + x / run ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255});
    return out;
}

TEST_F(AntiAliasing, HardDiagonalsGainIntermediateValues) {
    constexpr std::uint32_t width = 48, height = 24;
    for (std::uint32_t slope : {1u, 6u}) {
        const auto image = staircase(width, height, slope);
        for (auto method : methods) {
            SCOPED_TRACE(::testing::Message() << name(method) << ", run " << slope);
            const auto result = run(method, width, height, image);
            std::size_t intermediate = 0;
            for (std::size_t i = 0; i < image.size(); ++i) {
                const auto v = result.pixels[i].r;
                // Values within 8 of black or white count as unchanged, so only a real blend is
                // counted.
                if (v > 8 && v < 247) ++intermediate;
                // Pixels two or more rows from the edge keep their value.
                const std::uint32_t x = i % width, y = std::uint32_t(i / width);
                const std::uint32_t edge = 4 + x / slope;
                // Only rows edge − 2 to edge + 1 may change: with the edge at row 6 that is rows 4
                // to 7.
                if (y + 2 < edge || y > edge + 1) {
                    EXPECT_EQ(result.pixels[i], image[i]) << i;
                }
            }
            // For a width of 48 this asks for at least 13 blended pixels.
            EXPECT_GT(intermediate, width / 4);
        }
    }
}

TEST_F(AntiAliasing, OnePixelWideImagesBuildAndKeepTheirRange) {
    std::vector<Rgba> column;
    for (std::uint32_t y = 0; y < 16; ++y)
        column.push_back(y % 4 < 2 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255});
    for (auto method : methods) {
        SCOPED_TRACE(name(method));
        const auto result = run(method, 1, 16, column);
        ASSERT_EQ(result.pixels.size(), 16u);
        for (const auto& p : result.pixels) EXPECT_EQ(p.a, 255);
        // The same 16 values are reused as a 16 × 1 row.
        const auto row = run(method, 16, 1, column);
        EXPECT_EQ(row.pixels.size(), 16u);
    }
}

TEST_F(AntiAliasing, ResizeRebuildsTheTargets) {
    for (auto method : methods) {
        SCOPED_TRACE(name(method));
        auto aa = ok(AaRenderer::create(device(), method, rgba8, {8, 8, 1}));
        // A zero width is stored as 1, as the next check expects.
        ok(aa.resize(device(), {0, 5, 1}));
        EXPECT_EQ(aa.size().width, 1u);
        EXPECT_EQ(aa.size().height, 5u);
        EXPECT_EQ(aa.method(), method);
        auto output = target(1, 5);
        const auto view = output.create_view();
        auto encoder = device().create_command_encoder({.label = "test anti-aliasing"});
        aa.render(encoder, view);
        submit(encoder);
    }
}

}  // namespace
}  // namespace quorvel::render
