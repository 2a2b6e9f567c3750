#pragma once

#include <imgui.h>

#include "menu_draw.h"
#include "support/draw_probe.h"

namespace quorvel::game::test {

using support::DrawnText;
using support::DrawProbe;

// Lays out one frame with the driver and reads back what it drew, texts included.
inline DrawProbe probe(MenuDriver& driver) {
    driver.run();
    return DrawProbe::read(test_gui().draw_data(), test_gui().textures());
}

// Puts the pointer away from every control, for the next frame.
inline void pointer_away() { test_gui().handle_event(gui::PointerMoved{-100.0f, -100.0f}); }

// The middle of a picture laid out at (x, y) with its own size: where to click it.
inline ImVec2 middle(const UiTexture& picture, float x, float y) {
    return {x + picture.width / 2, y + picture.height / 2};
}

}  // namespace quorvel::game::test
