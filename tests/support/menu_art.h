#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvel::support::menu_art {

// Simple drawn pictures for the menu catalogue: palette-index canvases painted with a colour
// ramp (indices 1..191, for shading) and a fixed set of accent colours (for lines, shapes and
// lettering). Index 0 is what a masked texture leaves transparent.

using Rgb = std::array<std::uint8_t, 3>;

enum class Accent : std::uint8_t {
    Ink, White, Gold, DarkGold, Red, DarkRed, Green, DarkGreen, Blue, DarkBlue, Purple,
    Magenta, Orange, Brown, Grey, LightGrey, Cream, Sky, Yellow, Pink, Silver, Navy, Moon,
    Leather, Count,
};

inline constexpr std::uint8_t clear = 0;
inline constexpr std::uint8_t first_accent = 192;
[[nodiscard]] constexpr std::uint8_t accent(Accent a) {
    return static_cast<std::uint8_t>(first_accent + static_cast<std::uint8_t>(a));
}
// The ramp index for a shade 0..1.
[[nodiscard]] std::uint8_t shade(float t);

// Three colours the ramp blends through, dark to light.
struct Ramp {
    Rgb dark, middle, light;
};

// The 256 colours of a picture: black at 0, the ramp, the accents, black after them.
[[nodiscard]] std::vector<std::array<std::uint8_t, 4>> palette(const Ramp& ramp);

class Canvas {
public:
    Canvas(std::uint32_t width, std::uint32_t height, std::uint8_t fill = clear);

    [[nodiscard]] std::uint32_t width() const { return m_width; }
    [[nodiscard]] std::uint32_t height() const { return m_height; }
    [[nodiscard]] const std::vector<std::uint8_t>& pixels() const { return m_pixels; }
    [[nodiscard]] std::uint8_t at(int x, int y) const;

    void set(int x, int y, std::uint8_t index);
    // A ramp from `top` to `bottom` shade down the rows, with a little grain when `grain` > 0.
    Canvas& gradient(float top, float bottom, float grain = 0.0f, std::uint32_t seed = 1);
    Canvas& rect(int x, int y, int w, int h, std::uint8_t index);
    Canvas& frame(int x, int y, int w, int h, int thickness, std::uint8_t index);
    Canvas& disc(float cx, float cy, float r, std::uint8_t index);
    Canvas& ring(float cx, float cy, float r, float thickness, std::uint8_t index);
    Canvas& triangle(float x0, float y0, float x1, float y1, float x2, float y2,
                     std::uint8_t index);
    // Capital letters, digits and a little punctuation in a 5 x 7 font at `scale` texels per
    // dot, one dot between letters; lower case is drawn as capitals.
    Canvas& text(int x, int y, int scale, std::string_view line, std::uint8_t index);
    Canvas& centered_text(int cy, int scale, std::string_view line, std::uint8_t index);
    // Keeps only the pixels inside a rounded rectangle as large as the canvas.
    Canvas& round_corners(int radius);
    // The part (x, y, w, h) of this canvas.
    [[nodiscard]] Canvas crop(int x, int y, int w, int h) const;

    [[nodiscard]] static int text_width(std::string_view line, int scale);

private:
    std::uint32_t m_width, m_height;
    std::vector<std::uint8_t> m_pixels;
};

}  // namespace quorvel::support::menu_art
