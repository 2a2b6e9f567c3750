#include <signal.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_fixture.h"
#include "gui/image.h"
#include "gui/process.h"
#include "launcher/detail/splash.h"
#include "launcher/launcher.h"
#include "launcher_fixture.h"
#include "support/sample_game.h"
#include "support/working_directory.h"

namespace quorvel::launcher {
namespace {

using testing::LauncherFixture;

struct Pixel {
    int r, g, b;
};

Pixel at(const gui::RgbaImage& image, int x, int y) {
    const std::size_t i = (std::size_t(y) * image.width + std::size_t(x)) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
}

bool near(Pixel a, Pixel b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string show(Pixel p) { return fmt::format("({}, {}, {})", p.r, p.g, p.b); }

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

// The window's layout at 1 pixel a point, from the launcher's own measures: the splash fills
// the 724-wide window (543 high), 14 below it the status line (16 high), then 8, the language
// row (26 high) while an installation is known, 14, and the 42-high buttons, 144 wide, 12
// apart, centred: Play from x 134, Configure from 290, Exit from 446.
constexpr int status_top = 543 + 14;
constexpr int buttons_top_without_installation = status_top + 16 + 8 + 14;
constexpr int buttons_top_with_installation = buttons_top_without_installation + 26;
constexpr int play_left = 134, configure_left = 290, exit_left = 446;

// Runs the launcher window, handing each frame to `frame` until it returns false.
std::expected<void, gui::Error> run_window(LauncherFixture& fixture, bool installed,
                                           std::function<bool(gui::ShellFrame&)> frame) {
    return run({.environment = fixture.environment(installed),
                .surface = {.validation = true,
                            .on_validation_message =
                                [](std::string_view m) { ADD_FAILURE() << "validation: " << m; }},
                .on_frame = std::move(frame)});
}

void click(gui::EventLoop& loop, float x, float y) {
    loop.inject(gui::PointerMoved{x, y});
    loop.inject(gui::MouseButtonInput{.button = gui::MouseButton::Left, .pressed = true, .x = x,
                                      .y = y});
    loop.inject(gui::MouseButtonInput{.button = gui::MouseButton::Left, .pressed = false, .x = x,
                                      .y = y});
}

class LauncherWindow : public ::testing::Test {
protected:
    void SetUp() override {
        gpu::testing::use_software_driver();
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X11 display (DISPLAY is unset)";
    }
};

TEST_F(LauncherWindow, FirstFrameShowsSplashStatusAndButtonsWithPlayDisabled) {
    LauncherFixture fixture;
    gui::RgbaImage first;
    const auto ran = run_window(fixture, false, [&](gui::ShellFrame& frame) {
        first = frame.pixels;
        return false;
    });
    ASSERT_TRUE(ran) << ran.error().message();
    ASSERT_EQ(first.width, 724u);
    ASSERT_EQ(first.height, 690u);
    stbi_write_png("launcher_first_frame.png", 724, 690, 4, first.pixels.data(), 724 * 4);

    // The splash at full width and its own size: the frame shows its pixels.
    const auto splash = gui::decode_image(detail::splash_jpeg()).value();
    for (const auto& [x, y] : {std::pair{10, 10}, {566, 112}, {200, 250}, {360, 480}, {723, 542}})
        EXPECT_TRUE(near(at(first, x, y), at(splash, x, y), 3))
            << x << ", " << y << ": " << show(at(first, x, y)) << " vs "
            << show(at(splash, x, y));
    // Below it the launcher's own background.
    const Pixel background{3, 3, 12};
    for (const auto& [x, y] : {std::pair{5, 560}, {720, 685}, {play_left - 4, 600}})
        EXPECT_TRUE(near(at(first, x, y), background, 0)) << x << ", " << y;
    // The status line in amber, centred.
    int amber = 0, left = 724, right = 0;
    for (int y = status_top; y < status_top + 16; ++y)
        for (int x = 0; x < 724; ++x)
            if (near(at(first, x, y), {235, 185, 110}, 40)) {
                ++amber;
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_GT(amber, 100);
    // Centred as a line of text: its ink may sit a few pixels off the middle.
    EXPECT_NEAR((left + right) / 2.0, 362.0, 8.0);
    // No language row without an installation; the three buttons, Play dimmed.
    const int row = buttons_top_without_installation + 4;
    const Pixel button{60, 60, 66};
    EXPECT_TRUE(near(at(first, configure_left + 4, row), button, 2))
        << show(at(first, configure_left + 4, row));
    EXPECT_TRUE(near(at(first, exit_left + 4, row), button, 2));
    const Pixel play = at(first, play_left + 4, row);
    EXPECT_LT(play.r, button.r - 10) << "disabled: " << show(play);
    EXPECT_GT(play.r, background.r + 10) << "but shown: " << show(play);
    EXPECT_TRUE(near(at(first, play_left + 144 + 6, row), background, 0)) << "the gap";
    EXPECT_TRUE(near(at(first, configure_left + 4, row + 42), background, 0)) << "below";
}

TEST_F(LauncherWindow, ConfigureThenPlayStartsTheGameAndCloses) {
    LauncherFixture fixture;
    fixture.install_game_standin();
    fixture.picker->answers.push_back(fixture.game.root());
    const float centre = 72.0f, middle = 21.0f;
    int frames = 0;
    bool green = false;
    const auto ran = run_window(fixture, false, [&](gui::ShellFrame& frame) {
        ++frames;
        switch (frame.index) {
        case 0:  // Play is disabled: this click does nothing
            click(frame.loop, play_left + centre, buttons_top_without_installation + middle);
            return true;
        case 3:
            EXPECT_EQ(fixture.picker->dialogs, 0);
            click(frame.loop, configure_left + centre, buttons_top_without_installation + middle);
            return true;
        case 6:
            stbi_write_png("launcher_configured.png", 724, 690, 4, frame.pixels.pixels.data(),
                           724 * 4);
            // The status turned green and the buttons moved down below the language row.
            for (int x = 0; x < 724 && !green; ++x)
                for (int y = status_top; y < status_top + 16 && !green; ++y)
                    green = near(at(frame.pixels, x, y), {150, 210, 150}, 30);
            click(frame.loop, play_left + centre, buttons_top_with_installation + middle);
            return true;
        default: return frame.index < 60;  // never hang
        }
    });
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_EQ(fixture.picker->dialogs, 1);
    EXPECT_TRUE(green);
    EXPECT_LT(frames, 20) << "Play closed the launcher";
    EXPECT_NE(fixture.quorvel_ini().find("Root=" + fixture.game.root().string()),
              std::string::npos);
    std::string marker;
    for (int i = 0; i < 200 && marker.empty(); ++i) {
        std::ifstream in{fixture.marker};
        marker.assign(std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{});
        if (marker.empty()) std::this_thread::sleep_for(std::chrono::milliseconds{25});
    }
    EXPECT_EQ(marker, "started with 0 arguments\n");
}

// The language list of the window: a click opens it, a click on an entry chooses it (and
// nothing under the open list), and the choice is recorded with the installation's folder.
TEST_F(LauncherWindow, ChoosingALanguageInTheListRecordsIt) {
    LauncherFixture fixture;
    // The list lies right of its label, centred with it in the row below the status line.
    const float list_x = 362 + 135 - 95, row_y = status_top + 16 + 8 + 13;
    const float french_y = row_y + 13 + 16 + 8;  // the second entry, each 16 high below it
    const auto ran = run_window(fixture, true, [&](gui::ShellFrame& frame) {
        switch (frame.index) {
        case 0: click(frame.loop, list_x, row_y); return true;
        case 3:
            stbi_write_png("launcher_language_list.png", 724, 690, 4,
                           frame.pixels.pixels.data(), 724 * 4);
            click(frame.loop, list_x, french_y);
            return true;
        default: return frame.index < 6;
        }
    });
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_NE(fixture.quorvel_ini().find("Language=fre\n"), std::string::npos)
        << fixture.quorvel_ini();
    EXPECT_EQ(fixture.picker->dialogs, 0) << "the open list lies over Configure, which keeps still";
}

// The programs as built or installed: quorvel-launcher, started in a working folder that holds
// the sample game as `res`, finds it; a click on Play starts the quorvel-game beside it, which
// opens its window on the front end (told by the test hook it inherits to end right there),
// and the launcher closes.
void expect_launcher_plays_the_sample_game(const std::filesystem::path& launcher) {
    ASSERT_TRUE(std::filesystem::is_regular_file(launcher.parent_path() / "quorvel-game"));
    support::TempDir work;
    support::write_sample_game(work.path() / "res");
    const auto settings = work.path() / "settings";
    const auto clicks = work.write("clicks.txt", fmt::format("3 click {} {}\n", play_left + 72,
                                                             buttons_top_with_installation + 21));
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::expected<gui::ChildProcess, gui::Error> program = std::unexpected(gui::Error{
        gui::failure::Spawn{launcher, std::make_error_code(std::errc::no_such_file_or_directory)}});
    {
        const support::WorkingDirectory cwd{work.path()};
        program = gui::spawn_process(
            launcher, {},
            {.environment_changes = {
                 {"QUORVEL_SETTINGS_DIR", settings.string()},
                 {"ASAN_OPTIONS", std::string{asan ? asan : ""} + ":detect_leaks=0"},
                 {"SDL_AUDIODRIVER", "dummy"},
                 {"QUORVEL_TEST_INPUT", clicks.string()},
                 {"QUORVEL_TEST_EXIT_AFTER_FRAMES", "0"}}});
    }
    ASSERT_TRUE(program) << program.error().message();
    // Play closes the launcher; one that is still open after a minute missed its click.
    std::optional<gui::ExitStatus> ended;
    for (int i = 0; i < 600 && !ended; ++i) {
        ended = program->try_wait().value();
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds{100});
    }
    if (!ended) {
        ::kill(program->pid(), SIGTERM);
        (void)program->wait();
        FAIL() << "the launcher did not close";
    }
    EXPECT_EQ(ended->code, 0);
    EXPECT_NE(read_text(settings / "Quorvel.ini").find("Root=" + (work.path() / "res").string()),
              std::string::npos);

    // The game is the launcher's child, not ours: its log tells that its window opened.
    const auto game_log = [&] {
        std::string log;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(settings / "Logs", error))
            log += read_text(entry.path());
        return log;
    };
    constexpr std::string_view opened = "opened the game window title=Quorvel";
    std::string log = game_log();
    for (int i = 0; i < 600 && log.find(opened) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds{100});
        log = game_log();
    }
    EXPECT_NE(log.find(opened), std::string::npos) << log;
    const auto front_end = (work.path() / "res" / "Maps" / "Startup.unr").string();
    EXPECT_NE(log.find("loaded map map=\"" + front_end + "\""), std::string::npos) << log;
}

TEST_F(LauncherWindow, TheBuiltLauncherPlaysTheSampleGame) {
    expect_launcher_plays_the_sample_game(QUORVEL_TEST_LAUNCHER_PROGRAM);
}

// `cmake --install` puts the same pair into <prefix>/bin (stripped here: the sanitizer build's
// debugging information would make a copy of hundreds of megabytes).
TEST_F(LauncherWindow, TheInstalledLauncherPlaysTheSampleGame) {
    support::TempDir prefix;
    auto install = gui::spawn_process(
        QUORVEL_TEST_CMAKE_COMMAND,
        std::vector<std::string>{"--install", QUORVEL_TEST_BUILD_DIR, "--prefix",
                                 prefix.path().string(), "--strip"},
        {.capture_stdout = true});
    ASSERT_TRUE(install) << install.error().message();
    const auto installed = install->wait_with_output();
    ASSERT_TRUE(installed) << installed.error().message();
    ASSERT_TRUE(installed->status.success()) << installed->stdout_text;
    std::vector<std::string> programs;
    for (const auto& entry : std::filesystem::directory_iterator(prefix.path() / "bin"))
        programs.push_back(entry.path().filename().string());
    std::sort(programs.begin(), programs.end());
    EXPECT_EQ(programs, (std::vector<std::string>{"quorvel-game", "quorvel-launcher"}));
    expect_launcher_plays_the_sample_game(prefix.path() / "bin" / "quorvel-launcher");
}

// The program itself: it opens its window and keeps it until asked to close (SIGTERM is how
// the session asks), then exits with success. The Vulkan loader unloads the software driver
// when the program ends, so what the driver keeps until exit cannot be told apart from a leak
// of ours there: leak checking is left to the in-process tests above.
TEST_F(LauncherWindow, TheProgramOpensItsWindowAndClosesWhenAsked) {
    support::TempDir settings;
    const char* asan = std::getenv("ASAN_OPTIONS");
    auto program = gui::spawn_process(
        QUORVEL_TEST_LAUNCHER_PROGRAM, {},
        {.environment_changes = {
             {"QUORVEL_SETTINGS_DIR", settings.path().string()},
             {"ASAN_OPTIONS", std::string{asan ? asan : ""} + ":detect_leaks=0"}}});
    ASSERT_TRUE(program) << program.error().message();
    // A launcher that could not open its window would have ended by now.
    std::this_thread::sleep_for(std::chrono::seconds{3});
    EXPECT_EQ(program->try_wait().value(), std::nullopt) << "the window is open";
    ::kill(program->pid(), SIGTERM);
    const auto status = program->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

TEST(LauncherProgram, WithoutADisplayItFails) {
    support::TempDir settings;
    auto program = gui::spawn_process(QUORVEL_TEST_LAUNCHER_PROGRAM, {},
                                      {.environment_changes = {
                                           {"QUORVEL_SETTINGS_DIR", settings.path().string()},
                                           {"DISPLAY", std::nullopt},
                                           {"WAYLAND_DISPLAY", std::nullopt},
                                           {"SDL_VIDEODRIVER", "x11"}}});
    ASSERT_TRUE(program) << program.error().message();
    const auto status = program->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 1);
}

}  // namespace
}  // namespace quorvel::launcher
