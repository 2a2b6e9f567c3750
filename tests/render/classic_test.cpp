/*
 * Tests for the classic finishing passes. The screen flash adds a colour and scales the image. The
 * brightness display applies a gamma curve. The optional CRT chain adds halation, scanlines, an
 * aperture grille, a vignette and screen curvature. Render calls return the number of passes they
 * recorded. CrtModel repeats the CRT chain on the CPU, rounding each intermediate to 8 bits as the
 * GPU targets do, so the crt helper can compare each GPU pixel against the model within 2 of 255.
 * Callers must submit the encoder before reading any target back.
 */
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vector_relational.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "modern_fixture.h"
#include "render/renderer/classic.h"
#include "render/renderer/flash.h"

namespace quorvel::render {
namespace {

using testing::ok;
using testing::Rgba;

// Declared early because the fixture's crt helper returns it. Its definition needs CrtModel, which
// comes later.
struct CrtFrame;

class ClassicFinish : public testing::ModernTest {
protected:
    // `picture` shown through a CRT display of its size, with the model of the same.
    CrtFrame crt(std::uint32_t width, std::uint32_t height, const std::vector<Rgba>& picture);

    // A render pass with only a clear attachment and no draws fills the whole view with the
    // colour. It is submitted at once so later passes see the result.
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
    // 0.5 * 255 = 127.5 and rounds half to even, giving 128. Inputs outside [0, 1] are clamped
    // first.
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
    // The return value counts passes recorded. An identity flash (no colour, scale 1) records
    // none. 0.001 and 0.999 quantise to 0 and 1, so that flash is also an identity.
    EXPECT_EQ(flash.render(queue(), encoder, view, {0, 0, 0, 1}), 0u);
    EXPECT_EQ(flash.render(queue(), encoder, view, {0.001f, 0, 0, 0.999f}), 0u);
    EXPECT_EQ(flash.render(queue(), encoder, view, {0.5f, 0, 0, 0.5f}), 1u);
    submit(encoder);
    // The scale is 128/255, so 100 becomes 50.2, which rounds to 50. Red adds 128 for 178. Alpha
    // 0.6 * 255 = 153 passes through unchanged.
    for (const auto& texel : read_rgba(image)) ASSERT_EQ(texel, (Rgba{178, 50, 50, 153}));
}

TEST_F(ClassicFinish, BrightnessCurve) {
    // The expected values fit a gamma of 0.4 divided by the brightness, held to [0.4, 2]. NaN and
    // 0 give 2, 3 gives 0.4, and 0.4 gives 1.
    EXPECT_FLOAT_EQ(ClassicDisplay::gamma(0.5f), 0.8f);
    EXPECT_FLOAT_EQ(ClassicDisplay::gamma(0.2f), 2.0f);
    EXPECT_FLOAT_EQ(ClassicDisplay::gamma(0.0f), 2.0f);  // held to the settings' range
    EXPECT_FLOAT_EQ(ClassicDisplay::gamma(std::nanf("")), 2.0f);
    EXPECT_FLOAT_EQ(ClassicDisplay::gamma(3.0f), 0.4f);

    const auto format = gpu::TextureFormat::Rgba16Float;
    // With the last argument false, render records one pass. The CRT tests pass true and get four.
    auto display = ok(ClassicDisplay::create(device(), format, {8, 8, 1}, false));
    clear(display.scene_view(), {0.5, 0.25, 1.0, 1.0});
    auto output = target(8, 8, format);
    const auto output_view = output.create_view();
    auto encoder = device().create_command_encoder({.label = "Quorvel test display"});
    EXPECT_EQ(display.render(queue(), encoder, output_view, 0.5f), 1u);
    submit(encoder);
    const auto texels = read_floats(output);
    // 0.5^0.8 = 0.5743 and 0.25^0.8 = 0.3299. Channels at 1 stay at 1.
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
    // The curvature pushes the corners outside the picture, so they come out black.
    for (const auto& corner : {at(0, 0), at(319, 0), at(0, 239), at(319, 239)})
        EXPECT_EQ(corner, (Rgba{0, 0, 0, 255}));
    const Rgba middle = at(160, 120);
    EXPECT_GT(middle.r, 100);
    EXPECT_EQ(middle.a, 255);
}

// The CRT chain on the CPU, pass by pass, each pass written to an 8-bit target as on the GPU:
// the signal (brightness 0.4: unchanged), the horizontal halation of its bright parts, the
// vertical halation of that, and the composite of a 1024 x 768 monitor.
class CrtModel {
public:
    using Image = std::vector<glm::vec3>;

