/*
 * Tests the modern post-processing chain end to end against CPU references. finish fills a depth
 * target with 1.0, creates a ModernRenderer and blits an HDR image into its scene target. It then
 * renders into an rgba8 output and reads back both the pixels and the recorded pass count. The
 * reference functions reproduce each tone curve, sRGB encoding and display gamma in double
 * precision, so pixels can be checked to within one step of 255. Other tests pin how settings
 * change pass counts, target sizes and resizing, and how modern_settings turns brightness into a
 * gamma.
 */
#include "render/renderer/modern/post.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "modern_fixture.h"

namespace quorvel::render {
namespace {

using gpu::testing::Rgba;
using testing::Hdr;
using testing::ok;

// Every optional stage is off unless passed; detail textures, CRT and volumetric are always off
// here.
RendererSettings modern(bool bloom = false, ToneMapper tone = ToneMapper::Aces,
                        AmbientOcclusion ao = AmbientOcclusion::Off,
                        Antialiasing aa = Antialiasing::Off) {
    return {.mode = RendererMode::Modern,
            .detail_textures = false,
            .crt = false,
            .bloom = bloom,
            .volumetric = false,
            .tone_mapper = tone,
            .ambient_occlusion = ao,
            .antialiasing = aa};
}

// ---- CPU references of the composite ---------------------------------------------------------

using Rgb = std::array<double, 3>;

// Rec. 709 luminance weights.
double luminance(const Rgb& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }

Rgb reinhard(Rgb c) {
    const double l = luminance(c);
    // Black or negative luminance returns black, which also avoids dividing by l = 0.
    if (l <= 0) return {0, 0, 0};
    // Extended Reinhard on luminance with white point 1.25, whose luminance maps to exactly 1:
    // 1.25 × (1 + 0.8) / 2.25 = 1. Scaling every channel by mapped / l keeps their ratios.
    const double mapped = l * (1 + l / (1.25 * 1.25)) / (1 + l);
    for (auto& v : c) v *= mapped / l;
    return c;
}

Rgb aces(Rgb c) {
    // A per-channel rational curve: 0 maps to 0, and for large x the ratio tends to 2.51 / 2.43,
    // above 1, so bright input clamps to 1.
    for (auto& x : c)
        x = std::clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
    return c;
}

Rgb agx(const Rgb& c) {
    // Colour goes through the inset matrix, a log2 encoding over 16.5 stops, a polynomial curve,
    // the outset matrix and a 2.2 power.
    const double inset[3][3] = {{0.8424790623, 0.0784336000, 0.0791661275},
                                {0.0423282423, 0.8784686365, 0.0791661275},
                                {0.0423756549, 0.0784336000, 0.8791429738}};
    const double outset[3][3] = {{1.1968790051, -0.0980208811, -0.0990297441},
                                 {-0.0528968518, 1.1519031299, -0.0989611768},
                                 {-0.0529716355, -0.0980434501, 1.1510736726}};
    Rgb v{}, out{};
    for (int i = 0; i < 3; ++i) {
        const double x = inset[i][0] * c[0] + inset[i][1] * c[1] + inset[i][2] * c[2];
        // The floor of 1e-10 keeps log2 defined for zero and negative mixes. Stops from -12.47393
        // to 4.026069 map onto 0 to 1, so x = 1 gives about 0.756.
        double e = std::clamp((std::log2(std::max(x, 1e-10)) + 12.47393) /
                                  (4.026069 + 12.47393), 0.0, 1.0);
        v[i] = 15.5 * std::pow(e, 6) - 40.14 * std::pow(e, 5) + 31.96 * std::pow(e, 4) -
               6.868 * std::pow(e, 3) + 0.4298 * e * e + 0.1191 * e - 0.00232;
    }
    for (int i = 0; i < 3; ++i) {
        const double x = outset[i][0] * v[0] + outset[i][1] * v[1] + outset[i][2] * v[2];
        // Negative outset results are cut to 0 before the power.
        out[i] = std::clamp(std::pow(std::max(x, 0.0), 2.2), 0.0, 1.0);
    }
    return out;
}

double srgb(double c) {
    c = std::clamp(c, 0.0, 1.0);
    // sRGB encoding after clamping to 0..1: linear below 0.0031308, a 1/2.4 power above it.
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

// The display value of an HDR colour with contrast 1 and display gamma `gamma`.
Rgb composite(const Rgb& hdr, ToneMapper tone, double gamma = 1.0) {
    // Any mapper other than AgX and Reinhard takes the ACES curve.
    const Rgb mapped = tone == ToneMapper::AgX        ? agx(hdr)
                       : tone == ToneMapper::Reinhard ? reinhard(hdr)
                                                      : aces(hdr);
    Rgb out{};
    // Gamma applies to the encoded value; the default of 1 leaves it unchanged.
    for (int i = 0; i < 3; ++i) out[i] = std::pow(srgb(mapped[i]), gamma);
    return out;
}

class ModernPost : public testing::ModernTest {
protected:
    struct Frame {
        std::vector<Rgba> pixels;
        std::uint32_t passes;
    };

    // The chain over `image` (rows from the top), finished into an rgba8 frame.
    Frame finish(const std::vector<Hdr>& image, std::uint32_t width, std::uint32_t height,
                 const RendererSettings& settings, float brightness = 0.5f,
                 float contrast = 1.0f) {
        // Depth 1.0 everywhere, which the tests treat as sky.
        auto depth = ok(DepthTarget::create(device(), {width, height, 1}, true));
        fill_depth(upload_floats(width, height, std::vector<float>(width * height, 1.0f)),
                   depth);
        auto chain = ok(ModernRenderer::create(device(), gpu::TextureFormat::Rgba8Unorm,
                                               {width, height, 1}, settings, depth.view(),
                                               scene::RenderScene{}));
        // The chain's scene target takes no copies, so the image is drawn into it with the blit
        // pipeline.
        blit(upload_hdr(width, height, image), chain.scene().view,
             gpu::TextureFormat::Rgba16Float);
        auto output = target(width, height);
        const auto output_view = output.create_view();
        auto encoder = device().create_command_encoder({.label = "test frame"});
        // The returned count is the number of render passes recorded into encoder.
        const auto passes =
            chain.render(queue(), encoder, output_view, brightness, contrast, Camera{},
                         depth.view());
        submit(encoder);
        return {read_rgba(output), passes};
    }
};

TEST_F(ModernPost, ToneMappersMatchTheirCurvesThroughEncoding) {
    // Fine and coarse ramps, grey and two hues; every value is exact in half precision.
    constexpr std::uint32_t width = 128;
    const double hues[3][3] = {{1, 1, 1}, {1, 0.5, 0.25}, {0.125, 0.25, 1}};
    std::vector<Hdr> image;
    std::vector<Rgb> inputs;
    // Six rows of 128. One ramp is fine (step 1/1024, up to about 0.124) and one coarse (step 1/8,
    // up to 15.875), each in grey and two hues with power-of-two factors. So i × step × hue needs
    // at most 7 mantissa bits and survives half precision exactly.
    for (double step : {1.0 / 1024, 1.0 / 8})
        for (const auto& hue : hues)
            for (std::uint32_t i = 0; i < width; ++i) {
                const Rgb c{i * step * hue[0], i * step * hue[1], i * step * hue[2]};
                inputs.push_back(c);
                image.push_back({float(c[0]), float(c[1]), float(c[2])});
            }
    for (auto tone : {ToneMapper::AgX, ToneMapper::Reinhard, ToneMapper::Aces}) {
        SCOPED_TRACE(name(tone));
        const auto frame = finish(image, width, 6, modern(false, tone));
        int worst = 0;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const auto want = composite(inputs[i], tone);
            // Pixel i matches input i because the image rows run from the top in the same order.
            const auto& got = frame.pixels[i];
            const int channels[3] = {got.r, got.g, got.b};
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst,
                                 std::abs(channels[c] - int(std::lround(want[c] * 255.0))));
            EXPECT_EQ(got.a, 255);
        }
        // Allows one step of 255 on any channel, the rounding gap between the GPU and the
        // double-precision reference.
        EXPECT_LE(worst, 1);
    }
}

TEST(ModernSettingsRecord, BrightnessBecomesAClampedDisplayGamma) {
    struct Case {
        float brightness;
        float gamma;
    };
    // The cases fit gamma = 0.5 / brightness held within 1/2.99 to 20. So 0.25 gives 2 and 1.495
    // gives 1/2.99 exactly, 8 would give 0.0625 and is raised to 1/2.99, and 0 or below gives 20.
    const Case cases[] = {{0.5f, 1.0f}, {0.25f, 2.0f}, {0.0f, 20.0f}, {-3.0f, 20.0f},
                          {1.495f, 1.0f / 2.99f}, {8.0f, 1.0f / 2.99f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.brightness);
        EXPECT_FLOAT_EQ(modern_settings(c.brightness, 1.0f, false, ToneMapper::AgX)
                            .brightness_gamma,
                        c.gamma);
    }
    // Bloom strength is 1.5 with bloom on and 0 with it off, contrast passes through unchanged,
    // and ACES is tone_mapper index 2.
    EXPECT_EQ(modern_settings(0.5f, 1.0f, true, ToneMapper::Aces).bloom_strength, 1.5f);
    EXPECT_EQ(modern_settings(0.5f, 1.0f, false, ToneMapper::Aces).bloom_strength, 0.0f);
    EXPECT_EQ(modern_settings(0.5f, 1.7f, false, ToneMapper::Reinhard).contrast, 1.7f);
    EXPECT_EQ(modern_settings(0.5f, 1.0f, false, ToneMapper::Aces).tone_mapper, 2u);
}

TEST_F(ModernPost, DisplayGammaAndContrastKeepBlackAndWhite) {
    // Black, a mid grey, a white beyond ACES's shoulder and a dark grey.
    const std::vector<Hdr> image = {
        {0, 0, 0}, {0.25f, 0.25f, 0.25f}, {1000, 1000, 1000}, {0.05f, 0.05f, 0.05f}};
    for (float brightness : {0.0f, 0.25f, 2.0f}) {
        SCOPED_TRACE(brightness);
        const double gamma = modern_settings(brightness, 1, false, ToneMapper::Aces)
                                 .brightness_gamma;
        const auto frame = finish(image, 4, 1, modern(), brightness);
        // Black stays black at every gamma.
        EXPECT_EQ(frame.pixels[0], (Rgba{0, 0, 0, 255}));
        // The grey is checked against the reference raised to the gamma modern_settings gives for
        // this brightness.
        const auto grey = composite({0.25, 0.25, 0.25}, ToneMapper::Aces, gamma);
        EXPECT_NEAR(frame.pixels[1].r, grey[0] * 255.0, 1.0);
        EXPECT_EQ(frame.pixels[2], (Rgba{255, 255, 255, 255}));
    }
    for (float contrast : {0.5f, 1.0f, 3.0f}) {
        SCOPED_TRACE(contrast);
        const auto frame = finish(image, 4, 1, modern(), 0.5f, contrast);
        EXPECT_EQ(frame.pixels[0], (Rgba{0, 0, 0, 255}));
        EXPECT_EQ(frame.pixels[2], (Rgba{255, 255, 255, 255}));
    }
    // Contrast above 1 spreads greys away from the middle, below 1 pulls them towards it.
    const auto flat = finish(image, 4, 1, modern(), 0.5f, 1.0f).pixels;
    const auto steep = finish(image, 4, 1, modern(), 0.5f, 2.0f).pixels;
    const auto soft = finish(image, 4, 1, modern(), 0.5f, 0.5f).pixels;
    // These checks put 0.25 and 0.05 on opposite sides of the point contrast turns about, so steep
    // moves them apart and soft brings them together.
    EXPECT_GT(steep[1].r, flat[1].r);
    EXPECT_LT(steep[3].r, flat[3].r);
    EXPECT_LT(soft[1].r, flat[1].r);
    EXPECT_GT(soft[3].r, flat[3].r);
}

TEST_F(ModernPost, BloomSpreadsABrightPixelIntoAHalo) {
    constexpr std::uint32_t size = 128;
    constexpr std::uint32_t centre = 64;
    std::vector<Hdr> image(size * size, Hdr{0, 0, 0});
    // A single pixel of 400 at (64, 64) in an otherwise black 128 × 128 image.
    image[centre * size + centre] = {400, 400, 400};
    const auto at = [&](const Frame& f, std::uint32_t x, std::uint32_t y) {
        return f.pixels[y * size + x].r;
    };
    const auto with = finish(image, size, size, modern(true));
    const auto without = finish(image, size, size, modern(false));
    // Bloom adds three passes to the one the chain always records.
    EXPECT_EQ(with.passes, 4u);
    EXPECT_EQ(without.passes, 1u);
    // The halo's reach along the row and the column through the pixel.
    const auto reach = [&](int dx, int dy) {
        int last = 0;
        for (int d = 1; d < int(centre); ++d)
            if (at(with, centre + d * dx, centre + d * dy) > 0) last = d;
        return last;
    };
    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        SCOPED_TRACE(::testing::PrintToString(std::pair{dx, dy}));
        EXPECT_GE(reach(dx, dy), 20);
        EXPECT_LE(reach(dx, dy), 34);
        // Without bloom nothing reaches 10 texels out.
        EXPECT_EQ(at(without, centre + 10 * dx, centre + 10 * dy), 0);
    }
}

