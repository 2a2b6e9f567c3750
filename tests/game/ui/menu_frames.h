#pragma once

#include <chrono>
#include <stdexcept>
#include <utility>

#include "game/app/ui/game_ui.h"
#include "gui/context.h"
#include "menu_fixture.h"
#include "support/draw_probe.h"

namespace quorvel::game::test {

// The menus loaded once per program from the small catalogue, for tests to copy and change.
inline const GameUi& loaded_menus() {
    static const GameUi ui = [] {
        auto loaded = GameUi::load(test_gui(), shared_menu_game().paths(), {});
        if (!loaded) throw std::runtime_error{loaded.error().message()};
        return std::move(*loaded);
    }();
    return ui;
}

// The loaded menus, open on `page` during play.
inline GameUi menus_on(Page page) {
    GameUi ui = loaded_menus();
    ui.menu_open = true;
    ui.front_end = false;
    ui.page = page;
    return ui;
}

// The middle of a picture laid out at (x, y) with its own size: where to click it.
inline ImVec2 middle(const UiTexture& picture, float x, float y) {
    return {x + picture.width / 2, y + picture.height / 2};
}

using support::DrawnPicture;
using support::DrawnText;
using support::DrawProbe;

// Lays the menus out frame by frame on a 640 x 480 screen, so frame units are points, with a
// pointer that moves and clicks between frames.
class MenuFrames {
public:
    using Clock = GameUi::Clock;

    explicit MenuFrames(GameUi& ui) : m_ui{ui} { move_to(-100.0f, -100.0f); }

    DrawProbe frame(Clock::time_point now = {}) {
        gui::GuiContext& gui = test_gui();
        gui.begin_frame({.width = 640.0f, .height = 480.0f});
        m_ui.ui(gui, now);
        return DrawProbe::read(gui.end_frame(), gui.textures());
    }
    void move_to(float x, float y, Clock::time_point now = {}) {
        test_gui().handle_event(gui::PointerMoved{x, y});
        frame(now);
    }
    // Clicks at (x, y): the pointer moves there, presses and lets go; returns the frame in
    // which the click counts.
    DrawProbe click(float x, float y, Clock::time_point now = {}) {
        move_to(x, y, now);
        gui::GuiContext& gui = test_gui();
        gui.handle_event(gui::MouseButtonInput{.button = gui::MouseButton::Left,
                                               .pressed = true, .x = x, .y = y});
        gui.handle_event(gui::MouseButtonInput{.button = gui::MouseButton::Left,
                                               .pressed = false, .x = x, .y = y});
        frame(now);
        return frame(now);
    }

private:
    GameUi& m_ui;
};

}  // namespace quorvel::game::test
