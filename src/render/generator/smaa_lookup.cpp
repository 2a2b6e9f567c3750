// Writes the two lookup tables of SMAA's blend-weight pass as a C++ header: the area table
// (rg8, 160 x 560) and the search table (r8, 64 x 16), rows from the top. Run at build time so
// that the tables come from the geometry below rather than from stored bytes.
//
// usage: quorvel_smaa_lookup <output header>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// ---- area table -----------------------------------------------------------------------------

// The table holds 7 subsample offsets stacked vertically; each has the orthogonal patterns on
// the left (5 x 5 blocks of 16 x 16) and room for the diagonal patterns on the right.
constexpr int area_width = 160;
constexpr int area_height = 560;
constexpr int ortho_block = 16;
constexpr int offset_rows = 80;
constexpr double ortho_offsets[7] = {0.0, -0.25, 0.25, -0.125, 0.125, -0.375, 0.375};
// U shapes shorter than this are smoothed towards a rounder profile.
constexpr double smooth_max_distance = 32.0;

// The block (x = left end, y = right end) of each pattern: a crossing edge that leaves the
// line downwards reads 0.75 (3 quarters) at the end, upwards 0.25, both ways 1.
constexpr std::pair<int, int> ortho_blocks[16] = {
    {0, 0}, {3, 0}, {0, 3}, {3, 3}, {1, 0}, {4, 0}, {1, 3}, {4, 3},
    {0, 1}, {3, 1}, {0, 4}, {3, 4}, {1, 1}, {4, 1}, {1, 4}, {4, 4},
};

using Area = std::array<double, 2>;  // coverage above and below the edge

Area operator+(Area a, Area b) { return {a[0] + b[0], a[1] + b[1]}; }
Area operator/(Area a, double s) { return {a[0] / s, a[1] / s}; }

struct Point {
    double x, y;
};

// The area between the line p1 -> p2 and the edge, over the pixel [x, x + 1].
Area area(Point p1, Point p2, double x) {
    const Point d{p2.x - p1.x, p2.y - p1.y};
    const double x1 = x;
    const double x2 = x + 1.0;
    const double y1 = p1.y + d.y * (x1 - p1.x) / d.x;
    const double y2 = p1.y + d.y * (x2 - p1.x) / d.x;
    const bool inside = (x1 >= p1.x && x1 < p2.x) || (x2 > p1.x && x2 <= p2.x);
    if (!inside) return {0.0, 0.0};
    const bool trapezoid = std::copysign(1.0, y1) == std::copysign(1.0, y2) ||
                           std::abs(y1) < 1e-4 || std::abs(y2) < 1e-4;
    if (trapezoid) {
        const double a = (y1 + y2) / 2.0;
        return a < 0.0 ? Area{std::abs(a), 0.0} : Area{0.0, std::abs(a)};
    }
    // The line crosses the edge inside the pixel: two triangles on either side.
    const double cross = -p1.y * d.x / d.y + p1.x;
    double whole = 0.0;
    const double fraction = std::modf(cross, &whole);
    const double a1 = cross > p1.x ? y1 * fraction / 2.0 : 0.0;
    const double a2 = cross < p2.x ? y2 * (1.0 - fraction) / 2.0 : 0.0;
    const double a = std::abs(a1) > std::abs(a2) ? a1 : -a2;
    return a < 0.0 ? Area{std::abs(a1), std::abs(a2)} : Area{std::abs(a2), std::abs(a1)};
}

// Short U shapes get a rounder profile; long ones keep the straight revectorisation.
std::pair<Area, Area> smooth_area(double d, Area a1, Area a2) {
    const double p = std::clamp(d / smooth_max_distance, 0.0, 1.0);
    Area out1{}, out2{};
    for (int i = 0; i < 2; ++i) {
        const double b1 = std::sqrt(a1[i] * 2.0) * 0.5;
        const double b2 = std::sqrt(a2[i] * 2.0) * 0.5;
        out1[i] = b1 + (a1[i] - b1) * p;
        out2[i] = b2 + (a2[i] - b2) * p;
    }
    return {out1, out2};
}

// The coverage of a pixel `left` pixels from the left end of a line `left + right + 1` long,
// whose ends have the crossing edges of `pattern` (bit 0: left end down, 1: right end down,
// 2: left end up, 3: right end up).
Area area_ortho(int pattern, double left, double right, double offset) {
    const double d = left + right + 1.0;
    const double o1 = 0.5 + offset;
    const double o2 = 0.5 + offset - 1.0;
    const Point mid{d / 2.0, 0.0};
    // L shapes are only offset on their crossing side, so that they meet the unfiltered
    // straight line; Z shapes blend the offset whole Z with two half Ls to avoid seams where
    // the search reaches only one end.
    const auto z_shape = [&](double from, double to) {
        if (std::abs(offset) > 0.0) {
            const Area whole = area({0.0, from}, {d, to}, left);
            const Area halves = area({0.0, from}, mid, left) + area(mid, {d, to}, left);
            return (whole + halves) / 2.0;
        }
        return area({0.0, from}, {d, to}, left);
    };
    switch (pattern) {
        case 1: return left <= right ? area({0.0, o2}, mid, left) : Area{};
        case 2: return left >= right ? area(mid, {d, o2}, left) : Area{};
        case 3: {
            const auto [a1, a2] =
                smooth_area(d, area({0.0, o2}, mid, left), area(mid, {d, o2}, left));
            return a1 + a2;
        }
        case 4: return left <= right ? area({0.0, o1}, mid, left) : Area{};
        case 6: return z_shape(o1, o2);
        case 7: return area({0.0, o1}, {d, o2}, left);
        case 8: return left >= right ? area(mid, {d, o1}, left) : Area{};
        case 9: return z_shape(o2, o1);
        case 11: return area({0.0, o2}, {d, o1}, left);
        case 12: {
            const auto [a1, a2] =
                smooth_area(d, area({0.0, o1}, mid, left), area(mid, {d, o1}, left));
            return a1 + a2;
        }
        case 13: return area({0.0, o2}, {d, o1}, left);
        case 14: return area({0.0, o1}, {d, o2}, left);
        default: return {};  // no crossing edge, or a crossing through both sides of an end
    }
}

