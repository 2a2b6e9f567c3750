#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audio/playback/player.h"
#include "game/app/console/developer_console.h"
#include "game/app/failure_log.h"
#include "game/app/gameplay_settings.h"
#include "game/app/graphics_settings.h"
#include "game/app/input.h"
#include "game/app/menus.h"
#include "game/app/presentation.h"
#include "game/app/save_files.h"
#include "game/app/ui/game_ui.h"
#include "game/error.h"
#include "gpu/device.h"
#include "gui/context.h"
#include "gui/painter.h"
#include "gui/process.h"
#include "gui/window.h"
#include "gui/window_surface.h"
#include "render/camera.h"
#include "render/renderer/renderer.h"
#include "runtime/console/console_commands.h"
#include "runtime/world/player_bridge.h"
#include "runtime/world/script_runtime.h"
#include "scene/loader/loaded_scene.h"

namespace quorvel::game {

// How one frame ended: keep playing, end the program, or replace the level by a saved game
// or another map (keeping the window).
struct FrameOutcome {
    struct Continue {};
    struct Exit {};
    struct LoadSavedGame {
        SavedGame saved;
    };
    // A level queued by the developer console carries neither travel state nor slot; a
    // travel of the world carries the player's travel state and the current slot; a restart
    // the current slot; the menu's new game the chosen slot, saved into at once.
    struct LoadLevel {
        std::filesystem::path map_path;
        std::optional<world::PlayerTravelState> travel;
        std::optional<std::uint32_t> slot;
    };
    std::variant<Continue, Exit, LoadSavedGame, LoadLevel> kind;
};

// The state of the cutscene skip that the jump key starts.
enum class CutsceneSkip : std::uint8_t {
    Idle,
    Skipping,        // a skip was dispatched and the world may still have a cutscene to skip
    AwaitingCamera,  // nothing left to skip; the cutscene camera may still be moving
};

// The parts of a frame whose CPU time Graphics adds up (for the benchmarks).
enum class FramePart : std::uint8_t {
    World,         // input, the simulation steps and travel
    Bridge,        // the audio listener, the HUD and the renderer's scene updates
    Renderer,      // recording the scene (and the screenshot copies)
    Gui,           // laying out and painting the GUI
    Presentation,  // the presentation pass, submit and present
    Screenshots,   // reading screenshots back and writing them
};
inline constexpr std::size_t frame_part_count = 6;

struct FrameFields;
class FrameWorld;
struct OverlayFacts;
struct ScreenshotReadback;
class FrameReadback;

// What a test run of the program asks of the GPU: the validation layer, each message handed
// to the handler. Off for players.
struct GpuDebugOptions {
    bool validation = false;
    gpu::ValidationHandler on_validation_message;
};

// Everything that lives while one level is played in the game window: the scene and its
// world, the engine console handle, the audio, the window's GPU device and surface, the
// renderer, the presentation pass, the GUI and the menus, the developer console, the player
// input and the per-level bookkeeping. Built whole by `create` or not at all; the window
// application drops it to end the program or to load another level, and only the window, the
// graphics settings, the developer console and the menus' carried state outlive it. Main
// thread only.
//
// The frame driver and the operations of the frame's parts are members defined in modules of
// their own (frame.cpp and the like) over the fields below.
class Graphics {
public:
    // Builds a Graphics for a freshly loaded scene: the console, the settings (the first level
    // of a run loads them, applies `renderer_override` and writes them back; later levels take
    // `carried_settings` unchanged), the audio, the world (restored from `saved` when given),
    // the player's camera, particles and weapons, the GPU, the presentation pass, the renderer,
    // the camera and the GUI. Soft failures (a settings write, the audio, a sound of the
    // start-up that cannot be played, the player's first events and view on a fresh start)
    // leave their text in `last_error`. Errors:
    // MapOutsideMapsFolder, ConsoleSetup, Scene (world creation and restore, particles,
    // weapons), NoPlayerPawn, World, PlayerMissing, MapOutsideGameRoot and NotRelativeMap (a
    // saved game's map), RenderSurface, NoAdapter, NoDevice, SurfaceUnsupported, Gpu,
    // Renderer, WindowSystem (the GUI).
    [[nodiscard]] static std::expected<std::unique_ptr<Graphics>, Error> create(
        std::shared_ptr<gui::Window> window, scene::LoadedScene scene,
        std::optional<std::vector<std::byte>> saved,
        std::optional<GraphicsSettings> carried_settings,
        std::optional<render::RendererSettings> renderer_override, bool in_hub_flow,
        const GpuDebugOptions& debug = {});

    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;
    ~Graphics();

