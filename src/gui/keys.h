#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel::gui {

// Every physical key the window reports, named by its UI Events `code` value (the key's
// place on the keyboard, not the character it types), with the window library's scancode
// name beside it: KEY(code name, scancode name).
#define QUORVEL_GUI_KEYS(KEY)                                                                      \
    KEY(KeyA, A) KEY(KeyB, B) KEY(KeyC, C) KEY(KeyD, D) KEY(KeyE, E) KEY(KeyF, F) KEY(KeyG, G)     \
    KEY(KeyH, H) KEY(KeyI, I) KEY(KeyJ, J) KEY(KeyK, K) KEY(KeyL, L) KEY(KeyM, M) KEY(KeyN, N)     \
    KEY(KeyO, O) KEY(KeyP, P) KEY(KeyQ, Q) KEY(KeyR, R) KEY(KeyS, S) KEY(KeyT, T) KEY(KeyU, U)     \
    KEY(KeyV, V) KEY(KeyW, W) KEY(KeyX, X) KEY(KeyY, Y) KEY(KeyZ, Z) KEY(Digit1, 1)                \
    KEY(Digit2, 2) KEY(Digit3, 3) KEY(Digit4, 4) KEY(Digit5, 5) KEY(Digit6, 6) KEY(Digit7, 7)      \
    KEY(Digit8, 8) KEY(Digit9, 9) KEY(Digit0, 0) KEY(Enter, RETURN) KEY(Escape, ESCAPE)            \
    KEY(Backspace, BACKSPACE) KEY(Tab, TAB) KEY(Space, SPACE) KEY(Minus, MINUS)                    \
    KEY(Equal, EQUALS) KEY(BracketLeft, LEFTBRACKET) KEY(BracketRight, RIGHTBRACKET)               \
    KEY(Backslash, BACKSLASH) KEY(Semicolon, SEMICOLON) KEY(Quote, APOSTROPHE)                     \
    KEY(Backquote, GRAVE) KEY(Comma, COMMA) KEY(Period, PERIOD) KEY(Slash, SLASH)                  \
    KEY(CapsLock, CAPSLOCK) KEY(IntlBackslash, NONUSBACKSLASH) KEY(F1, F1) KEY(F2, F2)             \
    KEY(F3, F3) KEY(F4, F4) KEY(F5, F5) KEY(F6, F6) KEY(F7, F7) KEY(F8, F8) KEY(F9, F9)            \
    KEY(F10, F10) KEY(F11, F11) KEY(F12, F12) KEY(F13, F13) KEY(F14, F14) KEY(F15, F15)            \
    KEY(F16, F16) KEY(F17, F17) KEY(F18, F18) KEY(F19, F19) KEY(F20, F20) KEY(F21, F21)            \
    KEY(F22, F22) KEY(F23, F23) KEY(F24, F24) KEY(PrintScreen, PRINTSCREEN)                        \
    KEY(ScrollLock, SCROLLLOCK) KEY(Pause, PAUSE) KEY(Insert, INSERT) KEY(Home, HOME)              \
    KEY(PageUp, PAGEUP) KEY(Delete, DELETE) KEY(End, END) KEY(PageDown, PAGEDOWN)                  \
    KEY(ArrowRight, RIGHT) KEY(ArrowLeft, LEFT) KEY(ArrowDown, DOWN) KEY(ArrowUp, UP)              \
    KEY(NumLock, NUMLOCKCLEAR) KEY(NumpadDivide, KP_DIVIDE) KEY(NumpadMultiply, KP_MULTIPLY)       \
    KEY(NumpadSubtract, KP_MINUS) KEY(NumpadAdd, KP_PLUS) KEY(NumpadEnter, KP_ENTER)               \
    KEY(Numpad1, KP_1) KEY(Numpad2, KP_2) KEY(Numpad3, KP_3) KEY(Numpad4, KP_4)                    \
    KEY(Numpad5, KP_5) KEY(Numpad6, KP_6) KEY(Numpad7, KP_7) KEY(Numpad8, KP_8)                    \
    KEY(Numpad9, KP_9) KEY(Numpad0, KP_0) KEY(NumpadDecimal, KP_PERIOD)                            \
    KEY(NumpadEqual, KP_EQUALS) KEY(NumpadComma, KP_COMMA) KEY(ContextMenu, APPLICATION)           \
    KEY(Power, POWER) KEY(Help, HELP) KEY(IntlRo, INTERNATIONAL1) KEY(KanaMode, INTERNATIONAL2)    \
    KEY(IntlYen, INTERNATIONAL3) KEY(Convert, INTERNATIONAL4) KEY(NonConvert, INTERNATIONAL5)      \
    KEY(Lang1, LANG1) KEY(Lang2, LANG2) KEY(ControlLeft, LCTRL) KEY(ShiftLeft, LSHIFT)             \
    KEY(AltLeft, LALT) KEY(MetaLeft, LGUI) KEY(ControlRight, RCTRL) KEY(ShiftRight, RSHIFT)        \
    KEY(AltRight, RALT) KEY(MetaRight, RGUI) KEY(AudioVolumeMute, MUTE)                            \
    KEY(AudioVolumeUp, VOLUMEUP) KEY(AudioVolumeDown, VOLUMEDOWN) KEY(MediaTrackNext, AUDIONEXT)   \
    KEY(MediaTrackPrevious, AUDIOPREV) KEY(MediaStop, AUDIOSTOP) KEY(MediaPlayPause, AUDIOPLAY)

// A physical key.
enum class Key : std::uint8_t {
#define QUORVEL_GUI_KEY_ENUM(code, scancode) code,
    QUORVEL_GUI_KEYS(QUORVEL_GUI_KEY_ENUM)
#undef QUORVEL_GUI_KEY_ENUM
};

// How many keys there are; Key values are 0 .. key_count - 1.
inline constexpr std::size_t key_count = 0
#define QUORVEL_GUI_KEY_COUNT(code, scancode) +1
    QUORVEL_GUI_KEYS(QUORVEL_GUI_KEY_COUNT)
#undef QUORVEL_GUI_KEY_COUNT
    ;

// The key's `code` name ("KeyW", "ArrowUp", "Backquote").
[[nodiscard]] std::string_view key_name(Key key);
// The key of a `code` name, compared exactly; none for a name that is not in the list.
[[nodiscard]] std::optional<Key> key_from_name(std::string_view name);
// The key of a window-library scancode (SDL_Scancode); none for a key without a code here.
[[nodiscard]] std::optional<Key> key_from_scancode(int scancode);

}  // namespace quorvel::gui
