#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "game/app/app.h"
#include "game/app/presentation.h"
#include "game/app/ui/level_menus.h"
#include "game_program.h"
#include "gui/image.h"
#include "support/temp_dir.h"

namespace quorvel::game {
namespace {

namespace fs = std::filesystem;

using testing::has_display;

// The window application in this process on the sample game's start map, pumped frame by
// frame, with window events sent to it as the event loop would.
class MenuSession {
public:
    explicit MenuSession(gui::EventLoop& loop)
        : m_loop{loop},
          m_app{[] {
                    auto scene = scene::LoadedScene::load(testing::window_sample_map());
                    if (!scene) throw std::runtime_error{scene.error().message()};
                    return std::move(*scene);
                }(),
                std::nullopt, TestHooks{}} {}

    GameApp& app() { return m_app; }
    GameUi& menus() { return dynamic_cast<LevelMenus&>(*m_app.graphics()->ui).state(); }

    // Pumps the loop until `count` more frames were presented.
    void frames(std::uint64_t count) {
        const auto presented = [&]() -> std::uint64_t {
            return m_app.graphics() ? m_app.graphics()->presented_frames : 0;
        };
        const std::uint64_t until = presented() + count;
        for (int turn = 0; turn < 4000 && !m_app.ended(); ++turn) {
            if (presented() >= until) return;
            while (auto event = m_loop.poll()) m_app.handle(m_loop, std::move(*event));
            m_app.about_to_wait(m_loop);
        }
    }
    void send(gui::Event event) {
        m_app.handle(m_loop, std::move(event));
        frames(1);
    }
    // A click at the menu frame's point (x, y): the 640 x 480 frame fills the internal frame's
    // height, which the window shows letterboxed.
    void click(float x, float y) {
        const Graphics& g = *m_app.graphics();
        const auto drawable = g.window->drawable_size();
        const PixelSize internal{g.graphics_settings.resolution.width,
                                 g.graphics_settings.resolution.height};
        const auto viewport = fit_presentation(internal, {drawable.width, drawable.height});
        const MenuFrame frame = MenuFrame::fit(
            {0, 0}, {static_cast<float>(internal.width), static_cast<float>(internal.height)});
        const ImVec2 p = frame.point(x, y);
        const float ppp = std::max(g.window->scale_factor(), 0.01f);
        const float wx = (static_cast<float>(viewport.x) +
                          p.x * static_cast<float>(viewport.width) /
                              static_cast<float>(internal.width)) / ppp;
        const float wy = (static_cast<float>(viewport.y) +
                          p.y * static_cast<float>(viewport.height) /
                              static_cast<float>(internal.height)) / ppp;
        send(gui::PointerMoved{wx, wy});
        send(gui::MouseButtonInput{.pressed = true, .x = wx, .y = wy});
        send(gui::MouseButtonInput{.pressed = false, .x = wx, .y = wy});
    }

private:
    gui::EventLoop& m_loop;
    GameApp m_app;
};

// Escape in play opens the menu over the level; the options page's music slider and the
// graphics page's pipeline list answer clicks made in the window.
TEST(GameWindow, EscapeOpensTheMenuAndItsPagesAnswerTheWindowsClicks) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    testing::InProcessWindow in_process;
    auto& loop = in_process.loop;
    if (!loop) GTEST_SKIP() << "no display: " << loop.error().message();
    MenuSession session{*loop};
    session.frames(2);
    ASSERT_NE(session.app().graphics(), nullptr);
    ASSERT_TRUE(session.app().graphics()->ui);
    EXPECT_FALSE(session.app().graphics()->ui->open());
    EXPECT_FALSE(session.menus().front_end);

    session.send(gui::KeyInput{.key = gui::Key::Escape, .pressed = true});
    session.send(gui::KeyInput{.key = gui::Key::Escape, .pressed = false});
    ASSERT_TRUE(session.app().graphics()->ui->open());
    EXPECT_EQ(session.menus().page, Page::ReportCard);

    // The options page, as the report card's button leads there.
    GameUi& menus = session.menus();
    menus.page = Page::Options;
    session.frames(1);
    session.click(159 + 134 * 0.25f, 352 + 12);
    EXPECT_NEAR(menus.music_volume, 0.25f, 0.02f);

    session.click(159 + 67, 125 + 9);
    ASSERT_EQ(menus.page, Page::Graphics);
    session.click(370, 128);
    ASSERT_EQ(menus.open_combo, 1u);
    session.click(370, 135 + 3 + 17 + 8);
    EXPECT_EQ(menus.graphics.renderer.mode, render::RendererMode::Modern);
    EXPECT_FALSE(menus.open_combo);