    CrtModel(std::uint32_t width, std::uint32_t height, Image signal)
        : m_width{width}, m_height{height}, m_signal{std::move(signal)} {
        // The glow is a thresholded horizontal blur followed by a plain vertical blur, with taps
        // step() texels apart in each direction.
        m_glow = pass(pass(m_signal, {step() / float(width), 0.0f}, true),
                      {0.0f, step() / float(height)}, false);
    }

    // None where the screen's curve leaves the picture, or comes within a hair of its edge
    // (where the GPU's rounding may fall either way).
    std::optional<Rgba> at(std::uint32_t x, std::uint32_t y) const {
        // c runs from -1 to 1 across the screen, with (0, 0) at the centre.
        const glm::vec2 c = 2.0f * uv(x, y) - 1.0f;
        // Barrel distortion grows with the squared radius. Near a corner c is about (1, 1), the
        // factor is about 1.015, and curved reaches about 1.0075, so the pixel is excluded.
        const glm::vec2 curved = c * (1.0f + glm::dot(c, c) * 0.0075f) * 0.5f + 0.5f;
        if (glm::any(glm::lessThan(curved, glm::vec2{0.002f})) ||
            glm::any(glm::greaterThan(curved, glm::vec2{0.998f})))
            return std::nullopt;
        const glm::vec3 base = sample(m_signal, curved);
        const glm::vec3 diffused = sample(m_glow, curved);
        const glm::vec3 halation =
            0.08f * diffused + 0.45f * glm::max(diffused - bright(base), glm::vec3{0.0f});
        // The raster is laid out for a 1024 x 768 monitor and never scaled below one pixel per
        // cell. With 800 rows, y is divided by 800 / 768, about 1.04.
        const glm::vec2 scale = glm::max(glm::vec2{float(m_width), float(m_height)} /
                                             glm::vec2{1024.0f, 768.0f},
                                         glm::vec2{1.0f});
        const glm::vec2 raster = glm::vec2{float(x), float(y)} / scale;
        // At integer raster.y, cos(pi * y) alternates between +1 and -1, so lines alternate
        // between 1.0 and 0.91.
        const float scanline = 0.955f + 0.045f * std::cos(3.14159265f * raster.y);
        // The boosted channel cycles red, green, blue by column. Grey 64 becomes 64 * 1.06 = 67.8,
        // which rounds to 68, and 64 * 0.97 = 62.1, which rounds to 62.
        const int column = int(std::fmod(std::floor(raster.x), 3.0f));
        glm::vec3 mask{0.97f};
        mask[column] = 1.06f;
        const float vignette =
            1.0f - 0.06f * smoothstep(0.55f, 1.0f, std::max(std::abs(c.x), std::abs(c.y)));
        const glm::vec3 out = glm::max((base + halation) * mask * scanline * vignette,
                                       glm::vec3{0.0f});
        return Rgba{byte(out.r), byte(out.g), byte(out.b), 255};
    }

