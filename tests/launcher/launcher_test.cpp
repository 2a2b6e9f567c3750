/*
 * Tests the launcher's behaviour without a window: language labels, finding and configuring the
 * game folder, choosing a language, and starting the game. LauncherLogic builds each Launcher from
 * a LauncherFixture environment and a GuiContext. Tests steer it through queued FakePicker
 * answers, the settings folder and the executable path the environment reports. Results are read
 * back from the status text and colour, the installation, and the Quorvel.ini in the settings
 * folder. One test drives the UI itself by sending pointer events to the GuiContext between
 * frames.
 */
#include "launcher/launcher.h"

#include <chrono>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "launcher/language.h"
#include "launcher_fixture.h"
#include "support/env_guard.h"

namespace quorvel::launcher {
namespace {

using testing::LauncherFixture;

// Known codes match in any case and keep their own spelling in brackets. Unknown codes, including
// two-letter ones, are only upper-cased, and an empty code stays empty.
TEST(LanguageLabel, KnownCodesAreNamedAndOthersUpperCased) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"ENG", "English (ENG)"}, {"int", "English (int)"}, {"Rus", "Russian (Rus)"},
        {"cze", "Czech (cze)"},   {"xyz", "XYZ"},           {"", ""},
        {"en", "EN"},
    };
    for (const auto& [code, label] : cases) EXPECT_EQ(language_label(code), label) << code;
}

// A missing file reads as empty, which the play test's polling relies on.
std::string read(const std::filesystem::path& path) {
    std::ifstream in{path};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

// The launcher's behaviour without a window: its GUI context needs no display or GPU.
class LauncherLogic : public ::testing::Test {
protected:
    // A failed create throws, so the test fails with the launcher's error message.
    std::unique_ptr<Launcher> make(bool installed_at_start = true) {
        auto launcher = Launcher::create(m_gui, fixture.environment(installed_at_start));
        if (!launcher) throw std::runtime_error(launcher.error().message());
        return std::move(*launcher);
    }
    // The exact Quorvel.ini text expected once a root and language have been recorded.
    std::string ini_for(std::string_view language) const {
        return fmt::format("[Quorvel.GameData]\nRoot={}\nLanguage={}\n",
                           fixture.game.root().string(), language);
    }

    LauncherFixture fixture;
    // value() throws if the context cannot be created, which fails every test in the suite.
    gui::GuiContext m_gui = gui::GuiContext::create().value();
};

// Without an installation, the NotConfigured error is shown in the startup colour, not as a
// failure.
TEST_F(LauncherLogic, StartShowsTheFoundInstallationOrTheSearchError) {
    const auto found = make();
    EXPECT_EQ(found->status(), "Game files: " + fixture.game.root().string());
    EXPECT_EQ(found->status_color(), status_known);
    ASSERT_TRUE(found->installation());
    EXPECT_EQ(found->installation()->languages, (std::vector<std::string>{"int", "fre"}));
    const auto missing = make(false);
    EXPECT_EQ(missing->status_color(), status_startup);
    EXPECT_FALSE(missing->installation());
    EXPECT_NE(missing->status().find("Quorvel could not find the original game files"),
              std::string::npos)
        << missing->status();
}

// Starting unconfigured, configure takes the one queued answer and records the root with the
// default language int in Quorvel.ini.
TEST_F(LauncherLogic, ConfiguringAValidFolderRecordsRootAndLanguage) {
    const auto launcher = make(false);
    fixture.picker->answers.push_back(fixture.game.root());
    launcher->configure();
    EXPECT_EQ(fixture.picker->last_title, "Choose the Pelloran Marrowby game folder");
    EXPECT_EQ(launcher->status(), "Game files: " + fixture.game.root().string());
    EXPECT_EQ(launcher->status_color(), status_known);
    EXPECT_EQ(fixture.quorvel_ini(), ini_for("int"));
}

// The second folder loses its System directory. configure then shows the error in the failed
// colour and leaves both the earlier installation and the ini as they were.
TEST_F(LauncherLogic, AnInvalidFolderKeepsTheEarlierInstallationAndShowsTheErrorInRed) {
    const auto launcher = make();
    const auto before = fixture.quorvel_ini();
    support::GameFolder broken;
    std::filesystem::remove_all(broken.system());
    fixture.picker->answers.push_back(broken.root());
    launcher->configure();
    EXPECT_EQ(launcher->status_color(), status_failed);
    EXPECT_EQ(launcher->status(),
              fmt::format("game root `{0}` is invalid: game root `{0}` has no System directory",
                          broken.root().string()));
    ASSERT_TRUE(launcher->installation());
    EXPECT_EQ(launcher->installation()->root, fixture.game.root());
    EXPECT_EQ(fixture.quorvel_ini(), before);
}

// Quorvel.ini is removed first, so a cancel that wrote anything would show up.
TEST_F(LauncherLogic, CancellingChangesNothing) {
    const auto launcher = make();
    const auto status = launcher->status();
    std::filesystem::remove(fixture.settings / "Quorvel.ini");
    launcher->configure();  // no answer queued: the dialog was cancelled
    EXPECT_EQ(fixture.picker->dialogs, 1);
    EXPECT_EQ(launcher->status(), status);
    EXPECT_EQ(launcher->status_color(), status_known);
    EXPECT_EQ(fixture.quorvel_ini(), "(none)");
}

// The desktop's picker where neither a portal nor zenity can be started: unlike a cancel, the
// status line says so, in red, and what to install; the installation stays.
TEST_F(LauncherLogic, ConfigureWithoutAnyFolderPickerSaysWhatToInstall) {
    // The real system picker runs with PATH set to an empty folder and a bus address whose socket
    // does not exist, so neither the portal nor zenity can answer.
    auto environment = fixture.environment();
    environment.picker = gui::make_system_folder_picker();
    const auto launcher = Launcher::create(m_gui, environment).value();
    support::TempDir no_programs;
    support::EnvGuard env;
    env.set("PATH", no_programs.path().string())
        .set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (no_programs.path() / "bus").string());
    launcher->configure();
    EXPECT_EQ(launcher->status(),
              "no folder picker could be started: install zenity or xdg-desktop-portal-gtk");
    EXPECT_EQ(launcher->status_color(), status_failed);
    ASSERT_TRUE(launcher->installation());
    EXPECT_EQ(launcher->installation()->root, fixture.game.root());
}

