#include <fstream>
#include <iterator>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "game/app/app.h"
#include "game_program.h"
#include "gpu_fixture.h"
#include "gui/image.h"
#include "support/env_guard.h"
#include "support/sample_game.h"
#include "support/scene_fixture.h"
#include "support/temp_dir.h"
#include "support/world_kit.h"

namespace quorvel::game {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

// The sample game, written once for the tests of this program.
const fs::path& sample_game() {
    static const support::TempDir dir;
    static const fs::path root = [] {
        support::write_sample_game(dir.path() / "Sample");
        return dir.path() / "Sample";
    }();
    return root;
}

// The window tests need a display; CTest also runs them under xvfb-run.
bool has_display() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }

fs::path sample_map() {
    return sample_game() / "Maps" / (std::string{support::sample_game::start_map} + ".unr");
}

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
    const auto bytes = read_bytes(png);
    auto frame = gui::decode_image(bytes);
    ASSERT_TRUE(frame) << frame.error().message();
    ASSERT_EQ(frame->width, 1280u);
    ASSERT_EQ(frame->height, 800u);
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
        const auto* p = &frame->pixels[(std::size_t{y} * frame->width + x) * 4];
        return p[0] + p[1] + p[2];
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

// The window application in this process (so that leaks are checked) on the sample game's
// start map, with silent audio and a settings folder of its own.
class GameWindowInProcess : public ::testing::Test {
protected:
    void SetUp() override {
        if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
        gpu::testing::use_software_driver();
        env.set("QUORVEL_SETTINGS_DIR", settings.path().string());
        env.set("SDL_AUDIODRIVER", "dummy");
        auto made = gui::EventLoop::create();
        if (!made) GTEST_SKIP() << "no display: " << made.error().message();
        loop.emplace(std::move(*made));
        auto scene = scene::LoadedScene::load(sample_map());
        ASSERT_TRUE(scene) << scene.error().message();
        app.emplace(std::move(*scene), std::nullopt, TestHooks{});
    }

    // Runs the loop until `done` holds, the game ends or 2000 turns have passed.
    template <typename Done>
    void pump(Done done) {
        for (int turn = 0; turn < 2000 && !app->ended() && !done(); ++turn) {
            while (auto event = loop->poll()) {
                app->handle(*loop, std::move(*event));
                if (app->ended()) return;
            }
            app->about_to_wait(*loop);
        }
    }

    // Closes the window: the loop ends with success.
    void close() {
        loop->inject(gui::CloseRequested{});
        pump([] { return false; });
        EXPECT_TRUE(app->ended());
    }

    support::TempDir settings;
    support::EnvGuard env;
    std::optional<gui::EventLoop> loop;
    std::optional<GameApp> app;
};

// Frames, a level queued for loading that replaces the Graphics but keeps the window and the
// developer console, and a closed window that ends the loop with success.
TEST_F(GameWindowInProcess, ALoadKeepsTheWindowAndClosingEndsTheLoop) {
    pump([&] { return app->graphics() && app->graphics()->presented_frames >= 2; });
    ASSERT_NE(app->graphics(), nullptr);
    ASSERT_GE(app->graphics()->presented_frames, 2u);
    const gui::Window* window = app->graphics()->window.get();
    app->graphics()->developer_console.open = true;
    app->graphics()->queued_level = sample_map();
    const Graphics* first = app->graphics();
    pump([&] { return app->graphics() && app->graphics()->presented_frames >= 1 &&
                      app->graphics() != first; });
    ASSERT_NE(app->graphics(), nullptr);
    EXPECT_EQ(app->graphics()->window.get(), window);
    EXPECT_TRUE(app->graphics()->developer_console.open);
    EXPECT_FALSE(app->graphics()->input.captured()) << "the open console keeps the mouse free";
    EXPECT_EQ(app->graphics()->current_slot, std::nullopt);
    close();
}

