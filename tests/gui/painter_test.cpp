/*
 * Tests the GUI painter on the GPU test fixture. Each test lays out one ImGui frame through a
 * GuiContext, clears an offscreen rgba8unorm texture to a fixed background, paints the draw data
 * into it in the same command encoder and reads the texels back. The checks cover nearest and
 * linear sampling, scissor rectangles, straight-alpha blending, glyph coverage at every baked
 * size, delayed freeing of a texture let go of mid-frame, and steady frames that create no GPU
 * objects.
 */
#include "gui/painter.h"

#include <imgui.h>

#include <functional>

#include <gtest/gtest.h>

#include "gpu_fixture.h"

namespace quorvel::gui {
namespace {

using gpu::testing::Rgba;

// Both overloads unwrap a result or throw with its message; gtest reports an exception from SetUp
// or a test body as a failure.
template <typename T>
T must_gui(std::expected<T, Error> result) {
    if (!result) throw std::runtime_error(result.error().message());
    return std::move(*result);
}
inline void must_gui(std::expected<void, Error> result) {
    if (!result) throw std::runtime_error(result.error().message());
}

constexpr Rgba background{10, 20, 30, 255};

// A GUI context painted into an offscreen rgba8unorm target cleared to `background`.
class Painting : public gpu::testing::GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // When the base fixture skipped or failed, gtest does not run the test body, so nothing
        // more is set up.
        if (IsSkipped() || HasFatalFailure()) return;
        m_gui.emplace(
            must_gui(GuiContext::create({.fonts = {.proportional_sizes = {13, 20, 32}}})));
        m_painter.emplace(must_gui(Painter::create(device(), gpu::TextureFormat::Rgba8Unorm)));
    }
    void TearDown() override {
        // The painter, then the context, are reset before the base fixture's own teardown runs.
        m_painter.reset();
        m_gui.reset();
        GpuTest::TearDown();
    }

    // Lays out one frame of `width` × `height` texels at `ppp` pixels a point, drawing with
    // `draw` into the background list, then clears the target and paints it.
    std::vector<Rgba> frame(const gpu::Texture& target,
                            const std::function<void(ImDrawList&)>& draw, float ppp = 1.0f) {
        const auto size = target.size();
        // The screen in points is texels divided by ppp: 16 texels at 2.0 give 8 points, so the
        // layout maps back onto the whole target.
        m_gui->begin_frame({.width = static_cast<float>(size.width) / ppp,
                            .height = static_cast<float>(size.height) / ppp,
                            .pixels_per_point = ppp});
        draw(*ImGui::GetBackgroundDrawList());
        m_gui->end_frame();
        // Runs at most once, between layout and paint; the exchange clears it so later frames skip
        // it.
        if (m_after_layout) std::exchange(m_after_layout, nullptr)();
        const auto view = target.create_view();
        auto encoder = device().create_command_encoder({.label = "Quorvel GUI test frame"});
        // The clear colour is background as fractions of 255.
        encoder
            .begin_render_pass({.label = "Quorvel GUI test clear",
                                .color_attachments = {{.view = &view,
                                                       .clear_value = {10 / 255.0, 20 / 255.0,
                                                                       30 / 255.0, 1.0}}}})
            .end();
        // The count before and after paint isolates the objects made by paint alone.
        const auto before = device().created_objects();
        must_gui(m_painter->paint(device(), encoder, view, size.width, size.height, *m_gui));
        m_painter_objects = device().created_objects() - before;
        submit(encoder);
        return read_rgba(target);
    }

    TextureHandle texture(RgbaImage image, TextureFilter filter) {
        return must_gui(m_gui->textures().add("Quorvel test picture", std::move(image),
                                              {.filter = filter}));
    }

    std::optional<GuiContext> m_gui;
    std::optional<Painter> m_painter;
    std::function<void()> m_after_layout;
    std::uint64_t m_painter_objects = 0;  // GPU objects the last paint made
};

constexpr Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255},
    white{255, 255, 255, 255};

RgbaImage two_by_two() {
    // Row-major RGBA: red and green on the top row, blue and white below.
    return {2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}};
}

