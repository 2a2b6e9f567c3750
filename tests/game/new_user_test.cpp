#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/app/app.h"
#include "game/app/ui/level_menus.h"
#include "game/app/ui/thumbnails.h"
#include "game_program.h"
#include "package/installation.h"

namespace quorvel::game {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;

using testing::has_display;

// Where the front end's and the report card's controls lie in the 640 x 480 menu frame: a
// point inside each.
constexpr float play_x = 265 + 70, play_y = 360 + 12;       // main page, "Play"
constexpr float exit_x = 265 + 70, exit_y = 426 + 12;       // main page, "Exit"
constexpr float first_slot_x = 78 + 20, first_slot_y = 90 + 20;
constexpr float back_x = 565 + 20, back_y = 431 + 20;       // save-slot page, return arrow
constexpr float quit_x = 107 + 32, quit_y = 354 + 32;       // report card, "Quit game"
constexpr float yes_x = 205 + 70, yes_y = 245 + 12;         // any confirmation, "Yes"

// The sum of the channel differences of a frame's pixel and a picture's.
int distance(const gui::RgbaImage& frame, ImVec2 at, const gui::RgbaImage& picture,
             std::uint32_t x, std::uint32_t y) {
    const auto* a = &frame.pixels[(static_cast<std::size_t>(at.y) * frame.width +
                                   static_cast<std::size_t>(at.x)) * 4];
    const auto* b = &picture.pixels[(std::size_t{y} * picture.width + x) * 4];
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// The window application in this process, started as the program starts without a map.
class NewUserSession : public testing::WindowSession {
public:
    using WindowSession::WindowSession;

    GameUi& menus() { return dynamic_cast<LevelMenus&>(*graphics().ui).state(); }
    void escape() {
        send(gui::KeyInput{.key = gui::Key::Escape, .pressed = true});
        send(gui::KeyInput{.key = gui::Key::Escape, .pressed = false});
    }
    // Pumps until another level than `level` has presented a few frames.
    void until_next_level(const Graphics* level) {
        pump_until([&] {
            const Graphics* now = app().graphics();
            return now && now != level && now->presented_frames >= 3;
        });
    }
};

// A new user's path, as scripts/play starts it: no map named, the installation search finds the
// sample game as `res` and opens its front end on the main page; Play, an empty slot, the new
// game's storybook, the hall; Escape opens the report card, whose "Quit game" goes back to the
// front end, where the new game's save shows in its slot with the level's own picture; Exit
// ends the program. The main page, the hall and the save-slot page with the save match their
// golden pictures.
TEST(GameWindow, ANewUserGoesFromTheMainPageThroughTheStoryIntoTheHallAndBack) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    testing::InProcessWindow in_process;
    auto& loop = in_process.loop;
    if (!loop) GTEST_SKIP() << "no display: " << loop.error().message();
    const fs::path settings = in_process.settings.path();
    const fs::path game = testing::window_sample_game();

    // The program's search without --level: nothing configured, so `res` in the working folder.
    const auto installation =
        package::resolve_game_installation_in(settings, testing::window_res_dir(), std::nullopt);
    ASSERT_TRUE(installation) << installation.error().message();
    EXPECT_EQ(installation->root, testing::window_res_dir() / "res");
    EXPECT_TRUE(fs::equivalent(installation->startup_map, game / "Maps" / "Startup.unr"));
    // Fixed simulation steps: the hall is drawn the same on every run.
    NewUserSession session{*loop, installation->startup_map,
                           TestHooks{.frame_seconds = 1.0f / 60.0f}};
    session.frames(3);
    ASSERT_NE(session.app().graphics(), nullptr);
    const Graphics* front_end = session.app().graphics();
    ASSERT_TRUE(session.menus().front_end);
    ASSERT_TRUE(session.graphics().ui->open());
    EXPECT_EQ(session.menus().page, Page::Main);
    const auto main_page = session.capture();
    testing::keep_picture(main_page, "new_user_main_page");
    testing::expect_golden(main_page, "main_page");

    // Play, then the first slot: it is empty, so a new game begins with its story.
    session.click(play_x, play_y);
    ASSERT_EQ(session.menus().page, Page::SaveSlots);
    EXPECT_FALSE(session.menus().slot_exists[0]);
    session.click(first_slot_x, first_slot_y);
    ASSERT_EQ(session.menus().page, Page::Storybook);
    EXPECT_EQ(session.menus().story.new_game_slot, 0u);
    const auto pages = session.menus().story.pages.size();
    ASSERT_GT(pages, 1u);
    EXPECT_FALSE(session.menus().story.interlude) << "the new game's own story";
    session.frames(1);
    EXPECT_EQ(session.menus().story.page, 0u) << "the book waits a few seconds a page";

    // The book turns its pages on the clock; each page's time is brought forward, and past the
    // last one the book starts the game.
    for (std::size_t turned = 0; turned < pages && session.app().graphics() == front_end;
         ++turned) {
        ASSERT_EQ(session.menus().story.page, turned);
        session.menus().story.advance_at = GameUi::Clock::now();
        session.frames(1);
    }
    session.until_next_level(front_end);
    ASSERT_NE(session.app().graphics(), nullptr);
    const Graphics* hall = session.app().graphics();
    ASSERT_NE(hall, front_end);
    EXPECT_EQ(session.graphics().scene.map_path, game / "Maps" / "Lev_Tut1.unr");
    EXPECT_EQ(session.graphics().current_slot, 0u);
    EXPECT_TRUE(fs::is_regular_file(settings / "Saves" / "save0.usa")) << "the new game's save";
    EXPECT_FALSE(session.graphics().ui->open());
    EXPECT_FALSE(session.menus().front_end);
    EXPECT_EQ(session.graphics().last_error, std::nullopt);
    const auto hall_view = session.capture();
    testing::keep_picture(hall_view, "new_user_hall");
    testing::expect_golden(hall_view, "new_game_hall");

    // Escape: the report card over the hall; its "Quit game" asks, and yes goes to the front end.
    session.escape();
    ASSERT_TRUE(session.graphics().ui->open());
    EXPECT_EQ(session.menus().page, Page::ReportCard);
    session.click(quit_x, quit_y);
    EXPECT_TRUE(session.menus().confirm_quit_game);
    session.click(yes_x, yes_y);
    session.until_next_level(hall);
    ASSERT_NE(session.app().graphics(), nullptr);
    EXPECT_EQ(session.graphics().scene.map_path, game / "Maps" / "Startup.unr");
    EXPECT_EQ(session.graphics().last_error, std::nullopt);
    ASSERT_TRUE(session.menus().front_end);
    EXPECT_EQ(session.menus().page, Page::Main);

    // The save shows in the first slot with the picture of its level, not the default one.
    ASSERT_TRUE(session.menus().slot_exists[0]);
    ASSERT_TRUE(session.menus().save_thumbnails[0]);
    session.click(play_x, play_y);
    ASSERT_EQ(session.menus().page, Page::SaveSlots);
    const auto slots = session.capture();
    testing::keep_picture(slots, "new_user_slots");
    testing::expect_golden(slots, "save_slots");
    // Any side the GPU takes: these pictures are the sample game's own small ones.
    constexpr uint32_t any_gpu_side = 4096;
    const auto level_picture =
        decode_thumbnail_bmp(read_bytes(game / "Save" / "sgs lev_tut1.bmp"), any_gpu_side);
    const auto default_picture =
        decode_thumbnail_bmp(read_bytes(game / "Save" / "defaultgamesnap.bmp"), any_gpu_side);
    ASSERT_TRUE(level_picture && default_picture);
    // A point below the picture's caption, inside its frame.
    const ImVec2 probe = session.drawable_point(78 + 30, 90 + 80);
    EXPECT_LT(distance(slots, probe, *level_picture, 30, 80), 40);
    EXPECT_GT(distance(slots, probe, *default_picture, 30, 80), 40);

    // Back to the main page, Exit, and yes: the program ends.
    session.click(back_x, back_y);
    ASSERT_EQ(session.menus().page, Page::Main);
    session.click(exit_x, exit_y);
    ASSERT_TRUE(session.menus().confirm_exit);
    session.click(yes_x, yes_y);
    session.pump_until([] { return false; });
    EXPECT_TRUE(session.app().ended());
}

}  // namespace
}  // namespace quorvel::game