// The developer console in the running game: the console key opens it over the level, typed
// commands run in the frame, and a level it loads keeps the console with its lines.
TEST_F(GameWindowInProcess, TheConsoleKeyOpensTheConsoleAndTypedCommandsRun) {
    const auto pump_frames = [&](std::uint64_t count) {
        const Graphics* graphics = app->graphics();
        const auto until = graphics->presented_frames + count;
        pump([&] { return app->graphics() != graphics || graphics->presented_frames >= until; });
    };
    const auto key = [&](gui::Key code, std::string text = {}) {
        loop->inject(gui::KeyInput{.key = code, .pressed = true, .text = std::move(text)});
        loop->inject(gui::KeyInput{.key = code, .pressed = false});
        pump_frames(2);
    };
    const auto type = [&](std::string_view text) {
        for (const char c : text) key(gui::Key::KeyA, std::string(1, c));
    };
    // The sum of a pixel's colour channels in the last window image read back.
    const auto brightness_at = [&](std::uint32_t x, std::uint32_t y) {
        app->graphics()->capture_next_frame = true;
        pump_frames(1);
        const auto& frame = app->last_frame();
        EXPECT_TRUE(frame);
        if (!frame) return -1;
        const auto* p = &frame->pixels[(std::size_t{y} * frame->width + x) * 4];
        return p[0] + p[1] + p[2];
    };

    pump([&] { return app->graphics() && app->graphics()->presented_frames >= 2; });
    ASSERT_NE(app->graphics(), nullptr);
    EXPECT_GT(brightness_at(560, 720), 60) << "the lit floor";

    key(gui::Key::Backquote, "`");
    ASSERT_TRUE(app->graphics()->developer_console.open);
    pump_frames(3);
    // The panel lies over the bottom of the frame, dark against the floor.
    EXPECT_LT(brightness_at(560, 720), 60);
    EXPECT_EQ(app->graphics()->developer_console.input, "") << "the console key types nothing";

    type("fly");
    key(gui::Key::Enter);
    EXPECT_TRUE(app->graphics()->fly_mode);
    type("load gatehouse");
    key(gui::Key::Enter);
    // The new level (which may well be built where the old one was) starts with the player
    // camera.
    pump([&] { return app->graphics() && !app->graphics()->fly_mode &&
                      app->graphics()->presented_frames >= 1; });
    ASSERT_NE(app->graphics(), nullptr);
    EXPECT_FALSE(app->graphics()->fly_mode);
    EXPECT_EQ(app->graphics()->queued_level, std::nullopt);
    const auto& console = app->graphics()->developer_console;
    EXPECT_TRUE(console.open);
    std::vector<std::string> lines;
    for (const auto& line : console.lines()) lines.push_back(line.text);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Quorvel developer console. Type `help` for commands.", "> fly",
                         "Fly camera enabled.", "> load gatehouse", "Loading Gatehouse.unr."}));

    // The console key closes it again and the floor shows.
    key(gui::Key::Backquote, "`");
    EXPECT_FALSE(app->graphics()->developer_console.open);
    EXPECT_GT(brightness_at(560, 720), 60);

    close();
}

// The world's sounds in the running game, with silent audio: the level's song starts with the
// level, and the gem's pickup sound starts a voice when the player touches it. Enable once the
// frame steps the world (ticks, touches and music).
TEST_F(GameWindowInProcess, DISABLED_TheMusicPlaysFromTheStartAndThePickupSoundStartsAVoice) {
    pump([&] { return app->graphics() && app->graphics()->presented_frames >= 2; });
    ASSERT_NE(app->graphics(), nullptr);
    Graphics& graphics = *app->graphics();
    ASSERT_TRUE(graphics.audio) << "the dummy audio driver gives an output";
    const auto& audio = *graphics.audio;
    const auto music = audio.music();
    ASSERT_TRUE(music) << "the level's song starts with the level";
    EXPECT_FALSE(audio.mixer().stopped(*music));
    EXPECT_TRUE(audio.sounds().empty());

    // The developer console flies the camera onto the gem and puts the player there.
    const auto run = [&](const char* command) {
        graphics.developer_console.input = command;
        graphics.developer_console.submit();
        const auto until = graphics.presented_frames + 1;
        pump([&] { return graphics.presented_frames >= until; });
    };
    run("fly");
    ASSERT_TRUE(graphics.fly_mode);
    const glm::vec3 gem = support::sample_game::gem_location;
    graphics.camera.position = {gem.y, gem.z + 10.0f, -gem.x};
    run("here");
    pump([&] { return !audio.sounds().empty() || graphics.presented_frames >= 30; });
    ASSERT_FALSE(audio.sounds().empty()) << "the pickup sound plays";
    EXPECT_FALSE(audio.mixer().stopped(audio.sounds().front().voice));
    EXPECT_EQ(audio.music(), music) << "the song goes on";
    close();
}

}  // namespace
}  // namespace quorvel::game
