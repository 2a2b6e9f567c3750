#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "game_program.h"
#include "scene/loader/loaded_scene.h"
#include "support/sample_game.h"
#include "support/sample_game/outpost.h"
#include "support/temp_dir.h"

namespace quorvel::game {
namespace {

namespace fs = std::filesystem;
namespace outpost = support::outpost;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// One line of the program's frame trace: the player's location and whether the actor the
// trace looks for was in the scene.
struct TraceLine {
    glm::vec3 player{0.0f};
    bool traced_actor = false;
};

std::vector<TraceLine> read_trace(const fs::path& path, const std::string& actor) {
    std::vector<TraceLine> out;
    for (const auto& frame : testing::read_frame_trace(path)) {
        TraceLine& t = out.emplace_back();
        if (const auto player = frame.find("player"); player != frame.end())
            t.player = testing::trace_point(player->second);
        t.traced_actor = frame.contains(actor);
    }
    return out;
}

// A level made for the sample game with packages the sample game lacks (classes of the map's
// last actors, textures of two surfaces, a lantern's skin, a sound) starts and plays: the actors of missing
// classes are left out while the world numbers its first spawn (the game actor of the start-up)
// past every actor of the level, before and after a save is loaded; the player walks, saves,
// walks back and loads; the log says once per missing package what is missing.
TEST(GameWindow, ALevelNamingMissingPackagesPlaysWithWhatResolves) {
    if (!testing::has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    support::TempDir dir;
    const fs::path root = dir.path() / "Sample";
    support::write_sample_game(root);
    const fs::path map = dir.write(fmt::format("Sample/Maps/{}.unr", outpost::map_name),
                                   outpost::map_package_bytes());
    std::size_t scene_actors = 0;
    {
        const auto scene = scene::LoadedScene::load(map);
        ASSERT_TRUE(scene) << scene.error().message();
        scene_actors = scene->actors.size();
        // The lantern's skin lies in Outlands: it counts as not set, and the lantern is drawn
        // in its class's brass rather than left out as an invisible obstacle.
        const auto lantern =
            std::find_if(scene->actors.begin(), scene->actors.end(),
                         [](const auto& actor) { return actor.name == "Lantern0"; });
        ASSERT_NE(lantern, scene->actors.end());
        EXPECT_TRUE(lantern->render_range);
    }
    ASSERT_EQ(scene_actors, outpost::actor_count);
    // The start-up spawns the game actor, named after its class and its actor index.
    const std::string first_spawn = fmt::format("GameInfo{}", scene_actors);

    const auto script = dir.path() / "input.txt";
    const auto trace = dir.path() / "trace.txt";
    const auto png = dir.path() / "window.png";
    std::ofstream{script} << "2 key KeyW down\n"
                             "20 key KeyW up\n"
                             "24 console savegame 1\n"
                             "26 key KeyS down\n"
                             "36 key KeyS up\n"
                             "40 console open save1.usa\n"
                             "46 console exit\n";
    const auto run = testing::run_game_program(
        {"--level", map.string()}, dir.path() / "Settings",
        {{"QUORVEL_TEST_FRAME_SECONDS", "0.0333333"},
         {"QUORVEL_TEST_INPUT", script.string()},
         {"QUORVEL_TEST_TRACE", trace.string()},
         {"QUORVEL_TEST_TRACE_ACTORS", first_spawn},
         {"QUORVEL_TEST_FRAME_PNG", png.string()},
         {"QUORVEL_TEST_GPU_VALIDATION", "1"}});
    ASSERT_EQ(run.status, 0) << run.stderr_text << run.log_text;

    const auto lines = read_trace(trace, first_spawn);
    ASSERT_EQ(lines.size(), 46u);
    const auto at = [&](std::size_t frame) { return lines.at(frame - 1); };
    for (const std::size_t frame : {1u, 23u, 44u, 46u})
        EXPECT_TRUE(at(frame).traced_actor) << first_spawn << " is missing at frame " << frame;
    EXPECT_LT(glm::length(at(1).player - outpost::player_start), 1.0f);
    EXPECT_GT(at(22).player.x, outpost::player_start.x + 100.0f) << "the player walked";
    const glm::vec3 saved = at(24).player;
    EXPECT_GT(glm::length(at(39).player - saved), 40.0f) << "the player walked back";
    EXPECT_LT(glm::length(at(44).player - saved), 0.5f) << "the load put the player back";

    // Each load of the level (the start and the saved game's) warns once per missing package,
    // with what names it; no warning per surface or actor.
    ASSERT_EQ(occurrences(run.log_text, "loaded map map="), 2u) << run.log_text;
    EXPECT_EQ(occurrences(run.log_text, "[quorvel_scene::loader] [warning]"), 4u)
        << run.log_text;
    EXPECT_EQ(occurrences(run.log_text, "package `Outlands` is not installed: 2 surfaces, "
                                        "5 actors use it"),
              2u)
        << run.log_text;
    EXPECT_EQ(occurrences(run.log_text, "package `OutlandSounds` is not installed: 1 actor, "
                                        "1 sound use it"),
              2u)
        << run.log_text;
    EXPECT_EQ(occurrences(run.log_text, "could not resolve"), 0u) << run.log_text;
    EXPECT_EQ(occurrences(run.log_text, "scene actor capability diagnostic"), 0u) << run.log_text;
    EXPECT_NE(run.log_text.find("loaded scene capabilities actors=10 diagnostics=5 "
                                "missing_packages=2"),
              std::string::npos)
        << run.log_text;

    // The restored view from where the player saved: the stone side walls and the tiled floor
    // of the sample game, the far wall and the ceiling in the fallback texture, the lantern
    // before the far wall.
    auto frame = testing::read_frame_png(png);
    ASSERT_TRUE(frame) << frame.error().message();
    testing::keep_picture(*frame, "missing_packages_window");
    testing::expect_golden(*frame, "missing_packages_window");
    // Probes: the mean colour of 16 x 16 pixel blocks.
    const auto block = [&](std::uint32_t x0, std::uint32_t y0) {
        glm::ivec3 sum{0};
        for (std::uint32_t y = y0; y < y0 + 16; ++y)
            for (std::uint32_t x = x0; x < x0 + 16; ++x) {
                const auto* p = &frame->pixels[(std::size_t{y} * frame->width + x) * 4];
                sum += glm::ivec3{p[0], p[1], p[2]};
            }
        return sum / 256;
    };
    for (const glm::ivec3 wall : {block(480, 290), block(680, 290)})
        EXPECT_TRUE(wall.r > 3 * wall.g && wall.b > 3 * wall.g)
            << "the far wall in the fallback's magenta, not " << wall.r << "," << wall.g << ","
            << wall.b;
    const glm::ivec3 lantern = block(796, 280);
    EXPECT_TRUE(lantern.g > lantern.r / 2 && lantern.b < lantern.r)
        << "the lantern in its brass and glass, not " << lantern.r << "," << lantern.g << ","
        << lantern.b;
    for (const glm::ivec3 known : {block(150, 300), block(630, 690)})
        EXPECT_TRUE(known.r > 70 && known.g > 60 && known.b < known.r)
            << "stone or tiles, not " << known.r << "," << known.g << "," << known.b;
}

}  // namespace
}  // namespace quorvel::game
