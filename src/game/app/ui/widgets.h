#pragma once

#include <cstdint>
#include <string_view>

#include <imgui.h>

#include "game/app/ui/images.h"
#include "gui/fonts.h"

namespace quorvel::game {

// The menus and the HUD are laid out in a frame of 640 x 480 units, scaled by one factor into
// the GUI's content rectangle and centred in it. Every position, size and font size of the
// pages is in these units.
inline constexpr float menu_frame_width = 640.0f;
inline constexpr float menu_frame_height = 480.0f;

// The sizes the GUI bakes the proportional font at, in pixels: the menus' text of 10 to 18
// units at the frame scales of the usual internal resolutions, each drawn from the nearest
// larger size.
[[nodiscard]] inline gui::FontOptions menu_font_options() {
    return {.proportional_sizes = {12.0f, 16.0f, 20.0f, 26.0f, 32.0f, 40.0f}};
}

// Where the frame lies on the screen: its top-left corner and the points per unit.
struct MenuFrame {
    ImVec2 origin{0.0f, 0.0f};
    float scale = 1.0f;

    // The frame fitted into the rectangle `min`..`max` (points): scale = the smaller of
    // width / 640 and height / 480, never below 0.01, and centred.
    [[nodiscard]] static MenuFrame fit(ImVec2 min, ImVec2 max);

    [[nodiscard]] ImVec2 point(float x, float y) const {
        return {origin.x + x * scale, origin.y + y * scale};
    }
    [[nodiscard]] ImVec2 size(float width, float height) const {
        return {width * scale, height * scale};
    }
    [[nodiscard]] ImVec2 max() const { return point(menu_frame_width, menu_frame_height); }
};

// An opaque or translucent colour as the draw lists take it.
[[nodiscard]] constexpr ImU32 rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                   std::uint8_t a = 255) {
    return IM_COL32(r, g, b, a);
}

// The menus' colours.
namespace menu_color {
inline constexpr ImU32 white = rgba(255, 255, 255);
inline constexpr ImU32 black = rgba(0, 0, 0);
inline constexpr ImU32 hover_red = rgba(255, 0, 0);       // a text button under the pointer
inline constexpr ImU32 label_red = rgba(250, 4, 30);      // the label of a picture button
inline constexpr ImU32 button_purple = rgba(91, 69, 113);
inline constexpr ImU32 button_purple_hovered = rgba(131, 102, 154);
inline constexpr ImU32 parchment = rgba(236, 217, 156);
inline constexpr ImU32 purple = rgba(96, 0, 96);
inline constexpr ImU32 blue = rgba(20, 60, 210);
inline constexpr ImU32 gold = rgba(221, 190, 91);
inline constexpr ImU32 magenta = rgba(255, 0, 255);
inline constexpr ImU32 panel = rgba(37, 25, 15, 248);
inline constexpr ImU32 list_panel = rgba(218, 196, 125);
inline constexpr ImU32 list_highlight = rgba(139, 118, 70);
}  // namespace menu_color

// Which point of a text lies on the position it is drawn at.
enum class TextAnchor : std::uint8_t { TopLeft, Centre, LeftCentre };

// What the pages and the HUD draw with: the frame, a draw list of the GUI and the fonts, all
// borrowed for one frame. Positions and sizes are frame units.
struct MenuPainter {
    MenuFrame frame;
    ImDrawList* list = nullptr;
    const gui::Fonts* fonts = nullptr;