    // Halation reaches four steps of max(height / 384, 1) texels each way.
    float step() const { return std::max(float(m_height) / 384.0f, 1.0f); }

private:
    static float smoothstep(float e0, float e1, float v) {
        const float t = std::clamp((v - e0) / (e1 - e0), 0.0f, 1.0f);
        return t * t * (3.0f - 2.0f * t);
    }
    static std::uint8_t byte(float v) {
        // Clamping and rounding to nearest mirror the write to an 8-bit unorm target.
        return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    }
    static glm::vec3 bright(const glm::vec3& c) {
        // A colour whose largest channel is below 0.3 contributes nothing. Grey 64 is 0.25, which
        // is why it cannot bloom.
        return c * smoothstep(0.3f, 0.8f, std::max({c.r, c.g, c.b}));
    }
    glm::vec2 uv(std::uint32_t x, std::uint32_t y) const {
        // The + 0.5 samples texel centres.
        return {(float(x) + 0.5f) / float(m_width), (float(y) + 0.5f) / float(m_height)};
    }
    // Bilinear, clamped to the edges.
    glm::vec3 sample(const Image& image, const glm::vec2& at) const {
        // Subtracting 0.5 puts texel centres on integer coordinates, so f is the bilinear weight
        // between neighbours.
        const glm::vec2 p = at * glm::vec2{float(m_width), float(m_height)} - 0.5f;
        const glm::vec2 base = glm::floor(p), f = p - base;
        const auto texel = [&](int x, int y) {
            x = std::clamp(x, 0, int(m_width) - 1);
            y = std::clamp(y, 0, int(m_height) - 1);
            return image[std::size_t(y) * m_width + std::size_t(x)];
        };
        const int x = int(base.x), y = int(base.y);
        return glm::mix(glm::mix(texel(x, y), texel(x + 1, y), f.x),
                        glm::mix(texel(x, y + 1), texel(x + 1, y + 1), f.x), f.y);
    }
    // Nine binomial taps `t` apart (in texture coordinates), thresholded or not.
    Image pass(const Image& source, const glm::vec2& t, bool threshold) const {
        // These are row 8 of Pascal's triangle. The nine taps sum to 70 + 2 * (56 + 28 + 8 + 1) =
        // 256, so dividing by 256 keeps the total weight at one.
        const float weights[5] = {70, 56, 28, 8, 1};
        Image out(source.size());
        for (std::uint32_t y = 0; y < m_height; ++y)
            for (std::uint32_t x = 0; x < m_width; ++x) {
                glm::vec3 sum{0.0f};
                for (int k = -4; k <= 4; ++k) {
                    const glm::vec3 c = sample(source, uv(x, y) + float(k) * t);
                    sum += weights[std::abs(k)] * (threshold ? bright(c) : c);
                }
                const glm::vec3 v = sum / 256.0f;
                // Each pass is rounded through bytes, as each GPU pass writes an 8-bit target.
                out[y * m_width + x] = glm::vec3{byte(v.r), byte(v.g), byte(v.b)} / 255.0f;
            }
        return out;
    }

