/*
 * Draws test menu art as 8-bit palette indices. palette builds 256 RGBA entries: a
 * dark-middle-light ramp in indices 1 to 191 that shade maps brightness onto, accent colours from
 * first_accent on, and opaque black elsewhere. Canvas keeps one index per pixel, row by row. Every
 * drawing call goes through set, which drops pixels off the canvas, so shapes may run past the
 * edges.
 */
#include "support/menu_art.h"

#include <algorithm>
#include <cmath>

namespace quorvel::support::menu_art {

namespace {

// One colour per Accent value; the array size is tied to Accent::Count, and palette copies entry a
// to slot first_accent + a.
constexpr Rgb accents[static_cast<std::size_t>(Accent::Count)] = {
    {24, 18, 14},    {250, 248, 240}, {232, 184, 52},  {150, 108, 24},  {200, 40, 36},
    {110, 18, 20},   {60, 170, 70},   {24, 86, 36},    {56, 110, 220},  {22, 40, 110},
    {128, 60, 170},  {220, 40, 200},  {240, 130, 30},  {110, 70, 36},   {120, 120, 128},
    {200, 200, 206}, {246, 234, 200}, {130, 190, 240}, {250, 226, 60},  {240, 150, 180},
    {190, 196, 210}, {16, 20, 56},    {250, 244, 200}, {160, 108, 60},
};

// Rows of five dots, the top bit the leftmost.
struct Glyph {
    char c;
    std::array<std::uint8_t, 7> rows;
};
constexpr Glyph glyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'\'', {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}},
    {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}},
};

// Lower-case letters fold to upper case; a character with no glyph gives nullptr, which text draws
// as a blank cell.
const Glyph* find_glyph(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const Glyph& g : glyphs)
        if (g.c == c) return &g;
    return nullptr;
}

// Mixes the coordinates and seed into 32 bits with wrapping unsigned arithmetic, so equal inputs
// always give equal grain.
std::uint32_t grain_hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    return h ^ (h >> 15);
}

}  // namespace

// Clamps t to [0,1] and maps it onto indices 1 to 191, never 0; e.g. t = 0 gives 1, t = 0.5 gives
// 1 + 95 = 96, t = 1 gives 191.
std::uint8_t shade(float t) {
    return static_cast<std::uint8_t>(1 + std::lround(std::clamp(t, 0.0f, 1.0f) * 190.0f));
}

std::vector<std::array<std::uint8_t, 4>> palette(const Ramp& ramp) {
    std::vector<std::array<std::uint8_t, 4>> out(256, {0, 0, 0, 255});
    for (int i = 1; i <= 191; ++i) {
        // t = (i - 1) / 190 undoes shade; below 0.5 it blends dark to middle, above that middle to
        // light, with u rescaled to 0..1, so i = 96 (t = 0.5, u = 0) is exactly middle.
        const float t = static_cast<float>(i - 1) / 190.0f;
        const Rgb& a = t < 0.5f ? ramp.dark : ramp.middle;
        const Rgb& b = t < 0.5f ? ramp.middle : ramp.light;
        const float u = t < 0.5f ? t * 2 : (t - 0.5f) * 2;
        for (int c = 0; c < 3; ++c)
            out[static_cast<std::size_t>(i)][static_cast<std::size_t>(c)] =
                static_cast<std::uint8_t>(std::lround(a[static_cast<std::size_t>(c)] +
                                                      (b[static_cast<std::size_t>(c)] -
                                                       a[static_cast<std::size_t>(c)]) *
                                                          u));
    }
    for (std::size_t a = 0; a < std::size(accents); ++a)
        out[first_accent + a] = {accents[a][0], accents[a][1], accents[a][2], 255};
    return out;
}

Canvas::Canvas(std::uint32_t width, std::uint32_t height, std::uint8_t fill)
    : m_width{width}, m_height{height}, m_pixels(std::size_t{width} * height, fill) {}

// Reads off the canvas return clear instead of failing, which lets crop reach past the edges.
std::uint8_t Canvas::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= static_cast<int>(m_width) || y >= static_cast<int>(m_height))
        return clear;
    return m_pixels[static_cast<std::size_t>(y) * m_width + static_cast<std::size_t>(x)];
}

// Writes off the canvas are ignored; this is the clipping every drawing call relies on.
void Canvas::set(int x, int y, std::uint8_t index) {
    if (x < 0 || y < 0 || x >= static_cast<int>(m_width) || y >= static_cast<int>(m_height))
        return;
    m_pixels[static_cast<std::size_t>(y) * m_width + static_cast<std::size_t>(x)] = index;
}

Canvas& Canvas::gradient(float top, float bottom, float grain, std::uint32_t seed) {
    for (std::uint32_t y = 0; y < m_height; ++y) {
        // t runs from 0 on the top row to 1 on the bottom; a single-row canvas uses 0 to avoid
        // dividing by zero.
        const float t = m_height > 1 ? static_cast<float>(y) / static_cast<float>(m_height - 1)
                                     : 0.0f;
        for (std::uint32_t x = 0; x < m_width; ++x) {
            // The hash's top 24 bits are scaled to [0,1), centred and multiplied by grain; e.g.
            // grain 0.1 shifts the brightness by less than 0.05 either way before shade clamps it.
            const float noise =
                grain > 0 ? (static_cast<float>(grain_hash(x, y, seed) >> 8) / 16777216.0f -
                             0.5f) * grain
                          : 0.0f;
            set(static_cast<int>(x), static_cast<int>(y), shade(top + (bottom - top) * t + noise));
        }
    }
    return *this;
}

