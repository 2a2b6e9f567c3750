#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "game_program.h"
#include "gui/image.h"
#include "support/sample_game.h"
#include "support/temp_dir.h"

namespace quorvel::game {
namespace {

namespace fs = std::filesystem;
namespace sample = support::sample_game;

// One line of the program's frame trace.
struct TraceLine {
    std::uint64_t frame = 0;
    std::string map;
    glm::vec3 player{0.0f};
    int beans = -1;
    glm::vec3 door{0.0f};
};

std::vector<TraceLine> read_trace(const fs::path& path) {
    std::vector<TraceLine> out;
    for (const auto& frame : testing::read_frame_trace(path)) {
        TraceLine& t = out.emplace_back();
        for (const auto& [key, value] : frame) {
            if (key == "frame") t.frame = std::stoull(value);
            if (key == "map") t.map = value;
            if (key == "player") t.player = testing::trace_point(value);
            if (key == "beans" && value != "none") t.beans = std::stoi(value);
            if (key == "Door") t.door = testing::trace_point(value);
        }
    }
    return out;
}

// The real program plays the sample game from scripted keys at a fixed 30 frames a second:
// it strafes to the gem and picks it up, walks to the door, which opens, takes a screenshot
// through the engine console, saves, walks on, and loads the save, which puts it back.
TEST(GameWindow, PlaysTheSampleGameFromScriptedInput) {
    if (!testing::has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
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
    const auto map = testing::window_sample_map();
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
    EXPECT_EQ(at(250).map, std::string{sample::hall_map} + ".unr");

    // The screenshot of frame 200: the scene alone at the internal resolution, as a top-down
    // BMP, and the picture the golden one shows: the hall with the door open.
    const auto shot = testing::read_text(settings.path() / "Screenshots" / "Shot0000.bmp");
    constexpr std::uint32_t width = 1024, height = 768;
    ASSERT_EQ(shot.size(), 54u + 4u * width * height);
    std::int32_t stored_width = 0, stored_height = 0;
    std::memcpy(&stored_width, shot.data() + 18, 4);
    std::memcpy(&stored_height, shot.data() + 22, 4);
    EXPECT_EQ(stored_width, static_cast<std::int32_t>(width));
    EXPECT_EQ(stored_height, -static_cast<std::int32_t>(height));
    gui::RgbaImage picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
        const auto* bgra = reinterpret_cast<const std::uint8_t*>(shot.data() + 54 + i * 4);
        auto* rgba = &picture.pixels[i * 4];
        rgba[0] = bgra[2];
        rgba[1] = bgra[1];
        rgba[2] = bgra[0];
        rgba[3] = bgra[3];
        ASSERT_EQ(bgra[3], 255) << "alpha is opaque";
    }
    testing::expect_golden(picture, "door_open_shot");
    // The overlay was open for the shot, and is in the window's last frame (opened again after
    // the load), but not in the shot: where its dark panel lies in the window, the shot shows
    // the ceiling. The block is internal pixels 300 to 390 across and 110 to 170 down,
    // beside the panel's short lines.
    double shot_light = 0;
    for (std::uint32_t y = 110; y < 170; ++y)
        for (std::uint32_t x = 300; x < 390; ++x)
            shot_light += testing::pixel_sum(picture, x, y);
    EXPECT_GT(shot_light / (90.0 * 60.0 * 3.0), 30.0);
    auto window = testing::read_frame_png(settings.path() / "window.png");
    ASSERT_TRUE(window) << window.error().message();
    // 1024 x 768 fills 1280 x 800 as 1067 x 800 from x = 107 on: the same block there.
    double window_light = 0;
    for (std::uint32_t y = 115; y < 177; ++y)
        for (std::uint32_t x = 420; x < 513; ++x)
            window_light += testing::pixel_sum(*window, x, y);
    EXPECT_LT(window_light / (93.0 * 62.0 * 3.0), 0.5 * shot_light / (90.0 * 60.0 * 3.0))
        << "the overlay's panel darkens the window there";
}
}  // namespace
}  // namespace quorvel::game