TEST_F(ModernPost, TargetsAreAtLeastOneTexelAndBloomAQuarter) {
    auto depth = ok(DepthTarget::create(device(), {1, 1, 1}, true));
    struct Case {
        gpu::Extent3d size, scene, bloom;
    };
    // Each target is at least 1 × 1, and bloom is a quarter size in integer division. So 3 × 7
    // gives 0 × 1, raised to 1 × 1, and 9 × 16 gives 2 × 4.
    const Case cases[] = {
        {{0, 0, 1}, {1, 1, 1}, {1, 1, 1}},
        {{3, 7, 1}, {3, 7, 1}, {1, 1, 1}},
        {{9, 16, 1}, {9, 16, 1}, {2, 4, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::pair{c.size.width, c.size.height}));
        const auto chain = ok(ModernRenderer::create(device(), gpu::TextureFormat::Rgba8Unorm,
                                                     c.size, modern(true), depth.view(),
                                                     scene::RenderScene{}));
        EXPECT_EQ(chain.scene().texture.size().width, c.scene.width);
        EXPECT_EQ(chain.scene().texture.size().height, c.scene.height);
        EXPECT_EQ(chain.bloom_a().texture.size().width, c.bloom.width);
        EXPECT_EQ(chain.bloom_a().texture.size().height, c.bloom.height);
    }
    // A 3 x 2 frame with every stage still records cleanly.
    const auto frame = finish(std::vector<Hdr>(6, Hdr{2, 1, 0.5f}), 3, 2,
                              modern(true, ToneMapper::AgX, AmbientOcclusion::XeGtao,
                                     Antialiasing::Smaa));
    // 1 base, 3 bloom, 6 XeGTAO and 3 SMAA passes; at 32 × 32 XeGTAO records 9, so this tiny frame
    // gets fewer.
    EXPECT_EQ(frame.passes, 1u + 3u + 6u + 3u);
}

