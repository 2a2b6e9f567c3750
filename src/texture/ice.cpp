/*
 * Builds and runs ice texture animations. IceTexture::animate checks the canvas and the source and
 * glass images, copies them into an IceAnimation and draws a first frame. render advances a pan
 * and a sine/cosine wobble and rounds their sum to a whole-texel offset. It redraws only when that
 * offset or an input changed, reading each output texel from the source shifted sideways by a
 * glass byte. tick paces render calls by the frame rates and prime count, and update_dependencies
 * swaps inputs under the same checks, while a source smaller than the canvas is enlarged once and
 * then shown without panning.
 */
#include "texture/ice.h"

#include "base/checked.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>

namespace quorvel::texture {

namespace {

// The fixed step of paced and primed renders: it moves master_count by exactly 1 (120 x 1/120).
constexpr float ice_step_seconds = 1.0f / 120.0f;

// Power-of-two sides let render wrap coordinates with a mask; zero fails, since has_single_bit(0)
// is false.
bool valid_size(std::uint32_t width, std::uint32_t height) {
    return std::has_single_bit(width) && std::has_single_bit(height);
}

// Widened before multiplying so a 65536 x 65536 size does not wrap in 32 bits.
std::size_t texels(std::uint32_t width, std::uint32_t height) {
    return static_cast<std::size_t>(width) * height;
}

// The checks shared by creation and input replacement, after the canvas's own.
std::expected<void, Error> check_inputs(std::uint32_t width, std::uint32_t height,
                                        std::uint32_t source_width, std::uint32_t source_height,
                                        std::span<const std::uint8_t> source,
                                        std::uint32_t glass_width, std::uint32_t glass_height,
                                        std::span<const std::uint8_t> glass) {
    // Checks one named image: power-of-two sides, then exactly width x height bytes, e.g. 64 x 32
    // needs 2048.
    const auto image = [](std::string_view field, std::uint32_t w, std::uint32_t h,
                          std::span<const std::uint8_t> data) -> std::expected<void, Error> {
        if (!valid_size(w, h)) return std::unexpected(Error{InvalidIceDimensions{field, w, h}});
        if (data.size() != texels(w, h))
            return std::unexpected(Error{InvalidIcePixels{field, w, h, data.size()}});
        return {};
    };
    if (auto ok = image("source", source_width, source_height, source); !ok) return ok;
    if (auto ok = image("glass", glass_width, glass_height, glass); !ok) return ok;
    // render indexes glass with the canvas width, so its size must match exactly; the source may
    // be smaller (it is enlarged) but not larger.
    if (glass_width != width || glass_height != height)
        return std::unexpected(
            Error{IceDimensionMismatch{"glass", width, height, glass_width, glass_height}});
    if (source_width > width || source_height > height)
        return std::unexpected(
            Error{IceDimensionMismatch{"source", width, height, source_width, source_height}});
    return {};
}

// Caps the rate at 100, so the period is at least 0.01 s, e.g. 30 gives 0.0333 s; rates below 0.1,
// zero and negatives included, give 10 s.
float frame_period(float rate) { return rate >= 0.1f ? 1.0f / std::min(rate, 100.0f) : 10.0f; }

}  // namespace

std::vector<std::uint8_t> expand_ice_source(std::uint32_t width, std::uint32_t height,
                                            std::uint32_t source_width, std::uint32_t source_height,
                                            std::span<const std::uint8_t> source) {
    // Each shift is the log2 ratio of canvas to source on that axis, e.g. width 256 and source 64
    // give 2, so each source texel covers 4 columns; callers keep the source no larger.
    const int shift_x = std::countr_zero(width) - std::countr_zero(source_width);
    const int shift_y = std::countr_zero(height) - std::countr_zero(source_height);
    std::vector<std::uint8_t> out(texels(width, height));
    for (std::size_t row = 0; row < height; ++row)
        for (std::size_t col = 0; col < width; ++col)
            out[row * width + col] = source[(row >> shift_y) * source_width + (col >> shift_x)];
    return out;
}

std::expected<IceAnimation, Error> IceTexture::animate(
    std::uint32_t width, std::uint32_t height, std::uint32_t source_width,
    std::uint32_t source_height, float min_frame_rate, float max_frame_rate,
    std::span<const std::uint8_t> source, std::uint32_t glass_width, std::uint32_t glass_height,
    std::span<const std::uint8_t> glass, std::uint8_t prime_count) const {
    // The canvas is checked first, so a bad canvas is reported as "texture" before any input
    // error.
    if (!valid_size(width, height))
        return std::unexpected(Error{InvalidIceDimensions{"texture", width, height}});
    if (auto ok = check_inputs(width, height, source_width, source_height, source, glass_width,
                               glass_height, glass);
        !ok)
        return std::unexpected(std::move(ok.error()));

    IceAnimation out;
    // The settings are copied, so the time-driven fields render advances change the animation's
    // copy, not this IceTexture.
    out.m_settings = *this;
    out.m_width = width;
    out.m_height = height;
    out.m_source.assign(source.begin(), source.end());
    out.m_glass.assign(glass.begin(), glass.end());
    // An unenlarged source gets a zeroed buffer that the first render fills; m_redraw starts true,
    // so that render always draws.
    out.m_expanded = source_width != width || source_height != height;
    if (out.m_expanded)
        out.m_pixels = expand_ice_source(width, height, source_width, source_height, source);
    else
        out.m_pixels.assign(texels(width, height), 0);
    out.m_min_frame_rate = min_frame_rate;
    out.m_max_frame_rate = max_frame_rate;
    out.m_prime_count = prime_count;
    // Zero seconds advances nothing but places the first frame at the settings' current
    // displacement.
    out.render(0.0f);
    return out;
}

std::expected<bool, Error> IceAnimation::update_dependencies(
    std::uint32_t source_width, std::uint32_t source_height, std::span<const std::uint8_t> source,
    std::uint32_t glass_width, std::uint32_t glass_height, std::span<const std::uint8_t> glass) {
    const auto width = static_cast<std::uint32_t>(m_width);
    const auto height = static_cast<std::uint32_t>(m_height);
    if (auto ok = check_inputs(width, height, source_width, source_height, source, glass_width,
                               glass_height, glass);
        !ok)
        return std::unexpected(std::move(ok.error()));

    // For an enlarged source the new enlarged image is compared with the shown pixels; otherwise
    // render rebuilds the pixels, so only the raw inputs are compared.
    const bool expanded = source_width != width || source_height != height;
    std::vector<std::uint8_t> enlarged;
    if (expanded) enlarged = expand_ice_source(width, height, source_width, source_height, source);
    const bool same = std::ranges::equal(source, m_source) && std::ranges::equal(glass, m_glass) &&
                      expanded == m_expanded && (!expanded || enlarged == m_pixels);
    // Inputs are stored even when equal; only a difference sets the flags that make the next
    // render draw whatever the offset.
    m_source.assign(source.begin(), source.end());
    m_glass.assign(glass.begin(), glass.end());
    m_expanded = expanded;
    if (expanded) m_pixels = std::move(enlarged);
    if (!same) {
        m_redraw = true;
        m_inputs_changed = true;
    }
    return !same;
}

bool IceAnimation::render(float seconds) {
    IceTexture& s = m_settings;
    // master_count grows 120 per second; each pan moves 2 x (speed - 128) texels per second, so
    // 128 is still and 192 moves 128 per second, u opposite to the speed's sign.
    s.master_count += 120.0f * seconds;
    s.u_displace -= 2.0f * seconds * static_cast<float>(s.horiz_pan_speed - 128);
    s.v_displace += 2.0f * seconds * static_cast<float>(s.vert_pan_speed - 128);

    // The wobble phase scales with frequency + 1, e.g. frequency 0 after one second gives f = 120
    // and a sine of sin(0.144); style 2 runs the cosine a little slower so the two axes drift
    // apart.
    const float f = static_cast<float>(s.frequency + 1) * s.master_count;
    const auto amplitude = static_cast<float>(s.amplitude + 1);
    const float sine = std::sin(0.0012f * f);
    const float cosine = std::cos((s.panning_style == 2 ? 0.0011f : 0.0012f) * f);
    float du = 0.0f;
    float dv = 0.0f;
    // Styles 1 and 2 wobble both axes by the full amplitude, 3 only u and 4 only v by half of it;
    // any other style does not wobble.
    switch (s.panning_style) {
        case 1:
        case 2:
            du = std::round(sine * amplitude);
            dv = std::round(cosine * amplitude);
            break;
        case 3: du = std::round(amplitude * 0.5f * sine); break;
        case 4: dv = std::round(amplitude * 0.5f * cosine); break;
        default: break;
    }
    s.u_position = s.u_displace + du;
    s.v_position = s.v_displace + dv;
    // Rounded to whole texels and clamped into int32 range, so only a whole-texel move can trigger
    // a redraw.
    const std::pair offset{base::saturating_cast<std::int32_t>(std::round(s.u_position)),
                           base::saturating_cast<std::int32_t>(std::round(s.v_position))};

    if (offset == m_last_offset && !m_redraw) return false;
    m_last_offset = offset;
    // The offset is still recorded, but the enlarged image never moves.
    if (m_expanded) {
        // An enlarged source is shown still; only a new input counts as a change.
        const bool changed = m_inputs_changed;
        m_redraw = false;
        m_inputs_changed = false;
        return changed;
    }

    // Sides are powers of two: masking the wrapped unsigned sum is the modulo, negative
    // offsets included.
    const std::uint64_t mask_x = m_width - 1;
    const std::uint64_t mask_y = m_height - 1;
    // Going through int64 turns -1 into 2^64 - 1, so with width 64 the masked sum for column 0 is
    // 63.
    const auto ou = static_cast<std::uint64_t>(static_cast<std::int64_t>(offset.first));
    const auto ov = static_cast<std::uint64_t>(static_cast<std::int64_t>(offset.second));
    for (std::uint64_t i = 0; i < m_height; ++i) {
        for (std::uint64_t j = 0; j < m_width; ++j) {
            std::uint8_t value;
            // With move_ice the glass is panned and the source read unpanned; otherwise the glass
            // stays put and the source pans. The glass byte shifts columns only.
            if (s.move_ice) {
                const std::uint8_t g = m_glass[((i + ov) & mask_y) * m_width + ((j + ou) & mask_x)];
                value = m_source[i * m_width + ((j + g) & mask_x)];
            } else {
                const std::uint8_t g = m_glass[i * m_width + j];
                value = m_source[((i + ov) & mask_y) * m_width + ((j + ou + g) & mask_x)];
            }
            m_pixels[i * m_width + j] = value;
        }
    }
    m_redraw = false;
    m_inputs_changed = false;
    return true;
}

bool IceAnimation::tick(float elapsed) {
    // NaN, infinite or zero time does nothing, priming included.
    if (!std::isfinite(elapsed) || elapsed == 0.0f) return false;
    // A nonzero time method renders the real elapsed time, with no priming or pacing.
    if (m_settings.time_method != 0) return render(elapsed);

    bool changed = false;
    // The first tick runs all prime_count fixed steps; m_primed then stays at the target, so later
    // ticks skip this.
    while (m_primed < m_prime_count) {
        ++m_primed;
        changed = render(ice_step_seconds) || changed;
    }
    m_elapsed += elapsed;
    // A zero max rate means unpaced: one fixed step on every tick, whatever the elapsed time.
    if (m_max_frame_rate == 0.0f) {
        m_elapsed = 0.0f;
        return render(ice_step_seconds) || changed;
    }
    // Inside the period only input changes are drawn, with no time advance.
    if (m_elapsed < frame_period(m_max_frame_rate)) {
        if (m_inputs_changed) changed = render(0.0f) || changed;
        return changed;
    }
    const float grace = frame_period(m_min_frame_rate);
    // The grace is the min-rate period and bounds the carried time. With max 30 and min 10, a
    // total of 0.25 s carries min(0.15, 0.1) = 0.1, so the next tick steps at once. A total of
    // 0.05 s stays under the grace and resets to 0. Each tick steps at most once.
    m_elapsed = m_elapsed < grace ? 0.0f : std::min(m_elapsed - grace, grace);
    return render(ice_step_seconds) || changed;
}

std::expected<std::vector<std::uint8_t>, Error> IceAnimation::rgba(const Palette& palette,
                                                                   bool masked) const {
    return texture::rgba(m_pixels, palette, masked);
}

}  // namespace quorvel::texture