std::uint8_t quantize(double value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

// Distances are stored by their square root, so a 16-texel block spans distances 0 to 225.
std::vector<std::uint8_t> area_table() {
    std::vector<std::uint8_t> out(std::size_t{area_width} * area_height * 2, 0);
    for (int o = 0; o < 7; ++o)
        for (int pattern = 0; pattern < 16; ++pattern)
            for (int y = 0; y < ortho_block; ++y)
                for (int x = 0; x < ortho_block; ++x) {
                    const Area a = area_ortho(pattern, double(x * x), double(y * y),
                                              ortho_offsets[o]);
                    const int tx = ortho_blocks[pattern].first * ortho_block + x;
                    const int ty =
                        o * offset_rows + ortho_blocks[pattern].second * ortho_block + y;
                    const std::size_t at = (std::size_t(ty) * area_width + tx) * 2;
                    out[at] = quantize(a[0]);
                    out[at + 1] = quantize(a[1]);
                }
    // The diagonal half stays zero: diagonal detection is not used by our SMAA preset.
    return out;
}

// ---- search table ---------------------------------------------------------------------------

constexpr int search_width = 64;
constexpr int search_height = 16;

// The four edge flags a bilinear fetch at (-0.25, -0.125) of a pixel mixes: e[0] top-left,
// e[1] top, e[2] left, e[3] the pixel itself. In 32nds the weights are 1, 3, 7 and 21, so every
// combination reads as a distinct multiple of 1/32.
using Edges = std::array<int, 4>;

int bilinear_32nds(const Edges& e) { return e[0] * 1 + e[1] * 3 + e[2] * 7 + e[3] * 21; }

// The flags behind a fetched value, if any combination reads as it.
bool decode(int value, Edges& out) {
    for (int bits = 0; bits < 16; ++bits) {
        const Edges e{bits & 1, (bits >> 1) & 1, (bits >> 2) & 1, (bits >> 3) & 1};
        if (bilinear_32nds(e) == value) {
            out = e;
            return true;
        }
    }
    return false;
}

// How many pixels the last step of a search to the left may still advance.
int delta_left(const Edges& left, const Edges& top) {
    int d = 0;
    if (top[3] == 1) d += 1;  // the edge continues
    // ...and once more when the next edge continues too with no crossing edge between
    if (d == 1 && top[2] == 1 && left[1] != 1 && left[3] != 1) d += 1;
    return d;
}

// The same for a search to the right, which must also stop at crossing edges on its own side.
int delta_right(const Edges& left, const Edges& top) {
    int d = 0;
    if (top[3] == 1 && left[1] != 1 && left[3] != 1) d += 1;
    if (d == 1 && top[2] == 1 && left[0] != 1 && left[2] != 1) d += 1;
    return d;
}

// Columns 0..32 serve searches to the left and 33..63 to the right, by the fetched left-edge
// value (column mod 33 in 32nds); row r holds the fetched top-edge value (32 - r) / 32, the
// only half where a search can continue.
std::vector<std::uint8_t> search_table() {
    std::vector<std::uint8_t> out(std::size_t{search_width} * search_height, 0);
    for (int row = 0; row < search_height; ++row)
        for (int column = 0; column < search_width; ++column) {
            const bool right = column >= 33;
            const int left_value = right ? column - 33 : column;
            const int top_value = 32 - row;
            Edges left{}, top{};
            if (!decode(left_value, left) || !decode(top_value, top)) continue;
            const int delta = right ? delta_right(left, top) : delta_left(left, top);
            out[std::size_t(row) * search_width + column] = std::uint8_t(127 * delta);
        }
    return out;
}

void write_array(std::FILE* out, const char* name, const std::vector<std::uint8_t>& bytes) {
    std::fprintf(out, "inline constexpr std::uint8_t %s[%zu] = {", name, bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        std::fprintf(out, "%s%u,", i % 32 == 0 ? "\n    " : "", unsigned(bytes[i]));
    std::fprintf(out, "\n};\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output header>\n", argv[0]);
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out,
                 "// Generated by quorvel_smaa_lookup at build time; do not edit.\n"
                 "#pragma once\n#include <cstdint>\n"
                 "namespace quorvel::render::smaa {\n"
                 "inline constexpr std::uint32_t area_width = %d, area_height = %d;\n"
                 "inline constexpr std::uint32_t search_width = %d, search_height = %d;\n",
                 area_width, area_height, search_width, search_height);
    write_array(out, "area_texels", area_table());
    write_array(out, "search_texels", search_table());
    std::fprintf(out, "}  // namespace quorvel::render::smaa\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
