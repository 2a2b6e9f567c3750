#include "game/app/ui/widgets.h"

#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "menu_draw.h"

namespace quorvel::game {
namespace {

using test::DrawnFrame;
using test::test_gui;
using test::test_picture;

constexpr gui::FrameInput widget_screen{.width = 640, .height = 480};

// One frame with the widgets `body` lays out in a window over the whole 640 x 480 frame
// (scale 1, so frame units are points).
DrawnFrame widget_frame(const std::function<void(const MenuPainter&)>& body) {
    gui::GuiContext& gui = test_gui();
    gui.begin_frame(widget_screen);
    {
        const MenuWindow window{"widget test", {0, 0}, {640, 480}, MenuLayer::Page};
        body(MenuPainter{MenuFrame::fit({0, 0}, {640, 480}), window.draw_list(), &gui.fonts()});
    }
    return DrawnFrame{gui.end_frame(), gui};
}

void widget_pointer(float x, float y) { test_gui().handle_event(gui::PointerMoved{x, y}); }
void widget_button(bool down) {
    const ImVec2 p = ImGui::GetIO().MousePos;
    test_gui().handle_event(gui::MouseButtonInput{.pressed = down, .x = p.x, .y = p.y});
}

TEST(MenuWidgets, SlidersTakeTheClampedPointerAndIgnoreMovesWithinEpsilon) {
    const UiTexture track = test_picture("track", 134, 9);
    const UiTexture knob = test_picture("knob", 9, 25);
    float value = 0.5f;
    bool changed = false;
    const auto slider = [&] {
        widget_frame([&](const MenuPainter& ui) {
            changed = option_slider(ui, track, knob, value, 100.0f);
        });
        return changed;
    };
    slider();

    // A press at the left edge gives exactly 0.
    widget_pointer(159.0f, 110.0f);
    slider();
    widget_button(true);
    EXPECT_TRUE(slider());
    EXPECT_EQ(value, 0.0f);
    // Dragging past the right end gives exactly 1, and far outside the slider it keeps
    // following the pointer, clamped.
    widget_pointer(600.0f, 300.0f);
    EXPECT_TRUE(slider());
    EXPECT_EQ(value, 1.0f);
    widget_pointer(0.0f, 10.0f);
    EXPECT_TRUE(slider());
    EXPECT_EQ(value, 0.0f);
    widget_button(false);
    slider();

    // Pressing the knob where it stands is no change; nor is a value within the epsilon.
    value = 0.5f + 1e-8f;
    widget_pointer(159.0f + 67.0f, 110.0f);
    slider();
    widget_button(true);
    EXPECT_FALSE(slider());
    EXPECT_EQ(value, 0.5f);
    widget_button(false);
    slider();
    // The graphics slider follows the same rule over its own 245 units from x = 205.
    float graphics_value = 0.0f;
    widget_pointer(205.0f + 49.0f, 110.0f);  // the GUI floors the pointer to whole points
    widget_frame([&](const MenuPainter& ui) { graphics_slider(ui, knob, graphics_value, 100); });
    widget_button(true);
    widget_frame([&](const MenuPainter& ui) {
        EXPECT_TRUE(graphics_slider(ui, knob, graphics_value, 100));
    });
    EXPECT_EQ(graphics_value, 0.2f);
    widget_button(false);
    widget_frame([&](const MenuPainter& ui) { graphics_slider(ui, knob, graphics_value, 100); });
}

TEST(MenuWidgets, PicturesAreCutToTheirRectangleAtTheirOwnScale) {
    struct Case {
        float knob_width, knob_height;
        ImVec2 uv1;
    };
    // A knob wider than 9 units shows its left 9; a narrower one is stretched to 9.
    for (const Case c : {Case{18, 50, {0.5f, 0.5f}}, Case{4, 25, {1.0f, 1.0f}}}) {
        const UiTexture knob = test_picture("cut knob", c.knob_width, c.knob_height);
        const UiTexture track = test_picture("track", 134, 9);
        float value = 1.0f;
        widget_pointer(-10, -10);
        const DrawnFrame drawn = widget_frame([&](const MenuPainter& ui) {
            option_slider(ui, track, knob, value, 100.0f);
        });
        const auto knobs = drawn.named("cut knob");
        ASSERT_EQ(knobs.size(), 1u);
        EXPECT_FLOAT_EQ(knobs[0].min.x, 159.0f + 125.0f);
        EXPECT_FLOAT_EQ(knobs[0].max.x - knobs[0].min.x, 9.0f);
        EXPECT_FLOAT_EQ(knobs[0].max.y - knobs[0].min.y, 25.0f);
        EXPECT_EQ(knobs[0].uv0.x, 0.0f);
        EXPECT_FLOAT_EQ(knobs[0].uv1.x, c.uv1.x) << c.knob_width;
        EXPECT_FLOAT_EQ(knobs[0].uv1.y, c.uv1.y) << c.knob_height;
        // The track shows only under the pointer.
        EXPECT_TRUE(drawn.named("track").empty());
    }
}

TEST(MenuWidgets, APictureButtonKeepsTheUpPicturesRectangleUnderThePointer) {
    const UiTexture up = test_picture("up", 40, 20);
    const UiTexture over = test_picture("over", 64, 64);
    const auto frame = [&] {
        return widget_frame([&](const MenuPainter& ui) {
            textured_button(ui, up, over, "", 300.0f, 200.0f);
        });
    };
    widget_pointer(10, 10);
    frame();
    EXPECT_EQ(frame().named("up").size(), 1u);
    widget_pointer(310, 210);
    frame();
    const auto drawn = frame().named("over");
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].min.x, 300.0f);
    EXPECT_EQ(drawn[0].max.x, 340.0f);
    EXPECT_EQ(drawn[0].max.y, 220.0f);
    EXPECT_EQ(drawn[0].uv1.x, 1.0f);
    EXPECT_EQ(test_gui().cursor(), gui::Cursor::PointingHand);
    widget_pointer(-10, -10);
    frame();
}

