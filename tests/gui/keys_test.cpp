/*
 * Tests the mapping from SDL scancodes to keys named by their UI Events code names, that scancodes
 * without a name give no key, and that every name reads back as its own key.
 */
#include "gui/keys.h"

#include <SDL_scancode.h>

#include <gtest/gtest.h>

namespace quorvel::gui {
namespace {

TEST(Keys, ScancodesBecomeTheirUiEventsCodeNames) {
    const std::pair<SDL_Scancode, std::string_view> cases[] = {
        {SDL_SCANCODE_W, "KeyW"},           {SDL_SCANCODE_UP, "ArrowUp"},
        {SDL_SCANCODE_LALT, "AltLeft"},     {SDL_SCANCODE_RCTRL, "ControlRight"},
        {SDL_SCANCODE_SPACE, "Space"},      {SDL_SCANCODE_EQUALS, "Equal"},
        {SDL_SCANCODE_KP_PLUS, "NumpadAdd"}, {SDL_SCANCODE_GRAVE, "Backquote"},
        {SDL_SCANCODE_F1, "F1"},            {SDL_SCANCODE_ESCAPE, "Escape"},
        {SDL_SCANCODE_0, "Digit0"},         {SDL_SCANCODE_KP_0, "Numpad0"},
        {SDL_SCANCODE_RETURN, "Enter"},     {SDL_SCANCODE_KP_ENTER, "NumpadEnter"},
        {SDL_SCANCODE_APOSTROPHE, "Quote"}, {SDL_SCANCODE_NONUSBACKSLASH, "IntlBackslash"},
        // The ISO key beside Enter is where the US keyboard has Backslash.
        {SDL_SCANCODE_NONUSHASH, "Backslash"},
    };
    for (const auto& [scancode, name] : cases) {
        const auto key = key_from_scancode(scancode);
        ASSERT_TRUE(key) << name;
        EXPECT_EQ(key_name(*key), name);
    }
    // Both ends past the valid range, -1 and SDL_NUM_SCANCODES, must give no key, as must known
    // scancodes without a code name.
    for (const int unknown : {int{SDL_SCANCODE_UNKNOWN}, int{SDL_SCANCODE_AC_BACK}, -1,
                              int{SDL_NUM_SCANCODES}})
        EXPECT_FALSE(key_from_scancode(unknown)) << unknown;
}

TEST(Keys, EveryNameIsDistinctAndReadsBack) {
    // Walks every Key from 0 to key_count - 1; a name shared by two keys would read back as one of
    // them and fail for the other.
    for (std::size_t i = 0; i < key_count; ++i) {
        const auto key = static_cast<Key>(i);
        EXPECT_EQ(key_from_name(key_name(key)), key) << key_name(key);
    }
    // Names match case-sensitively; the empty string names no key.
    EXPECT_FALSE(key_from_name("keyw")) << "names compare exactly";
    EXPECT_FALSE(key_from_name(""));
}

}  // namespace
}  // namespace quorvel::gui