TEST_F(Painting, NearestTextureAtEightTimesShowsExactTexels) {
    const auto picture = texture(two_by_two(), TextureFilter::Nearest);
    auto target = this->target(16, 16);
    // 8 x 8 points at 2 pixels a point: the picture covers the whole 16 x 16 target.
    const auto pixels = frame(
        target, [&](ImDrawList& list) { list.AddImage(picture.id(), {0, 0}, {8, 8}); }, 2.0f);
    // At 8 target pixels a texel, pixel (x, y) shows texel (x / 8, y / 8).
    const Rgba texels[2][2] = {{red, green}, {blue, white}};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(pixels[std::size_t(y * 16 + x)], texels[y / 8][x / 8]) << x << ", " << y;
}

TEST_F(Painting, LinearTextureBlendsBetweenTexels) {
    const auto picture = texture(two_by_two(), TextureFilter::Linear);
    auto target = this->target(16, 16);
    const auto pixels =
        frame(target, [&](ImDrawList& list) { list.AddImage(picture.id(), {0, 0}, {16, 16}); });
    EXPECT_EQ(pixels[0], red) << "edges clamp";
    // Texel centres fall at pixels 4 and 12; pixel 7's centre at 7.5 is about 44% of the way to
    // green, giving roughly 143 red and 112 green.
    const Rgba middle = pixels[7];  // between red and green
    EXPECT_GT(middle.r, 100);
    EXPECT_GT(middle.g, 100);
}

TEST_F(Painting, ScissorLeavesPixelsOutsideTheClipRectangle) {
    auto target = this->target(16, 16);
    const auto pixels = frame(target, [](ImDrawList& list) {
        list.PushClipRect({4, 4}, {12, 10});
        list.AddRectFilled({0, 0}, {16, 16}, IM_COL32_WHITE);
        list.PopClipRect();
    });
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The clip rectangle (4, 4)-(12, 10) includes its top-left edge and excludes its
            // bottom-right.
            const bool inside = x >= 4 && x < 12 && y >= 4 && y < 10;
            ASSERT_EQ(pixels[std::size_t(y * 16 + x)], inside ? white : background)
                << x << ", " << y;
        }
}

TEST_F(Painting, StraightAlphaBlendsOverTheTarget) {
    auto target = this->target(4, 4);
    const auto pixels = frame(target, [](ImDrawList& list) {
        list.AddRectFilled({0, 0}, {4, 4}, IM_COL32(255, 255, 255, 128));
    });
    // 128/255 of white over (10, 20, 30): about 133, 138, 143; alpha adds up to opaque.
    for (const auto& p : pixels) {
        // Green goes unchecked; 1.5 allows for rounding in the blend.
        EXPECT_NEAR(p.r, 10 + (255 - 10) * 128 / 255.0, 1.5);
        EXPECT_NEAR(p.b, 30 + (255 - 30) * 128 / 255.0, 1.5);
        EXPECT_EQ(p.a, 255);
    }
}