    // A picture at its own size, full texture, white tint.
    void picture(const UiTexture& picture, float x, float y) const;
    // A picture over the rectangle (x, y, width, height) showing the texture from uv0 to uv1.
    void picture(const UiTexture& picture, float x, float y, float width, float height,
                 ImVec2 uv0 = {0.0f, 0.0f}, ImVec2 uv1 = {1.0f, 1.0f}) const;
    // A picture filling the rectangle and cut, not shrunk, to it: it shows u up to
    // min(its width, the rectangle's) / its width, and likewise v, so a larger picture keeps
    // its top-left part at its own scale and a smaller one is stretched.
    void cropped(const UiTexture& picture, float x, float y, float width, float height) const;
    // A filled rectangle; its corner radius is round(radius · scale) points, 0 to 255.
    void fill(float x, float y, float width, float height, ImU32 color, float radius = 0.0f) const;
    // Text of the proportional family at `size` units, anchored on (x, y); with a wrap width
    // (units) it breaks into lines. Returns its size in units.
    ImVec2 text(std::string_view text, float x, float y, float size, ImU32 color,
                TextAnchor anchor = TextAnchor::TopLeft, float wrap_width = 0.0f) const;
    // The size in units that text() would give.
    [[nodiscard]] ImVec2 measure(std::string_view text, float size, float wrap_width = 0.0f) const;
};

// How a window of the menus stacks: the page's stays behind whatever is clicked; an overlay
// (an open list, a question box) comes to the front when it appears, so the clicks inside it
// are its own and reach no control beneath; the HUD's takes no input at all.
enum class MenuLayer : std::uint8_t { Page, Overlay, Hud };

// A GUI window of the menus over the screen rectangle `min`..`min + size`: no title, frame,
// background, padding or scrolling, fixed in place. Open while it lives; it draws into
// draw_list(), clipped to its rectangle.
class MenuWindow {
public:
    MenuWindow(const char* name, ImVec2 min, ImVec2 size, MenuLayer layer);
    MenuWindow(const MenuWindow&) = delete;
    MenuWindow& operator=(const MenuWindow&) = delete;
    ~MenuWindow();
    [[nodiscard]] ImDrawList* draw_list() const { return m_list; }

private:
    ImDrawList* m_list = nullptr;
};

// The menus' controls. Each lays out one rectangle in frame units, asks the GUI how the
// pointer (or the keyboard's activation) treats it this frame, paints itself and reports what
// happened; none keeps state or changes the menu. Call inside a GUI window covering the frame.
// A widget's identity comes from its kind's salt, its position and the window's identity, so
// it is the same every frame; two widgets of one kind must not share a position in a window.

// A text button of 140 x 25 at (x, y): white, red under the pointer. True when clicked.
bool menu_button(const MenuPainter& ui, std::string_view label, float x, float y);
// A 134 x 18 row at (x, y) with black text; under the pointer `hover` shows behind it.
bool option_button(const MenuPainter& ui, const UiTexture& hover, std::string_view label,
                   float x, float y);
// A 134 x 25 slider at (159, y) on `value` (0..1). Pressing or dragging sets the value from
// the pointer, clamped; true when it moved by more than the single-precision epsilon.
bool option_slider(const MenuPainter& ui, const UiTexture& track_hover, const UiTexture& knob,
                   float& value, float y);
// A purple rounded button of `width` x 22 at (x, y) with white text.
bool graphics_button(const MenuPainter& ui, std::string_view label, float x, float y,
                     float width);
// A 245 x 25 slider at (205, y) on a purple track, with the rule of option_slider.
bool graphics_slider(const MenuPainter& ui, const UiTexture& knob, float& value, float y);
// The value with two decimals beside a graphics slider, and a reset arrow button at
// (505, y + 1.5). True when the arrow was clicked.
bool graphics_slider_reset(const MenuPainter& ui, float y, float value);
// A 12 x 12 tick box at (x, y) and its label beside it; the whole 160 x 18 row is the target.
bool option_checkbox(const MenuPainter& ui, const UiTexture& unchecked, const UiTexture& checked,
                     std::string_view label, ImU32 label_color, bool is_checked, float x,
                     float y);
// A picture button at (x, y) of the up picture's size; under the pointer the over picture is
// stretched over the same rectangle. A label, when not empty, is red, white under the pointer.
bool textured_button(const MenuPainter& ui, const UiTexture& up, const UiTexture& over,
                     std::string_view label, float x, float y);

}  // namespace quorvel::game
