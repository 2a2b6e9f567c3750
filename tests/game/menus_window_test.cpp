#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

// The window application in this process on the sample game's start map, with the menus'
// state at hand and clicks placed in the menu frame.
class MenuSession : public testing::WindowSession {
public:
    using WindowSession::WindowSession;

    GameUi& menus() { return dynamic_cast<LevelMenus&>(*app().graphics()->ui).state(); }

    // A click at the menu frame's point (x, y): the 640 x 480 frame fills the internal frame's
    // height, which the window shows letterboxed.
    void click(float x, float y) {
        const Graphics& g = graphics();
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

    testing::expect_golden(*frame, "main_page");
}

}  // namespace
}  // namespace quorvel::game
