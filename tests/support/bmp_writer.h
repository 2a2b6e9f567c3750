#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvel::support {

// Writes a BMP file with a palette: the 14-byte file header, a 40-byte info header, the
// palette (blue, green, red, reserved per colour) and the rows, each padded to 4 bytes, in the
// order the height's sign says (positive: bottom row first). Every field a test may break has
// its own setter; the defaults make a valid 8-bit file.
class BmpWriter {
public:
    using Color = std::array<std::uint8_t, 3>;  // red, green, blue

    // `rows` top row first, `width` indices each.
    BmpWriter(std::int32_t width, std::vector<std::vector<std::uint8_t>> rows,
              std::vector<Color> palette);

    BmpWriter& top_down(bool on = true);           // a negative height, top row first
    BmpWriter& height(std::int32_t value);         // written instead of the row count
    BmpWriter& width(std::int32_t value);          // written instead of the true width
    BmpWriter& color_count(std::uint32_t value);   // written instead of the palette's size
    BmpWriter& bits(std::uint16_t value);
    BmpWriter& planes(std::uint16_t value);
    BmpWriter& compression(std::uint32_t value);
    BmpWriter& pixel_offset(std::uint32_t value);  // written instead of the true offset
    BmpWriter& truncate_to(std::size_t size);

    [[nodiscard]] std::vector<std::byte> bytes() const;

private:
    std::int32_t m_width;
    std::vector<std::vector<std::uint8_t>> m_rows;
    std::vector<Color> m_palette;
    bool m_top_down = false;
    std::optional<std::int32_t> m_height, m_width_field;
    std::optional<std::uint32_t> m_color_count, m_pixel_offset;
    std::uint16_t m_bits = 8, m_planes = 1;
    std::uint32_t m_compression = 0;
    std::optional<std::size_t> m_truncate;
};

}  // namespace quorvel::support
