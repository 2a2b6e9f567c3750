#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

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
namespace sample = support::sample_game;

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

std::string read_text(const fs::path& path) {
    const auto bytes = read_bytes(path);
    return {bytes.begin(), bytes.end()};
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

// One line of the program's frame trace.
struct TraceLine {
    std::uint64_t frame = 0;
    std::string map;
    glm::vec3 player{0.0f};
    int beans = -1;
    glm::vec3 door{0.0f};
};

glm::vec3 parse_vec(const std::string& text) {
    glm::vec3 v{0.0f};
    std::sscanf(text.c_str(), "%f,%f,%f", &v.x, &v.y, &v.z);
    return v;
}

std::vector<TraceLine> read_trace(const fs::path& path) {
    std::vector<TraceLine> out;
    std::istringstream in{read_text(path)};
    for (std::string line; std::getline(in, line);) {
        std::istringstream words{line};
        TraceLine t;
        for (std::string word; words >> word;) {
            const auto eq = word.find('=');
            const auto key = word.substr(0, eq), value = word.substr(eq + 1);
            if (key == "frame") t.frame = std::stoull(value);
            if (key == "map") t.map = value;
            if (key == "player") t.player = parse_vec(value);
            if (key == "beans" && value != "none") t.beans = std::stoi(value);
            if (key == "Door") t.door = parse_vec(value);
        }
        out.push_back(t);
    }
    return out;
}

// The golden pictures are kept at a quarter of the size each way: the mean of each 4 x 4 block.
constexpr std::uint32_t golden_scale = 4;
// Software rendering differs a little between driver builds: a mean difference of 2 levels
// and 1 % of blocks off by more than 24 are allowed.
constexpr double mean_tolerance = 2.0;
constexpr int block_tolerance = 24;
constexpr double outlier_share = 0.01;

// Compares an RGB picture with the golden one of `name`, or writes that one when
// QUORVEL_UPDATE_GOLDEN is set.
void compare_with_golden(const std::vector<std::uint8_t>& rgb, std::uint32_t width,
                         std::uint32_t height, const std::string& name) {
    const std::uint32_t w = width / golden_scale, h = height / golden_scale;
    std::vector<std::uint8_t> reduced(std::size_t{w} * h * 3);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint32_t c = 0; c < 3; ++c) {
                unsigned sum = 0;
                for (std::uint32_t dy = 0; dy < golden_scale; ++dy)
                    for (std::uint32_t dx = 0; dx < golden_scale; ++dx)
                        sum += rgb[((std::size_t{y} * golden_scale + dy) * width + x * golden_scale +
                                    dx) * 3 + c];
                reduced[(std::size_t{y} * w + x) * 3 + c] =
                    static_cast<std::uint8_t>(sum / (golden_scale * golden_scale));
            }
    const fs::path golden_path = fs::path{QUORVEL_GAME_GOLDEN_DIR} / (name + ".png");
    if (std::getenv("QUORVEL_UPDATE_GOLDEN")) {
        stbi_write_png(golden_path.c_str(), static_cast<int>(w), static_cast<int>(h), 3,
                       reduced.data(), static_cast<int>(w * 3));
        GTEST_SKIP() << "wrote " << golden_path;
    }
    const auto bytes = read_bytes(golden_path);
    ASSERT_FALSE(bytes.empty()) << "no golden picture " << golden_path;
    int gw = 0, gh = 0, channels = 0;
    stbi_uc* golden = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &gw,
                                            &gh, &channels, 3);
    ASSERT_NE(golden, nullptr);
    ASSERT_EQ(gw, static_cast<int>(w));
    ASSERT_EQ(gh, static_cast<int>(h));
    double total = 0;
    std::size_t outliers = 0;
    for (std::size_t i = 0; i < reduced.size(); i += 3) {
        int worst = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            const int d = std::abs(int{reduced[i + c]} - int{golden[i + c]});
            total += d;
            worst = std::max(worst, d);
        }
        if (worst > block_tolerance) ++outliers;
    }
    stbi_image_free(golden);
    EXPECT_LE(total / static_cast<double>(reduced.size()), mean_tolerance);
    EXPECT_LE(static_cast<double>(outliers) / static_cast<double>(reduced.size() / 3),
              outlier_share);
}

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

// The window application in this process (so that leaks are checked): frames, a level queued
// for loading that replaces the Graphics but keeps the window and the developer console, and a
// closed window that ends the loop with success.
TEST(GameWindow, ALoadKeepsTheWindowAndClosingEndsTheLoop) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    gpu::testing::use_software_driver();
    support::TempDir settings;
    support::EnvGuard env;
    env.set("QUORVEL_SETTINGS_DIR", settings.path().string());
    env.set("SDL_AUDIODRIVER", "dummy");
    auto loop = gui::EventLoop::create();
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

