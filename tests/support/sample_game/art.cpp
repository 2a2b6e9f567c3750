/*
 * Generates the sample game's art packages entirely from code. Textures are painted by shade
 * functions built on hashed value noise, mapped through per-texture palette ramps and reduced into
 * mip chains. TextureSet writes them, shares group objects between textures and keeps each
 * texture's reference, so a later texture can point at an earlier one. Sounds and music are
 * synthesised at 22050 Hz into 16-bit mono waves. The lantern mesh is built from boxes, swung
 * through eight frames and skinned with the brass texture, imported by package, group and name, so
 * both packages must agree on those names.
 */
#include "support/sample_game/art.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <numbers>
#include <string>

#include <glm/vec3.hpp>

#include "support/mesh_writer.h"
#include "support/property_writer.h"
#include "support/sound_writer.h"
#include "support/texture_writer.h"

namespace quorvel::support::sample_art {

namespace {

using Rgb = std::array<std::uint8_t, 3>;
using Palette = std::vector<std::array<std::uint8_t, 4>>;

// A well-mixed 32-bit hash of a lattice point and a seed: the source of all the noise.
std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    // Multiplies each coordinate by its own odd constant, then mixes with XOR-shift and multiply
    // rounds. It is deterministic, so every run paints the same texels.
    std::uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return h;
}

// The double modulo wraps negative coordinates too: -1 with period 4 gives 3, so the noise tiles.
// The top 24 bits of the hash divided by 2^24 give a value in [0, 1).
float lattice(int x, int y, int period, std::uint32_t seed) {
    const auto wrap = [period](int v) {
        return static_cast<std::uint32_t>(((v % period) + period) % period);
    };
    return static_cast<float>(hash(wrap(x), wrap(y), seed) >> 8) / 16777216.0f;
}

// Smooth value noise in 0..1 that repeats every `period` cells.
float noise(float x, float y, int period, std::uint32_t seed) {
    // Bilinear blend of the four surrounding lattice values. At whole-number points the result
    // equals the lattice value there; at x = 2.5, fx and sx are both 0.5.
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    // Smoothstep weights give zero slope at the cell edges, so the grid lines do not show.
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = lattice(x0, y0, period, seed), b = lattice(x0 + 1, y0, period, seed);
    const float c = lattice(x0, y0 + 1, period, seed), d = lattice(x0 + 1, y0 + 1, period, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Octaves of noise over a texture `size` texels wide, `cells` lattice cells across at first.
float fbm(float u, float v, int size, int cells, int octaves, std::uint32_t seed) {
    float sum = 0.0f, weight = 0.5f, total = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        // Each octave doubles the lattice period and halves its weight, and dividing by the total
        // weight keeps the result within 0..1. With size 128 and cells 8, octave 0 spans 8 cells
        // across the texture (scale 8/128) and octave 1 spans 16. Both wrap exactly at the texture
        // edge, so the result tiles.
        const int period = cells << o;
        const float scale = static_cast<float>(period) / static_cast<float>(size);
        // Adding the octave number to the seed gives each octave its own lattice.
        sum += weight * noise(u * scale, v * scale, period, seed + static_cast<std::uint32_t>(o));
        total += weight;
        weight *= 0.5f;
    }
    return sum / total;
}

// A palette blending through colour stops (index, colour).
Palette ramp(std::initializer_list<std::pair<int, Rgb>> stops) {
    // For each of the 256 indices, finds the pair of stops around it and interpolates each channel
    // linearly. Stops must be in ascending index order, and there must be at least two.
    std::vector<std::pair<int, Rgb>> list{stops};
    Palette out;
    for (int i = 0; i < 256; ++i) {
        std::size_t k = 0;
        while (k + 2 < list.size() && i > list[k + 1].first) ++k;
        const auto& [i0, c0] = list[k];
        const auto& [i1, c1] = list[k + 1];
        const float t =
            std::clamp(static_cast<float>(i - i0) / static_cast<float>(i1 - i0), 0.0f, 1.0f);
        std::array<std::uint8_t, 4> c{};
        for (int ch = 0; ch < 3; ++ch)
            c[static_cast<std::size_t>(ch)] = static_cast<std::uint8_t>(std::lround(
                c0[static_cast<std::size_t>(ch)] +
                (c1[static_cast<std::size_t>(ch)] - c0[static_cast<std::size_t>(ch)]) * t));
        // Every palette entry is opaque; masking is done by index 0, not by alpha.
        c[3] = 255;
        out.push_back(c);
    }
    return out;
}

// A palette-index picture; shade(u, v) gives 0..1, mapped onto the palette's ramp.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

Picture paint(std::uint32_t width, std::uint32_t height,
              const std::function<float(float, float)>& shade, bool masked = false) {
    Picture p{width, height, {}};
    p.pixels.reserve(static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Shade is sampled at texel centres, row 0 first, so row 0 is the top of the picture.
            const float s = shade(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            // In masked mode a negative shade marks a transparent texel with index 0. Every other
            // texel is kept at 1 or above, so index 0 is used only for transparency.
            if (masked && s < 0.0f) {
                p.pixels.push_back(0);
                continue;
            }
            const int lowest = masked ? 1 : 0;
            // A shade of 0.5 becomes 128 (lround of 127.5). Values outside 0..1 are clamped.
            p.pixels.push_back(static_cast<std::uint8_t>(
                std::clamp(static_cast<int>(std::lround(s * 255.0f)), lowest, 255)));
        }
    return p;
}

// The mip chain down to 1 x 1: each texel the mean of the four below it. The palettes are
// ramps, so the mean of indices is the mean of colours; a masked texel stays masked only when
// all four are.
std::vector<MipSpec> mips_of(const Picture& top, bool masked) {
    // Each level halves both sides, never going below 1, until it reaches 1 x 1. A 64 x 128
    // picture yields eight levels: 64x128, 32x64, 16x32, 8x16, 4x8, 2x4, 1x2 and 1x1.
    std::vector<MipSpec> out;
    Picture level = top;
    for (;;) {
        MipSpec mip;
        mip.width = level.width;
        mip.height = level.height;
        // bit_width minus 1 is log2 of the side, so 128 gives 7. This is exact only for powers of
        // two, which every size painted here is.
        mip.u_bits = static_cast<std::uint8_t>(std::bit_width(level.width) - 1);
        mip.v_bits = static_cast<std::uint8_t>(std::bit_width(level.height) - 1);
        mip.pixels = level.pixels;
        out.push_back(mip);
        if (level.width == 1 && level.height == 1) break;
        Picture next{std::max(level.width / 2, 1u), std::max(level.height / 2, 1u), {}};
        for (std::uint32_t y = 0; y < next.height; ++y)
            for (std::uint32_t x = 0; x < next.width; ++x) {
                int sum = 0, count = 0;
                for (std::uint32_t dy = 0; dy < 2; ++dy)
                    for (std::uint32_t dx = 0; dx < 2; ++dx) {
                        // When a side is already 1, clamping repeats the last column or row, so a
                        // 1 x 2 level still averages its two texels.
                        const std::uint32_t sx = std::min(x * 2 + dx, level.width - 1);
                        const std::uint32_t sy = std::min(y * 2 + dy, level.height - 1);
                        const std::uint8_t v = level.pixels[sy * level.width + sx];
                        if (masked && v == 0) continue;
                        sum += v;
                        ++count;
                    }
                next.pixels.push_back(
                    count == 0 ? 0 : static_cast<std::uint8_t>((sum + count / 2) / count));
            }
        level = std::move(next);
    }
    return out;
}

float smooth(float edge0, float edge1, float x) {
    // Hermite smoothstep. edge0 may exceed edge1 for a falling edge: smooth(0.2, 0, r) is 1 at r =
    // 0 and 0 from r = 0.2 on.
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// The textures of the package, each with its own palette, in their groups.
class TextureSet {
public:
    // A plain texture with its own palette and full mip chain.
    void texture(const TextureName& name, const Palette& palette, const Picture& picture,
                 bool masked = false) {
        // The palette is written first, then the sizes with clamps equal to the sizes, and bMasked
        // only when it is set.
        PropertyWriter props = m_writer.properties();
        props.object_value("Palette", palette_of(name, palette));
        props.int_value("USize", static_cast<std::int32_t>(picture.width))
            .int_value("VSize", static_cast<std::int32_t>(picture.height))
            .int_value("UClamp", static_cast<std::int32_t>(picture.width))
            .int_value("VClamp", static_cast<std::int32_t>(picture.height));
        if (masked) props.bool_value("bMasked", true);
        // The texture's reference is stored under its bare name for ref(). A later texture with
        // the same name replaces it.
        m_refs[std::string{name.name}] =
            m_writer.texture(name.name, name.class_name, props, {.mips = mips_of(picture, masked)},
                             group(name.group));
    }

    // A procedural texture: its properties after the palette and sizes, its canvas and body.
    void procedural(const TextureName& name, const Palette& palette, std::uint32_t size,
                    const std::function<void(PropertyWriter&)>& properties, TextureBody body) {
        // Writes the same leading properties as texture(), then the caller's extra ones.
        PropertyWriter props = m_writer.properties();
        props.object_value("Palette", palette_of(name, palette));
        props.int_value("USize", static_cast<std::int32_t>(size))
            .int_value("VSize", static_cast<std::int32_t>(size))
            .int_value("UClamp", static_cast<std::int32_t>(size))
            .int_value("VClamp", static_cast<std::int32_t>(size));
        properties(props);
        MipSpec canvas;
        canvas.width = canvas.height = size;
        canvas.u_bits = canvas.v_bits = static_cast<std::uint8_t>(std::bit_width(size) - 1);
        canvas.pixels.assign(static_cast<std::size_t>(size) * size, 0);
        // The image is one zero-filled size x size level, which replaces any mips the body
        // brought.
        body.mips = {canvas};
        m_refs[std::string{name.name}] =
            m_writer.texture(name.name, name.class_name, props, body, group(name.group));
    }

    // at() throws std::out_of_range for a name not added yet, so a referring texture must come
    // after the one it refers to.
    [[nodiscard]] std::int32_t ref(const TextureName& name) const {
        return m_refs.at(std::string{name.name});
    }
    [[nodiscard]] std::vector<std::byte> bytes() const { return m_writer.bytes(); }

private:
    // Each group object is created once and then reused, so textures in the same group share one
    // parent.
    std::int32_t group(std::string_view name) {
        const auto found = m_groups.find(std::string{name});
        if (found != m_groups.end()) return found->second;
        const std::int32_t made = m_writer.group(name);
        m_groups.emplace(std::string{name}, made);
        return made;
    }
    std::int32_t palette_of(const TextureName& name, const Palette& palette) {
        // Each texture gets its own palette object, named after the texture with "Palette"
        // appended.
        return m_writer.palette(std::string{name.name} + "Palette", palette);
    }

    TextureWriter m_writer;
    std::map<std::string, std::int32_t> m_groups;
    std::map<std::string, std::int32_t> m_refs;
};

// Courses of stone blocks, 32 texels high and 64 long, every other course shifted by half.
float stone_shade(float u, float v) {
    const int course = static_cast<int>(v / 32.0f);
    // Odd courses shift u by 32, so the joints of neighbouring courses are staggered.
    const float bu = std::fmod(u + (course % 2 ? 32.0f : 0.0f), 64.0f);
    const float bv = std::fmod(v, 32.0f);
    const float edge = std::min({bu, 64.0f - bu, bv, 32.0f - bv});
    // edge is the distance to the nearest block edge. The mortar weight rises from 0 at 1 texel to
    // 1 at 3 texels, so the joints stay at the dark base of 0.12.
    const float mortar = smooth(1.0f, 3.0f, edge);
    // Multiplying the course by 7 keeps blocks in different courses from sharing a tint id. The
    // lattice period of 1 << 16 keeps the tints from repeating across the texture.
    const int block = static_cast<int>((u + (course % 2 ? 32.0f : 0.0f)) / 64.0f) + course * 7;
    const float tint = 0.15f * lattice(block, course, 1 << 16, 11);
    const float grain = fbm(u, v, 128, 8, 4, 12);
    return 0.12f + mortar * (0.42f + tint + 0.45f * grain);
}

float plaster_shade(float u, float v) {
    const float cloud = fbm(u, v, 128, 4, 5, 21);
    // One lattice value per whole texel; texels whose value exceeds 0.97 are darkened by 0.2.
    const float speck = lattice(static_cast<int>(u), static_cast<int>(v), 128, 22);
    return 0.45f + 0.4f * cloud + (speck > 0.97f ? -0.2f : 0.0f);
}

// Square slabs 64 texels across with dark joints.
float tile_shade(float u, float v) {
    const float tu = std::fmod(u, 64.0f), tv = std::fmod(v, 64.0f);
    const float edge = std::min({tu, 64.0f - tu, tv, 64.0f - tv});
    const float joint = smooth(0.5f, 2.5f, edge);
    // On a 128-texel texture the slab numbers are 0..3, and with period 4 each of the four slabs
    // gets its own tint.
    const int slab = static_cast<int>(u / 64.0f) + 2 * static_cast<int>(v / 64.0f);
    const float tint = 0.2f * lattice(slab, 0, 4, 31);
    return 0.08f + joint * (0.45f + tint + 0.3f * fbm(u, v, 128, 8, 4, 32));
}

// Beams along U, 32 texels wide, with a wood grain.
float beam_shade(float u, float v) {
    const float bv = std::fmod(v, 32.0f);
    // The gap weight is 0 right on a beam edge and full 2 texels in, which darkens the seams
    // between beams.
    const float gap = smooth(0.0f, 2.0f, std::min(bv, 32.0f - bv));
    // A sine across v, shifted by noise, draws grain lines that wander along each beam.
    const float grain = 0.5f + 0.5f * std::sin(v * 0.9f + 6.0f * fbm(u, v, 128, 4, 3, 41));
    return 0.1f + gap * (0.35f + 0.35f * grain + 0.15f * fbm(u, v, 128, 16, 2, 42));
}

// Vertical planks 16 texels wide, crossed by two iron bands.
float plank_shade(float u, float v) {
    const float pu = std::fmod(u, 16.0f);
    const float seam = smooth(0.0f, 1.5f, std::min(pu, 16.0f - pu));
    const float grain = 0.5f + 0.5f * std::sin(u * 1.7f + 5.0f * fbm(u, v, 64, 4, 3, 51));
    // With texel centres at whole numbers plus 0.5, the bands cover rows 20-27 and 100-107.
    const bool band = (v > 20 && v < 28) || (v > 100 && v < 108);
    if (band) return 0.06f + 0.08f * fbm(u, v, 64, 16, 2, 52);
    return 0.2f + seam * (0.35f + 0.3f * grain);
}

// Sky walls: deep blue overhead, paler toward the horizon, with clouds; row 0 is the top.
float cloud_shade(float u, float v) {
    // The sky brightens toward the horizon with the square of height. Cloud cover fades to half
    // toward the bottom row.
    const float height = v / 128.0f;  // 0 top, 1 bottom
    const float base = 0.08f + 0.5f * height * height;
    const float c = fbm(u, v * 2.0f, 256, 8, 5, 61);
    const float cover = smooth(0.45f, 0.68f, c) * (1.0f - 0.5f * height);
    return base + (1.0f - base) * cover;
}

float heaven_shade(float u, float v) {
    const float c = fbm(u, v, 256, 4, 5, 71);
    return 0.12f + 0.8f * smooth(0.55f, 0.8f, c);
}

float ripple_shade(float u, float v) {
    return 0.25f + 0.5f * fbm(u, v, 64, 4, 3, 81) + 0.1f * std::sin((u + v) * 0.2f);
}

// A cut gem: a diamond outline with facets; outside it is masked.
float gem_shade(float u, float v) {
    // A diamond centred at (16, 16) with half-widths 14 and 15; d is the scaled L1 distance, so
    // the outline lies at d = 1. Returning -1 outside makes paint store the masked index 0.
    const float x = (u - 16.0f) / 14.0f, y = (v - 16.0f) / 15.0f;
    const float d = std::abs(x) + std::abs(y);
    if (d > 1.0f) return -1.0f;
    // Opposite quadrants share a facet shade, and texels with d above 0.85 form a darker rim.
    const float facet = (x > 0) == (y > 0) ? 0.75f : 0.5f;
    return facet + 0.25f * (1.0f - d) + (d > 0.85f ? -0.3f : 0.0f);
}

float flare_shade(float u, float v) {
    // r is the distance from the centre divided by 32. The quadratic falloff plus the bright core
    // below r = 0.2 reaches 1.5 at the centre, hence the clamp.
    const float r = std::hypot(u - 32.0f, v - 32.0f) / 32.0f;
    return std::clamp(std::pow(std::max(1.0f - r, 0.0f), 2.0f) + 0.5f * smooth(0.2f, 0.0f, r), 0.0f,
                      1.0f);
}

float spark_shade(float u, float v) {
    const float r = std::hypot(u - 8.0f, v - 8.0f) / 8.0f;
    // The falloff is linear, and the corners (r above 1) clamp to 0.
    return std::clamp(1.0f - r, 0.0f, 1.0f);
}

float brass_shade(float u, float v) {
    // Within each 32-texel column, panes run from u 4 to 28 and from v 8 to 48.
    const bool pane =
        std::fmod(u, 32.0f) > 4.0f && std::fmod(u, 32.0f) < 28.0f && v > 8.0f && v < 48.0f;
    if (pane) return 0.8f + 0.2f * fbm(u, v, 64, 4, 2, 91);  // lit glass
    return 0.2f + 0.4f * fbm(u, v, 64, 8, 3, 92);
}

}  // namespace

// Textures are added in this order. The pond looks up the ripples texture's reference, so ripples
// must come before it.
std::vector<std::byte> texture_package_bytes() {
    TextureSet set;
    set.texture(stone, ramp({{0, {28, 24, 22}}, {128, {112, 102, 92}}, {255, {196, 186, 168}}}),
                paint(128, 128, stone_shade));
    set.texture(plaster, ramp({{0, {60, 56, 48}}, {160, {178, 166, 140}}, {255, {226, 218, 196}}}),
                paint(128, 128, plaster_shade));
    set.texture(tiles, ramp({{0, {16, 16, 18}}, {128, {70, 66, 64}}, {255, {150, 140, 128}}}),
                paint(128, 128, tile_shade));
    set.texture(beams, ramp({{0, {24, 14, 8}}, {128, {104, 66, 36}}, {255, {176, 128, 80}}}),
                paint(128, 128, beam_shade));
    set.texture(planks, ramp({{0, {16, 12, 10}}, {100, {96, 58, 30}}, {255, {190, 130, 70}}}),
                paint(64, 128, plank_shade));
    set.texture(clouds, ramp({{0, {18, 52, 150}}, {140, {96, 150, 225}}, {255, {250, 250, 255}}}),
                paint(256, 128, cloud_shade));
    set.texture(heaven, ramp({{0, {22, 48, 120}}, {150, {110, 160, 225}}, {255, {248, 248, 255}}}),
                paint(256, 256, heaven_shade));
    set.texture(ripples, ramp({{0, {8, 30, 40}}, {128, {30, 100, 120}}, {255, {150, 220, 230}}}),
                paint(64, 64, ripple_shade));
    // The gem is painted masked and flagged masked, so its mips and bMasked agree. Index 0 of its
    // ramp is the masked entry.
    set.texture(
        gem,
        ramp({{0, {0, 0, 0}}, {1, {20, 60, 30}}, {160, {60, 200, 120}}, {255, {220, 255, 230}}}),
        paint(32, 32, gem_shade, true), true);
    set.texture(flare, ramp({{0, {0, 0, 0}}, {160, {200, 170, 120}}, {255, {255, 250, 235}}}),
                paint(64, 64, flare_shade));
    set.texture(spark, ramp({{0, {0, 0, 0}}, {128, {220, 110, 30}}, {255, {255, 240, 180}}}),
                paint(16, 16, spark_shade));
    set.texture(brass,
                ramp({{0, {30, 20, 8}},
                      {120, {150, 110, 50}},
                      {200, {240, 200, 120}},
                      {255, {255, 240, 190}}}),
                paint(64, 64, brass_shade));

    // Flames: a row of glowing sparks at the foot of the canvas, rising.
    TextureBody fire;
    std::vector<std::array<std::uint8_t, 8>> sparks;
    // Each spark is eight bytes. The first loop adds 21 (x = 1, 4, ..., 61) and the second adds 5
    // (x = 4, 16, 28, 40, 52), making 26.
    for (std::uint8_t x = 1; x < 63; x += 3) sparks.push_back({0, 255, x, 62, 0, 0, 0, 0});
    for (std::uint8_t x = 4; x < 60; x += 12) sparks.push_back({5, 200, x, 58, 0, 0, 0, 0});
    // The count is taken before padding, so NumSparks is 26 while the list is padded with zeroed
    // entries to SparksLimit's 64.
    const auto spark_count = static_cast<std::int32_t>(sparks.size());
    sparks.resize(64, {});
    fire.sparks = sparks;
    set.procedural(
        flames,
        ramp({{0, {0, 0, 0}},
              {70, {120, 10, 0}},
              {140, {230, 90, 10}},
              {200, {255, 200, 60}},
              {255, {255, 255, 220}}}),
        64,
        [&](PropertyWriter& p) {
            p.int_value("SparksLimit", 64)
                .int_value("NumSparks", spark_count)
                .byte_value("RenderHeat", 210)
                .bool_value("bRising", true)
                .float_value("MaxFrameRate", 30.0f)
                .float_value("MinFrameRate", 20.0f);
        },
        fire);

    // The pond: the ripple picture seen through rain and one slow swell.
    const std::int32_t source = set.ref(ripples);
    set.procedural(
        pond, ramp({{0, {8, 30, 40}}, {128, {30, 100, 120}}, {255, {150, 220, 230}}}), 64,
        [&](PropertyWriter& p) {
            // NumDrops matches the three drop calls below.
            p.object_value("SourceTexture", source).int_value("NumDrops", 3);
            const auto drop = [&](std::size_t index, std::uint8_t kind, std::uint8_t depth,
                                  std::uint8_t x, std::uint8_t y, std::uint8_t d) {
                // Being eight bytes, each WaterDrop value gets size code 5 with an explicit size
                // byte. Its array index sets the info byte's high bit.
                const std::array<std::byte, 8> bytes{
                    std::byte{kind}, std::byte{depth}, std::byte{x}, std::byte{y},
                    std::byte{0},    std::byte{0},     std::byte{0}, std::byte{d}};
                p.struct_tag("Drops", "WaterDrop", bytes, {.array_index = index});
            };
            drop(0, 16, 200, 0, 0, 40);
            drop(1, 1, 0, 40, 80, 6);
            drop(2, 3, 64, 96, 30, 9);
        },
        {});
    return set.bytes();
}

namespace {

// Samples per second, shared by synth and wave.
constexpr std::uint32_t rate = 22050;

std::vector<std::int16_t> synth(double seconds, const std::function<double(double)>& wave) {
    // The duration is truncated to whole samples: 8.0 s gives 176400.
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<std::int16_t> out;
    out.reserve(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        out.push_back(
            static_cast<std::int16_t>(std::lround(std::clamp(wave(t), -1.0, 1.0) * 30000.0)));
    }
    return out;
}

// Deterministic noise in -1..1 for sample i.
double white(std::size_t i, std::uint32_t seed) {
    // The top 24 bits divided by 2^23 give 0..2, and subtracting 1 shifts that to -1..1.
    return static_cast<double>(hash(static_cast<std::uint32_t>(i), 0, seed) >> 8) / 8388608.0 - 1.0;
}

std::vector<std::byte> wave(std::vector<std::int16_t> samples) {
    // Mono, 16-bit, at the shared rate, matching synth's output.
    return wave_bytes(
        WaveSpec{.channels = 1, .sample_rate = rate, .bits = 16, .samples = std::move(samples)});
}

}  // namespace

std::vector<std::byte> sound_package_bytes() {
    // All three sounds go into one package. Each SoundWriter of class "Sound" adds one object,
    // named by chime, door_open and door_close.
    PackageWriter package;
    const double tau = 2.0 * std::numbers::pi;
    SoundWriter{package, "Sound"}
        .data(wave(synth(0.6,
                         [&](double t) {
                             const double decay = std::exp(-6.0 * t);
                             return decay * (0.5 * std::sin(tau * 1046.5 * t) +
                                             0.3 * std::sin(tau * 1568.0 * t) +
                                             0.15 * std::sin(tau * 2093.0 * t));
                         })))
        .add(chime);
    // low and n are captured by reference. synth calls the wave once per sample in order, so this
    // state advances one sample at a time.
    double low = 0.0;
    std::size_t n = 0;
    SoundWriter{package, "Sound"}
        .data(wave(synth(0.8,
                         [&](double t) {
                             // A one-pole low-pass filter: each step moves low 2% of the way
                             // toward the new noise sample.
                             low +=
                                 0.02 * (white(n++, 7) - low);  // a rumble: heavily smoothed noise
                             // The envelope rises linearly over 0.1 s, then decays.
                             const double envelope = std::min(t / 0.1, 1.0) * std::exp(-2.5 * t);
                             return envelope * (4.0 * low + 0.4 * std::sin(tau * 70.0 * t));
                         })))
        .add(door_open);
    // n is reset so this sound's noise also starts at sample 0.
    n = 0;
    SoundWriter{package, "Sound"}
        .data(wave(synth(0.4,
                         [&](double t) {
                             const double envelope = std::exp(-12.0 * t);
                             return envelope *
                                    (0.7 * std::sin(tau * 55.0 * t) + 0.3 * white(n++, 8));
                         })))
        .add(door_close);
    return package.bytes();
}

std::vector<std::byte> music_package_bytes() {
    PackageWriter package;
    // A pentatonic tune of sixteen quarter notes, played twice, over a soft drone.
    const double tau = 2.0 * std::numbers::pi;
    // Semitone offsets from 392 Hz; 12 is one octave up.
    const int notes[] = {0, 2, 4, 7, 9, 7, 4, 2, 0, 4, 7, 12, 9, 7, 4, 0};
    const double step = 0.25;
    SoundWriter{package, "Music"}
        .data(wave(synth(8.0,
                         [&](double t) {
                             // Each note lasts 0.25 s, so the 16 notes take 4 s and the 8 s clip
                             // plays them twice. local is the time since the current note began.
                             const auto index = static_cast<std::size_t>(t / step) % 16;
                             const double local = std::fmod(t, step);
                             // Example: offset 7 gives 392 * 2^(7/12), about 587.3 Hz.
                             const double frequency = 392.0 * std::pow(2.0, notes[index] / 12.0);
                             // A 10 ms attack, then a decay within each note.
                             const double envelope =
                                 std::min(local / 0.01, 1.0) * std::exp(-5.0 * local);
                             const double tone = std::sin(tau * frequency * t) +
                                                 0.3 * std::sin(2 * tau * frequency * t);
                             const double drone = 0.15 * std::sin(tau * 98.0 * t);
                             // The drone fades in over 0.5 s. The peak stays near 0.45 * 1.3 +
                             // 0.15 = 0.735, inside -1..1.
                             return 0.45 * envelope * tone + drone * std::min(t / 0.5, 1.0);
                         })))
        .add(theme);
    return package.bytes();
}

std::vector<std::byte> model_package_bytes() {
    MeshPackageWriter models;
    PackageWriter& package = models.package();
    // Builds a chain of references: the texture package, its group as the outer of brass, then the
    // brass texture inside that group. The names must match the objects in the texture package.
    const std::int32_t textures =
        package.import_object({.class_package = "Core",
                               .class_name = "Package",
                               .object_name = std::string{texture_package}});
    const std::int32_t items = package.import_object({.class_package = "Core",
                                                      .class_name = "Package",
                                                      .package = textures,
                                                      .object_name = std::string{brass.group}});
    const std::int32_t skin = package.import_object({.class_package = "Engine",
                                                     .class_name = "Texture",
                                                     .package = items,
                                                     .object_name = std::string{brass.name}});

    // The shape at rest, hanging from its pivot at the origin: a ring, a roof, a glass body.
    std::vector<glm::vec3> shape;
    std::vector<TriangleSpec> triangles;
    const auto box = [&](glm::vec3 lo, glm::vec3 hi, std::uint8_t v0, std::uint8_t v1) {
        // Vertex i of a box takes hi on x when bit 0 is set, on y for bit 1 and on z for bit 2.
        // base offsets the indexes so all boxes share one vertex list.
        const auto base = static_cast<std::uint16_t>(shape.size());
        for (int i = 0; i < 8; ++i)
            shape.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
        // Each side as two triangles, counter-clockwise seen from outside.
        const std::array<std::array<int, 4>, 6> sides{
            {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}}};
        // Each side's quad a, b, c, d is split into the triangles a-b-c and a-c-d. The UVs span u
        // 0..63 and v0..v1, so each box maps to a band of texture rows.
        for (const auto& s : sides) {
            const auto a = static_cast<std::uint16_t>(base + s[0]),
                       b = static_cast<std::uint16_t>(base + s[1]);
            const auto c = static_cast<std::uint16_t>(base + s[2]),
                       d = static_cast<std::uint16_t>(base + s[3]);
            triangles.push_back({.vertices = {a, b, c}, .uv = {0, v0, 63, v0, 63, v1}});
            triangles.push_back({.vertices = {a, c, d}, .uv = {0, v0, 63, v1, 0, v1}});
        }
    };
    // The ring, roof and foot use rows 0-7; the glass body uses rows 8-48.
    box({-2, -2, -16}, {2, 2, 0}, 0, 7);        // the ring it hangs from
    box({-12, -12, -22}, {12, 12, -16}, 0, 7);  // the roof
    box({-9, -9, -50}, {9, 9, -22}, 8, 48);     // the glass body
    box({-11, -11, -54}, {11, 11, -50}, 0, 7);  // the foot

    // Eight frames of a slow swing about the pivot, across Y.
    constexpr int frames = 8;
    MeshRecord mesh;
    mesh.class_name = "Mesh";
    mesh.name = std::string{lantern};
    for (int f = 0; f < frames; ++f) {
        // The swing follows a sine over the eight frames: frame 2 reaches 0.26 rad and frame 6
        // reaches -0.26 rad.
        const float angle =
            0.26f * std::sin(2.0f * std::numbers::pi_v<float> * static_cast<float>(f) / frames);
        const float c = std::cos(angle), s = std::sin(angle);
        for (const glm::vec3& p : shape) {
            // The rotation turns y and z about the X axis through the pivot at the origin, leaving
            // x unchanged.
            const glm::vec3 turned{p.x, p.y * c - p.z * s, p.y * s + p.z * c};
            // Coordinates are rounded to whole units before packing.
            mesh.vertices.push_back(pack_vertex(static_cast<std::int32_t>(std::lround(turned.x)),
                                                static_cast<std::int32_t>(std::lround(turned.y)),
                                                static_cast<std::int32_t>(std::lround(turned.z))));
        }
        // Every frame gets the same fixed bounds.
        mesh.frame_bounds.push_back({.minimum = {-12, -20, -56}, .maximum = {12, 20, 0}});
    }
    // Four boxes of 8 corners give 32 vertices per frame. mesh.vertices holds frames * 32 entries,
    // one frame after another.
    mesh.frame_vertices = static_cast<std::int32_t>(shape.size());
    mesh.animation_frames = frames;
    mesh.triangles = triangles;
    // One sequence covers all eight frames at rate 6.
    mesh.sequences = {{.name = std::string{sway}, .frame_count = frames, .rate = 6.0f}};
    // The only skin is the imported brass texture's reference.
    mesh.textures = {skin};
    mesh.bounds = {.minimum = {-12, -20, -56}, .maximum = {12, 20, 0}};
    mesh.second_bounds = mesh.bounds;
    models.mesh(mesh);
    return models.bytes();
}

}  // namespace quorvel::support::sample_art
