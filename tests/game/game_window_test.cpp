#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/app/app.h"
#include "game_program.h"
#include "gui/image.h"
#include "support/sample_game.h"
#include "support/scene_fixture.h"
#include "support/temp_dir.h"
#include "support/world_kit.h"

namespace quorvel::game {
namespace {

namespace fs = std::filesystem;

using testing::has_display;
using testing::WindowSession;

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

// A level that cannot be played at all: the window opens, the level cannot be built, and the
// program fails with one line that names the level and what is missing.
TEST(GameWindow, ALevelThatCannotBePlayedEndsWithOneLineNamingIt) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    struct Case {
        const char* name;
        // Changes the fixture's actor list, whose LevelInfo comes first.
        void (*level)(support::SceneFixture&);
        const char* text;
    };
    const Case cases[] = {
        {"no player placed", [](support::SceneFixture&) {},
         "Room has no registered PlayerPawn actor"},
        {"the player's class in a missing package",
         [](support::SceneFixture& f) {
             f.level.actors.push_back(f.map.actor(
                 "Hero", "Hero0", support::PropertyWriter{f.map.package()}.bytes(), 0, "Lost"));
         },
         "Room has no registered PlayerPawn actor (missing actor class package `Lost`)"},
        {"the LevelInfo's class in a missing package",
         [](support::SceneFixture& f) {
             f.level.actors.front() = f.map.actor(
                 "RoomInfo", "RoomInfo0", support::PropertyWriter{f.map.package()}.bytes(), 0,
                 "Lost");
         },
         "Room cannot be played: its LevelInfo actor RoomInfo0 of class RoomInfo was not "
         "loaded: class resolution failed: could not find package `Lost` in the configured "
         "paths"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::SceneFixture fixture;
        support::EngineClasses classes;
        classes.level_info().property("Game", support::type::object());
        classes.actor().property("OldLocation", support::type::struct_("Core.Object.Vector"));
        fixture.level.actors = {fixture.levelinfo, fixture.zone, fixture.light1};
        c.level(fixture);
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
        EXPECT_NE(run.stderr_text.find(std::string{"Error: "} + c.text + "\n"), std::string::npos)
            << run.stderr_text;
        EXPECT_EQ(run.stderr_text.find("Caused by"), std::string::npos) << run.stderr_text;
        EXPECT_NE(run.log_text.find(std::string{"could not start Quorvel error=\""} + c.text +
                                    "\""),
                  std::string::npos)
            << run.log_text;
    }
}

// The window application in this process (so that leaks are checked): frames, a level queued
// for loading that replaces the Graphics but keeps the window and the developer console, and a
// closed window that ends the loop with success.
TEST(GameWindow, ALoadKeepsTheWindowAndClosingEndsTheLoop) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    testing::InProcessWindow in_process;
    auto& loop = in_process.loop;
    if (!loop) GTEST_SKIP() << "no display: " << loop.error().message();
    WindowSession session{*loop};
    session.frames(2);
    ASSERT_NE(session.app().graphics(), nullptr);
    ASSERT_GE(session.graphics().presented_frames, 2u);
    const gui::Window* window = session.graphics().window.get();
    session.graphics().developer_console.open = true;
    session.graphics().queued_level = sample_map();
    const Graphics* first = session.app().graphics();
    session.pump_until([&] {
        return session.app().graphics() && session.app().graphics() != first &&
               session.graphics().presented_frames >= 1;
    });
    ASSERT_NE(session.app().graphics(), nullptr);
    ASSERT_NE(session.app().graphics(), first);
    EXPECT_EQ(session.graphics().window.get(), window);
    EXPECT_TRUE(session.graphics().developer_console.open);
    EXPECT_FALSE(session.graphics().input.captured()) << "the open console keeps the mouse free";
    EXPECT_EQ(session.graphics().current_slot, std::nullopt);

    session.close();
    EXPECT_TRUE(session.app().ended());
}

// The developer console in the running game: the console key opens it over the level, typed
// commands run in the frame, and a level it loads keeps the console with its lines.
TEST(GameWindow, TheConsoleKeyOpensTheConsoleAndTypedCommandsRun) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    testing::InProcessWindow in_process;
    auto& loop = in_process.loop;
    if (!loop) GTEST_SKIP() << "no display: " << loop.error().message();
    WindowSession session{*loop};
    session.frames(2);
    ASSERT_NE(session.app().graphics(), nullptr);
    EXPECT_GT(session.pixel_after_next_frame(560, 720), 60) << "the lit floor";

    session.key(gui::Key::Backquote, "`");
    ASSERT_TRUE(session.graphics().developer_console.open);
    session.frames(3);
    // The panel lies over the bottom of the frame, dark against the floor.
    EXPECT_LT(session.pixel_after_next_frame(560, 720), 60);
    EXPECT_EQ(session.graphics().developer_console.input, "") << "the console key types nothing";