    // Escape saves the graphics and goes back to the options; a second one resumes play.
    session.send(gui::KeyInput{.key = gui::Key::Escape, .pressed = true});
    session.send(gui::KeyInput{.key = gui::Key::Escape, .pressed = false});
    EXPECT_EQ(menus.page, Page::Options);
    EXPECT_TRUE(session.app().graphics()->ui->open());
    session.send(gui::KeyInput{.key = gui::Key::Escape, .pressed = true});
    session.send(gui::KeyInput{.key = gui::Key::Escape, .pressed = false});
    EXPECT_FALSE(session.app().graphics()->ui->open());
}

// The quarter-size golden picture of the front end's main page, its tolerance: the mean
// difference per channel, and the share of texels whose largest channel difference is above
// 24.
constexpr std::uint32_t golden_scale = 4;
constexpr double golden_mean_tolerance = 2.0;
constexpr double golden_outlier_share = 0.01;

std::vector<std::uint8_t> reduced(const gui::RgbaImage& image) {
    std::vector<std::uint8_t> out;
    const std::uint32_t w = image.width / golden_scale, h = image.height / golden_scale;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint32_t c = 0; c < 3; ++c) {
                unsigned sum = 0;
                for (std::uint32_t dy = 0; dy < golden_scale; ++dy)
                    for (std::uint32_t dx = 0; dx < golden_scale; ++dx)
                        sum += image.pixels[((y * golden_scale + dy) * image.width +
                                             x * golden_scale + dx) * 4 + c];
                out.push_back(static_cast<std::uint8_t>((sum + 8) / 16));
            }
    return out;
}

// The real program on the front-end map opens on the main page: title tiles, the logo and the
// four buttons in the 4:3 frame, black bars beside it.
TEST(GameWindow, TheFrontEndOpensOnTheMainPage) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    support::TempDir settings;
    const auto png = settings.path() / "main_page.png";
    const auto run = testing::run_game_program(
        {"--level", (testing::window_sample_game() / "Maps" / "Startup.unr").string()},
        settings.path(),
        {{"QUORVEL_TEST_EXIT_AFTER_FRAMES", "3"},
         {"QUORVEL_TEST_FRAME_PNG", png.string()},
         {"QUORVEL_TEST_GPU_VALIDATION", "1"}});
    ASSERT_EQ(run.status, 0) << run.stderr_text << run.log_text;
    // With QUORVEL_PICTURE_DIR set, the whole frame is kept there for a look.
    if (const char* dir = std::getenv("QUORVEL_PICTURE_DIR"))
        fs::copy_file(png, fs::path{dir} / "main_page.png", fs::copy_options::overwrite_existing);
    auto frame = testing::read_frame_png(png);
    ASSERT_TRUE(frame) << frame.error().message();
    ASSERT_EQ(frame->width, 1280u);
    ASSERT_EQ(frame->height, 800u);
    // The 1024 x 768 frame fills x = 107..1173 of the window; the menu's own frame fills it.
    EXPECT_EQ(testing::pixel_sum(*frame, 50, 400), 0);
    EXPECT_EQ(testing::pixel_sum(*frame, 1230, 400), 0);
    EXPECT_GT(testing::pixel_sum(*frame, 640, 200), 30) << "the title's sky";
    int brightest = 0;
    for (std::uint32_t y = 610; y < 632; ++y)
        for (std::uint32_t x = 640; x < 690; ++x)
            brightest = std::max(brightest, testing::pixel_sum(*frame, x, y));
    EXPECT_GT(brightest, 600) << "the white Play button";

    const std::vector<std::uint8_t> small = reduced(*frame);
    const std::uint32_t w = frame->width / golden_scale, h = frame->height / golden_scale;
    const fs::path golden = fs::path{QUORVEL_GAME_GOLDEN_DIR} / "main_page.png";
    if (std::getenv("QUORVEL_UPDATE_GOLDEN")) {
        stbi_write_png(golden.c_str(), static_cast<int>(w), static_cast<int>(h), 3, small.data(),
                       static_cast<int>(w * 3));
        GTEST_SKIP() << "wrote " << golden;
    }
    auto expected = testing::read_frame_png(golden);
    ASSERT_TRUE(expected) << "no golden picture " << golden;
    ASSERT_EQ(expected->width, w);
    ASSERT_EQ(expected->height, h);
    double total = 0;
    std::size_t outliers = 0;
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
        int worst = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            const int d = std::abs(int{small[i * 3 + c]} - int{expected->pixels[i * 4 + c]});
            total += d;
            worst = std::max(worst, d);
        }
        if (worst > 24) ++outliers;
    }
    EXPECT_LE(total / static_cast<double>(small.size()), golden_mean_tolerance);
    EXPECT_LE(static_cast<double>(outliers) / (double{1} * w * h), golden_outlier_share);
}

}  // namespace
}  // namespace quorvel::game
