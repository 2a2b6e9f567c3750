/*
 * WetTexture::animate checks the drops and sizes, scales the source image up to the texture size
 * and returns a WaterAnimation with two zeroed height buffers. tick banks elapsed time and runs
 * whole fixed steps of 1/30 s. Each step writes the drops into the current buffer, spreads waves
 * from it into the other buffer and flips m_current. It then redraws m_pixels from m_source by the
 * horizontal slope of the new heights. The drops are copied so their depth counters can advance
 * every step, and m_rain_seed carries the rain generator from step to step.
 */
#include "texture/water.h"

#include "base/checked.h"

#include <algorithm>
#include <cmath>

namespace quorvel::texture {

namespace {

constexpr float pi = 3.14159274f;
constexpr float two_pi = 2.0f * pi;
constexpr float step_seconds = 1.0f / 30.0f;
constexpr float max_tick_seconds = 0.1f;
// Kinds 0, 1, 2, 3, 6, 7, 12 and 16: the only ones a water surface knows how to run.
constexpr std::uint32_t accepted_drop_kinds = 0x110CF;

// The kind <= 16 test comes first, so the shift stays inside the 32-bit mask and any larger kind
// is refused without shifting.
bool accepted(std::uint8_t kind) { return kind <= 16 && ((accepted_drop_kinds >> kind) & 1) != 0; }

// A non-negative remainder, for positions that circle around a centre near an edge.
std::size_t wrap(std::int64_t v, std::size_t n) {
    const auto m = static_cast<std::int64_t>(n);
    // C++ % keeps the sign of v, so adding n and taking % again folds negatives in: v = -3, n = 64
    // gives -3 + 64 = 61; n must not be zero.
    return static_cast<std::size_t>(((v % m) + m) % m);
}

}  // namespace

std::expected<std::optional<WaterAnimation>, Error> WetTexture::animate(
    std::uint32_t width, std::uint32_t height, std::uint32_t source_width,
    std::uint32_t source_height, std::span<const std::uint8_t> source) const {
    // Drops are checked before any size, so an unknown kind is the error reported even when the
    // dimensions are also bad.
    for (const WaterDrop& drop : drops)
        if (!accepted(drop.kind))
            return std::unexpected(Error{UnsupportedWaterDropType{drop.kind}});
    if (width == 0 || height == 0)
        return std::unexpected(Error{InvalidWaterDimensions{width, height}});
    if (source_width == 0 || source_height == 0)
        return std::unexpected(Error{InvalidWaterDimensions{source_width, source_height}});
    // The product is taken in 64 bits so that two large 32-bit sides can't wrap around and match a
    // short buffer by accident.
    if (static_cast<std::uint64_t>(source_width) * source_height != source.size())
        return std::unexpected(
            Error{InvalidWaterSourceLength{source_width, source_height, source.size()}});
    // A source larger than the texture on either side is not an error; the texture simply gets no
    // animation.
    if (source_width > width || source_height > height) return std::nullopt;

    WaterAnimation out;
    out.m_width = width;
    out.m_height = height;
    out.m_source.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t row = 0; row < height; ++row) {
        // This is a nearest-neighbour upscale by integer division: a 2-row source on 4 rows maps
        // rows 0 and 1 to source row 0, and rows 2 and 3 to source row 1. Columns follow the same
        // rule.
        const std::size_t from_row = row * source_height / height;
        for (std::size_t col = 0; col < width; ++col)
            out.m_source[row * width + col] =
                source[from_row * source_width + col * source_width / width];
    }
    out.m_pixels = out.m_source;
    for (auto& cells : out.m_cells) cells.assign(out.m_source.size(), WaterCell{});
    out.m_drops = drops;
    return out;
}

bool WaterAnimation::tick(float elapsed) {
    // The negated comparison also rejects NaN, and isfinite rejects infinity; a refused call
    // leaves the banked time alone.
    if (!(elapsed > 0.0f) || !std::isfinite(elapsed)) return false;
    // A long frame counts as 0.1 s: the surface slows down instead of jumping ahead.
    m_elapsed += std::min(elapsed, max_tick_seconds);
    bool stepped = false;
    // Any remainder below one step carries over to the next tick. No step runs until 1/30 s has
    // built up, and the 0.1 s cap holds one tick to about three steps.
    while (m_elapsed >= step_seconds) {
        step();
        m_elapsed -= step_seconds;
        stepped = true;
    }
    return stepped;
}

void WaterAnimation::step() {
    // Drops land in the current buffer before spreading, so their heights move in this same step.
    // redraw must follow the flip so that it shows the new heights.
    apply_drops(m_cells[m_current]);
    spread_waves();
    redraw();
}

