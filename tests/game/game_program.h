#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "game/app/app.h"
#include "gui/error.h"
#include "gui/events.h"
#include "gui/keys.h"
#include "gui/textures.h"
#include "gui/window.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

#include <imgui.h>

namespace quorvel::game::testing {

// One run of the real quorvel-game program.
struct ProgramRun {
    int status = -1;  // the exit status; -1 when a signal ended it
    std::string stderr_text;
    std::string log_text;  // the run's log file, when it made one
};

// Runs quorvel-game with `arguments`, the settings folder `settings_dir`, the software GPU
// driver, silent audio and the extra `environment` (a value sets, none removes), in
// `working_dir` (this process's when empty), and waits for it. Its standard error is kept;
// standard output goes to this process's. The program's own leak check is off: the Vulkan
// loader unloads the software driver at exit, so what the driver keeps cannot be told apart
// from a leak there (the in-process tests check leaks).
[[nodiscard]] ProgramRun run_game_program(
    const std::vector<std::string>& arguments, const std::filesystem::path& settings_dir,
    const std::vector<std::pair<std::string, std::optional<std::string>>>& environment = {},
    const std::filesystem::path& working_dir = {});

// A file's whole contents; empty when it cannot be read.
[[nodiscard]] std::string read_text(const std::filesystem::path& path);
[[nodiscard]] std::vector<std::byte> read_bytes(const std::filesystem::path& path);

// One line of the program's frame trace (QUORVEL_TEST_TRACE): its `key=value` words, the
// frame's number, its map, the player's and each traced actor's location.
using TraceFrame = std::map<std::string, std::string, std::less<>>;
// The trace's lines in order; none when there is no trace.
[[nodiscard]] std::vector<TraceFrame> read_frame_trace(const std::filesystem::path& path);
// A location of the trace, "x,y,z"; what does not read stays 0.
[[nodiscard]] glm::vec3 trace_point(std::string_view text);

// The sample game for the window tests of this program, written once.
[[nodiscard]] const std::filesystem::path& window_sample_game();
// The hall of that game (Maps/Gatehouse.unr).
[[nodiscard]] std::filesystem::path window_sample_map();
// A working folder as a player's may be: it holds that game as `res`, where the program looks
// for an installation when none is configured.
[[nodiscard]] const std::filesystem::path& window_res_dir();
// Whether there is a display for the window tests; CTest also runs them under xvfb-run.
[[nodiscard]] bool has_display();

// What a window test in this process runs in: the software GPU driver, a settings folder of
// its own, silent audio and the event loop (an error without a display).
struct InProcessWindow {
    InProcessWindow();
    support::TempDir settings;
    support::EnvGuard env;
    std::expected<gui::EventLoop, gui::Error> loop;
};

// The game application in this process on a map (the sample game's start map unless told
// otherwise; with the renderer settings of a command line when given), pumped turn by turn on
// the event loop, with window events sent to it as the loop would send them. Throws
// std::runtime_error when the map cannot be loaded.
class WindowSession {
public:
    explicit WindowSession(gui::EventLoop& loop,
                           const std::filesystem::path& map = window_sample_map(),
                           TestHooks hooks = {},
                           std::optional<render::RendererSettings> renderer_override = {});

    [[nodiscard]] GameApp& app() { return m_app; }
    // The current level's graphics; there must be one.
    [[nodiscard]] Graphics& graphics() { return *m_app.graphics(); }

    // Pumps the loop until `done` holds, the game ends or 4000 turns have passed.
    void pump_until(const std::function<bool()>& done);
    // Until `count` more frames of the current level were presented, or another level came
    // (without a level yet: until the first one presented `count` frames).
    void frames(std::uint64_t count);
    // One window event, then one frame.
    void send(gui::Event event);
    // A press and release of a key that types `text`, then two frames for the GUI to see both.
    void key(gui::Key key, std::string text = {});
    // Each character as its own key press.
    void type(std::string_view text);
    // Frames until `done` holds, for at most `seconds` of real time (the menus' timers run on
    // the clock); whether it held.
    [[nodiscard]] bool frames_until(const std::function<bool()>& done, double seconds);
    // The next presented window image, read back; none when none was.
    [[nodiscard]] std::optional<gui::RgbaImage> next_frame();
    // The sum of red, green and blue of a pixel of the next presented window image; -1 when
    // none was read back.
    [[nodiscard]] int pixel_after_next_frame(std::uint32_t x, std::uint32_t y);
    // The next presented frame, read back; throws std::runtime_error when none was.
    [[nodiscard]] gui::RgbaImage capture();
    // The drawable's pixel at the menu frame's point (x, y): the 640 x 480 frame fills the
    // internal frame's height, which the window shows letterboxed.
    [[nodiscard]] ImVec2 drawable_point(float x, float y);
    // A click at the menu frame's point (x, y).
    void click(float x, float y);
    // Asks the window to close and pumps until the game ends.
    void close();

private:
    gui::EventLoop& m_loop;
    GameApp m_app;
};

// The frame a run wrote with QUORVEL_TEST_FRAME_PNG, decoded. Errors: those of decoding.
[[nodiscard]] std::expected<gui::RgbaImage, gui::Error> read_frame_png(
    const std::filesystem::path& path);
// Compares a picture with the golden one `name` in tests/game/golden, kept at a quarter of
// the size each way (the rounded mean of each 4 x 4 block): software rendering differs a
// little between driver builds, so a mean difference of 2 levels a channel and 1 % of blocks
// off by more than 24 are allowed. With QUORVEL_UPDATE_GOLDEN set it writes the golden
// picture instead.
void expect_golden(const gui::RgbaImage& image, const std::string& name);
// With QUORVEL_PICTURE_DIR set, writes the frame there as `name`.png for a look.
void keep_picture(const gui::RgbaImage& frame, const std::string& name);
// The sum of red, green and blue of one pixel of a frame.
[[nodiscard]] int pixel_sum(const gui::RgbaImage& frame, std::uint32_t x, std::uint32_t y);

}  // namespace quorvel::game::testing
