#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "game/app/app.h"
#include "game/app/ui/level_menus.h"
#include "game_program.h"
#include "gui/image.h"
#include "support/temp_dir.h"

namespace quorvel::game {
namespace {

namespace fs = std::filesystem;

using testing::has_display;

// The window application in this process on the sample game's hall, with the menus' state at
// hand.
class MenuSession : public testing::WindowSession {
public:
    using WindowSession::WindowSession;

    GameUi& menus() { return dynamic_cast<LevelMenus&>(*app().graphics()->ui).state(); }
};

// The mean difference of the red, green and blue sum of two frames' pixels in the drawable's
// rectangle [from, to).
double mean_difference(const gui::RgbaImage& a, const gui::RgbaImage& b,
                       std::array<std::uint32_t, 2> from, std::array<std::uint32_t, 2> to) {
    double total = 0.0;
    for (auto y = from[1]; y < to[1]; ++y)
        for (auto x = from[0]; x < to[0]; ++x)
            total += std::abs(testing::pixel_sum(a, x, y) - testing::pixel_sum(b, x, y));
    return total / (double{1} * (to[0] - from[0]) * (to[1] - from[1]));
}

// Escape in play opens the menu over the level; the options page's music slider and the
// graphics page's pipeline list answer clicks made in the window: the music volume reaches the
// audio player, and the frames from the next one on are drawn in the modern look.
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
    const auto classic = session.capture();
    ASSERT_EQ(classic.width, 1280u);
    ASSERT_EQ(classic.height, 800u);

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
    // The slider's value reaches the audio player through the engine console's volume.
    Graphics& g = *session.app().graphics();
    ASSERT_TRUE(g.audio) << g.last_error.value_or("");
    const float music = std::round(menus.music_volume * 255.0f) / 255.0f;
    EXPECT_TRUE(session.frames_until([&] { return g.audio->music_volume() == music; }, 10.0))
        << g.audio->music_volume();
    EXPECT_EQ(g.music_volume, music);

    session.click(159 + 67, 125 + 9);
    ASSERT_EQ(menus.page, Page::Graphics);
    session.click(370, 128);
    ASSERT_EQ(menus.open_combo, 1u);
    session.click(370, 135 + 3 + 17 + 8);
    EXPECT_EQ(menus.graphics.renderer.mode, render::RendererMode::Modern);
    EXPECT_FALSE(menus.open_combo);
    // The row's preview made the look current: the next frame is drawn by the modern renderer.
    EXPECT_EQ(g.graphics_settings.renderer.mode, render::RendererMode::Modern);
    EXPECT_EQ(g.renderer.settings().mode, render::RendererMode::Modern);
    const auto drawn = g.presented_frames;
    const auto modern = session.capture();
    EXPECT_GT(g.presented_frames, drawn);
    EXPECT_FALSE(g.last_error) << *g.last_error;
    testing::keep_picture(modern, "graphics_page_modern");

    // Escape saves the graphics and goes back to the options; a second one resumes play.
    session.send(gui::KeyInput{.key = gui::Key::Escape, .pressed = true});
    session.send(gui::KeyInput{.key = gui::Key::Escape, .pressed = false});
    EXPECT_EQ(menus.page, Page::Options);
    EXPECT_TRUE(session.app().graphics()->ui->open());
    session.send(gui::KeyInput{.key = gui::Key::Escape, .pressed = true});
    session.send(gui::KeyInput{.key = gui::Key::Escape, .pressed = false});
    EXPECT_FALSE(session.app().graphics()->ui->open());

    // The same view of the hall, now in the modern look.
    const auto modern_hall = session.capture();
    ASSERT_EQ(modern_hall.width, classic.width);
    ASSERT_EQ(modern_hall.height, classic.height);
    testing::keep_picture(classic, "hall_classic");
    testing::keep_picture(modern_hall, "hall_modern");
    // The floor holds still between two frames of one look (the lantern and the sky move):
    // the modern look draws it in other shades than the classic did.
    EXPECT_GT(mean_difference(classic, modern_hall, {150, 550}, {1150, 800}), 5.0);
}

// Escape typed while the developer console is open over a level is the console's: the menu,
// shut, is not asked to close, and the mouse stays free for the console. (That Escape over
// the front end's menu leaves its new-game story alone is the routing tests'.)
TEST(GameWindow, EscapeWithTheConsoleOpenLeavesTheMouseFree) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    testing::InProcessWindow in_process;
    auto& loop = in_process.loop;
    if (!loop) GTEST_SKIP() << "no display: " << loop.error().message();
    MenuSession session{*loop};
    session.frames(2);
    ASSERT_NE(session.app().graphics(), nullptr);
    Graphics& g = session.graphics();
    const auto escape = [&] {
        session.send(gui::KeyInput{.key = gui::Key::Escape, .pressed = true});
        session.send(gui::KeyInput{.key = gui::Key::Escape, .pressed = false});
    };
    ASSERT_TRUE(g.input.captured());
    session.key(gui::Key::Backquote, "`");
    ASSERT_TRUE(g.developer_console.open);
    ASSERT_FALSE(g.input.captured());
    escape();
    EXPECT_FALSE(g.input.captured()) << "the pointer stays free for the console";
    EXPECT_FALSE(g.ui->open());
    EXPECT_TRUE(g.developer_console.open);
    // With the console shut, Escape opens the menu as ever.
    session.key(gui::Key::Backquote, "`");
    escape();
    EXPECT_TRUE(g.ui->open());
    EXPECT_EQ(session.menus().page, Page::ReportCard);
}

