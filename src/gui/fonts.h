#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

struct ImDrawList;
struct ImFont;
struct ImVec2;

namespace quorvel::gui {

// The two font families built into the program (DejaVu Sans and DejaVu Sans Mono), each with
// Latin-1, Latin Extended-A, Cyrillic and the glyphs "↑↓←→·".
enum class FontFamily : std::uint8_t { Proportional, Monospace };

// The sizes each family is baked at, in physical pixels (the GUI library cannot make new
// sizes later), and the font of the stock widgets.
struct FontOptions {
    std::vector<float> proportional_sizes{16.0f};
    std::vector<float> monospace_sizes{};
    FontFamily default_family = FontFamily::Proportional;
    float default_size = 16.0f;  // in points; drawn from the nearest larger baked size
};

// The baked fonts of one GUI context. Text is drawn at any size, in points, from the smallest
// baked size of its family that is at least that many physical pixels (the largest when none
// is), so it is scaled down, never up, unless no baked size is large enough.
class Fonts {
public:
    // The font for text `points` high; never null.
    [[nodiscard]] ImFont* pick(FontFamily family, float points) const;
    // The size of `text` laid out at `points`, wrapped at `wrap_width` points (0: no
    // wrapping); lines break at "\n".
    [[nodiscard]] ImVec2 measure(FontFamily family, float points, std::string_view text,
                                 float wrap_width = 0.0f) const;
    // Draws `text` with its top-left corner at `top_left` (points), colour as 0xAABBGGRR.
    void draw(ImDrawList& list, FontFamily family, float points, ImVec2 top_left,
              std::uint32_t color, std::string_view text, float wrap_width = 0.0f) const;
    // The baked sizes of a family in physical pixels, ascending.
    [[nodiscard]] std::span<const float> sizes(FontFamily family) const;
    [[nodiscard]] float pixels_per_point() const { return m_pixels_per_point; }

    // One baked size of a family.
    struct Baked {
        float pixels;
        ImFont* font;
    };

private:
    friend class GuiContext;
    std::vector<Baked> m_proportional;
    std::vector<Baked> m_monospace;
    std::vector<float> m_proportional_sizes;
    std::vector<float> m_monospace_sizes;
    float m_pixels_per_point = 1.0f;
};

// The characters baked into every font, as code point ranges (first, last), ending with 0.
[[nodiscard]] std::span<const std::uint16_t> baked_glyph_ranges();

}  // namespace quorvel::gui
