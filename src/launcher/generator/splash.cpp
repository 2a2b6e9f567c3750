// Draws the launcher's splash picture, a night landscape with the program's name, and writes
// it as a 724 x 543 baseline JPEG.
//
//     quorvel_launcher_splash <output.jpg> <bold font.ttf>

#include <stb_image_write.h>
#include <stb_truetype.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// The picture's size in pixels; every layer and the output JPEG use it.
constexpr int width = 724;
constexpr int height = 543;

struct Color {
    float r, g, b;
};

// Linear interpolation with t left unclamped: t = 0 gives a, t = 1 gives b, t = 0.5 the midpoint.
Color mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Hermite ease from 0 at edge0 to 1 at edge1, flat at both ends; the edges must differ or the
// division fails.
float smoothstep(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// An RGB float image, row-major, one Color per pixel; channels may go above 1 until bytes() clamps
// them.
class Canvas {
public:
    Canvas() : m_pixels(std::size_t{width} * height) {}
    Color& at(int x, int y) { return m_pixels[std::size_t(y) * width + std::size_t(x)]; }
    // Blends `color` over a pixel with coverage `alpha`.
    void blend(int x, int y, Color color, float alpha) {
        // Pixels off the canvas and zero coverage are ignored, so callers can draw shapes that run
        // past the edges.
        if (x < 0 || y < 0 || x >= width || y >= height || alpha <= 0.0f) return;
        Color& pixel = at(x, y);
        pixel = mix(pixel, color, std::min(alpha, 1.0f));
    }
    // Adds light without clamping, so halos and glows brighten what is already there instead of
    // covering it.
    void add(int x, int y, Color light) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        Color& pixel = at(x, y);
        pixel = {pixel.r + light.r, pixel.g + light.g, pixel.b + light.b};
    }
    // Packs the pixels as interleaved 8-bit RGB, three bytes per pixel in row order, which is the
    // layout stbi_write_jpg reads with 3 components.
    [[nodiscard]] std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> out;
        out.reserve(m_pixels.size() * 3);
        for (const auto& p : m_pixels)
            for (const float c : {p.r, p.g, p.b})
                out.push_back(
                    static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255)));
        return out;
    }

private:
    std::vector<Color> m_pixels;
};

// A small linear congruential generator: the same picture on every build.
class Random {
public:
    float next() {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        // The top 24 bits of the state divided by 2^24 give a value in [0, 1).
        return static_cast<float>(m_state >> 40) / static_cast<float>(1ull << 24);
    }

private:
    // A fixed seed, so every run draws the same stars.
    std::uint64_t m_state = 0x51ab1e5eedull;
};

void sky(Canvas& canvas) {
    const Color top{0.02f, 0.03f, 0.10f}, middle{0.10f, 0.07f, 0.24f},
        horizon{0.42f, 0.22f, 0.36f};
    for (int y = 0; y < height; ++y) {
        // The gradient spans the first 400 rows: top to middle up to y = 240 (t = 0.6), then
        // middle to horizon, which is reached at y = 400 and held below it; y = 320 gives t = 0.8,
        // halfway between middle and horizon.
        const float t = static_cast<float>(y) / 400.0f;
        const Color c = t < 0.6f ? mix(top, middle, t / 0.6f)
                                 : mix(middle, horizon, std::min((t - 0.6f) / 0.4f, 1.0f));
        for (int x = 0; x < width; ++x) canvas.at(x, y) = c;
    }
}

void stars(Canvas& canvas) {
    Random random;
    for (int i = 0; i < 420; ++i) {
        const float x = random.next() * width;
        // The product of two uniform values leans toward 0, so stars crowd toward the top of the
        // sky and stay above row 330.
        const float y = random.next() * random.next() * 330.0f;
        const float brightness = 0.25f + 0.75f * random.next() * random.next();
        const float tint = random.next();
        const Color color{brightness, brightness * (0.9f + 0.1f * tint), brightness};
        // Brightness is 0.25 plus 0.75 times a product of two uniforms, so only a few stars pass
        // 0.7 and get the four-pixel cross.
        const bool big = brightness > 0.7f;
        canvas.blend(int(x), int(y), color, 1.0f);
        if (big)
            for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                canvas.blend(int(x) + dx, int(y) + dy, color, 0.35f);
    }
}

void moon(Canvas& canvas) {
    const float cx = 566.0f, cy = 112.0f, radius = 44.0f;
    const Color light{0.98f, 0.94f, 0.80f};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Distance from the pixel's centre to the moon's centre.
            const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            // A soft halo, then the crescent: the disk less a disk shifted up and right.
            const float halo = 0.22f * std::exp(-std::max(d - radius, 0.0f) / 26.0f);
            canvas.add(x, y, {halo * 0.55f, halo * 0.50f, halo * 0.60f});
            // Coverage fades from 1 to 0 across the two pixels around the rim, smoothing its edge.
            const float disk = 1.0f - smoothstep(radius - 1.0f, radius + 1.0f, d);
            const float shadow_d = std::hypot(x + 0.5f - (cx + 18.0f), y + 0.5f - (cy - 10.0f));
            // The shadow's edge is softer (four pixels), and the lit part left is the lower-left
            // crescent.
            const float shadow = 1.0f - smoothstep(radius - 3.0f, radius + 1.0f, shadow_d);
            canvas.blend(x, y, light, disk * (1.0f - shadow));
        }
}

