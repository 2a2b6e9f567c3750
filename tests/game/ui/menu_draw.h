#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "game/app/ui/game_ui.h"
#include "gui/context.h"
#include "menu_fixture.h"

namespace quorvel::game::test {

// One picture a frame drew: the registered texture's name, its screen rectangle, the texture
// coordinates at its two corners, its tint, the clip rectangle it was drawn under and the id
// of its texture.
struct DrawnImage {
    std::string name;
    ImVec2 min, max, uv0, uv1;
    ImU32 color = 0;
    ImVec4 clip;
    void* texture = nullptr;
};

// What a frame drew, read back from its draw data: the pictures in drawing order, and the
// untextured shapes and text by their colour.
class DrawnFrame {
public:
    DrawnFrame(const ImDrawData& data, gui::GuiContext& gui) {
        const void* font = gui.font_texture().id();
        for (int l = 0; l < data.CmdListsCount; ++l) {
            const ImDrawList& list = *data.CmdLists[l];
            const ImVec2 white = list._Data->TexUvWhitePixel;
            for (const ImDrawCmd& command : list.CmdBuffer) {
                if (command.UserCallback) continue;
                const auto vertex = [&](unsigned i) {
                    const auto index = list.IdxBuffer[static_cast<int>(command.IdxOffset + i)];
                    return list.VtxBuffer[static_cast<int>(command.VtxOffset + index)];
                };
                if (command.TextureId != font) {
                    const auto* info = gui.textures().find(command.TextureId);
                    // An image is two triangles over its corners: a, b, c and a, c, d.
                    for (unsigned i = 0; i + 6 <= command.ElemCount; i += 6) {
                        const ImDrawVert a = vertex(i), c = vertex(i + 2);
                        images.push_back({info ? info->name : std::string{}, a.pos, c.pos, a.uv,
                                          c.uv, a.col, command.ClipRect, command.TextureId});
                    }
                    continue;
                }
                for (unsigned i = 0; i < command.ElemCount; ++i) {
                    const ImDrawVert v = vertex(i);
                    const bool shape = v.uv.x == white.x && v.uv.y == white.y;
                    (shape ? m_shapes : m_glyphs).push_back(v);
                }
            }
        }
    }

    std::vector<DrawnImage> images;

    // The pictures drawn with the texture of that name, in drawing order.
    [[nodiscard]] std::vector<DrawnImage> named(std::string_view name) const {
        std::vector<DrawnImage> out;
        for (const DrawnImage& image : images)
            if (image.name == name) out.push_back(image);
        return out;
    }
    // The bounds of every untextured shape of exactly that colour, none when there is none.
    [[nodiscard]] std::optional<ImVec4> fill(ImU32 color) const { return bounds(m_shapes, color); }
    // The bounds of all the text of exactly that colour.
    [[nodiscard]] std::optional<ImVec4> text(ImU32 color) const { return bounds(m_glyphs, color); }

private:
    static std::optional<ImVec4> bounds(const std::vector<ImDrawVert>& vertices, ImU32 color) {
        std::optional<ImVec4> out;
        for (const ImDrawVert& v : vertices) {
            if (v.col != color) continue;
            if (!out) out = ImVec4{v.pos.x, v.pos.y, v.pos.x, v.pos.y};
            out->x = std::fmin(out->x, v.pos.x);
            out->y = std::fmin(out->y, v.pos.y);
            out->z = std::fmax(out->z, v.pos.x);
            out->w = std::fmax(out->w, v.pos.y);
        }
        return out;
    }
    std::vector<ImDrawVert> m_shapes;
    std::vector<ImDrawVert> m_glyphs;
};

// The pixels of the textures registered with the test GUI, to read what a frame shows where:
// taken from the registry as the painter would take them for upload.
class TexturePixels {
public:
    using Rgb = std::array<std::uint8_t, 3>;

