/*
 * Immediate-mode menu widgets drawn with Dear ImGui in a fixed virtual frame, which MenuFrame::fit
 * scales and centres inside an area of the screen. MenuWindow begins a borderless ImGui window for
 * one layer and ends it on destruction, so widgets are drawn between the two. MenuPainter converts
 * frame units to screen points and draws pictures, fills and text into its draw list. Each widget
 * function calls interact to register its rectangle and learn hover, hold and click, draws itself
 * from that state, and returns whether it was clicked or its value changed this frame.
 */
#include "game/app/ui/widgets.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>
#include <imgui_internal.h>

namespace quorvel::game {

namespace {

// How the pointer treats one widget's rectangle this frame.
struct Interaction {
    // Screen rectangle in points, after the frame's scale and offset are applied.
    ImRect box;
    bool hovered = false;
    bool held = false;
    bool clicked = false;
};

// Registers a clickable rectangle (frame units) under an identity made of the window's own,
// the widget kind's salt and the position's bits, and asks how the pointer treats it.
Interaction interact(const MenuPainter& ui, std::string_view salt, float x, float y, float width,
                     float height) {
    // Two widgets in one window need a different salt or position to get distinct ids. A widget
    // that moves therefore gets a new identity.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGuiID id = ImHashStr(salt.data(), salt.size(), window->IDStack.back());
    const std::uint32_t x_bits = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t y_bits = std::bit_cast<std::uint32_t>(y);
    id = ImHashData(&x_bits, sizeof x_bits, id);
    id = ImHashData(&y_bits, sizeof y_bits, id);

    const ImVec2 min = ui.frame.point(x, y);
    const ImVec2 size = ui.frame.size(width, height);
    Interaction out{ImRect{min, {min.x + size.x, min.y + size.y}}};
    // A press held over several frames (a slider's drag) stays the widget's only while the
    // widget says every frame that it still exists.
    ImGui::KeepAliveID(id);
    // ItemAdd returns false for a rectangle that is clipped away, and the widget then reports no
    // hover, hold or click.
    if (ImGui::ItemAdd(out.box, id))
        out.clicked = ImGui::ButtonBehavior(out.box, id, &out.hovered, &out.held);
    return out;
}

void hand_cursor_when(bool hovered) {
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

// The slider rule: while the pointer presses or drags the slider, its position across the
// whole rectangle is the value, clamped; a move within the epsilon is no change.
bool slide(const Interaction& slider, float& value) {
    // Only a mouse-driven press moves the value; keyboard or gamepad activation and an invalid
    // pointer leave it alone. Example: a slider pressed halfway across its width sets the value to
    // 0.5, whatever the scale.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    if (!(slider.clicked || slider.held) || g.ActiveIdSource != ImGuiInputSource_Mouse ||
        !ImGui::IsMousePosValid(&pointer))
        return false;
    const float t = std::clamp((pointer.x - slider.box.Min.x) / slider.box.GetWidth(), 0.0f, 1.0f);
    // changed compares against the old value, but the new value is stored even when the move is
    // within epsilon.
    const bool changed = std::abs(t - value) > FLT_EPSILON;
    value = t;
    return changed;
}

constexpr float slider_height = 25.0f;
constexpr float knob_width = 9.0f;
constexpr float track_top = 8.0f;
constexpr float track_height = 9.0f;

}  // namespace

// The smaller of the two ratios keeps the whole frame inside the area. Along the other axis the
// frame is centred, leaving equal margins on both sides.
MenuFrame MenuFrame::fit(ImVec2 min, ImVec2 max) {
    const float width = max.x - min.x;
    const float height = max.y - min.y;
    // fmax: a rectangle of no size (or NaN) still gives a usable scale.
    const float scale =
        std::fmax(std::fmin(width / menu_frame_width, height / menu_frame_height), 0.01f);
    const ImVec2 centre{min.x + width * 0.5f, min.y + height * 0.5f};
    return {{centre.x - 0.5f * menu_frame_width * scale,
             centre.y - 0.5f * menu_frame_height * scale},
            scale};
}

MenuWindow::MenuWindow(const char* name, ImVec2 min, ImVec2 size, MenuLayer layer) {
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                             ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoScrollWithMouse;
    // Page windows never come to the front when clicked, so overlays stay above them. HUD windows
    // also take no input, focus or navigation.
    if (layer == MenuLayer::Page) flags |= ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (layer == MenuLayer::Hud)
        flags |= ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBringToFrontOnFocus |
                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    ImGui::SetNextWindowPos(min);
    ImGui::SetNextWindowSize(size);
    // Without padding or border the window's clip rectangle is its whole rectangle.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {1.0f, 1.0f});
    ImGui::Begin(name, nullptr, flags);
    // The style values are popped right after Begin has used them, so they do not carry over to
    // windows begun later.
    ImGui::PopStyleVar(3);
    // A window that reappears keeps its old place in the stack: an overlay is put in front.
    if (layer == MenuLayer::Overlay && ImGui::IsWindowAppearing())
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    m_list = ImGui::GetWindowDrawList();
}

// Pairs with the constructor's Begin. ImGui needs End even when Begin reports the window hidden,
// and this call is unconditional.
MenuWindow::~MenuWindow() { ImGui::End(); }

void MenuPainter::picture(const UiTexture& texture, float x, float y) const {
    // Draws at the texture's own size in frame units, so a 256-pixel piece covers 256 frame units.
    picture(texture, x, y, texture.width, texture.height);
}

void MenuPainter::picture(const UiTexture& texture, float x, float y, float width, float height,
                          ImVec2 uv0, ImVec2 uv1) const {
    const ImVec2 min = frame.point(x, y);
    const ImVec2 size = frame.size(width, height);
    list->AddImage(texture.texture.id(), min, {min.x + size.x, min.y + size.y}, uv0, uv1,
                   menu_color::white);
}

void MenuPainter::cropped(const UiTexture& texture, float x, float y, float width,
                          float height) const {
    // part is the fraction of the texture shown. A 134-wide box over a 200-wide texture shows u up
    // to 0.67, while a box wider than the texture stops at 1 and stretches it. A zero-size texture
    // uses the whole range.
    const auto part = [](float own, float shown) {
        return own > 0.0f ? std::min(own, shown) / own : 1.0f;
    };
    picture(texture, x, y, width, height, {0.0f, 0.0f},
            {part(texture.width, width), part(texture.height, height)});
}

void MenuPainter::fill(float x, float y, float width, float height, ImU32 color,
                       float radius) const {
    const ImVec2 min = frame.point(x, y);
    const ImVec2 size = frame.size(width, height);
    // The radius is scaled and rounded like the other sizes, then clamped to 0..255. Zero turns
    // corner rounding off.
    const float rounding = std::clamp(std::round(radius * frame.scale), 0.0f, 255.0f);
    list->AddRectFilled(min, {min.x + size.x, min.y + size.y}, color, rounding,
                        rounding > 0.0f ? ImDrawFlags_RoundCornersAll : ImDrawFlags_None);
}

// Fonts are measured at the scaled size and the result is divided back, so the extent is in frame
// units. Example: at scale 2, size 14 is measured at 28 points and halved.
ImVec2 MenuPainter::measure(std::string_view text, float size, float wrap_width) const {
    const float s = frame.scale;
    const ImVec2 points =
        fonts->measure(gui::FontFamily::Proportional, size * s, text, wrap_width * s);
    return {points.x / s, points.y / s};
}

ImVec2 MenuPainter::text(std::string_view text, float x, float y, float size, ImU32 color,
                         TextAnchor anchor, float wrap_width) const {
    const ImVec2 extent = measure(text, size, wrap_width);
    ImVec2 top_left{x, y};
    // Centre and LeftCentre shift the top-left corner by half the measured extent; TopLeft uses
    // (x, y) as given.
    if (anchor == TextAnchor::Centre) top_left = {x - extent.x * 0.5f, y - extent.y * 0.5f};
    if (anchor == TextAnchor::LeftCentre) top_left = {x, y - extent.y * 0.5f};
    const float s = frame.scale;
    fonts->draw(*list, gui::FontFamily::Proportional, size * s,
                frame.point(top_left.x, top_left.y), color, text, wrap_width * s);
    return extent;
}

bool menu_button(const MenuPainter& ui, std::string_view label, float x, float y) {
    constexpr float width = 140.0f, height = 25.0f;
    // The label is the id salt, so menu buttons need distinct labels or positions.
    const Interaction button = interact(ui, label, x, y, width, height);
    hand_cursor_when(button.hovered);
    ui.text(label, x + width / 2, y + height / 2, 16.0f,
            button.hovered ? menu_color::hover_red : menu_color::white, TextAnchor::Centre);
    return button.clicked;
}

bool option_button(const MenuPainter& ui, const UiTexture& hover, std::string_view label,
                   float x, float y) {
    constexpr float width = 134.0f, height = 18.0f;
    const Interaction button = interact(ui, "option", x, y, width, height);
    if (button.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The hover picture is drawn before the label, so the label shows on top of it.
        ui.cropped(hover, x, y, width, height);
    }
    ui.text(label, x + width / 2, y + height / 2, 10.0f, menu_color::black, TextAnchor::Centre);
    return button.clicked;
}

bool option_slider(const MenuPainter& ui, const UiTexture& track_hover, const UiTexture& knob,
                   float& value, float y) {
    constexpr float x = 159.0f, width = 134.0f;
    const Interaction slider = interact(ui, "slider", x, y, width, slider_height);
    const bool changed = slide(slider, value);
    if (slider.hovered) ui.cropped(track_hover, x, y + track_top, width, track_height);
    // The knob's left edge travels across width minus its own width: at value 1 it sits at x +
    // 125, flush with the right end.
    ui.cropped(knob, x + (width - knob_width) * value, y, knob_width, slider_height);
    return changed;
}

bool graphics_button(const MenuPainter& ui, std::string_view label, float x, float y,
                     float width) {
    constexpr float height = 22.0f;
    const Interaction button = interact(ui, "graphics option", x, y, width, height);
    hand_cursor_when(button.hovered);
    ui.fill(x, y, width, height,
            button.hovered ? menu_color::button_purple_hovered : menu_color::button_purple, 4.0f);
    ui.text(label, x + width / 2, y + height / 2, 11.0f, menu_color::white, TextAnchor::Centre);
    return button.clicked;
}

bool graphics_slider(const MenuPainter& ui, const UiTexture& knob, float& value, float y) {
    constexpr float x = 205.0f, width = 245.0f;
    const Interaction slider = interact(ui, "graphics slider", x, y, width, slider_height);
    const bool changed = slide(slider, value);
    // The track is filled on every frame and only recoloured on hover, unlike option_slider, which
    // draws its track only while hovered.
    ui.fill(x, y + track_top, width, track_height,
            slider.hovered ? menu_color::button_purple_hovered : menu_color::button_purple, 4.0f);
    // Here the knob travels 245 - 9 = 236 units across the track.
    ui.cropped(knob, x + (width - knob_width) * value, y, knob_width, slider_height);
    return changed;
}

bool graphics_slider_reset(const MenuPainter& ui, float y, float value) {
    // Shows the value to two decimals beside a 30-unit reset button. Only the button's click is
    // returned; resetting the value is left to the caller.
    ui.text(fmt::format("{:.2f}", value), 478.0f, y + 12.5f, 10.0f, menu_color::parchment,
            TextAnchor::Centre);
    return graphics_button(ui, "<-", 505.0f, y + 1.5f, 30.0f);
}

bool option_checkbox(const MenuPainter& ui, const UiTexture& unchecked, const UiTexture& checked,
                     std::string_view label, ImU32 label_color, bool is_checked, float x,
                     float y) {
    // The 160 by 18 click area covers the label too, not only the 12-unit box.
    const Interaction box = interact(ui, "check", x, y, 160.0f, 18.0f);
    ui.cropped(is_checked ? checked : unchecked, x, y, 12.0f, 12.0f);
    ui.text(label, x + 17.0f, y + 8.0f, 10.0f, label_color, TextAnchor::LeftCentre);
    return box.clicked;
}

bool textured_button(const MenuPainter& ui, const UiTexture& up, const UiTexture& over,
                     std::string_view label, float x, float y) {
    const Interaction button = interact(ui, "texture button", x, y, up.width, up.height);
    hand_cursor_when(button.hovered);
    // Both states are drawn at the up texture's size, so a hover picture of another size is scaled
    // to fit it.
    ui.picture(button.hovered ? over : up, x, y, up.width, up.height);
    if (!label.empty())
        ui.text(label, x + up.width / 2, y + up.height / 2, 16.0f,
                button.hovered ? menu_color::white : menu_color::label_red, TextAnchor::Centre);
    return button.clicked;
}

}  // namespace quorvel::game