// A ridge of hills: the height of its top edge at x, drawn with a soft (one pixel) edge.
template <typename Ridge>
void hills(Canvas& canvas, Color color, Ridge top) {
    for (int x = 0; x < width; ++x) {
        // Rows from one above the edge down to the bottom are blended; coverage y + 1 - edge gives
        // the edge row its fraction: edge 330.4 gives row 329 nothing, row 330 coverage 0.6, rows
        // below full.
        const float edge = top(static_cast<float>(x));
        for (int y = std::max(int(edge) - 1, 0); y < height; ++y)
            canvas.blend(x, y, color, std::clamp(y + 1.0f - edge, 0.0f, 1.0f));
    }
}

void fill_rect(Canvas& canvas, float x0, float y0, float x1, float y1, Color color) {
    // Edges may be fractional: each pixel is covered by the overlap area, so x0 = 150.5 gives
    // column 150 half coverage; whole numbers, as the castle uses, cover every pixel fully.
    for (int y = int(y0); y < int(std::ceil(y1)); ++y)
        for (int x = int(x0); x < int(std::ceil(x1)); ++x) {
            const float cover_x = std::min(x + 1.0f, x1) - std::max(float(x), x0);
            const float cover_y = std::min(y + 1.0f, y1) - std::max(float(y), y0);
            canvas.blend(x, y, color, cover_x * cover_y);
        }
}

// A roof: a triangle from (x0, base) to (x1, base) with its point at (peak_x, peak_y).
void roof(Canvas& canvas, float x0, float x1, float base, float peak_y, Color color) {
    const float peak_x = (x0 + x1) / 2.0f;
    for (int y = int(peak_y); y < int(base); ++y) {
        // t is the row's fraction of the way from the peak to the base, so the half width grows
        // linearly down to (x1 - x0) / 2.
        const float t = (y + 0.5f - peak_y) / (base - peak_y);
        const float half = (peak_x - x0) * t;
        // One extra pixel is scanned on each side so the slanted edges get their partial pixels.
        for (int x = int(peak_x - half) - 1; x <= int(peak_x + half) + 1; ++x) {
            // Horizontal distance of the pixel centre inside the nearer slanted edge; adding 0.5
            // and clamping gives a one-pixel soft edge.
            const float inside = std::min(x + 0.5f - (peak_x - half), peak_x + half - (x + 0.5f));
            canvas.blend(x, y, color, std::clamp(inside + 0.5f, 0.0f, 1.0f));
        }
    }
}

void window_light(Canvas& canvas, float x, float y) {
    const Color warm{1.0f, 0.78f, 0.38f};
    // A warm 4 x 7 pixel pane.
    fill_rect(canvas, x, y, x + 4.0f, y + 7.0f, warm);
    for (int dy = -6; dy < 14; ++dy)
        for (int dx = -6; dx < 10; ++dx) {
            // The glow is centred on the pane's middle (2, 3.5) and fades over a 16 x 20 pixel
            // box.
            const float d = std::hypot(dx - 2.0f, dy - 3.5f);
            const float glow = 0.10f * std::exp(-d / 4.0f);
            canvas.add(int(x) + dx, int(y) + dy, {glow, glow * 0.7f, glow * 0.3f});
        }
}

void castle(Canvas& canvas) {
    const Color stone{0.05f, 0.04f, 0.10f};
    // Keep, towers and roofs on the hill's crest around x = 200.
    fill_rect(canvas, 150, 300, 262, 372, stone);
    fill_rect(canvas, 132, 262, 160, 372, stone);
    fill_rect(canvas, 250, 250, 280, 372, stone);
    fill_rect(canvas, 190, 228, 214, 302, stone);
    roof(canvas, 128, 164, 263, 220, stone);
    roof(canvas, 246, 284, 251, 198, stone);
    roof(canvas, 186, 218, 229, 176, stone);
    // Nine 6 x 7 merlons, at x = 152, 164 … 248, along the top of the keep, which starts at y =
    // 300.
    for (float x = 152; x < 260; x += 12) fill_rect(canvas, x, 294, x + 6, 301, stone);
    for (const auto& [x, y] : {std::pair{142.f, 280.f}, {262.f, 268.f}, {263.f, 300.f},
                              {200.f, 246.f}, {176.f, 322.f}, {226.f, 330.f}, {142.f, 318.f}})
        window_light(canvas, x, y);
}

