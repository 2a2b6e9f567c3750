/*
 * Maps Key values to and from their code names and SDL scancodes, using tables built at compile
 * time from the QUORVEL_GUI_KEYS list.
 */
#include "gui/keys.h"

#include <array>

#include <SDL_scancode.h>

namespace quorvel::gui {

namespace {

// Built in list order, the same order as the enum, so a Key's value is the index of its name.
constexpr std::array<std::string_view, key_count> key_names{
#define QUORVEL_GUI_KEY_NAME(code, scancode) #code,
    QUORVEL_GUI_KEYS(QUORVEL_GUI_KEY_NAME)
#undef QUORVEL_GUI_KEY_NAME
};

// Scancode -> key; the ISO key beside Enter ("#~" on a UK keyboard) reads as Backslash, where
// the US keyboard has that key.
constexpr auto keys_by_scancode = [] {
    std::array<std::int16_t, SDL_NUM_SCANCODES> table{};
    // -1 marks the scancodes that have no Key.
    table.fill(-1);
#define QUORVEL_GUI_KEY_SCANCODE(code, scancode) \
    table[SDL_SCANCODE_##scancode] = static_cast<std::int16_t>(Key::code);
    QUORVEL_GUI_KEYS(QUORVEL_GUI_KEY_SCANCODE)
#undef QUORVEL_GUI_KEY_SCANCODE
    table[SDL_SCANCODE_NONUSHASH] = static_cast<std::int16_t>(Key::Backslash);
    return table;
}();

}  // namespace

std::string_view key_name(Key key) {
    const auto index = static_cast<std::size_t>(key);
    return index < key_names.size() ? key_names[index] : std::string_view{};
}

std::optional<Key> key_from_name(std::string_view name) {
    // Linear scan over all names; the first exact match wins.
    for (std::size_t i = 0; i < key_names.size(); ++i)
        if (key_names[i] == name) return static_cast<Key>(i);
    return std::nullopt;
}

std::optional<Key> key_from_scancode(int scancode) {
    // Out-of-range scancodes are rejected before they can index the table.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return std::nullopt;
    const auto key = keys_by_scancode[static_cast<std::size_t>(scancode)];
    if (key < 0) return std::nullopt;
    return static_cast<Key>(key);
}

}  // namespace quorvel::gui
