#pragma once

#include <bitset>
#include <expected>
#include <memory>
#include <optional>

#include "gui/error.h"
#include "gui/events.h"
#include "gui/fonts.h"
#include "gui/keys.h"
#include "gui/textures.h"
#include "gui/window.h"

struct ImDrawData;
struct ImGuiContext;

namespace quorvel::gui {

struct GuiOptions {
    FontOptions fonts;
};

// One frame's screen: the area the GUI lays itself out on, in logical points, with the
// physical pixels per point of the target it is painted into.
struct FrameInput {
    float width = 0.0f;
    float height = 0.0f;
    float pixels_per_point = 1.0f;
    float delta_seconds = 1.0f / 60.0f;
};

// An immediate-mode GUI (a Dear ImGui context) with its fonts, its textures and its input.
// Events are fed in as they come; between begin_frame() and end_frame() the program lays out
// its widgets with the ImGui calls (the context is current then); end_frame() gives the draw
// data that a Painter paints. Works without a window or GPU, so layouts can be tested.
// Main thread only; it writes no imgui.ini.
class GuiContext {
public:
    GuiContext(GuiContext&&) noexcept;
    GuiContext& operator=(GuiContext&&) noexcept;
    GuiContext(const GuiContext&) = delete;
    GuiContext& operator=(const GuiContext&) = delete;
    ~GuiContext();

    // Bakes the fonts; FontAtlas when they cannot be.
    [[nodiscard]] static std::expected<GuiContext, Error> create(const GuiOptions& options = {});

    // Feeds one window event to the GUI's input. True when the GUI takes it: keys while a
    // text field has focus, pointer events over its windows (as of the last frame). A press
    // and release within one frame still reach the GUI as a press, then a release a frame
    // later. Resized and the like are not input and return false.
    bool handle_event(const Event& event);
    // Starts a frame: makes the context current and reads the input fed so far.
    void begin_frame(const FrameInput& input);
    // Ends the frame; its draw data lives until the next begin_frame().
    const ImDrawData& end_frame();
    // The last frame's draw data (empty before the first end_frame()).
    [[nodiscard]] const ImDrawData& draw_data() const;

    // Whether the GUI wanted the keyboard or the pointer in the last frame.
    [[nodiscard]] bool wants_keyboard() const;
    [[nodiscard]] bool wants_pointer() const;
    // The pointer shape the last frame asked for.
    [[nodiscard]] Cursor cursor() const;

    [[nodiscard]] TextureRegistry& textures() { return m_textures; }
    [[nodiscard]] const Fonts& fonts() const { return *m_fonts; }
    // The ImGui context, for calls that take one; begin_frame() makes it current.
    [[nodiscard]] ImGuiContext* imgui() const { return m_context; }
    // The font atlas texture (the draw lists refer to it by its id).
    [[nodiscard]] const TextureHandle& font_texture() const { return m_font_texture; }

private:
    GuiContext() = default;
    void destroy();

    ImGuiContext* m_context = nullptr;
    TextureRegistry m_textures;
    std::unique_ptr<Fonts> m_fonts;
    TextureHandle m_font_texture;
    FontFamily m_default_family = FontFamily::Proportional;
    float m_default_size = 16.0f;
    // Keys or buttons as the next frame sees them, as they are now, and which went down since
    // the last frame: the release of one pressed since then waits for the frame after.
    template <std::size_t N>
    struct Latched {
        std::bitset<N> next, now, pressed;
        void set(std::size_t i, bool down);
        void frame_begun();
        void clear();
    };
    Latched<key_count> m_keys;
    Latched<5> m_buttons;
};

// The current frame's view of a physical key, for code laid out between begin_frame() and
// end_frame(): whether it went down this frame (with `repeat`, also each time a held key
// repeats), and whether it is held.
[[nodiscard]] bool key_pressed(Key key, bool repeat = false);
[[nodiscard]] bool key_down(Key key);

}  // namespace quorvel::gui