    // Keeps the pixels of every texture registered since the last take.
    void take() {
        for (gui::TextureUpload& upload : test_gui().textures().take_uploads())
            m_uploads.push_back(std::move(upload));
    }
    // The colour of the topmost picture that is not transparent at the screen point, sampled
    // at its nearest texel as the menus' pictures are; none over no picture.
    [[nodiscard]] std::optional<Rgb> at(const DrawnFrame& frame, ImVec2 point) const {
        for (auto it = frame.images.rbegin(); it != frame.images.rend(); ++it) {
            const DrawnImage& image = *it;
            if (point.x < image.min.x || point.x >= image.max.x || point.y < image.min.y ||
                point.y >= image.max.y)
                continue;
            const gui::RgbaImage* pixels = find(image.texture);
            if (!pixels || pixels->width == 0 || pixels->height == 0) continue;
            const float fx = (point.x - image.min.x) / (image.max.x - image.min.x);
            const float fy = (point.y - image.min.y) / (image.max.y - image.min.y);
            const float u = image.uv0.x + fx * (image.uv1.x - image.uv0.x);
            const float v = image.uv0.y + fy * (image.uv1.y - image.uv0.y);
            const auto texel = [](float t, std::uint32_t size) {
                return std::min(static_cast<std::uint32_t>(std::max(t, 0.0f) * size), size - 1);
            };
            const std::size_t at = (std::size_t{texel(v, pixels->height)} * pixels->width +
                                    texel(u, pixels->width)) * 4;
            if (pixels->pixels[at + 3] == 0) continue;
            return Rgb{pixels->pixels[at], pixels->pixels[at + 1], pixels->pixels[at + 2]};
        }
        return std::nullopt;
    }

private:
    [[nodiscard]] const gui::RgbaImage* find(void* id) const {
        for (const gui::TextureUpload& upload : m_uploads)
            if (upload.id == id) return &upload.image();
        return nullptr;
    }
    std::vector<gui::TextureUpload> m_uploads;
};

// A picture of its own for a test, at a logical size of our choosing (one texel).
inline UiTexture test_picture(std::string name, float width, float height) {
    auto added = test_gui().textures().add(std::move(name), {1, 1, {255, 255, 255, 255}},
                                           {.logical_width = width, .logical_height = height});
    if (!added) throw std::runtime_error{added.error().message()};
    return {std::move(*added), width, height};
}

// Drives a GameUi frame by frame on a screen of a given size, with the pointer placed and
// pressed in frame units.
class MenuDriver {
public:
    explicit MenuDriver(GameUi& ui, float width = 640.0f, float height = 480.0f)
        : ui{ui}, screen{.width = width, .height = height} {}

    GameUi& ui;
    gui::FrameInput screen;
    GameUi::Clock::time_point now{std::chrono::seconds{1000}};

    [[nodiscard]] MenuFrame frame() const {
        return MenuFrame::fit({0.0f, 0.0f}, {screen.width, screen.height});
    }

    // Lays out one frame and reads back what it drew.
    DrawnFrame run() {
        gui::GuiContext& gui = test_gui();
        gui.begin_frame(screen);
        ui.ui(gui, now);
        return DrawnFrame{gui.end_frame(), gui};
    }
    void move(float x, float y) {
        const ImVec2 p = frame().point(x, y);
        test_gui().handle_event(gui::PointerMoved{p.x, p.y});
        run();
    }
    void press(bool down) {
        const ImVec2 p = ImGui::GetIO().MousePos;
        test_gui().handle_event(gui::MouseButtonInput{.pressed = down, .x = p.x, .y = p.y});
        run();
    }
    // A click at (x, y): the pointer moves there, the button goes down and comes up two
    // frames later, as a hand's click spans frames; returns the request the menu made by then.
    std::optional<Action> click(float x, float y) {
        (void)ui.take_action();
        move(x, y);
        press(true);
        run();
        press(false);
        return ui.take_action();
    }
    // A press at (x0, y0) dragged to (x1, y1) and let go there.
    std::optional<Action> drag(float x0, float y0, float x1, float y1) {
        (void)ui.take_action();
        move(x0, y0);
        press(true);
        move(x1, y1);
        press(false);
        return ui.take_action();
    }
};

// A GameUi over the shared small catalogue, its menu open on `page` in the front end.
inline GameUi menu_on(Page page, bool front_end = true) {
    auto ui = GameUi::load(test_gui(), shared_menu_game().paths(), {});
    if (!ui) throw std::runtime_error{ui.error().message()};
    ui->menu_open = true;
    ui->front_end = front_end;
    ui->page = page;
    return std::move(*ui);
}

}  // namespace quorvel::game::test