TEST_F(Painting, TextOfEveryBakedSizeDrawsItsGlyphBoxes) {
    auto target = this->target(256, 160);
    const std::u16string glyphs = u"↑↓←→·Ж";
    const auto& fonts = m_gui->fonts();
    const auto sizes = fonts.sizes(FontFamily::Proportional);
    // Each size on its own row, each glyph 40 points apart.
    const auto origin = [&](std::size_t row, std::size_t column) {
        // Rows start at 4, 54 and 104 points, so a 32-point row fits in 160; six columns from 8 to
        // 208 fit in 256.
        return ImVec2{8.0f + 40.0f * static_cast<float>(column), 4.0f + 50.0f * row};
    };
    const auto pixels = frame(target, [&](ImDrawList& list) {
        for (std::size_t row = 0; row < sizes.size(); ++row)
            for (std::size_t column = 0; column < glyphs.size(); ++column) {
                std::string text;
                // For example U+2191 (↑) is 0x800 or more and becomes E2 86 91, and U+0416 (Ж)
                // becomes D0 96.
                const char16_t c = glyphs[column];
                // UTF-8 of one BMP character.
                if (c < 0x80) text += char(c);
                else if (c < 0x800) text += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
                else
                    text += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)),
                             char(0x80 | (c & 0x3F))};
                fonts.draw(list, FontFamily::Proportional, sizes[row], origin(row, column),
                           IM_COL32_WHITE, text);
            }
    });
    for (std::size_t row = 0; row < sizes.size(); ++row) {
        const ImFont* font = fonts.pick(FontFamily::Proportional, sizes[row]);
        for (std::size_t column = 0; column < glyphs.size(); ++column) {
            SCOPED_TRACE(::testing::Message() << "size " << sizes[row] << ", glyph " << column);
            const ImFontGlyph* glyph = font->FindGlyphNoFallback(glyphs[column]);
            ASSERT_NE(glyph, nullptr);
            const ImVec2 at = origin(row, column);
            int lit = 0;
            // Scans the glyph's box offset by its origin, from the floor of the start to the
            // ceiling of the end; a red above 60 stands well clear of the background's 10.
            for (int y = int(at.y + glyph->Y0); y < int(std::ceil(at.y + glyph->Y1)); ++y)
                for (int x = int(at.x + glyph->X0); x < int(std::ceil(at.x + glyph->X1)); ++x)
                    if (pixels[std::size_t(y * 256 + x)].r > 60) ++lit;
            EXPECT_GT(lit, 0);
        }
    }
}

TEST_F(Painting, TexturesReleasedInAFrameAreFreedOnlyAfterThatFrame) {
    auto picture = texture(two_by_two(), TextureFilter::Nearest);
    auto target = this->target(8, 8);
    const auto draw_picture = [&](ImDrawList& list) {
        list.AddImage(picture.id(), {0, 0}, {8, 8});
    };
    frame(target, draw_picture);
    // After the first frame the painter holds two textures: the font atlas and the picture.
    const auto textures = m_painter->texture_count();  // the font atlas and the picture
    const auto live = device().live_objects();
    // Frame 1 draws the picture and then lets go of it before it is painted: it must still
    // show, and its texture, view and bind group must stay until frame 1 was submitted.
    void* id = picture.id();
    // Drops the last handle after layout but before paint, while the draw list still names the id.
    m_after_layout = [&] { picture = TextureHandle{}; };
    const auto pixels = frame(target, [&](ImDrawList& list) {
        list.AddImage(id, {0, 0}, {8, 8});
    });
    EXPECT_EQ(pixels[0], red);
    EXPECT_EQ(pixels[7 * 8 + 7], white);
    EXPECT_EQ(m_painter->texture_count(), textures);
    // The texture, view and bind group outlive the handle until frame 1 has been painted and
    // submitted.
    EXPECT_EQ(device().live_objects(), live);
    // Painting frame 2, after frame 1's submit, frees them.
    frame(target, [](ImDrawList&) {});
    EXPECT_EQ(m_painter->texture_count(), textures - 1);
    // Exactly those three objects go once frame 2 is painted.
    EXPECT_EQ(device().live_objects(), live - 3);
}

TEST_F(Painting, SteadyFramesMakeNoGpuObjects) {
    auto target = this->target(64, 64);
    const auto picture = texture(two_by_two(), TextureFilter::Linear);
    const auto draw = [&](ImDrawList& list) {
        list.AddImage(picture.id(), {0, 0}, {32, 32});
        list.AddRectFilled({32, 32}, {60, 60}, IM_COL32(0, 200, 0, 255), 4.0f);
        m_gui->fonts().draw(list, FontFamily::Proportional, 13, {2, 40}, IM_COL32_WHITE, "Play");
    };
    frame(target, draw);
    // Later frames with the same drawing reuse the uploads and buffers, so none is made.
    EXPECT_GT(m_painter_objects, 0u) << "the first frame uploads and makes buffers";
    for (int i = 0; i < 3; ++i) {
        frame(target, draw);
        EXPECT_EQ(m_painter_objects, 0u);
    }
}

}  // namespace
}  // namespace quorvel::gui