// The program's name in large letters with a faint glow, centred at `baseline`.
bool title(Canvas& canvas, const std::vector<unsigned char>& font_file, const char* text,
           float pixel_height, float baseline) {
    stbtt_fontinfo font;
    // Fails when the bytes are not a font stb_truetype can read; main reports that.
    if (!stbtt_InitFont(&font, font_file.data(), stbtt_GetFontOffsetForIndex(font_file.data(), 0)))
        return false;
    const float scale = stbtt_ScaleForPixelHeight(&font, pixel_height);
    const float tracking = pixel_height * 0.12f;
    // Width first, to centre the line.
    float line = 0.0f;
    for (const char* c = text; *c; ++c) {
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&font, *c, &advance, &bearing);
        // Tracking is added between letters, not after the last, so the measured line centres
        // exactly.
        line += advance * scale + (c[1] ? tracking : 0.0f);
    }
    // Letter coverage goes to its own buffer so the glow can be made from it before the letters
    // are drawn over it.
    std::vector<float> coverage(std::size_t{width} * height, 0.0f);
    float pen = (width - line) / 2.0f;
    for (const char* c = text; *c; ++c) {
        int advance = 0, bearing = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetCodepointHMetrics(&font, *c, &advance, &bearing);
        stbtt_GetCodepointBitmapBox(&font, *c, scale, scale, &x0, &y0, &x1, &y1);
        const int w = x1 - x0, h = y1 - y0;
        std::vector<unsigned char> glyph(std::size_t(std::max(w, 1)) * std::max(h, 1));
        stbtt_MakeCodepointBitmap(&font, glyph.data(), w, h, w, scale, scale, *c);
        // y0 is negative above the baseline, so top is the glyph's upper row on the canvas.
        const int left = int(std::lround(pen)) + x0, top = int(std::lround(baseline)) + y0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int px = left + x, py = top + y;
                if (px >= 0 && py >= 0 && px < width && py < height)
                    coverage[std::size_t(py) * width + px] = glyph[std::size_t(y) * w + x] / 255.0f;
            }
        pen += advance * scale + tracking;
    }
    // Glow: a wide box blur of the letters, added as light.
    constexpr int radius = 9;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float sum = 0.0f;
            // Every third pixel of a 19 x 19 box: 7 x 7 = 49 samples, so inside solid letters the
            // glow reaches 0.55.
            for (int dy = -radius; dy <= radius; dy += 3)
                for (int dx = -radius; dx <= radius; dx += 3) {
                    const int sx = x + dx, sy = y + dy;
                    if (sx >= 0 && sy >= 0 && sx < width && sy < height)
                        sum += coverage[std::size_t(sy) * width + sx];
                }
            const float glow = sum / 49.0f * 0.55f;
            if (glow > 0.0f) canvas.add(x, y, {glow * 0.55f, glow * 0.45f, glow * 0.85f});
        }
    // The letters: pale gold fading to silver downwards.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float a = coverage[std::size_t(y) * width + x];
            if (a <= 0.0f) continue;
            // The gold-to-silver gradient begins at three quarters of the letter height above the
            // baseline and spans one letter height: for 92 and 500, rows 431 to 523.
            const float t = std::clamp((y - (baseline - pixel_height * 0.75f)) / pixel_height,
                                       0.0f, 1.0f);
            canvas.blend(x, y, mix({1.0f, 0.92f, 0.66f}, {0.80f, 0.82f, 0.95f}, t), a);
        }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output.jpg> <bold font.ttf>\n", argv[0]);
        // Exit code 2 for wrong arguments, 1 when the font or the output fails.
        return 2;
    }
    std::ifstream in{argv[2], std::ios::binary};
    const std::vector<unsigned char> font{std::istreambuf_iterator<char>{in},
                                          std::istreambuf_iterator<char>{}};
    Canvas canvas;
    // Layers are drawn back to front, each blended over the ones before: sky, stars, moon, far
    // hills, castle, nearer hills, title.
    sky(canvas);
    stars(canvas);
    moon(canvas);
    hills(canvas, {0.16f, 0.10f, 0.24f}, [](float x) {
        return 330.0f + 28.0f * std::sin(x * 0.011f + 1.3f) + 14.0f * std::sin(x * 0.027f);
    });
    castle(canvas);
    hills(canvas, {0.07f, 0.05f, 0.13f}, [](float x) {
        // The Gaussian term raises this ridge by up to 32 pixels around x = 205; drawn after the
        // castle, it covers the castle below its top edge.
        return 380.0f + 22.0f * std::sin(x * 0.009f + 4.0f) + 9.0f * std::sin(x * 0.041f + 0.5f) -
               32.0f * std::exp(-std::pow((x - 205.0f) / 120.0f, 2.0f));
    });
    hills(canvas, {0.03f, 0.025f, 0.06f}, [](float x) {
        return 452.0f + 16.0f * std::sin(x * 0.015f + 2.2f) + 6.0f * std::sin(x * 0.06f);
    });
    if (!title(canvas, font, "QUORVEL", 92.0f, 500.0f)) {
        std::fprintf(stderr, "%s: %s is not a font\n", argv[0], argv[2]);
        return 1;
    }
    // Values above 1 from the added light are clamped here, at the conversion to bytes.
    const auto bytes = canvas.bytes();
    // stb writes baseline JPEG; quality 88 keeps the stars and the glow clean.
    if (!stbi_write_jpg(argv[1], width, height, 3, bytes.data(), 88)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
