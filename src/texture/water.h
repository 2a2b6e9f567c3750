#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "texture/error.h"
#include "texture/palette.h"
#include "texture/texture.h"

namespace quorvel::texture {

// One cell of the water surface.
struct WaterCell {
    float height = 0.0f;
    float velocity = 0.0f;
};

// A wet texture's rippling surface: a height field disturbed by the drops and propagated at
// 30 steps per second, redrawn by shifting each texel of the source by the local slope.
// Owned by one caller; clones are independent.
class WaterAnimation {
public:
    // Advances by `elapsed` seconds (at most 0.1 s counts); true when a step was taken.
    bool tick(float elapsed);
    // RGBA8 pixels of the current image. Errors: PaletteIndexOutOfRange.
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> rgba(const Palette& palette,
                                                                       bool masked) const;

    [[nodiscard]] std::span<const std::uint8_t> pixels() const { return m_pixels; }
    [[nodiscard]] std::span<const std::uint8_t> source() const { return m_source; }
    [[nodiscard]] std::span<const WaterCell> cells() const { return m_cells[m_current]; }
    [[nodiscard]] std::span<const WaterDrop> drops() const { return m_drops; }
    [[nodiscard]] std::size_t width() const { return m_width; }
    [[nodiscard]] std::size_t height() const { return m_height; }
    [[nodiscard]] float elapsed() const { return m_elapsed; }
    [[nodiscard]] std::uint32_t rain_seed() const { return m_rain_seed; }

private:
    friend struct WetTexture;
    WaterAnimation() = default;

    void step();
    void apply_drops(std::vector<WaterCell>& cells);
    void spread_waves();
    void redraw();

    std::vector<std::uint8_t> m_source;
    std::vector<std::uint8_t> m_pixels;
    std::array<std::vector<WaterCell>, 2> m_cells;
    std::vector<WaterDrop> m_drops;
    std::size_t m_width = 0;
    std::size_t m_height = 0;
    std::size_t m_current = 0;
    float m_elapsed = 0.0f;
    std::uint32_t m_rain_seed = 0x6D2B79F5;
};

}  // namespace quorvel::texture
