#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "game/app/app.h"

namespace quorvel::game {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using Clock = std::chrono::steady_clock;

TEST(FramePacing, TheNextFrameIsDueAPeriodAfterTheLastOneStarted) {
    const Clock::time_point start{std::chrono::seconds{100}};
    // A 5 ms frame waits out the rest of the period.
    EXPECT_EQ(next_redraw_deadline(start, start + milliseconds{5}) - (start + milliseconds{5}),
              nanoseconds{11'666'667});
    // A frame longer than the period is followed at once.
    EXPECT_EQ(next_redraw_deadline(start, start + milliseconds{30}), start + milliseconds{30});
    EXPECT_EQ(next_redraw_deadline(start, start), start + nanoseconds{16'666'667});
}

gui::Event press(gui::Key key, bool repeat = false) {
    return gui::KeyInput{.key = key, .pressed = true, .repeat = repeat};
}
gui::Event release(gui::Key key) { return gui::KeyInput{.key = key, .pressed = false}; }

// While the menu or the developer console is open, the player's keys, F1 and the fast-forward
// keys go nowhere; Escape is the menu's, but only while the console (which holds the keyboard
// over the menu) is shut, so that Escape typed into the console neither closes the menu and
// takes the mouse nor resets the front end's new-game story.
TEST(KeyRouting, WhileTheMenuOrTheConsoleIsOpenOnlyTheWindowAndTheMenusEscapeAct) {
    const InputHolders menu{.menu_open = true};
    const InputHolders console{.console_open = true};
    const InputHolders both{.console_open = true, .menu_open = true};
    using enum EventRoute;
    using gui::Key;
    struct Case {
        const char* name;
        gui::Event event;
        EventRoute menu, console, both;
    };
    const Case cases[] = {
        {"Escape", press(Key::Escape), MenuEscape, Nowhere, Nowhere},
        {"Escape repeated", press(Key::Escape, true), Nowhere, Nowhere, Nowhere},
        {"Escape released", release(Key::Escape), Nowhere, Nowhere, Nowhere},
        {"F1", press(Key::F1), Nowhere, Nowhere, Nowhere},
        {"Equal", press(Key::Equal), Nowhere, Nowhere, Nowhere},
        {"F released", release(Key::KeyF), Nowhere, Nowhere, Nowhere},
        {"keypad plus", press(Key::NumpadAdd), Nowhere, Nowhere, Nowhere},
        {"W", press(Key::KeyW), Nowhere, Nowhere, Nowhere},
        {"mouse button", gui::MouseButtonInput{.pressed = true}, Nowhere, Nowhere, Nowhere},
        {"resize", gui::Resized{800, 600}, Resize, Resize, Resize},
        {"close", gui::CloseRequested{}, Close, Close, Close},
        {"focus lost", gui::FocusLost{}, FocusLost, FocusLost, FocusLost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(route_event(c.event, menu), c.menu);
        EXPECT_EQ(route_event(c.event, console), c.console);
        EXPECT_EQ(route_event(c.event, both), c.both);
        // Whether the GUI used the event changes nothing here.
        EXPECT_EQ(route_event(c.event, {.menu_open = true, .gui_used = true}), c.menu);
    }
}

TEST(KeyRouting, InPlayKeysGoToThePlayerAndTheShellsOwnKeysAct) {
    const InputHolders captured{.mouse_captured = true};
    const InputHolders free{};
    const InputHolders gui_over_free{.gui_used = true};
    using enum EventRoute;
    using gui::Key;
    struct Case {
        const char* name;
        gui::Event event;
        EventRoute captured, free, gui_over_free;
    };
    const Case cases[] = {
        {"Escape", press(Key::Escape), OpenMenu, OpenMenu, Nowhere},
        {"Escape repeated", press(Key::Escape, true), OpenMenu, OpenMenu, Nowhere},
        {"Escape released", release(Key::Escape), PlayerKey, PlayerKey, Nowhere},
        {"F1", press(Key::F1), ToggleOverlay, ToggleOverlay, ToggleOverlay},
        {"F1 repeated", press(Key::F1, true), PlayerKey, PlayerKey, Nowhere},
        {"Equal", press(Key::Equal), FastForwardKey, FastForwardKey, FastForwardKey},
        {"F released", release(Key::KeyF), FastForwardKey, FastForwardKey, FastForwardKey},
        {"keypad plus", press(Key::NumpadAdd), FastForwardKey, FastForwardKey, FastForwardKey},
        {"W", press(Key::KeyW), PlayerKey, PlayerKey, Nowhere},
        {"key without a code", gui::KeyInput{.pressed = true, .text = "x"}, Nowhere, Nowhere,
         Nowhere},
        {"mouse button", gui::MouseButtonInput{.pressed = true}, MouseButton, MouseButton,
         Nowhere},
        {"focus lost", gui::FocusLost{}, FocusLost, FocusLost, Nowhere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(route_event(c.event, captured), c.captured);
        EXPECT_EQ(route_event(c.event, free), c.free);
        EXPECT_EQ(route_event(c.event, gui_over_free), c.gui_over_free);
        // With the mouse captured the GUI's use of an event does not hold it back.
        EXPECT_EQ(route_event(c.event, {.mouse_captured = true, .gui_used = true}), c.captured);
    }
}

TEST(KeyRouting, TheConsoleKeyIsThePhysicalKeyOrItsCharacters) {
    EXPECT_TRUE(is_console_toggle(press(gui::Key::Backquote)));
    EXPECT_TRUE(is_console_toggle(gui::KeyInput{.key = gui::Key::Digit2, .pressed = true,
                                                .text = "`"}));
    EXPECT_TRUE(is_console_toggle(gui::KeyInput{.pressed = true, .text = "~"}));
    EXPECT_FALSE(is_console_toggle(press(gui::Key::Backquote, true)));
    EXPECT_FALSE(is_console_toggle(release(gui::Key::Backquote)));
    EXPECT_FALSE(is_console_toggle(gui::KeyInput{.key = gui::Key::KeyA, .pressed = true,
                                                 .text = "a"}));
}

}  // namespace
}  // namespace quorvel::game
