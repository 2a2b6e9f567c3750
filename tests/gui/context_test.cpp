#include "gui/context.h"

#include <imgui.h>

#include <gtest/gtest.h>

namespace quorvel::gui {
namespace {

GuiContext make_context(FontOptions fonts = {}) {
    auto gui = GuiContext::create({.fonts = std::move(fonts)});
    if (!gui) throw std::runtime_error(gui.error().message());
    return std::move(*gui);
}

constexpr FrameInput screen{.width = 200, .height = 100};

// One frame with a button at the top-left of a fixed window; whether it was clicked.
bool button_frame(GuiContext& gui) {
    gui.begin_frame(screen);
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({200, 100});
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
    const bool clicked = ImGui::Button("Press", {100, 40});
    ImGui::End();
    gui.end_frame();
    return clicked;
}

TEST(GuiInput, AClickWithinOneFrameStillClicks) {
    auto gui = make_context();
    EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr) << "no imgui.ini in the working directory";
    button_frame(gui);
    // Whether the GUI takes pointer events follows where the pointer was in the last frame.
    EXPECT_FALSE(gui.handle_event(PointerMoved{30, 20}));
    button_frame(gui);
    // Press and release both arrive before the next frame: the GUI sees the press in that
    // frame and the release in the one after, which is when a button reports its click.
    EXPECT_TRUE(gui.handle_event(MouseButtonInput{.button = MouseButton::Left, .pressed = true,
                                                  .x = 30, .y = 20}));
    gui.handle_event(MouseButtonInput{.button = MouseButton::Left, .pressed = false, .x = 30,
                                      .y = 20});
    EXPECT_FALSE(button_frame(gui));
    EXPECT_TRUE(ImGui::GetIO().MouseDown[0]);
    EXPECT_TRUE(button_frame(gui));
    EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
    EXPECT_FALSE(button_frame(gui)) << "one click, once";
    // Outside every window the pointer is not the GUI's.
    gui.handle_event(PointerMoved{-50, -50});
    button_frame(gui);
    EXPECT_FALSE(gui.handle_event(PointerMoved{-40, -40}));
}

TEST(GuiInput, KeysLatchTheSameWayAndFocusLossReleasesThem) {
    auto gui = make_context();
    gui.begin_frame(screen);
    gui.end_frame();
    gui.handle_event(KeyInput{.key = Key::Enter, .pressed = true});
    gui.handle_event(KeyInput{.key = Key::Enter, .pressed = false});
    gui.begin_frame(screen);
    EXPECT_TRUE(key_pressed(Key::Enter));
    EXPECT_TRUE(key_down(Key::Enter));
    gui.end_frame();
    gui.begin_frame(screen);
    EXPECT_FALSE(key_down(Key::Enter));
    EXPECT_FALSE(key_pressed(Key::Enter));
    gui.end_frame();
    // A key held while the window loses focus is let go.
    gui.handle_event(KeyInput{.key = Key::ShiftLeft, .pressed = true});
    gui.handle_event(FocusLost{});
    gui.begin_frame(screen);
    EXPECT_FALSE(ImGui::GetIO().KeyShift);
    gui.end_frame();
}

TEST(GuiInput, TypedTextReachesAFocusedField) {
    auto gui = make_context();
    char text[32] = "";
    const auto frame = [&] {
        gui.begin_frame(screen);
        ImGui::SetNextWindowPos({0, 0});
        ImGui::Begin("field", nullptr, ImGuiWindowFlags_NoDecoration);
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##text", text, sizeof text);
        ImGui::End();
        gui.end_frame();
    };
    // Focus asked for in the first frame takes hold in the second and shows in the third.
    frame();
    frame();
    frame();
    EXPECT_TRUE(gui.handle_event(KeyInput{.key = Key::KeyZ, .pressed = true, .text = "ž"}));
    gui.handle_event(TextInput{"ы"});
    frame();
    EXPECT_STREQ(text, "žы");
}

TEST(GuiFonts, EveryBakedSizeHasTheGlyphsAndTextPicksTheNearestLargerSize) {
    auto gui = make_context({.proportional_sizes = {13, 20, 32}, .monospace_sizes = {15}});
    const auto& fonts = gui.fonts();
    for (const auto family : {FontFamily::Proportional, FontFamily::Monospace})
        for (const float size : fonts.sizes(family)) {
            ImFont* font = fonts.pick(family, size);
            EXPECT_EQ(font->FontSize, size);
            // Latin-1 (with the middle dot), Latin Extended-A, Cyrillic and the arrows.
            for (const ImWchar c : {u'A', u'é', u'·', u'Ł', u'ő', u'Ж', u'я', u'↑', u'↓', u'←',
                                    u'→'})
                EXPECT_NE(font->FindGlyphNoFallback(c), nullptr)
                    << "U+" << std::hex << int{c} << " at " << size;
        }
    const auto picked = [&](FontFamily family, float points) {
        return fonts.pick(family, points)->FontSize;
    };
    EXPECT_EQ(picked(FontFamily::Proportional, 10), 13);
    EXPECT_EQ(picked(FontFamily::Proportional, 13), 13);
    EXPECT_EQ(picked(FontFamily::Proportional, 14), 20);
    EXPECT_EQ(picked(FontFamily::Proportional, 31.5f), 32);
    EXPECT_EQ(picked(FontFamily::Proportional, 60), 32) << "none larger: the largest";
    EXPECT_EQ(picked(FontFamily::Monospace, 9), 15);
    // At 2 pixels a point, 10-point text needs 20 pixels.
    gui.begin_frame({.width = 100, .height = 100, .pixels_per_point = 2.0f});
    EXPECT_EQ(picked(FontFamily::Proportional, 10), 20);
    gui.end_frame();
    // Measured text scales with its size; a wrap width breaks it into lines.
    const auto small = fonts.measure(FontFamily::Proportional, 10, "Quorvel");
    const auto large = fonts.measure(FontFamily::Proportional, 20, "Quorvel");
    EXPECT_NEAR(large.x, 2 * small.x, 2.0f);
    const auto wrapped = fonts.measure(FontFamily::Proportional, 10, "one two three", 30);
    EXPECT_GE(wrapped.y, 2.5f * small.y);
}

TEST(GuiFonts, AFamilyWithoutSizesBorrowsTheOther) {
    auto gui = make_context({.proportional_sizes = {}, .monospace_sizes = {18}});
    EXPECT_EQ(gui.fonts().pick(FontFamily::Proportional, 12)->FontSize, 18);
}

TEST(GuiTextures, RegisteredTexturesAreNamedInDrawListsWithoutAGpu) {
    auto gui = make_context();
    auto& registry = gui.textures();
    const std::size_t before = registry.size();  // the font atlas
    RgbaImage image{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
    auto texture = registry.add("MenuArt.Logo1", image, {.filter = TextureFilter::Linear,
                                                         .logical_width = 256,
                                                         .logical_height = 128});
    ASSERT_TRUE(texture) << texture.error().message();
    EXPECT_EQ(registry.size(), before + 1);
    EXPECT_EQ(texture->width(), 256.0f);
    EXPECT_EQ(texture->pixel_width(), 2u);
    gui.begin_frame(screen);
    ImGui::GetBackgroundDrawList()->AddImage(texture->id(), {0, 0}, {20, 10});
    const auto& data = gui.end_frame();
    bool found = false;
    for (int i = 0; i < data.CmdListsCount; ++i)
        for (const auto& command : data.CmdLists[i]->CmdBuffer)
            if (const auto* info = registry.find(command.TextureId);
                info && info->name == "MenuArt.Logo1") {
                found = true;
                EXPECT_EQ(info->filter, TextureFilter::Linear);
            }
    EXPECT_TRUE(found);
    // Once uploaded (the painter lets go of its upload), the last handle releases the id.
    registry.take_uploads().clear();
    void* id = texture->id();
    texture = TextureHandle{};
    EXPECT_EQ(registry.find(id), nullptr);
    const auto released = registry.take_releases();
    EXPECT_NE(std::find(released.begin(), released.end(), id), released.end());
}

TEST(GuiTextures, RefusesPixelsThatDoNotFitTheirSize) {
    auto gui = make_context();
    auto& registry = gui.textures();
    const auto fails = [&](RgbaImage image) {
        auto texture = registry.add("Bad", std::move(image));
        return texture ? std::string{"added"} : texture.error().message();
    };
    EXPECT_EQ(fails({2, 2, std::vector<std::uint8_t>(15)}),
              "texture `Bad` of 2 x 2 texels does not match its 15 bytes of RGBA");
    EXPECT_EQ(fails({0, 0, {}}),
              "texture `Bad` of 0 x 0 texels does not match its 0 bytes of RGBA");
    EXPECT_EQ(fails({0xffffffffu, 0xffffffffu, {}}),
              "texture `Bad` of 4294967295 x 4294967295 texels does not match its 0 bytes of RGBA");
    registry.set_max_texture_size(4);
    EXPECT_EQ(fails({8, 1, std::vector<std::uint8_t>(32)}),
              "texture `Bad` of 8 x 1 exceeds the GPU's limit of 4 texels a side");
}

}  // namespace
}  // namespace quorvel::gui