// Graphics that cannot be made and settings that cannot be written in the running game: the
// level keeps drawing what it drew and its record (and the menus' copy) says so, and a write
// that fails names the settings file and why.
TEST(GameWindow, SettingsThatFailLeaveWhatIsDrawnAndSayWhy) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    testing::InProcessWindow in_process;
    auto& loop = in_process.loop;
    if (!loop) GTEST_SKIP() << "no display: " << loop.error().message();
    MenuSession session{*loop};
    session.frames(2);
    ASSERT_NE(session.app().graphics(), nullptr);
    Graphics& g = session.graphics();
    GameUi& menus = session.menus();
    ASSERT_FALSE(g.last_error) << *g.last_error;

    // The graphics page asks for a size the game does not draw at: refused, and the record
    // the level and its menus keep is the size on screen.
    const GraphicsSettings drawn = g.graphics_settings;
    GraphicsSettings asked = drawn;
    asked.resolution = {100, 100};
    menus.pending_action = Action{Action::PreviewGraphics{asked}};
    session.frames(1);
    EXPECT_EQ(g.last_error,
              "resolution 100x100 is not supported: each side must be 320 to 8192 pixels and the "
              "frame at most 8294400 pixels");
    EXPECT_EQ(g.graphics_settings, drawn);
    EXPECT_EQ(g.presentation.size().width, drawn.resolution.width);
    EXPECT_EQ(menus.graphics, drawn);

    // A folder where the settings file belongs: no write of it can succeed.
    const auto ini = in_process.settings.path() / "Quorvel.ini";
    ASSERT_TRUE(fs::is_regular_file(ini)) << "the first level wrote its settings";
    fs::remove(ini);
    fs::create_directories(ini / "inside");
    const auto says_which_file_and_why = [&](const std::string& start) {
        ASSERT_TRUE(g.last_error);
        EXPECT_TRUE(g.last_error->starts_with(start)) << *g.last_error;
        EXPECT_NE(g.last_error->find(fmt::format("`{}`", ini.string())), std::string::npos)
            << *g.last_error;
        EXPECT_TRUE(g.last_error->ends_with(": Is a directory")) << *g.last_error;
    };
    menus.pending_action = Action{Action::SaveGraphics{drawn}};
    session.frames(1);
    says_which_file_and_why("could not save graphics settings: ");
    menus.pending_action = Action{Action::SaveGameplay{g.gameplay_settings}};
    session.frames(1);
    says_which_file_and_why("could not save gameplay settings: ");
}

