#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "gui/keys.h"

namespace quorvel::gui {

// What the event loop reports, one plain struct per kind. Positions are in logical points
// from the window's top-left corner; sizes of the drawable area are in physical pixels.

// The loop has started (or the window system gave the program its windows back): the moment
// to create the window. Always the first event.
struct Resumed {};
// The user asked to close the window (its close button, or the session ending).
struct CloseRequested {};
// The window's drawable area changed size, in physical pixels (zero while minimised).
struct Resized {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// The number of physical pixels per logical point changed (the window moved to another
// display, or the display's scale changed).
struct ScaleFactorChanged {
    float scale = 1.0f;
};
struct FocusGained {};
struct FocusLost {};
// A key went down or up. `key` is its physical position (none for a key without a code
// name); `text` is what the press typed, if anything (empty on release); `repeat` marks the
// presses a held key repeats.
struct KeyInput {
    std::optional<Key> key = {};
    bool pressed = false;
    bool repeat = false;
    std::string text = {};
};
// Text that arrived without a key press of its own (an input method's composed text).
struct TextInput {
    std::string text;
};
enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward };
struct MouseButtonInput {
    MouseButton button = MouseButton::Left;
    bool pressed = false;
    float x = 0.0f;
    float y = 0.0f;
};
// The pointer moved inside the window (not sent while the pointer is locked).
struct PointerMoved {
    float x = 0.0f;
    float y = 0.0f;
};
// The pointer left the window.
struct PointerLeft {};
// Wheel steps; positive y scrolls up, positive x to the right.
struct MouseWheel {
    float x = 0.0f;
    float y = 0.0f;
};
// Relative mouse motion in device units, unscaled and unclamped by the screen edge; +y is
// downwards. Sent with every move, locked pointer or not.
struct RawMouseMotion {
    double dx = 0.0;
    double dy = 0.0;
};
// The window should be drawn now: it asked for it (Window::request_redraw) or was uncovered.
// Sent once all events before it have been reported.
struct RedrawRequested {};

using Event = std::variant<Resumed, CloseRequested, Resized, ScaleFactorChanged, FocusGained,
                           FocusLost, KeyInput, TextInput, MouseButtonInput, PointerMoved,
                           PointerLeft, MouseWheel, RawMouseMotion, RedrawRequested>;

}  // namespace quorvel::gui