TEST_F(ModernPost, PassCountsFollowTheSettings) {
    struct Case {
        const char* name;
        RendererSettings settings;
        std::uint32_t passes;
    };
    const auto aces = ToneMapper::Aces;
    // Each stage adds a fixed number of passes to the base 1: bloom 3, FXAA 1, SMAA 3, SSAO 5,
    // XeGTAO 9. With everything on that gives 1 + 3 + 9 + 3 = 16.
    const Case cases[] = {
        {"everything off", modern(), 1},
        {"bloom", modern(true), 4},
        {"FXAA", modern(false, aces, AmbientOcclusion::Off, Antialiasing::Fxaa), 2},
        {"SMAA", modern(false, aces, AmbientOcclusion::Off, Antialiasing::Smaa), 4},
        {"SSAO", modern(false, aces, AmbientOcclusion::Ssao), 6},
        {"XeGTAO, 5 pyramid levels", modern(false, aces, AmbientOcclusion::XeGtao), 10},
        {"everything on", modern(true, aces, AmbientOcclusion::XeGtao, Antialiasing::Smaa), 16},
    };
    const std::vector<Hdr> image(32 * 32, Hdr{0.5f, 0.5f, 0.5f});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = finish(image, 32, 32, c.settings);
        EXPECT_EQ(frame.passes, c.passes);
        // Sky everywhere: AO leaves the flat grey alone, AA has no edge to touch.
        const auto want = composite({0.5, 0.5, 0.5}, aces);
        // Centre pixel (16, 16), green channel, within one step of 255.
        EXPECT_NEAR(frame.pixels[16 * 32 + 16].g, want[1] * 255.0, 1.0);
    }
}