TEST(MenuWidgets, IdentitiesAreStableAndTellEqualLabelsApart) {
    const UiTexture hover = test_picture("hover", 134, 18);
    const auto ids = [&] {
        std::vector<ImGuiID> out;
        widget_frame([&](const MenuPainter& ui) {
            menu_button(ui, "Play", 10, 10);
            out.push_back(ImGui::GetItemID());
            menu_button(ui, "Play", 10, 40);
            out.push_back(ImGui::GetItemID());
            option_button(ui, hover, "Play", 10, 10);
            out.push_back(ImGui::GetItemID());
            graphics_button(ui, "Play", 10, 10, 100);
            out.push_back(ImGui::GetItemID());
        });
        return out;
    };
    const auto first = ids();
    EXPECT_EQ(ids(), first);
    EXPECT_EQ(std::set<ImGuiID>(first.begin(), first.end()).size(), first.size());
}

TEST(MenuWidgets, OnlyTheClickedWidgetReports) {
    const UiTexture tick = test_picture("tick", 12, 12);
    bool check = false, menu = false, reset = false;
    std::optional<ImVec4> parchment_text;
    const auto frame = [&] {
        parchment_text = widget_frame([&](const MenuPainter& ui) {
            check = option_checkbox(ui, tick, tick, "Bloom", menu_color::gold, false,
                                    100, 100) || check;
            menu = menu_button(ui, "Go", 300, 100) || menu;
            reset = graphics_slider_reset(ui, 200, 0.666f) || reset;
        }).text(menu_color::parchment);
    };
    // The whole 160 x 18 row of a tick box is its target, far right of its label; a press
    // held for a few frames still clicks.
    widget_pointer(255, 115);
    frame();
    widget_button(true);
    frame();
    frame();
    frame();
    widget_button(false);
    frame();
    EXPECT_TRUE(check);
    EXPECT_FALSE(menu);
    EXPECT_FALSE(reset);
    // The reset arrow lies at (505, y + 1.5), 30 x 22.
    check = false;
    widget_pointer(520, 212);
    frame();
    widget_button(true);
    frame();
    widget_button(false);
    frame();
    EXPECT_TRUE(reset);
    EXPECT_FALSE(check);
    // The value beside the arrow has two decimals: 0.666 shows as "0.67".
    const auto value = parchment_text;
    ASSERT_TRUE(value);
    const float shown = test_gui().fonts().measure(gui::FontFamily::Proportional, 10, "0.67").x;
    EXPECT_NEAR(value->z - value->x, shown, 1.5f);
    EXPECT_NEAR((value->x + value->z) / 2, 478.0f, 1.5f);
    widget_pointer(-10, -10);
    frame();
}

}  // namespace
}  // namespace quorvel::game
