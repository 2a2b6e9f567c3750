#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "game/app/app.h"
#include "game_program.h"
#include "gui/image.h"
#include "support/scene_fixture.h"
#include "support/temp_dir.h"
#include "support/world_kit.h"

namespace quorvel::game {
namespace {

namespace fs = std::filesystem;

using testing::has_display;

fs::path sample_map() { return testing::window_sample_map(); }

// The real program on the sample game's start map: it opens its window, presents frames and
// ends with success when the test hook closes it; the last frame shows the level letterboxed.
TEST(GameWindow, PlaysTheSampleGameInAWindowTitledQuorvel) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    support::TempDir settings;
    const auto png = settings.path() / "frame.png";
    const auto run = testing::run_game_program(
        {"--level", sample_map().string()}, settings.path(),
        {{"QUORVEL_TEST_EXIT_AFTER_FRAMES", "3"},
         {"QUORVEL_TEST_FRAME_PNG", png.string()},
         {"QUORVEL_TEST_GPU_VALIDATION", "1"}});
    ASSERT_EQ(run.status, 0) << run.stderr_text << run.log_text;
    EXPECT_NE(run.log_text.find("loaded scene capabilities actors="), std::string::npos);
    EXPECT_NE(run.log_text.find("opened the game window title=Quorvel width=1280 height=800"),
              std::string::npos)
        << run.log_text;
    auto frame = testing::read_frame_png(png);
    ASSERT_TRUE(frame) << frame.error().message();
    ASSERT_EQ(frame->width, 1280u);
    ASSERT_EQ(frame->height, 800u);
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
        return testing::pixel_sum(*frame, x, y);
    };
    // 1024 x 768 in 1280 x 800: bars left of x = 107 and from x = 1173 on.
    EXPECT_EQ(at(50, 400), 0);
    EXPECT_EQ(at(1230, 400), 0);
    EXPECT_GT(at(640, 400), 60) << "the hall is lit";
    EXPECT_GT(at(560, 720), 60) << "the floor";
}

// A level whose world has no player cannot be played: the window opens, the level cannot be
// built, and the program says so and fails.
TEST(GameWindow, ALevelWithoutAPlayerEndsWithItsFatalText) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    support::SceneFixture fixture;
    support::EngineClasses classes;
    classes.level_info().property("Game", support::type::object());
    classes.actor().property("OldLocation", support::type::struct_("Core.Object.Vector"));
    fixture.level.actors = {fixture.levelinfo, fixture.zone, fixture.light1};
    fixture.model.zones = {{.actor = 0}, {.actor = fixture.zone}};
    fixture.model.nodes.resize(1);
    fixture.model.nodes[0].front = -1;
    fixture.model.surfaces.resize(1);
    const auto map = fixture.write();
    fixture.game.file("System/Core.u", classes.core.bytes());
    fixture.game.file("System/Engine.u", classes.engine.bytes());

    support::TempDir settings;
    const auto run = testing::run_game_program({"--level", map.string()}, settings.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.stderr_text.find("Error: Lev_Tut1 has no registered PlayerPawn actor\n"),
              std::string::npos)
        << run.stderr_text;
    EXPECT_NE(run.log_text.find("could not start Quorvel error=\"Lev_Tut1 has no registered "
                                "PlayerPawn actor\""),
              std::string::npos)
        << run.log_text;
}

// The window application in this process (so that leaks are checked): frames, a level queued
// for loading that replaces the Graphics but keeps the window and the developer console, and a
// closed window that ends the loop with success.
TEST(GameWindow, ALoadKeepsTheWindowAndClosingEndsTheLoop) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    testing::InProcessWindow in_process;
    auto& loop = in_process.loop;
    if (!loop) GTEST_SKIP() << "no display: " << loop.error().message();
    auto scene = scene::LoadedScene::load(sample_map());
    ASSERT_TRUE(scene) << scene.error().message();

    GameApp app{std::move(*scene), std::nullopt, TestHooks{}};
    const auto pump = [&](auto done) {
        for (int turn = 0; turn < 2000 && !app.ended() && !done(); ++turn) {
            while (auto event = loop->poll()) {
                app.handle(*loop, std::move(*event));
                if (app.ended()) return;
            }
            app.about_to_wait(*loop);
        }
    };
    pump([&] { return app.graphics() && app.graphics()->presented_frames >= 2; });
    ASSERT_NE(app.graphics(), nullptr);
    ASSERT_GE(app.graphics()->presented_frames, 2u);
    const gui::Window* window = app.graphics()->window.get();
    app.graphics()->developer_console.open = true;
    app.graphics()->queued_level = sample_map();
    const Graphics* first = app.graphics();
    pump([&] { return app.graphics() && app.graphics()->presented_frames >= 1 &&
                      app.graphics() != first; });
    ASSERT_NE(app.graphics(), nullptr);
    EXPECT_EQ(app.graphics()->window.get(), window);
    EXPECT_TRUE(app.graphics()->developer_console.open);
    EXPECT_FALSE(app.graphics()->input.captured()) << "the open console keeps the mouse free";
    EXPECT_EQ(app.graphics()->current_slot, std::nullopt);

    loop->inject(gui::CloseRequested{});
    pump([] { return false; });
    EXPECT_TRUE(app.ended());
}

}  // namespace
}  // namespace quorvel::game