Canvas& Canvas::rect(int x, int y, int w, int h, std::uint8_t index) {
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) set(xx, yy, index);
    return *this;
}

Canvas& Canvas::frame(int x, int y, int w, int h, int thickness, std::uint8_t index) {
    // Four bands inside the box: top and bottom span the width, left and right the height, so the
    // corners are drawn twice.
    rect(x, y, w, thickness, index);
    rect(x, y + h - thickness, w, thickness, index);
    rect(x, y, thickness, h, index);
    rect(x + w - thickness, y, thickness, h, index);
    return *this;
}

Canvas& Canvas::disc(float cx, float cy, float r, std::uint8_t index) {
    // Scans the bounding box padded by one pixel, since casting to int truncates toward zero, and
    // fills pixels whose centre lies within r.
    for (int y = static_cast<int>(cy - r) - 1; y <= static_cast<int>(cy + r) + 1; ++y)
        for (int x = static_cast<int>(cx - r) - 1; x <= static_cast<int>(cx + r) + 1; ++x) {
            const float dx = static_cast<float>(x) + 0.5f - cx;
            const float dy = static_cast<float>(y) + 0.5f - cy;
            if (dx * dx + dy * dy <= r * r) set(x, y, index);
        }
    return *this;
}

Canvas& Canvas::ring(float cx, float cy, float r, float thickness, std::uint8_t index) {
    // Pixel centres between r - thickness and r are filled; the inner radius stops at 0, so
    // thickness >= r gives a full disc.
    const float inner = std::max(0.0f, r - thickness);
    for (int y = static_cast<int>(cy - r) - 1; y <= static_cast<int>(cy + r) + 1; ++y)
        for (int x = static_cast<int>(cx - r) - 1; x <= static_cast<int>(cx + r) + 1; ++x) {
            const float dx = static_cast<float>(x) + 0.5f - cx;
            const float dy = static_cast<float>(y) + 0.5f - cy;
            const float d = dx * dx + dy * dy;
            if (d <= r * r && d >= inner * inner) set(x, y, index);
        }
    return *this;
}

Canvas& Canvas::triangle(float x0, float y0, float x1, float y1, float x2, float y2,
                         std::uint8_t index) {
    const auto edge = [](float ax, float ay, float bx, float by, float px, float py) {
        return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    const int min_x = static_cast<int>(std::floor(std::min({x0, x1, x2})));
    const int max_x = static_cast<int>(std::ceil(std::max({x0, x1, x2})));
    const int min_y = static_cast<int>(std::floor(std::min({y0, y1, y2})));
    const int max_y = static_cast<int>(std::ceil(std::max({y0, y1, y2})));
    for (int y = min_y; y <= max_y; ++y)
        for (int x = min_x; x <= max_x; ++x) {
            const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            const float a = edge(x0, y0, x1, y1, px, py), b = edge(x1, y1, x2, y2, px, py),
                        c = edge(x2, y2, x0, y0, px, py);
            // Accepting all three signs non-negative or all non-positive makes either winding
            // order work, and centres on an edge count as inside.
            if ((a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0)) set(x, y, index);
        }
    return *this;
}

int Canvas::text_width(std::string_view line, int scale) {
    // Each character takes 5 dots plus a 1-dot gap, scaled, and the last gap is dropped; e.g. "AB"
    // at scale 2 is 2 * 6 * 2 - 2 = 22.
    return line.empty() ? 0 : static_cast<int>(line.size()) * 6 * scale - scale;
}

Canvas& Canvas::text(int x, int y, int scale, std::string_view line, std::uint8_t index) {
    for (const char c : line) {
        if (const Glyph* g = find_glyph(c))
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (g->rows[static_cast<std::size_t>(row)] & (0x10 >> col))
                        rect(x + col * scale, y + row * scale, scale, scale, index);
        // The pen advances even for characters without a glyph, such as a space, so the drawn
        // width matches text_width.
        x += 6 * scale;
    }
    return *this;
}

Canvas& Canvas::centered_text(int cy, int scale, std::string_view line, std::uint8_t index) {
    // e.g. width 100 and "AB" at scale 2 give x = (100 - 22) / 2 = 39 and y = cy - 7, centring the
    // 7-row height on cy.
    return text((static_cast<int>(m_width) - text_width(line, scale)) / 2, cy - 7 * scale / 2,
                scale, line, index);
}

Canvas& Canvas::round_corners(int radius) {
    const int w = static_cast<int>(m_width), h = static_cast<int>(m_height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Nearest point of the rectangle inset by radius; outside the corners dx or dy is 0,
            // so only corner pixels beyond radius become clear. The clamp bounds need radius at
            // most (w - 1) / 2 and (h - 1) / 2.
            const int cx = std::clamp(x, radius, w - 1 - radius);
            const int cy = std::clamp(y, radius, h - 1 - radius);
            const int dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy > radius * radius) set(x, y, clear);
        }
    return *this;
}

Canvas Canvas::crop(int x, int y, int w, int h) const {
    Canvas out{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx) out.set(xx, yy, at(x + xx, y + yy));
    return out;
}

}  // namespace quorvel::support::menu_art