void WaterAnimation::apply_drops(std::vector<WaterCell>& cells) {
    const std::size_t w = m_width;
    const std::size_t h = m_height;
    const auto at = [&](std::size_t col, std::size_t row) -> float& {
        return cells[row * w + col].height;
    };
    const auto phase = [](std::uint8_t depth) {
        return std::sin(static_cast<float>(depth) * pi / 128.0f);
    };
    for (WaterDrop& drop : m_drops) {
        // Drop coordinates sit on a 128-unit grid scaled to the texture, and min keeps 128 or more
        // on the last column or row. For example, w = 64 and x = 100 give column 50.
        const std::size_t col = std::min(drop.x * w / 128, w - 1);
        const std::size_t row = std::min(drop.y * h / 128, h - 1);
        // Depth around 128 becomes a signed height: 128 gives 0, 255 about 0.5 and 0 about -0.5.
        const float v = (static_cast<float>(drop.depth) - 128.0f) / 255.0f;
        const auto d = static_cast<std::uint8_t>(drop.params >> 24);
        switch (drop.kind) {
            case 0: at(col, row) = v; break;
            case 1:
                drop.depth = static_cast<std::uint8_t>(drop.depth + d);
                // depth wraps as a uint8, so phase runs one sine cycle every 256/d steps. For
                // example, d = 8 gives 32 steps, a little over a second; d = 0 holds the height
                // still.
                at(col, row) = phase(drop.depth);
                break;
            case 2: at(col, row) = v * 0.25f; break;
            case 3:
                drop.depth = static_cast<std::uint8_t>(drop.depth + d);
                at(col, row) = 0.5f * phase(drop.depth);
                break;
            case 6:
            case 7: {
                drop.depth = static_cast<std::uint8_t>(drop.depth + d);
                // The advanced depth is the orbit angle, with 256 units to a turn. The written
                // point circles the drop's cell at radius 4 or 10 texels, and kind 6 writes half
                // of kind 7's height.
                const float angle = static_cast<float>(drop.depth) * two_pi / 256.0f;
                const float radius = drop.kind == 6 ? 4.0f : 10.0f;
                // The circle's centre is not clamped, so it may wrap across an edge.
                const auto cx = static_cast<float>(drop.x * w / 128);
                const auto cy = static_cast<float>(drop.y * h / 128);
                const float c = std::round(std::cos(angle) * radius + cx);
                const float r = std::round(radius * std::sin(angle) + cy);
                const float s = std::sin(angle);
                at(wrap(base::saturating_cast<std::int64_t>(c), w),
                   wrap(base::saturating_cast<std::int64_t>(r), h)) = drop.kind == 6 ? s * 0.5f : s;
                break;
            }
            case 12: {
                drop.depth = static_cast<std::uint8_t>(drop.depth + d);
                const float value = 0.5f * phase(drop.depth);
                for (std::size_t x = 0; x < w; ++x) at(x, row) = value;
                break;
            }
            case 16:
                m_rain_seed = m_rain_seed * 1664525u + 1013904223u;
                // A cell is hit only when the top byte is at most d, about d + 1 times in 256
                // steps. The low bits pick the column, and the bits from 16 upward pick the row.
                if ((m_rain_seed >> 24) <= d) at(m_rain_seed % w, (m_rain_seed >> 16) % h) = v;
                break;
            default: break;  // refused when the animation was made
        }
    }
}

void WaterAnimation::spread_waves() {
    const std::vector<WaterCell>& cur = m_cells[m_current];
    // Reads come only from the current buffer and writes go only to the other, so every cell sees
    // its neighbours from before this step whatever the scan order.
    std::vector<WaterCell>& next = m_cells[1 - m_current];
    const std::size_t w = m_width;
    const std::size_t h = m_height;
    for (std::size_t row = 0; row < h; ++row) {
        const std::size_t up = row == 0 ? h - 1 : row - 1;
        const std::size_t down = row + 1 == h ? 0 : row + 1;
        for (std::size_t col = 0; col < w; ++col) {
            const std::size_t left = col == 0 ? w - 1 : col - 1;
            const std::size_t right = col + 1 == w ? 0 : col + 1;
            const WaterCell& cell = cur[row * w + col];
            const float here = cell.height;
            // n is the velocity plus a quarter-weighted Laplacian of the four wrapped neighbours.
            // For example, a lone height of 1 in a flat field gives that cell n = -1, so it falls
            // to 0 with velocity -0.998, while each neighbour gets n = 0.25.
            const float n =
                (cur[up * w + col].height + cur[down * w + col].height - 2.0f * here) * 0.25f +
                ((cur[row * w + left].height + cur[row * w + right].height - 2.0f * here) * 0.25f +
                 cell.velocity);
            // The height is damped 0.1% per step. The velocity adds a pull of 0.005 times the new
            // height back towards zero and is damped 0.2%, so without drops the surface settles.
            const float height = (here + n) * 0.999f;
            next[row * w + col] = {height, (height * -0.005f + n) * 0.998f};
        }
    }
    m_current = 1 - m_current;
}

void WaterAnimation::redraw() {
    const std::vector<WaterCell>& cells = m_cells[m_current];
    const std::size_t w = m_width;
    const auto last = static_cast<std::int64_t>(w) - 1;
    for (std::size_t row = 0; row < m_height; ++row) {
        const std::size_t base_at = row * w;
        for (std::size_t col = 0; col < w; ++col) {
            const std::size_t left = col == 0 ? w - 1 : col - 1;
            const std::size_t right = col + 1 == w ? 0 : col + 1;
            const float slope = cells[base_at + right].height - cells[base_at + left].height;
            // The offset is scaled by a quarter of the width: on a 64-wide texture, a slope of 0.5
            // moves the sample 8 texels right.
            const auto offset =
                base::saturating_cast<std::int32_t>(slope * 0.25f * static_cast<float>(w));
            // Unlike the neighbours, the shifted column is clamped rather than wrapped, so shifts
            // past an edge repeat the edge texel.
            const auto from =
                std::clamp<std::int64_t>(static_cast<std::int64_t>(col) + offset, 0, last);
            // Samples always come from the unshifted source, so distortion never builds up from
            // frame to frame.
            m_pixels[base_at + col] = m_source[base_at + static_cast<std::size_t>(from)];
        }
    }
}

std::expected<std::vector<std::uint8_t>, Error> WaterAnimation::rgba(const Palette& palette,
                                                                     bool masked) const {
    return texture::rgba(m_pixels, palette, masked);
}

}  // namespace quorvel::texture
