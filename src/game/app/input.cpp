/*
 * Turns window key and mouse events into held state and one-shot edges, and once a frame into a
 * world::PlayerInputFrame. set_key and set_button record presses; casting is held by the left
 * button or either Alt key and ends only when the last of them goes up. player_input reads held
 * keys and the summed motion, then clears motion and edges, so a second call in the same frame
 * sees neither. capture and release drive the pointer through PointerControl, and mouse_button
 * captures before recording a press.
 */
#include "game/app/input.h"

#include <cmath>

#include <fmt/format.h>

namespace quorvel::game {

namespace {

using gui::Key;

bool is_alt(Key key) { return key == Key::AltLeft || key == Key::AltRight; }

}  // namespace

std::expected<void, std::string> WindowPointer::grab(gui::PointerGrab grab) {
    auto grabbed = m_window->set_pointer_grab(grab);
    if (!grabbed) return std::unexpected(grabbed.error().message());
    return {};
}

void WindowPointer::show(bool visible) { m_window->set_pointer_visible(visible); }

void InputState::set_key(Key key, bool released) {
    if (!released) {
        // insert fails for a key already held, so an auto-repeat sets no flag at all.
        if (!m_pressed_keys.insert(key).second) return;
        if (is_alt(key)) m_cast_pressed = true;
        // Control and Space both raise the jump edge; Space also raises its own skip edge.
        if (key == Key::ControlLeft || key == Key::ControlRight) m_jump_pressed = true;
        if (key == Key::Space) {
            m_space_pressed = true;
            m_jump_pressed = true;
        }
        return;
    }
    m_pressed_keys.erase(key);
    if (is_alt(key)) {
        // Casting goes on while the left button or the other Alt key still holds it.
        const Key other = key == Key::AltLeft ? Key::AltRight : Key::AltLeft;
        // Example: Alt released while the left button is held gives no release edge; the button's
        // own release sends it later.
        if (!m_left_held && !m_pressed_keys.contains(other)) m_cast_released = true;
    }
    // A Space release sets its edge even with no recorded press, such as after clear().
    if (key == Key::Space) m_space_released = true;
}

void InputState::set_button(gui::MouseButton button, bool released) {
    switch (button) {
    case gui::MouseButton::Right:
        // Jump fires only on the right button's change from up to down.
        if (!released && !m_right_held) m_jump_pressed = true;
        m_right_held = !released;
        return;
    case gui::MouseButton::Left:
        if (!released) {
            if (!m_left_held) m_cast_pressed = true;
            m_left_held = true;
        } else {
            m_left_held = false;
            // Mirror of the Alt release: the left button ends casting only when neither Alt key is
            // held.
            if (!held(Key::AltLeft) && !held(Key::AltRight)) m_cast_released = true;
        }
        return;
    default: return;
    }
}

void InputState::add_mouse_motion(double dx, double dy) {
    m_mouse_dx += dx;
    m_mouse_dy += dy;
}

world::PlayerInputFrame InputState::player_input(float dt) {
    const auto down = [&](Key a, Key b) { return held(a) || held(b) ? 1.0f : 0.0f; };
    const float forward = down(Key::KeyW, Key::ArrowUp);
    const float back = down(Key::KeyS, Key::ArrowDown);
    const float left = down(Key::KeyA, Key::ArrowLeft);
    const float right = down(Key::KeyD, Key::ArrowRight);

    world::PlayerInputFrame out;
    // Opposing keys cancel: A and D together give 0 on both sideways axes; W alone gives base_y
    // 6000, S alone -3000.
    out.base_x = 3000.0f * (right - left);
    out.base_y = 6000.0f * forward - 3000.0f * back;
    out.strafe = 6000.0f * (right - left);
    // Look is a rate: the same hand movement turns as far per second at any frame rate.
    if (std::isfinite(dt) && dt > 0.0f) {
        // Example: dx = 1 over dt = 1/60 s gives 1 x 16 x 6 x 2.5 = 240, divided by 150/60 = 2.5,
        // so mouse_x = 96; dy's sign is flipped.
        float mx = static_cast<float>(m_mouse_dx);
        float my = static_cast<float>(m_mouse_dy);
        mx *= 16.0f;
        my *= -16.0f;
        mx *= 6.0f;
        my *= 6.0f;
        mx *= 2.5f;
        my *= 2.5f;
        out.mouse_x = mx / (dt * 150.0f);
        out.mouse_y = my / (dt * 150.0f);
    }
    out.alt_fire = (m_left_held || held(Key::AltLeft) || held(Key::AltRight)) ? 1 : 0;
    out.alt_fire_pressed = m_cast_pressed;
    out.alt_fire_released = m_cast_released;
    out.skip_pressed = m_space_pressed;
    out.skip_released = m_space_released;
    out.jump = m_jump_pressed;
    out.broom_pitch_up = forward != 0.0f;
    out.broom_pitch_down = back != 0.0f;
    out.broom_boost = held(Key::KeyZ);
    out.broom_brake = held(Key::KeyX);

    // Motion and edges are consumed even when dt was invalid, so that frame's motion is dropped
    // rather than carried over.
    m_mouse_dx = m_mouse_dy = 0.0;
    m_cast_pressed = m_cast_released = m_space_pressed = m_space_released = m_jump_pressed =
        false;
    return out;
}

void InputState::clear() {
    m_pressed_keys.clear();
    m_mouse_dx = m_mouse_dy = 0.0;
    m_left_held = m_right_held = false;
    m_cast_pressed = m_cast_released = m_space_pressed = m_space_released = m_jump_pressed =
        false;
}

bool InputState::fast_forward_held() const {
    return held(Key::Equal) || held(Key::KeyF) || held(Key::NumpadAdd);
}

std::optional<std::string> InputState::capture(PointerControl& pointer) {
    // Locked is tried first and its refusal text is dropped; only a Confined refusal is reported,
    // leaving the pointer shown and m_captured false.
    if (!pointer.grab(gui::PointerGrab::Locked)) {
        auto confined = pointer.grab(gui::PointerGrab::Confined);
        if (!confined) return fmt::format("could not capture the mouse: {}", confined.error());
    }
    pointer.show(false);
    m_captured = true;
    return std::nullopt;
}

std::optional<std::string> InputState::release(PointerControl& pointer) {
    // Clearing first drops held keys and pending edges, so nothing stays pressed once the pointer
    // is freed.
    clear();
    std::optional<std::string> error;
    if (auto released = pointer.grab(gui::PointerGrab::None); !released)
        error = fmt::format("could not release the mouse: {}", released.error());
    pointer.show(true);
    m_captured = false;
    return error;
}

void clear_one_shot(world::PlayerInputFrame& frame) {
    frame.mouse_x = frame.mouse_y = 0.0f;
    frame.alt_fire_pressed = frame.alt_fire_released = false;
    frame.skip_pressed = frame.skip_released = false;
    frame.jump = false;
}

std::optional<std::string> mouse_button(InputState& input, PointerControl& pointer,
                                        gui::MouseButton button, bool released) {
    std::optional<std::string> error;
    if (!released && !input.captured()) error = input.capture(pointer);
    input.set_button(button, released);
    return error;
}

}  // namespace quorvel::game