// The real program plays the sample game from scripted keys at a fixed 30 frames a second:
// it strafes to the gem and picks it up, walks to the door, which opens, takes a screenshot
// through the engine console, saves, walks on, and loads the save, which puts it back.
TEST(GameWindow, PlaysTheSampleGameFromScriptedInput) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    support::TempDir settings;
    const auto script = settings.path() / "input.txt";
    const auto trace = settings.path() / "trace.txt";
    // Frames: strafe right to the gem's row, walk past the gem, strafe back, walk to the
    // trigger before the door; then the diagnostics overlay, a screenshot (without it), a
    // save, a walk back and a load.
    std::ofstream{script} << "2 key KeyD down\n"
                             "30 key KeyD up\n"
                             "40 key KeyW down\n"
                             "80 key KeyW up\n"
                             "90 key KeyA down\n"
                             "118 key KeyA up\n"
                             "128 key KeyW down\n"
                             "166 key KeyW up\n"
                             "195 key F1 down\n"
                             "196 key F1 up\n"
                             "200 console shot\n"
                             "210 console savegame 2\n"
                             "215 key KeyS down\n"
                             "235 key KeyS up\n"
                             "245 console open save2.usa\n"
                             "250 key F1 down\n"
                             "251 key F1 up\n"
                             "260 console exit\n";
    const auto map = sample_map();
    const auto run = testing::run_game_program(
        {"--level", map.string()}, settings.path(),
        {{"QUORVEL_TEST_FRAME_SECONDS", "0.0333333"},
         {"QUORVEL_TEST_INPUT", script.string()},
         {"QUORVEL_TEST_TRACE", trace.string()},
         {"QUORVEL_TEST_TRACE_ACTORS", "Door"},
         {"QUORVEL_TEST_FRAME_PNG", (settings.path() / "window.png").string()},
         {"QUORVEL_TEST_GPU_VALIDATION", "1"}});
    if (const char* dir = std::getenv("QUORVEL_PICTURE_DIR"))
        fs::copy_file(settings.path() / "window.png", fs::path{dir} / "play_window.png",
                      fs::copy_options::overwrite_existing);
    ASSERT_EQ(run.status, 0) << run.stderr_text << run.log_text;
    const auto lines = read_trace(trace);
    ASSERT_EQ(lines.size(), 260u);
    const auto at = [&](std::uint64_t frame) { return lines.at(frame - 1); };

    // The gem: picked up on the way along its row, counted once.
    EXPECT_EQ(at(1).beans, 0);
    EXPECT_EQ(at(80).beans, 1);
    EXPECT_EQ(at(260).beans, 1);
    EXPECT_NEAR(at(80).player.y, sample::gem_location.y, 40.0f);

    // The door: shut until the player reaches the trigger, then up by its lift.
    EXPECT_EQ(at(150).door.z, sample::door_location.z);
    EXPECT_GT(at(166).player.x, sample::trigger_location.x - sample::trigger_radius -
                                    sample::collision_radius);
    EXPECT_NEAR(at(195).door.z, sample::door_location.z + sample::door_lift, 0.5f);

    // The save holds where the player stood; the load puts the player back there.
    EXPECT_TRUE(fs::exists(settings.path() / "Saves" / "save2.usa"));
    const auto saved = at(210).player;
    EXPECT_GT(glm::length(at(245).player - saved), 100.0f) << "the player walked away";
    EXPECT_LT(glm::length(at(250).player - saved), 0.5f);
    EXPECT_EQ(at(250).map, std::string{sample::start_map} + ".unr");

    // The screenshot of frame 200: the scene alone at the internal resolution, as a top-down
    // BMP, and the picture the golden one shows: the hall with the door open.
    const auto shot = read_text(settings.path() / "Screenshots" / "Shot0000.bmp");
    constexpr std::uint32_t width = 1024, height = 768;
    ASSERT_EQ(shot.size(), 54u + 4u * width * height);
    std::int32_t stored_width = 0, stored_height = 0;
    std::memcpy(&stored_width, shot.data() + 18, 4);
    std::memcpy(&stored_height, shot.data() + 22, 4);
    EXPECT_EQ(stored_width, static_cast<std::int32_t>(width));
    EXPECT_EQ(stored_height, -static_cast<std::int32_t>(height));
    std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        const auto* bgra = reinterpret_cast<const std::uint8_t*>(shot.data() + 54 + i * 4);
        rgb[i * 3] = bgra[2];
        rgb[i * 3 + 1] = bgra[1];
        rgb[i * 3 + 2] = bgra[0];
        ASSERT_EQ(bgra[3], 255) << "alpha is opaque";
    }
    compare_with_golden(rgb, width, height, "door_open_shot");
    // The overlay was open for the shot, and is in the window's last frame (opened again after
    // the load), but not in the shot: where its dark panel lies in the window, the shot shows
    // the ceiling. The block is internal pixels 300 to 390 across and 110 to 170 down,
    // beside the panel's short lines.
    double shot_light = 0;
    for (std::uint32_t y = 110; y < 170; ++y)
        for (std::uint32_t x = 300; x < 390; ++x)
            for (std::size_t c = 0; c < 3; ++c) shot_light += rgb[(std::size_t{y} * width + x) * 3 + c];
    EXPECT_GT(shot_light / (90.0 * 60.0 * 3.0), 30.0);
    auto window = gui::decode_image(read_bytes(settings.path() / "window.png"));
    ASSERT_TRUE(window) << window.error().message();
    // 1024 x 768 fills 1280 x 800 as 1067 x 800 from x = 107 on: the same block there.
    double window_light = 0;
    for (std::uint32_t y = 115; y < 177; ++y)
        for (std::uint32_t x = 420; x < 513; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                window_light += window->pixels[(std::size_t{y} * window->width + x) * 4 + c];
    EXPECT_LT(window_light / (93.0 * 62.0 * 3.0), 0.5 * shot_light / (90.0 * 60.0 * 3.0))
        << "the overlay's panel darkens the window there";
}
}  // namespace
}  // namespace quorvel::game
