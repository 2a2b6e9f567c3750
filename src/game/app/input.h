#pragma once

#include <expected>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "gui/events.h"
#include "gui/keys.h"
#include "gui/window.h"
#include "runtime/world/player_input.h"

namespace quorvel::game {

// Simulation steps of a frame while a fast-forward key is held (or a cutscene is skipped).
inline constexpr int fast_forward_steps = 16;

// The window's pointer as mouse capture needs it; a test puts a fake in its place.
class PointerControl {
public:
    virtual ~PointerControl() = default;
    // The window library's text when the window system refuses.
    [[nodiscard]] virtual std::expected<void, std::string> grab(gui::PointerGrab grab) = 0;
    virtual void show(bool visible) = 0;
};

// PointerControl over the game's window.
class WindowPointer final : public PointerControl {
public:
    explicit WindowPointer(gui::Window& window) : m_window{&window} {}
    [[nodiscard]] std::expected<void, std::string> grab(gui::PointerGrab grab) override;
    void show(bool visible) override;

private:
    gui::Window* m_window;
};

// The keyboard and mouse as the player's controls: which keys and buttons are held, the raw
// mouse motion since the last frame and the one-shot press and release edges, turned once a
// frame into the world's input record. Keys are physical (their place on the keyboard). One
// per level, owned by Graphics; main thread only.
class InputState {
public:
    // One physical key went down (`released` false) or up. A press of a key already held (an
    // auto-repeat) makes no edge.
    void set_key(gui::Key key, bool released);
    // One mouse button; the caller captures the mouse first (see mouse_button below).
    void set_button(gui::MouseButton button, bool released);
    // Raw relative motion, added up until the next frame.
    void add_mouse_motion(double dx, double dy);

    // The frame's record: axes from the held movement keys, look rates from the motion over
    // `dt` seconds (zero when `dt` is not a positive finite number), the edges. Consumes the
    // motion and the edges; held keys and buttons stay.
    [[nodiscard]] world::PlayerInputFrame player_input(float dt);

    // Forgets everything held and pending, so nothing stays stuck while the menu or the
    // console has the keyboard.
    void clear();

    [[nodiscard]] bool held(gui::Key key) const { return m_pressed_keys.contains(key); }
    // One of the fast-forward keys (Equal, F, keypad plus) is held.
    [[nodiscard]] bool fast_forward_held() const;
    [[nodiscard]] bool captured() const { return m_captured; }
    // The raw mouse motion added up since the last frame's record.
    [[nodiscard]] std::pair<double, double> mouse_motion() const {
        return {m_mouse_dx, m_mouse_dy};
    }

    // Grabs the pointer, locked in place, else confined to the window, and hides it. A refusal
    // of both leaves the pointer as it was and returns "could not capture the mouse: {}".
    [[nodiscard]] std::optional<std::string> capture(PointerControl& pointer);
    // Clears the input, frees the pointer and shows it. A refused release returns "could not
    // release the mouse: {}"; the input counts as released anyway.
    [[nodiscard]] std::optional<std::string> release(PointerControl& pointer);

private:
    struct KeyHash {
        std::size_t operator()(gui::Key key) const { return static_cast<std::size_t>(key); }
    };
    double m_mouse_dx = 0.0;
    double m_mouse_dy = 0.0;
    std::unordered_set<gui::Key, KeyHash> m_pressed_keys;
    bool m_left_held = false;
    bool m_right_held = false;
    bool m_cast_pressed = false;
    bool m_cast_released = false;
    bool m_space_pressed = false;
    bool m_space_released = false;
    bool m_jump_pressed = false;
    bool m_captured = false;
};

// Clears the one-shot values of a frame's record (the look and the five edges): the later
// simulation steps of one frame see only what is held.
void clear_one_shot(world::PlayerInputFrame& frame);

// One mouse button event of the game window: a press while the mouse is free captures it
// first (the error of a refused capture is returned; the button still counts).
[[nodiscard]] std::optional<std::string> mouse_button(InputState& input, PointerControl& pointer,
                                                      gui::MouseButton button, bool released);

}  // namespace quorvel::game