TEST_F(ModernPost, ResizeReplacesTargetsOnlyWhenTheSizeChanges) {
    auto depth = ok(DepthTarget::create(device(), {16, 16, 1}, true));
    auto chain = ok(ModernRenderer::create(
        device(), gpu::TextureFormat::Rgba8Unorm, {16, 16, 1},
        modern(true, ToneMapper::AgX, AmbientOcclusion::Ssao, Antialiasing::Fxaa), depth.view(),
        scene::RenderScene{}));
    // Resizing to the current size must succeed and leave the width at 16.
    ok(chain.resize(device(), {16, 16, 1}, depth.view()));
    EXPECT_EQ(chain.size().width, 16u);
    auto bigger = ok(DepthTarget::create(device(), {40, 24, 1}, true));
    ok(chain.resize(device(), {40, 24, 1}, bigger.view()));
    EXPECT_EQ(chain.scene().texture.size().width, 40u);
    // Bloom follows at a quarter, 40 / 4 = 10, while the AA and AO stages follow the full size.
    EXPECT_EQ(chain.bloom_a().texture.size().width, 10u);
    EXPECT_EQ(chain.antialiasing()->size().width, 40u);
    EXPECT_EQ(chain.ambient_occlusion().size().height, 24u);
    auto output = target(40, 24);
    const auto view = output.create_view();
    auto encoder = device().create_command_encoder({.label = "test frame"});
    // 1 base, 5 SSAO, 3 bloom and 1 FXAA pass, the stages chosen at create.
    EXPECT_EQ(chain.render(queue(), encoder, view, 0.5f, 1.0f, Camera{}, bigger.view()),
              1u + 5u + 3u + 1u);
    submit(encoder);
}

}  // namespace
}  // namespace quorvel::render
