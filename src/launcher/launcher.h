#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "gui/context.h"
#include "gui/error.h"
#include "gui/folder_picker.h"
#include "gui/shell.h"
#include "gui/textures.h"
#include "launcher/error.h"
#include "package/installation.h"
#include "package/resolve_error.h"

namespace quorvel::launcher {

// What the launcher asks of the system, so that tests can put their own in its place.
struct LauncherEnvironment {
    // The settings directory, asked anew for every write of Quorvel.ini.
    std::function<std::expected<std::filesystem::path, package::ResolveError>()> settings_dir;
    // The start-up search for the played game (it records what it finds).
    std::function<std::expected<package::GameInstallation, package::GameInstallationError>()>
        find_installation;
    // The running launcher's own executable; the game program lies beside it.
    std::function<std::expected<std::filesystem::path, std::error_code>()> executable;
    std::shared_ptr<gui::FolderPicker> picker;
};

// The real system: the settings directory and search of the package library, /proc/self/exe
// and the desktop's folder dialog.
[[nodiscard]] LauncherEnvironment system_environment();

// An RGBA colour, 0..255 a channel.
struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

inline constexpr Rgba status_known{150, 210, 150, 255};   // an installation is known
inline constexpr Rgba status_startup{235, 185, 110, 255};  // the start-up search failed
inline constexpr Rgba status_failed{240, 135, 120, 255};   // any later failure

inline constexpr std::string_view folder_dialog_title = "Choose the Pelloran Marrowby game folder";

// The launcher window's application: the splash, the status line, the language list and the
// Play, Configure and Exit buttons. Everything runs on the GUI thread.
class Launcher final : public gui::ShellApp {
public:
    // Uploads the splash picture and runs the start-up search; the error names the picture
    // when it cannot be decoded.
    [[nodiscard]] static std::expected<std::unique_ptr<Launcher>, gui::Error> create(
        gui::GuiContext& gui, LauncherEnvironment environment);

    void ui(gui::ShellControl& shell) override;
    // (12, 12, 12) at alpha 180, premultiplied.
    [[nodiscard]] std::array<float, 4> clear_color() const override;

    // The folder dialog; a chosen folder is validated and recorded, or its error shown. A
    // cancel changes nothing; a dialog that cannot be started or fails shows why in red.
    void configure();
    // What choosing an entry of the language list does: a code other than the current one
    // is validated and recorded with the installation's folder.
    void choose_language(std::string_view code);
    // Starts the game program beside the launcher (no arguments; our environment, folder and
    // streams; not waited for). On success the caller closes the window.
    [[nodiscard]] std::expected<void, Error> play();
    // Shows an installation error in red; the installation stays as it was.
    void set_error(const package::GameInstallationError& error);

    [[nodiscard]] const std::string& status() const { return m_status; }
    [[nodiscard]] Rgba status_color() const { return m_status_color; }
    [[nodiscard]] const std::optional<package::GameInstallation>& installation() const {
        return m_installation;
    }

private:
    struct Token {};

public:
    explicit Launcher(Token) {}

private:
    void apply(std::expected<package::GameInstallation, package::GameInstallationError> result);
    // A failure of Play or Configure: its text in red, its cause logged.
    void show_failure(std::string text, const std::optional<std::string>& cause);
    void status_line(float width);
    void language_selector(float width);

    LauncherEnvironment m_environment;
    gui::TextureHandle m_splash;
    std::string m_status;
    Rgba m_status_color = status_startup;
    std::optional<package::GameInstallation> m_installation;
};

// A click that a test run asks for: at window point (x, y) once frame `frame` (counted from 1)
// was presented.
struct TestClick {
    std::uint64_t frame = 0;
    float x = 0.0f, y = 0.0f;
    bool operator==(const TestClick&) const = default;
};
// Scripted clicks, one a line: "<frame> click <x> <y>"; lines that do not read so are skipped.
[[nodiscard]] std::vector<TestClick> parse_test_clicks(std::string_view text);
// What a test run of the program asks for, read from the environment (never set by users):
// QUORVEL_TEST_INPUT=<file> holds scripted clicks. None without it; with it, a frame hook that
// makes them (every frame is then drawn).
[[nodiscard]] std::function<bool(gui::ShellFrame&)> test_hook_from_environment();

// The launcher program: its window, 724 × 690 points titled "Quorvel", until it closes.
struct LauncherOptions {
    LauncherEnvironment environment = system_environment();
    gui::WindowSurfaceOptions surface;
    // Tests: sees every frame (see gui::ShellOptions::on_frame).
    std::function<bool(gui::ShellFrame&)> on_frame;
};
[[nodiscard]] std::expected<void, gui::Error> run(LauncherOptions options);

}  // namespace quorvel::launcher
