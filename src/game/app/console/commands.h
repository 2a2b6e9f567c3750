#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "game/app/graphics_settings.h"
#include "game/app/presentation.h"
#include "game/error.h"
#include "render/camera.h"
#include "render/renderer/renderer.h"
#include "render/settings.h"
#include "runtime/console/console_commands.h"
#include "runtime/world/action.h"
#include "runtime/world/script_runtime.h"
#include "scene/loader/loaded_scene.h"

namespace quorvel::game {

class DeveloperConsole;

// What the gameplay report reads of the shell and no command changes: the renderer's settings
// and the last frame's numbers.
struct FrameFacts {
    render::RendererSettings renderer{};
    PixelSize internal_resolution;
    ColorDepth color_depth = ColorDepth::TrueColor;
    float brightness = 0.0f;
    float contrast = 0.0f;
    render::FrameStats render_stats;
    float frame_time_ms = 0.0f;
    std::uint64_t deferred_runtime_calls = 0;
    std::optional<std::string> last_error;
};

// What the developer commands act on: the running level's scene, world and engine console and
// the shell's camera, flags and queued level, lent for the commands of one frame. The game's
// Graphics lends its own (Graphics::command_target); tests lend a scene and a world of their
// own, without a window.
struct CommandTarget {
    scene::LoadedScene& scene;
    world::ScriptRuntime& runtime;
    console::ConsoleCommands& console;
    render::Camera& camera;
    // The actor whose view the camera shows.
    std::size_t& camera_actor;
    bool& fly_mode;
    // The scene's render data changed: the renderer takes it before drawing.
    bool& scene_dirty;
    // A level to load at the start of the next frame.
    std::optional<std::filesystem::path>& queued_level;
    std::optional<std::uint32_t> current_slot;
    // The player's actor: its scene index and world handle.
    std::size_t player_actor = 0;
    // The window surface's size, whose shape the player camera's field of view follows.
    PixelSize window_size;
    // Applies one action batch of the world as the frame does (scene, sounds, menus, travel).
    std::function<void(world::ActorActions)> apply_actions;
    FrameFacts facts;
    // The wall clock that stamps reports.
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };
};

// A command's reply (empty: no line) or why it failed.
using CommandResult = std::expected<std::string, Error>;

// One developer command: its name, usage and one-line summary as `help` shows them, and what
// it does with its argument text.
struct Command {
    std::string_view name;
    std::string_view usage;
    std::string_view summary;
    CommandResult (*execute)(CommandTarget& target, std::string_view arguments);
};

// The nine commands, in the order `help` lists them.
[[nodiscard]] std::span<const Command> developer_commands();

// A typed line split into its first word and the rest, each without surrounding white space.
struct Invocation {
    std::string_view word;
    std::string_view arguments;
    friend bool operator==(const Invocation&, const Invocation&) = default;
};
[[nodiscard]] Invocation parse_invocation(std::string_view line);

// The command named `word` (ASCII case ignored, the whole word); none when there is none.
[[nodiscard]] const Command* find_command(std::string_view word);

// Runs one typed line. Errors: UnknownCommand, and those of the command.
[[nodiscard]] CommandResult run_command(CommandTarget& target, std::string_view line);

// Runs every line the console queued, in order, each result going back to the console before
// the next line runs.
void run_queued_commands(DeveloperConsole& console, CommandTarget& target);

// The map file a level name typed by a user (or named by a travel) stands for: one plain file
// name, ".unr" added when it has no extension, looked up without regard to ASCII case among
// `package_paths` that lie in the Maps folder of `current_map`; the stored path is returned.
// Errors: LevelNameNotPlain, LevelNotUnr, LevelOutsideMaps, LevelNotFound.
[[nodiscard]] std::expected<std::filesystem::path, Error> resolve_level(
    const std::filesystem::path& current_map,
    std::span<const std::filesystem::path> package_paths, std::string_view argument);

}  // namespace quorvel::game