    session.type("fly");
    session.key(gui::Key::Enter);
    EXPECT_TRUE(session.graphics().fly_mode);
    session.type("load gatehouse");
    session.key(gui::Key::Enter);
    // The new level (which may well be built where the old one was) starts with the player
    // camera.
    session.pump_until([&] { return session.app().graphics() &&
                                    !session.graphics().fly_mode &&
                                    session.graphics().presented_frames >= 1; });
    ASSERT_NE(session.app().graphics(), nullptr);
    EXPECT_FALSE(session.graphics().fly_mode);
    EXPECT_EQ(session.graphics().queued_level, std::nullopt);
    const auto& console = session.graphics().developer_console;
    EXPECT_TRUE(console.open);
    std::vector<std::string> lines;
    for (const auto& line : console.lines()) lines.push_back(line.text);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Quorvel developer console. Type `help` for commands.", "> fly",
                         "Fly camera enabled.", "> load gatehouse", "Loading Gatehouse.unr."}));

    // The console key closes it again and the floor shows.
    session.key(gui::Key::Backquote, "`");
    EXPECT_FALSE(session.graphics().developer_console.open);
    EXPECT_GT(session.pixel_after_next_frame(560, 720), 60);
    session.close();
    EXPECT_TRUE(session.app().ended());
}

// A travel the world asks for names its level as the developer console's `load` does: one
// plain map name of the Maps folder, in any ASCII case, options after "?" ignored. A name that
// climbs out of the folder is refused and the player stays.
TEST(GameWindow, AWorldTravelFindsItsLevelInTheMapsFolder) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    testing::InProcessWindow in_process;
    auto& loop = in_process.loop;
    if (!loop) GTEST_SKIP() << "no display: " << loop.error().message();
    WindowSession session{*loop};
    session.frames(2);
    ASSERT_NE(session.app().graphics(), nullptr);
    const Graphics* first = session.app().graphics();
    using Travel = world::ActorAction::ClientTravel;

    session.graphics().apply_actions({Travel{.url = "../Gatehouse?peer"}});
    session.frames(1);
    ASSERT_EQ(session.app().graphics(), first) << "a refused travel keeps the level";
    EXPECT_EQ(session.graphics().last_error,
              "could not travel to ../Gatehouse: level name must be a file in the installed Maps "
              "directory");

    session.graphics().apply_actions({Travel{.url = "gatehouse?peer"}});
    session.pump_until([&] {
        return session.app().graphics() != first && session.graphics().presented_frames >= 1;
    });
    ASSERT_NE(session.app().graphics(), nullptr);
    ASSERT_NE(session.app().graphics(), first);
    EXPECT_EQ(session.graphics().scene.map_path, sample_map());
    EXPECT_EQ(session.graphics().last_error, std::nullopt);
    session.close();
}

// The world's sounds in the running game, with silent audio: the level's song starts with the
// level, and the gem's pickup sound starts a voice when the player touches it.
TEST(GameWindow, TheMusicPlaysFromTheStartAndThePickupSoundStartsAVoice) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    testing::InProcessWindow in_process;
    auto& loop = in_process.loop;
    if (!loop) GTEST_SKIP() << "no display: " << loop.error().message();
    WindowSession session{*loop};
    session.frames(2);
    ASSERT_NE(session.app().graphics(), nullptr);
    Graphics& graphics = session.graphics();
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
        session.frames(1);
    };
    run("fly");
    ASSERT_TRUE(graphics.fly_mode);
    const glm::vec3 gem = support::sample_game::gem_location;
    graphics.camera.position = {gem.y, gem.z + 10.0f, -gem.x};
    // Placed on the gem, the player touches it at once: the pickup's sound comes in the batch
    // of `here`, which takes the frame's own path to the audio.
    run("here");
    ASSERT_EQ(audio.sounds().size(), 1u) << "the pickup sound plays";
    const auto& actors = graphics.scene.actors;
    const auto gem_actor = std::find_if(actors.begin(), actors.end(),
                                        [](const auto& actor) { return actor.name == "Gem0"; });
    ASSERT_NE(gem_actor, actors.end());
    const auto gem_index = static_cast<std::size_t>(gem_actor - actors.begin());
    EXPECT_EQ(audio.sounds().front().owner, gem_index);
    EXPECT_TRUE(graphics.runtime.destroyed_actors.contains(gem_index)) << "the gem is taken";
    EXPECT_EQ(graphics.last_error, std::nullopt);
    EXPECT_FALSE(audio.mixer().stopped(audio.sounds().front().voice));
    EXPECT_EQ(audio.music(), music) << "the song goes on";
    session.close();
}

}  // namespace
}  // namespace quorvel::game
