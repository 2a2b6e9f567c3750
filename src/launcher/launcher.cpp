/*
 * Runs the launcher window. It shows the splash picture, a status line, a language list when a
 * game installation is known, and Play, Configure and Exit buttons. Launcher::create decodes and
 * uploads the splash and runs the start-up search before the first frame. After that, ui draws
 * each frame and acts on button clicks only once its window and style pushes are closed. Configure
 * and language changes go through the environment's settings directory and then apply, which
 * either replaces the installation and shows it in green or keeps it and shows the error. A test
 * run can script clicks from a file named in QUORVEL_TEST_INPUT; a frame hook injects them.
 */
#include "launcher/launcher.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fmt/format.h>
#include <imgui.h>

#include "base/log.h"
#include "gui/image.h"
#include "gui/process.h"
#include "launcher/detail/splash.h"
#include "launcher/language.h"
#include "package/settings.h"

namespace quorvel::launcher {

namespace {

// The splash's aspect ratio: at a column width of 724 the image is drawn 724 × 543.
constexpr float splash_width = 724.0f;
constexpr float splash_height = 543.0f;
constexpr float button_width = 144.0f;
constexpr float button_height = 42.0f;
constexpr float button_spacing = 12.0f;  // three buttons and two gaps: 456 units
constexpr float language_row_width = 270.0f;
constexpr float language_list_width = 190.0f;
constexpr Rgba background{3, 3, 12, 255};

// Packs the RGBA channels into the 32-bit colour form that ImGui style colours take.
ImU32 packed(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// Layout offsets land on a 1/32 grid, so rows do not shimmer by fractions of a pixel.
float snap(float value) { return std::round(value * 32.0f) / 32.0f; }

// An invisible one-unit-wide item that pushes the next row down by height.
void gap(float height) { ImGui::Dummy({1.0f, height}); }

// Reads the /proc/self/exe symbolic link, which names the running program. A failed read is
// returned as its error code rather than thrown.
std::expected<std::filesystem::path, std::error_code> own_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(ec);
    return path;
}

}  // namespace

// The two package calls are wrapped in lambdas, so each call of the function object runs the real
// lookup anew.
LauncherEnvironment system_environment() {
    return {.settings_dir = [] { return package::settings_dir(); },
            .find_installation = [] { return package::resolve_game_installation(); },
            .executable = own_executable,
            .picker = gui::make_system_folder_picker()};
}

// The splash is decoded and uploaded first, so a bad picture fails creation before any search
// runs. A failed start-up search is not an error here: its message becomes the status, shown in
// the start-up colour rather than the failure colour.
std::expected<std::unique_ptr<Launcher>, gui::Error> Launcher::create(
    gui::GuiContext& gui, LauncherEnvironment environment) {
    auto image = gui::decode_image(detail::splash_jpeg());
    if (!image)
        return std::unexpected(
            std::move(image.error()).with_context("failed to decode launcher splash image"));
    auto splash = gui.textures().add("Quorvel launcher splash", std::move(*image),
                                     {.filter = gui::TextureFilter::Linear});
    if (!splash) return std::unexpected(std::move(splash.error()));

    // Token is private, so only create can build a Launcher, even though the constructor is public
    // for make_unique.
    auto launcher = std::make_unique<Launcher>(Token{});
    launcher->m_environment = std::move(environment);
    launcher->m_splash = std::move(*splash);
    auto found = launcher->m_environment.find_installation();
    if (found) {
        launcher->m_status = fmt::format("Game files: {}", found->root.string());
        launcher->m_status_color = status_known;
        launcher->m_installation = std::move(*found);
    } else {
        launcher->m_status = found.error().message();
        launcher->m_status_color = status_startup;
    }
    return launcher;
}

// Premultiplied alpha: each grey channel is 12/255 × 180/255 ≈ 0.033, and alpha is ≈ 0.706.
std::array<float, 4> Launcher::clear_color() const {
    const float alpha = 180.0f / 255.0f;
    const float grey = 12.0f / 255.0f * alpha;
    return {grey, grey, grey, alpha};
}

void Launcher::apply(
    std::expected<package::GameInstallation, package::GameInstallationError> result) {
    // On error the installation is left untouched. Only the status text and colour change.
    if (!result) return set_error(result.error());
    m_status = fmt::format("Game files: {}", result->root.string());
    m_status_color = status_known;
    m_installation = std::move(*result);
}

// With no cause, the log line reads "<text>: no further cause".
void Launcher::show_failure(std::string text, const std::optional<std::string>& cause) {
    // The status line shows the failure itself; its cause goes to the log.
    base::logger("quorvel_launcher")->error("{}: {}", text, cause.value_or("no further cause"));
    m_status = std::move(text);
    m_status_color = status_failed;
}

void Launcher::set_error(const package::GameInstallationError& error) {
    m_status = error.message();
    m_status_color = status_failed;
}

// The picker result has two levels. An error means the dialog failed; an empty folder means the
// user cancelled, which changes nothing. The language is passed as nullopt for a newly chosen
// folder.
void Launcher::configure() {
    const auto picked = m_environment.picker->pick_folder(folder_dialog_title);
    if (!picked) {
        // The status line says what happened (and, with no picker, what to install).
        show_failure(picked.error().text(), picked.error().source());
        return;
    }
    const auto& folder = *picked;
    if (!folder) return;  // cancelled
    const auto settings = m_environment.settings_dir();
    if (!settings)
        return set_error(package::GameInstallationError{package::installation::Settings{
            settings.error()}});
    apply(package::configure_game_installation_with_settings_dir(*folder, std::nullopt,
                                                                 *settings));
}

// Picking the current language, or having no installation, returns before the settings directory
// is asked for, so nothing is written.
void Launcher::choose_language(std::string_view code) {
    if (!m_installation || code == m_installation->language) return;
    const auto settings = m_environment.settings_dir();
    if (!settings)
        return set_error(package::GameInstallationError{package::installation::Settings{
            settings.error()}});
    apply(package::configure_game_installation_with_settings_dir(m_installation->root, code,
                                                                 *settings));
}

// Each failure is a distinct Error case carrying what it needs. For example, the missing path is
// kept for GameMissing, and the spawn error is kept for LaunchFailed.
std::expected<void, Error> Launcher::play() {
    const auto executable = m_environment.executable();
    if (!executable) return std::unexpected(Error{failure::LocateLauncher{executable.error()}});
    if (!executable->has_parent_path())
        return std::unexpected(Error{failure::NoParentDirectory{}});
    // For a launcher at /opt/q/quorvel-launcher, the game is expected at /opt/q/quorvel-game.
    const auto game = executable->parent_path() / "quorvel-game";
    std::error_code ec;
    // The error_code overload does not throw, so a filesystem error while checking counts as the
    // game being missing.
    if (!std::filesystem::is_regular_file(game, ec))
        return std::unexpected(Error{failure::GameMissing{game}});
    auto child = gui::spawn_process(game, {});
    if (!child)
        return std::unexpected(Error{failure::LaunchFailed{game, std::move(child.error())}});
    // The game runs on its own; the launcher neither waits for it nor stops it.
    base::logger("quorvel_launcher")->info("started {} as process {}", game.string(), child->pid());
    // Detaching lets the child process outlive the launcher, which closes right after a successful
    // start.
    child->detach();
    return {};
}

// The status text, centred line by line, wrapped at the column's width.
void Launcher::status_line(float width) {
    // The wrap position is computed at the font's base size times scale, so wrapping follows the
    // current font size.
    ImFont* font = ImGui::GetFont();
    const float scale = ImGui::GetFontSize() / font->FontSize;
    const char* text = m_status.data();
    const char* end = text + m_status.size();
    ImGui::PushStyleColor(ImGuiCol_Text, packed(m_status_color));
    do {
        const char* line_end = font->CalcWordWrapPositionA(scale, text, end, width);
        if (line_end == text) ++line_end;  // one glyph wider than the column: show it anyway
        // A hard newline inside the wrapped span ends the line there instead.
        const auto newline = std::find(text, line_end, '\n');
        if (newline != line_end) line_end = newline;
        const float line_width = ImGui::CalcTextSize(text, line_end).x;
        // Centring: in a 724-wide column, a 300-wide line starts at x = 212. A line wider than the
        // column starts at 0.
        ImGui::SetCursorPosX(std::max((width - line_width) / 2.0f, 0.0f));
        ImGui::TextUnformatted(text, line_end);
        // The loop that follows skips spaces and newlines at the join, so the next line neither
        // starts indented nor becomes an empty line.
        text = line_end;
        while (text < end && (*text == ' ' || *text == '\n')) ++text;
    } while (text < end);
    ImGui::PopStyleColor();
}

// Only called when an installation is known, since it reads m_installation unchecked.
void Launcher::language_selector(float width) {
    // The label-and-list row is centred as a 270-wide block. In a 724-wide column it starts at x =
    // 227.
    ImGui::SetCursorPosX(snap(std::max((width - language_row_width) / 2.0f, 0.0f)));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Language");
    ImGui::SameLine(0.0f, 8.0f);
    ImGui::SetNextItemWidth(language_list_width);
    const std::string current = language_label(m_installation->language);
    std::optional<std::string> chosen;
    if (ImGui::BeginCombo("##game-language", current.c_str())) {
        for (const auto& code : m_installation->languages) {
            const bool selected = code == m_installation->language;
            // Each entry's ID comes from its code, so entries with the same label still get
            // distinct ImGui IDs.
            ImGui::PushID(code.c_str());
            // The choice is only recorded here. choose_language runs after EndCombo, because apply
            // may replace m_installation while its languages are still being iterated.
            if (ImGui::Selectable(language_label(code).c_str(), selected)) chosen = code;
            if (selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (chosen) choose_language(*chosen);
}

// Six style variables and seven colours are pushed here and must be matched by the pop counts
// after End.
void Launcher::ui(gui::ShellControl& shell) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    // Horizontal item spacing becomes the gap between the buttons drawn with SameLine.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {button_spacing, 0.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {8.0f, 5.0f});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, packed(background));
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(60, 60, 66, 255));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, IM_COL32(78, 78, 88, 255));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, IM_COL32(50, 50, 56, 255));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(40, 40, 46, 255));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(56, 56, 64, 255));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(225, 225, 225, 255));
    constexpr ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
        ImGuiWindowFlags_NoScrollWithMouse;
    // The window fills the main viewport with no padding, so at the 724-point window width the
    // splash is drawn at its own size.
    ImGui::Begin("Quorvel launcher", nullptr, flags);

    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::Image(m_splash.id(), {width, width * splash_height / splash_width});
    gap(14.0f);
    status_line(width);
    gap(8.0f);
    if (m_installation) language_selector(width);
    gap(14.0f);

    // Not clamped: a window narrower than the row moves the buttons left of the edge.
    ImGui::SetCursorPosX(snap((width - (3 * button_width + 2 * button_spacing)) / 2.0f));
    // Play is greyed out until an installation is known, so play never runs without one.
    ImGui::BeginDisabled(!m_installation);
    const bool play_clicked = ImGui::Button("Play", {button_width, button_height});
    ImGui::EndDisabled();
    ImGui::SameLine();
    const bool configure_clicked = ImGui::Button("Configure", {button_width, button_height});
    ImGui::SameLine();
    const bool exit_clicked = ImGui::Button("Exit", {button_width, button_height});

    // Clicks are only acted on after the window and style stack are closed, so an action that
    // fails or closes the shell leaves the ImGui stacks balanced.
    ImGui::End();
    ImGui::PopStyleColor(7);
    ImGui::PopStyleVar(6);

    if (play_clicked) {
        if (const auto started = play(); started) {
            shell.close();
        } else {
            // A failed start leaves the window open with the failure in the status line.
            show_failure(started.error().text(), started.error().source());
        }
    }
    if (configure_clicked) configure();
    if (exit_clicked) shell.close();
}