    std::uint32_t m_width, m_height;
    Image m_signal, m_glow;
};

// A picture through the CRT chain at its own size, and the model of the same.
struct CrtFrame {
    std::vector<Rgba> texels;
    // The model is built from the same picture that was uploaded for the GPU.
    CrtModel model;
};

CrtFrame ClassicFinish::crt(std::uint32_t width, std::uint32_t height,
                            const std::vector<Rgba>& picture) {
    const auto format = gpu::TextureFormat::Rgba8Unorm;
    auto display = ok(ClassicDisplay::create(device(), format, {width, height, 1}, true));
    blit(upload_rgba(width, height, picture), display.scene_view(), format);
    auto output = target(width, height, format);
    const auto output_view = output.create_view();
    auto encoder = device().create_command_encoder({.label = "Quorvel test crt"});
    // Brightness 0.4 gives a gamma of 1, so the signal enters the chain unchanged and the model
    // can start from the raw picture.
    EXPECT_EQ(display.render(queue(), encoder, output_view, 0.4f), 4u);
    submit(encoder);
    CrtModel::Image signal;
    for (const auto& p : picture) signal.push_back(glm::vec3{p.r, p.g, p.b} / 255.0f);
    return {read_rgba(output), CrtModel{width, height, std::move(signal)}};
}

// Every pixel the screen's curve keeps agrees with the model to within 2 of 255.
void expect_model(const CrtFrame& frame, std::uint32_t width, std::uint32_t height) {
    // Every mismatch is counted, but only the first five are printed, to keep failures readable.
    int off = 0;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto want = frame.model.at(x, y);
            // Pixels the model leaves out (off the curved screen or too near its edge) are not
            // checked.
            if (!want) continue;
            const Rgba got = frame.texels[y * width + x];
            const bool near = std::abs(got.r - want->r) <= 2 && std::abs(got.g - want->g) <= 2 &&
                              std::abs(got.b - want->b) <= 2;
            if (!near && ++off <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): got "
                              << ::testing::PrintToString(got) << ", want "
                              << ::testing::PrintToString(*want);
        }
    EXPECT_EQ(off, 0);
}

TEST_F(ClassicFinish, CrtScanlinesRepeatEveryOtherLineAndTheGrilleEveryThirdColumn) {
    // A dark grey: too dim to bloom, so only the raster and the vignette shape it.
    const std::uint32_t w = 48, h = 40;
    // 64 / 255 is about 0.25, below the 0.3 bloom threshold.
    const auto frame = crt(w, h, std::vector<Rgba>(w * h, Rgba{64, 64, 64, 255}));
    expect_model(frame, w, h);
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return frame.texels[y * w + x]; };
    // Lines alternate full and 91 %; the columns lean red, green, blue in turn.
    EXPECT_EQ(at(24, 20), at(24, 22));
    EXPECT_NEAR(at(24, 21).r, 0.91 * at(24, 20).r, 1.0);
    EXPECT_EQ(at(24, 20), (Rgba{68, 62, 62, 255}));
    EXPECT_EQ(at(25, 20), (Rgba{62, 68, 62, 255}));
    EXPECT_EQ(at(26, 20), (Rgba{62, 62, 68, 255}));
    EXPECT_EQ(at(27, 20), at(24, 20));
}

TEST_F(ClassicFinish, CrtHalationSpreadsBrightLinesFourStepsEachWay) {
    struct Case {
        const char* name;
        std::uint32_t width, height;
        bool vertical;  // a bright column, else a bright row
    };
    for (const auto& c : {Case{"column", 48, 40, true}, Case{"row", 48, 40, false},
                          Case{"column on 800 lines", 40, 800, true}}) {
        SCOPED_TRACE(c.name);
        const std::uint32_t line = c.vertical ? c.width / 2 : c.height / 2;
        std::vector<Rgba> picture(c.width * c.height, Rgba{0, 0, 0, 255});
        for (std::uint32_t y = 0; y < c.height; ++y)
            for (std::uint32_t x = 0; x < c.width; ++x)
                if ((c.vertical ? x : y) == line) picture[y * c.width + x] = {255, 255, 255, 255};
        const auto frame = crt(c.width, c.height, picture);
        expect_model(frame, c.width, c.height);
        // Across the line through the middle: glow within three steps, none beyond five.
        const auto across = [&](float offset) {
            // A float offset is truncated to a whole texel index across the line.
            const auto d = std::uint32_t(float(line) + offset);
            const Rgba p = c.vertical ? frame.texels[(c.height / 2) * c.width + d]
                                      : frame.texels[d * c.width + c.width / 2];
            return std::max({p.r, p.g, p.b});
        };
        const float step = frame.model.step();
        // The blur reaches four steps each way, so two and three steps still glow and five steps
        // are dark. On 800 lines the offsets are 4, 6 and 11 texels.
        EXPECT_GE(across(std::round(2.0f * step)), 10);
        EXPECT_GE(across(std::round(3.0f * step)), 2);
        EXPECT_EQ(across(std::ceil(5.0f * step)), 0);
    }
}

TEST_F(ClassicFinish, ResizeRaisesZeroSidesToOne) {
    // A zero width and height are raised to one texel each.
    auto display = ok(ClassicDisplay::create(device(), gpu::TextureFormat::Rgba8Unorm,
                                             {0, 0, 1}, true));
    EXPECT_EQ(display.scene_texture().size().width, 1u);
    // Resize raises the zero height to 1 the same way and keeps the given width.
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
