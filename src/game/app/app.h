#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "game/app/graphics.h"
#include "game/error.h"
#include "gui/events.h"
#include "gui/window.h"
#include "render/settings.h"
#include "scene/loader/loaded_scene.h"

namespace quorvel::game {

// Frames are due 1/60 s apart (rounded to the nanosecond).
inline constexpr std::chrono::nanoseconds frame_period{16'666'667};

// When the frame after one that started at `frame_start` is due, seen at `now`: one period
// after the start, or at once when the frame took longer.
[[nodiscard]] std::chrono::steady_clock::time_point next_redraw_deadline(
    std::chrono::steady_clock::time_point frame_start, std::chrono::steady_clock::time_point now);

// Where an event of the game window goes, by who holds the keyboard and mouse. The developer
// console's key comes first and goes nowhere else (is_console_toggle).
enum class EventRoute : std::uint8_t {
    Nowhere,         // the GUI's alone, or nobody's
    Resize,          // the window's drawable area changed
    Close,           // the window is to close: the game ends
    FocusLost,       // the window lost the keyboard: the mouse is freed
    MenuEscape,      // Escape while the menu has the keyboard: the menu's own answer
    MouseButton,     // to the player's controls; a press while the mouse is free captures it
    ToggleOverlay,   // F1 in play: the diagnostics overlay, and the mouse is freed
    FastForwardKey,  // Equal, F or keypad plus in play, even when the GUI used the event
    OpenMenu,        // Escape in play: frees the mouse and, outside the front end, opens the
                     // menu on the report card
    PlayerKey,       // any other physical key in play
};

// Who holds the input when an event comes.
struct InputHolders {
    bool console_open = false;
    bool menu_open = false;  // the front end's menu counts as open
    bool mouse_captured = false;
    bool gui_used = false;  // the GUI took the event
};

// The console key pressed (not repeated): the physical key left of 1, or whatever key types
// "`" or "~" on layouts that put them elsewhere.
[[nodiscard]] bool is_console_toggle(const gui::Event& event);

// Where `event` goes. While the console or the menu is open, only the window's own events and
// Escape act; Escape is the menu's only while the console, which holds the keyboard over the
// menu, is shut.
[[nodiscard]] EventRoute route_event(const gui::Event& event, const InputHolders& holders);

// What a test run of the program asks for, read from the environment (never set by players):
//   QUORVEL_TEST_EXIT_AFTER_FRAMES=N  the run ends, as if the window closed, once N frames
//                                      were presented (0: once the window is open, before
//                                      the level is built);
//   QUORVEL_TEST_FRAME_PNG=<file>     the last presented window image is written there as a
//                                      PNG when the run ends;
//   QUORVEL_TEST_GPU_VALIDATION=1     the GPU's validation layer is on, and a run that met a
//                                      validation message ends with an error;
//   QUORVEL_TEST_FRAME_SECONDS=S      every frame simulates S seconds, whatever the clock says;
//   QUORVEL_TEST_INPUT=<file>         scripted input, one step a line, carried out before the
//                                      frame of that number (frames of the run count from 1):
//                                        <frame> key <KeyName> down|up
//                                        <frame> console <engine console command line>
//   QUORVEL_TEST_TRACE=<file>         after every frame, one line: the frame, the map's file
//                                      name, the player's location and bean count, and the
//                                      location of each actor named in QUORVEL_TEST_TRACE_ACTORS
//                                      (names separated by commas).
struct TestHooks {
    // One step of scripted input.
    struct InputStep {
        std::uint64_t frame = 0;
        std::variant<gui::KeyInput, std::string> what;  // a key event or a console command
    };

    std::optional<std::uint64_t> exit_after_frames = {};
    std::optional<std::filesystem::path> frame_png = {};
    bool gpu_validation = false;
    std::optional<float> frame_seconds = {};
    std::vector<InputStep> input = {};
    std::optional<std::filesystem::path> trace = {};
    std::vector<std::string> trace_actors = {};

    [[nodiscard]] static TestHooks from_environment();
};

// The scripted input of QUORVEL_TEST_INPUT; lines that do not parse are skipped.
[[nodiscard]] std::vector<TestHooks::InputStep> parse_test_input(std::string_view text);

// The window application of the game: it opens the window when the loop starts, builds the
// first level's Graphics, routes the window's events to the player input, the GUI, the menus
// and the developer console, runs one frame per redraw paced to 60 a second, and carries out
// each frame's outcome, replacing the Graphics (never the window) when a saved game or another
// level is loaded. Main thread only.
class GameApp {
public:
    GameApp(scene::LoadedScene scene, std::optional<render::RendererSettings> renderer_override,
            TestHooks hooks = TestHooks::from_environment());
    GameApp(const GameApp&) = delete;
    GameApp& operator=(const GameApp&) = delete;
    ~GameApp();

    // Runs the loop until the window closes or the game ends. Errors: those of building the
    // first level or of replacing it (the loop then ends; each is logged too), and
    // ValidationMessages under the test hook.
    [[nodiscard]] std::expected<void, Error> run(gui::EventLoop& loop);

    // One event of the loop, and the moment before it sleeps; run() calls them.
    void handle(gui::EventLoop& loop, gui::Event event);
    void about_to_wait(gui::EventLoop& loop);

    [[nodiscard]] bool ended() const { return m_ended; }
    [[nodiscard]] Graphics* graphics() { return m_graphics.get(); }
    // The last window image read back (the frame PNG hook, or a frame asked for with
    // Graphics::capture_next_frame).
    [[nodiscard]] const std::optional<gui::RgbaImage>& last_frame() const { return m_last_frame; }

private:
    void resume(gui::EventLoop& loop);
    void redraw();
    void window_event(gui::Event& event);
    void carry_out(std::unique_ptr<Graphics> graphics, FrameOutcome outcome);
    void load_saved_game(std::unique_ptr<Graphics> graphics, SavedGame saved);
    void load_level(std::unique_ptr<Graphics> graphics, FrameOutcome::LoadLevel level);
    // Drops the old Graphics, then builds the new one over the same window with the same
    // settings and developer console (and, for a level, the menus' carried state).
    [[nodiscard]] std::expected<std::unique_ptr<Graphics>, Error> rebuild(
        std::unique_ptr<Graphics> old, scene::LoadedScene scene,
        std::optional<std::vector<std::byte>> saved, bool in_hub_flow, bool carry_menus);
    void end(std::optional<Error> failure = std::nullopt);
    void write_frame_png();
    // The scripted input due before frame `frame`, and the trace line after it.
    void feed_test_input(std::uint64_t frame);
    void trace_frame(std::uint64_t frame, Graphics& graphics);

    std::unique_ptr<Graphics> m_graphics;
    std::optional<scene::LoadedScene> m_pending_scene;
    std::optional<std::chrono::steady_clock::time_point> m_redraw_deadline;
    std::optional<render::RendererSettings> m_renderer_override;
    TestHooks m_hooks;
    GpuDebugOptions m_gpu_debug;
    std::shared_ptr<std::uint64_t> m_validation_messages;
    std::optional<gui::RgbaImage> m_last_frame;
    bool m_ended = false;
    std::optional<Error> m_failure;
    std::uint64_t m_frames = 0;  // frames started in this run
    std::size_t m_next_input = 0;
};

}  // namespace quorvel::game