// A line is kept only if it reads exactly frame, the word click, x and y, with nothing after. So
// "12 click 100 200" gives {12, 100, 200}, while "12 click 100 200 z" and "12 tap 1 2" are
// skipped.
std::vector<TestClick> parse_test_clicks(std::string_view text) {
    std::vector<TestClick> clicks;
    std::istringstream lines{std::string{text}};
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words{line};
        TestClick click;
        std::string kind, rest;
        if (words >> click.frame >> kind >> click.x >> click.y && kind == "click" &&
            !(words >> rest))
            clicks.push_back(click);
    }
    return clicks;
}

std::function<bool(gui::ShellFrame&)> test_hook_from_environment() {
    const char* path = std::getenv("QUORVEL_TEST_INPUT");
    // Unset or empty means no hook at all. A file that cannot be read still gives a hook, with no
    // clicks.
    if (!path || !*path) return {};
    std::ifstream in{path, std::ios::binary};
    const std::string text{std::istreambuf_iterator<char>{in}, {}};
    return [clicks = parse_test_clicks(text)](gui::ShellFrame& frame) {
        for (const TestClick& click : clicks) {
            // A click for frame n fires when frame.index is n − 1, after that frame is presented.
            if (click.frame != frame.index + 1) continue;
            // Move, press, release in that order, so the pointer is over the target before the
            // button goes down.
            frame.loop.inject(gui::PointerMoved{click.x, click.y});
            frame.loop.inject(gui::MouseButtonInput{.pressed = true, .x = click.x, .y = click.y});
            frame.loop.inject(gui::MouseButtonInput{.pressed = false, .x = click.x, .y = click.y});
        }
        return true;
    };
}

std::expected<void, gui::Error> run(LauncherOptions options) {
    // The environment is moved out first because the factory lambda captures by reference and
    // moves it into create.
    auto environment = std::move(options.environment);
    return gui::run_shell(
        {.window = {.title = "Quorvel", .width = 724, .height = 690},
         // Larger sizes keep the text sharp on a display that scales windows.
         .gui = {.fonts = {.proportional_sizes = {16.0f, 24.0f, 32.0f}, .default_size = 16.0f}},
         .surface = options.surface,
         .on_frame = std::move(options.on_frame)},
        [&](gui::GuiContext& gui) -> std::expected<std::unique_ptr<gui::ShellApp>, gui::Error> {
            auto launcher = Launcher::create(gui, std::move(environment));
            if (!launcher) return std::unexpected(std::move(launcher.error()));
            return std::move(*launcher);
        });
}

}  // namespace quorvel::launcher
