#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "texture/error.h"
#include "texture/palette.h"
#include "texture/texture.h"

namespace quorvel::texture {

// An ice texture's output: the source shifted texel by texel by a glass image, one of the two
// panned over time. Redrawn only when the whole-texel pan offset or an input changes. Owned
// by one caller; clones are independent.
class IceAnimation {
public:
    // Replaces source and glass (same checks as creation, against the current canvas); true
    // when anything visible changed. A failure leaves the animation as it was. Errors:
    // InvalidIceDimensions, InvalidIcePixels, IceDimensionMismatch.
    [[nodiscard]] std::expected<bool, Error> update_dependencies(
        std::uint32_t source_width, std::uint32_t source_height,
        std::span<const std::uint8_t> source, std::uint32_t glass_width, std::uint32_t glass_height,
        std::span<const std::uint8_t> glass);
    // Advances by `elapsed` seconds, primed on the first call and paced by the frame rates
    // unless the time method says otherwise; true when the output changed.
    bool tick(float elapsed);
    // Moves the animation on by `seconds` and redraws when needed; true when the output
    // changed.
    bool render(float seconds);
    // RGBA8 pixels of the output. Errors: PaletteIndexOutOfRange.
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> rgba(const Palette& palette,
                                                                       bool masked) const;

    [[nodiscard]] const IceTexture& settings() const { return m_settings; }
    [[nodiscard]] std::span<const std::uint8_t> pixels() const { return m_pixels; }
    [[nodiscard]] std::size_t width() const { return m_width; }
    [[nodiscard]] std::size_t height() const { return m_height; }
    [[nodiscard]] std::pair<std::int32_t, std::int32_t> last_offset() const {
        return m_last_offset;
    }
    [[nodiscard]] bool expanded() const { return m_expanded; }
    [[nodiscard]] std::uint8_t primed() const { return m_primed; }

private:
    friend struct IceTexture;
    IceAnimation() = default;

    IceTexture m_settings;
    std::vector<std::uint8_t> m_source;
    std::vector<std::uint8_t> m_glass;
    std::vector<std::uint8_t> m_pixels;
    std::size_t m_width = 0;
    std::size_t m_height = 0;
    std::pair<std::int32_t, std::int32_t> m_last_offset{-1, -1};
    float m_elapsed = 0.0f;
    float m_min_frame_rate = 0.0f;
    float m_max_frame_rate = 0.0f;
    bool m_redraw = true;
    bool m_inputs_changed = false;
    bool m_expanded = false;
    std::uint8_t m_prime_count = 0;
    std::uint8_t m_primed = 0;
};

// The source enlarged to the canvas by whole powers of two (nearest texel). Both sizes must
// be powers of two with the source no larger; the source must hold its texels.
[[nodiscard]] std::vector<std::uint8_t> expand_ice_source(std::uint32_t width, std::uint32_t height,
                                                          std::uint32_t source_width,
                                                          std::uint32_t source_height,
                                                          std::span<const std::uint8_t> source);

}  // namespace quorvel::texture
