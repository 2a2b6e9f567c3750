#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gui/context.h"
#include "scene/actor/actors.h"

namespace quorvel::game {

// What the diagnostics overlay shows, read from the level's Graphics each frame; the overlay
// keeps nothing of its own.
struct OverlayFacts {
    std::filesystem::path map_path = {};
    float frame_time_ms = 0.0f;
    std::span<const scene::SceneActor> actors = {};
    std::size_t missing_packages = 0;  // packages the level names that are not installed
    std::size_t player_actor = 0;
    std::size_t camera_actor = 0;
    bool fly_mode = false;
    std::size_t registered_actors = 0;  // the world's, destroyed ones included
    std::size_t destroyed_actors = 0;
    std::size_t triangles = 0;
    std::uint64_t draw_calls = 0;
    std::uint64_t deferred_runtime_calls = 0;
    bool fast_forward = false;  // a fast-forward key is held
    std::optional<std::string> last_error = {};
};

// One entry of the overlay window, top to bottom.
struct OverlayLine {
    enum class Kind : std::uint8_t {
        Text,          // monospaced
        Separator,
        Label,         // the key guide, in the normal font
        FastForward,   // yellow, normal font
        LastError,     // light red, normal font
    };
    Kind kind = Kind::Text;
    std::string text;

    friend bool operator==(const OverlayLine&, const OverlayLine&) = default;
};

// The overlay's monospaced text size, in points (the GUI bakes its font at this size).
inline constexpr float overlay_text_points = 14.0f;

// The overlay's window title.
inline constexpr const char* overlay_title = "Quorvel diagnostics";

// The overlay's lines for `facts`: the map and frame rate, the player and camera, the scene's
// counts, the missing-package, fast-forward and last-error lines when they apply, and the key
// guide. An actor index outside the scene shows "<missing>" and zeros.
[[nodiscard]] std::vector<OverlayLine> overlay_lines(const OverlayFacts& facts);

// Lays the overlay window out in the GUI frame being built (between begin_frame and
// end_frame of `gui`): first placed at (12, 12), not resizable.
void draw_overlay(gui::GuiContext& gui, std::span<const OverlayLine> lines);

}  // namespace quorvel::game