// The world's script starts a two-page storybook interlude over the level: the book shows its
// pages one after the other and, when the last has run out, closes and hands the interlude's
// event back to the world, whose door opens on it.
TEST(GameWindow, AScriptStartsAStoryAndTheWorldHearsItsEnd) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    testing::InProcessWindow in_process;
    auto& loop = in_process.loop;
    if (!loop) GTEST_SKIP() << "no display: " << loop.error().message();
    MenuSession session{*loop};
    session.frames(2);
    ASSERT_NE(session.app().graphics(), nullptr);
    Graphics& g = *session.app().graphics();
    GameUi& menus = session.menus();
    const auto door = std::find_if(g.scene.actors.begin(), g.scene.actors.end(),
                                   [](const auto& actor) { return actor.name == "Door"; });
    ASSERT_NE(door, g.scene.actors.end());
    const std::size_t door_index = static_cast<std::size_t>(door - g.scene.actors.begin());
    const auto door_z = [&] { return g.scene.actors[door_index].location.z; };
    const float shut = door_z();

    // An interlude the game does not ship stops the script's batch with the menus' error.
    const auto door_event = runtime::Value::name_text("HallDoor");
    g.dispatch_player_function("ShowStory", {runtime::Value::integer(17), door_event});
    EXPECT_EQ(g.last_error,
              "runtime action failed: story book interlude 17 is outside the shipped 0..16 range");
    EXPECT_FALSE(g.ui->open());
    g.last_error.reset();

    // The player's script asks the host's storybook for interlude 0, to end with "HallDoor".
    g.dispatch_player_function("ShowStory", {runtime::Value::integer(0), door_event});
    ASSERT_FALSE(g.last_error) << *g.last_error;
    ASSERT_TRUE(g.ui->open());
    EXPECT_EQ(menus.page, Page::Storybook);
    EXPECT_FALSE(g.input.captured()) << "the book gives the mouse up";
    ASSERT_EQ(menus.story.pages.size(), 2u);
    EXPECT_EQ(menus.story.page, 0u);
    EXPECT_FALSE(menus.story.pages[0].text.empty());

    // The first page's text is drawn in white where the book lays its text out.
    const auto bright_pixels = [&](const gui::RgbaImage& frame) {
        const ImVec2 from = session.drawable_point(108, 381);
        const ImVec2 to = session.drawable_point(521, 420);
        const auto x0 = static_cast<std::uint32_t>(from.x), x1 = static_cast<std::uint32_t>(to.x);
        const auto y0 = static_cast<std::uint32_t>(from.y), y1 = static_cast<std::uint32_t>(to.y);
        int count = 0;
        for (auto y = y0; y < y1; ++y)
            for (auto x = x0; x < x1; ++x) count += testing::pixel_sum(frame, x, y) > 690 ? 1 : 0;
        return count;
    };
    const auto first = session.capture();
    testing::keep_picture(first, "storybook_page_1");
    EXPECT_GT(bright_pixels(first), 50);

    // The page's narration starts a little later in the player's voice slot.
    ASSERT_TRUE(g.audio);
    const auto narrating = [&] {
        const auto sounds = g.audio->sounds();
        return std::any_of(sounds.begin(), sounds.end(), [&](const audio::ActiveSound& sound) {
            return sound.owner == g.player_actor && sound.slot == 3 &&
                   sound.clip == menus.story.pages[0].narration;
        });
    };
    EXPECT_TRUE(session.frames_until(narrating, 10.0));
    EXPECT_EQ(menus.story.page, 0u);

    // The second page follows the first by itself; the world stands still meanwhile.
    ASSERT_TRUE(session.frames_until([&] { return menus.story.page == 1; }, 20.0));
    EXPECT_TRUE(g.ui->open());
    EXPECT_EQ(door_z(), shut);

    // Past the last page the book closes and the world hears "HallDoor": the door opens.
    ASSERT_TRUE(session.frames_until([&] { return !g.ui->open(); }, 20.0));
    EXPECT_FALSE(menus.story.event);
    EXPECT_TRUE(session.frames_until([&] { return door_z() > shut + 8.0f; }, 10.0))
        << "door at " << door_z();
    EXPECT_TRUE(g.input.captured()) << "play takes the mouse back";
    EXPECT_FALSE(g.last_error) << *g.last_error;
}

// The league's world actions reach the menus through the frame's host: an unlock raises the
// menus' level and leaves play alone; a finished match is recorded and opens the league page,
// for which the game gives up the mouse.
TEST(GameWindow, TheLeaguesWorldActionsReachTheMenus) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    testing::InProcessWindow in_process;
    auto& loop = in_process.loop;
    if (!loop) GTEST_SKIP() << "no display: " << loop.error().message();
    MenuSession session{*loop};
    session.frames(2);
    ASSERT_NE(session.app().graphics(), nullptr);
    Graphics& g = *session.app().graphics();
    GameUi& menus = session.menus();
    ASSERT_TRUE(g.input.captured());

    using world::ActorAction;
    g.apply_actions({ActorAction{ActorAction::UnlockBrellball{.level = 2}}});
    EXPECT_FALSE(g.last_error) << *g.last_error;
    EXPECT_EQ(menus.unlock_level, 2u);
    EXPECT_FALSE(g.ui->open());
    EXPECT_TRUE(g.input.captured());

    g.apply_actions(
        {ActorAction{ActorAction::FinishBrellballMatch{.score = 90, .other_score = 40}}});
    EXPECT_FALSE(g.last_error) << *g.last_error;
    EXPECT_EQ(menus.league.matchday, 1u);
    EXPECT_EQ(menus.league.results[0][0], 90);
    EXPECT_EQ(menus.league.results[0][1], 40);
    EXPECT_TRUE(g.ui->open());
    EXPECT_EQ(menus.page, Page::BrellballLeague);
    EXPECT_FALSE(g.input.captured());
    session.frames(2);
    EXPECT_EQ(menus.league.matchday, 1u) << "drawing the page records nothing";
    EXPECT_FALSE(g.last_error) << *g.last_error;
}

// The real program started as scripts/play starts it, with no map: it finds the sample game
// as the `res` folder of its working folder, records it, and opens on the front end's main
// page: title tiles, the logo and the four buttons in the 4:3 frame, black bars beside it.
TEST(GameWindow, TheFrontEndOpensOnTheMainPage) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    support::TempDir settings;
    const auto png = settings.path() / "main_page.png";
    const auto run = testing::run_game_program({}, settings.path(),
                                               {{"QUORVEL_TEST_EXIT_AFTER_FRAMES", "3"},
                                                {"QUORVEL_TEST_FRAME_PNG", png.string()},
                                                {"QUORVEL_TEST_GPU_VALIDATION", "1"}},
                                               testing::window_res_dir());
    ASSERT_EQ(run.status, 0) << run.stderr_text << run.log_text;
    std::ifstream ini{settings.path() / "Quorvel.ini"};
    const std::string recorded{std::istreambuf_iterator<char>{ini}, {}};
    EXPECT_NE(recorded.find("Root=" + (testing::window_res_dir() / "res").string() + "\n"),
              std::string::npos)
        << recorded;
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