    // ---- frame (frame.cpp) ----

    // One frame for a redraw of the window: a queued level, the frame clock, the input and
    // the simulation steps, travel, the listener and the scene updates, the engine console's
    // actions, drawing and presenting with the screenshots, the menu's action; the outcome
    // tells the window application what comes next. Failures on the way are soft: their text
    // is the last error.
    [[nodiscard]] FrameOutcome render();
    // Draws the GUI's layout, the scene, the screenshot copies, the GUI and the presentation
    // pass, submits, presents and writes the screenshots; false (nothing drawn) while the
    // window cannot be drawn to: hidden, minimised, or no window image in time. Errors: Gpu,
    // WindowSystem.
    [[nodiscard]] std::expected<bool, Error> draw_frame();
    // The part of draw_frame between taking the window's image and presenting it; the
    // screenshots and the frame read-back it recorded are read after it. Errors: Gpu,
    // WindowSystem (the caller then gives the image back).
    [[nodiscard]] std::expected<void, Error> draw_and_present(
        const gpu::SurfaceTexture& image, std::vector<ScreenshotReadback>& readbacks,
        std::optional<FrameReadback>& readback);
    // The window gave no image in time for `missed` frames in a row: from the second on, the
    // last error says so.
    void note_missed_images(std::uint32_t missed);
    // Applies one batch of the world through the frame's host; a failure is the last error.
    void apply_actions(world::ActorActions actions);
    // Calls a script function of the player; a failure is the last error ("could not apply
    // {name}: {error}").
    void dispatch_player_function(std::string_view name, std::vector<runtime::Value> arguments);
    // The frame rules' view of this level's bookkeeping.
    [[nodiscard]] FrameFields frame_fields();
    // The audio listener, the HUD game and the renderer's scene changes of a frame.
    void update_listener_and_scene(FrameWorld& world, FrameFields& fields);
    // What the diagnostics overlay shows now.
    [[nodiscard]] OverlayFacts overlay_facts() const;
    // The menus' action of this frame, taken out of them; none while the level has no menus.
    [[nodiscard]] std::optional<Action> take_menu_action();
    // A world action meant for the menus (a storybook interlude, the league's); sets
    // `opened_menu` when it opened a page. Errors: the menus', with their causes, which end
    // the batch. Dropped while the level has no menus.
    [[nodiscard]] std::expected<void, std::string> menu_host_action(world::ActorAction action,
                                                                    bool& opened_menu);
    // Starts the desktop's link opener for a web or mail link; the reason when it cannot.
    [[nodiscard]] std::optional<std::string> open_link(const std::string& url);
    // Reaps the link openers that have ended.
    void reap_link_openers();

    // ---- graphics settings ----

    // Makes `settings` current: resizes the internal frame, resizes or rebuilds the renderer
    // (apply_graphics), recomputes the display tone and hands the menus the record. What
    // could not be made keeps its value and its failure is the last error; the record
    // returned and kept is what is drawn. Nothing is written to the settings file.
    const GraphicsSettings& apply_graphics_settings(const GraphicsSettings& settings);

    // ---- player input and mouse capture (input bindings) ----

    void mouse_button(gui::MouseButton button, bool released);
    void capture_input();
    void release_input();
    // Released while the developer console or the menu is open, else captured.
    void sync_input_capture();
    // The developer console or the menu holds the keyboard and mouse.
    [[nodiscard]] bool menu_or_console_open() const;
    [[nodiscard]] bool front_end() const { return ui && ui->front_end(); }

    // ---- developer console (console/frame_commands.cpp) ----

    // Runs the commands typed into the developer console since the last run, in order, each
    // result going back to the console.
    void run_developer_commands();