// Choosing int, already the current language, writes no file and fre is recorded. The unknown xyz
// fails and leaves fre in both the installation and the file.
TEST_F(LauncherLogic, ChoosingALanguageRecordsItButTheCurrentOneWritesNothing) {
    const auto launcher = make();
    std::filesystem::remove(fixture.settings / "Quorvel.ini");
    launcher->choose_language("int");
    EXPECT_EQ(fixture.quorvel_ini(), "(none)") << "the current language";
    launcher->choose_language("fre");
    EXPECT_EQ(launcher->installation()->language, "fre");
    EXPECT_EQ(launcher->status_color(), status_known);
    EXPECT_EQ(fixture.quorvel_ini(), ini_for("fre"));
    // A language the folder lacks is an error in red; French stays.
    launcher->choose_language("xyz");
    EXPECT_EQ(launcher->status_color(), status_failed);
    EXPECT_EQ(launcher->installation()->language, "fre");
    EXPECT_EQ(fixture.quorvel_ini(), ini_for("fre"));
}

// Before the game program is installed, play fails and names the path beside the launcher. Once it
// is installed, play returns without waiting for the game.
TEST_F(LauncherLogic, PlayStartsTheGameBesideTheLauncherWithNoArguments) {
    const auto launcher = make();
    const auto missing = launcher->play();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(),
              "could not find " + (fixture.executable.parent_path() / "quorvel-game").string());

    fixture.install_game_standin();
    ASSERT_TRUE(launcher->play());
    // Not waited for: the marker shows up when the game has run.
    for (int i = 0; i < 200 && read(fixture.marker).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds{25});
    // The program writes the count of arguments it received to marker, so this shows the launcher
    // passed none.
    EXPECT_EQ(read(fixture.marker), "started with 0 arguments\n");
}

// A failing executable callback gives a fixed text, with the error_code's message as its source. A
// bare file name gives a separate error: it has no parent directory to look in.
TEST_F(LauncherLogic, PlayReportsAnUnknownOrParentlessLauncher) {
    auto environment = fixture.environment();
    environment.executable = []() -> std::expected<std::filesystem::path, std::error_code> {
        return std::unexpected(std::make_error_code(std::errc::permission_denied));
    };
    auto launcher = Launcher::create(m_gui, environment).value();
    const auto unknown = launcher->play();
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text(), "failed to locate the Quorvel launcher");
    EXPECT_EQ(unknown.error().source(), "Permission denied");

    environment.executable = []() -> std::expected<std::filesystem::path, std::error_code> {
        return std::filesystem::path{"quorvel-launcher"};
    };
    launcher = Launcher::create(m_gui, environment).value();
    EXPECT_EQ(launcher->play().error().text(), "the Quorvel launcher has no parent directory");
}

// A shell that only records whether the application asked it to close.
struct RecordingShell final : gui::ShellControl {
    bool closed = false;
    void close() override { closed = true; }
};

// Drives the real UI at a 724 by 690 frame. The pointer is moved, a press and release are sent,
// and then two frames run before the status is read.
TEST_F(LauncherLogic, PlayClickedWithoutTheGameShowsWhereItWasLookedForInRed) {
    const auto launcher = make();
    RecordingShell shell;
    const auto frame = [&] {
        m_gui.begin_frame({.width = 724, .height = 690});
        launcher->ui(shell);
        m_gui.end_frame();
    };
    frame();
    // Play, the first of the three buttons below the language row.
    const float x = 134 + 72, y = 543 + 14 + 16 + 8 + 26 + 14 + 21;
    // These coordinates depend on the launcher's layout at this frame size; a layout change makes
    // the click miss the button.
    m_gui.handle_event(gui::PointerMoved{x, y});
    frame();
    m_gui.handle_event(gui::MouseButtonInput{.pressed = true, .x = x, .y = y});
    m_gui.handle_event(gui::MouseButtonInput{.pressed = false, .x = x, .y = y});
    frame();
    frame();
    EXPECT_EQ(launcher->status(),
              "could not find " + (fixture.executable.parent_path() / "quorvel-game").string());
    EXPECT_EQ(launcher->status_color(), status_failed);
    EXPECT_FALSE(shell.closed) << "the window stays open";
    ASSERT_TRUE(launcher->installation()) << "and the installation known";
}

// The file exists but has no execute permission, so starting it fails, and the system's error
// message becomes the error's source.
TEST_F(LauncherLogic, AGameThatCannotBeStartedIsReported) {
    const auto launcher = make();
    const auto game = fixture.executable.parent_path() / "quorvel-game";
    std::ofstream{game} << "not a program";  // a regular file without execute permission
    const auto refused = launcher->play();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "failed to launch " + game.string());
    EXPECT_EQ(refused.error().source(), "Permission denied");
}

}  // namespace
}  // namespace quorvel::launcher