    // ---- saves ----

    // Saves the world into `slot` of `saves_dir` and makes it the current slot. Errors: those
    // of game::save_game.
    [[nodiscard]] std::expected<void, Error> save_game(std::uint32_t slot);

    // ---- window ----

    // The window's drawable area changed: the surface follows at the next frame.
    void resized(std::uint32_t width, std::uint32_t height);

    // Stores a soft failure's text, replacing the last one, and logs it; a failure that
    // repeats is logged when it starts and, counted, when it stops (FailureLog).
    void set_last_error(std::string text);

    // The fields. The window is declared first so that it is dropped last: the surface made
    // for it must go first.
    std::shared_ptr<gui::Window> window;
    scene::LoadedScene scene;
    console::ConsoleCommands console;
    std::optional<audio::AudioPlayer> audio;
    world::ScriptRuntime runtime;
    gui::WindowSurface surface;
    Presentation presentation;
    render::Renderer renderer;
    gui::GuiContext gui_state;
    gui::Painter gui_renderer;
    // The menus and HUD; none until the menus join (the game then plays with the menu shut).
    std::unique_ptr<GameMenus> ui;
    DeveloperConsole developer_console;
    InputState input;
    WindowPointer pointer;

    GraphicsSettings graphics_settings;
    GameplaySettings gameplay_settings;
    float music_volume = 0.0f;  // 0..1, as the menus show them
    float sound_volume = 0.0f;
    float brightness = 0.0f;
    float contrast = 0.0f;

    std::filesystem::path settings_dir;
    std::filesystem::path screenshots_dir;
    std::filesystem::path saves_dir;

    std::size_t player_actor = 0;
    std::size_t camera_actor = 0;
    render::Camera camera;
    std::array<float, 4> view_flash{0.0f, 0.0f, 0.0f, 1.0f};

    std::chrono::steady_clock::time_point last_frame_start;
    float frame_time_ms = 0.0f;
    std::uint64_t presented_frames = 0;
    render::FrameStats render_stats;
    std::uint64_t deferred_runtime_calls = 0;
    std::optional<std::string> last_error;
    FailureLog failure_log;
    std::vector<std::optional<std::uint32_t>> screenshot_requests;
    std::optional<std::filesystem::path> queued_level;
    std::optional<std::string> pending_travel;
    std::optional<std::uint32_t> current_slot;
    // The link openers started, reaped once they end.
    std::vector<gui::ChildProcess> link_openers;
    // The last screenshot written.
    std::optional<std::filesystem::path> last_screenshot;
    // CPU time spent in each part of the frames so far.
    std::array<std::chrono::nanoseconds, frame_part_count> part_times{};
    // Scratch of the audio listener: the actors' positions, reused every frame.
    std::vector<glm::vec3> listener_positions;
    // Test runs: every frame simulates this long, whatever the clock says.
    std::optional<float> fixed_frame_seconds;
    // Test runs: the next presented window image is read back into `captured_frame`.
    bool capture_next_frame = false;
    std::optional<gui::RgbaImage> captured_frame;
    bool scene_dirty = false;
    bool overlay_visible = false;
    bool fly_mode = false;
    CutsceneSkip cutscene_skip = CutsceneSkip::Idle;

    // What create() built; defined where create() is, so nothing else can make a Graphics.
    struct Parts;
    explicit Graphics(Parts parts);
};

// The game's camera looking from a world location (Z up) with a rotation in rotator units and
// a horizontal half field of view in radians, for an internal frame of `internal` pixels and
// a scene whose box (render axes) runs from `bounds_min` to `bounds_max`.
[[nodiscard]] render::Camera player_camera(const glm::vec3& location, const map::Rotator& rotation,
                                           float half_fov, PixelSize internal,
                                           const glm::vec3& bounds_min,
                                           const glm::vec3& bounds_max);

// Points `camera` as player_camera does, for a frame of `frame` pixels; its far distance stays.
void aim_camera(render::Camera& camera, const glm::vec3& location, const map::Rotator& rotation,
                float half_fov, PixelSize frame);

}  // namespace quorvel::game
