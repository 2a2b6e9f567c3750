/*
 * Builds an indexed-colour BMP in memory for tests. The setters only store overrides and return
 * the writer for chaining. bytes() computes every header field from the true width, rows and
 * palette, writing an override wherever one was set. It then writes the palette and pixel rows and
 * finally cuts the result if a truncation size was given.
 */
#include "support/bmp_writer.h"

#include "support/byte_writer.h"

namespace quorvel::support {

// m_width is the true width, used for row stride and cropping whatever the header claims.
BmpWriter::BmpWriter(std::int32_t width, std::vector<std::vector<std::uint8_t>> rows,
                     std::vector<Color> palette)
    : m_width{width}, m_rows{std::move(rows)}, m_palette{std::move(palette)} {}

BmpWriter& BmpWriter::top_down(bool on) {
    m_top_down = on;
    return *this;
}
BmpWriter& BmpWriter::height(std::int32_t value) {
    m_height = value;
    return *this;
}
// Changes only the header's width field; stride and cropping still use the constructor's width.
BmpWriter& BmpWriter::width(std::int32_t value) {
    m_width_field = value;
    return *this;
}
BmpWriter& BmpWriter::color_count(std::uint32_t value) {
    m_color_count = value;
    return *this;
}
BmpWriter& BmpWriter::bits(std::uint16_t value) {
    m_bits = value;
    return *this;
}
BmpWriter& BmpWriter::planes(std::uint16_t value) {
    m_planes = value;
    return *this;
}
BmpWriter& BmpWriter::compression(std::uint32_t value) {
    m_compression = value;
    return *this;
}
BmpWriter& BmpWriter::pixel_offset(std::uint32_t value) {
    m_pixel_offset = value;
    return *this;
}
BmpWriter& BmpWriter::truncate_to(std::size_t size) {
    m_truncate = size;
    return *this;
}

std::vector<std::byte> BmpWriter::bytes() const {
    constexpr std::uint32_t info_size = 40;
    // Rows are padded to a multiple of 4 bytes: width 5 gives (5 + 3) / 4 * 4 = 8.
    const auto stride = static_cast<std::uint32_t>((m_width + 3) / 4 * 4);
    const auto row_count = static_cast<std::int32_t>(m_rows.size());
    // Pixels start after the 14-byte file header, the 40-byte info header and 4 bytes per palette
    // entry: two colours give 62.
    const std::uint32_t offset =
        14 + info_size + 4 * static_cast<std::uint32_t>(m_palette.size());
    // The file size always comes from the true layout, even when header fields are overridden.
    const std::uint32_t file_size = offset + stride * static_cast<std::uint32_t>(row_count);

    ByteWriter out;
    out.u8('B').u8('M').u32(file_size).u32(0).u32(m_pixel_offset.value_or(offset));
    out.u32(info_size)
        .i32(m_width_field.value_or(m_width))
        .i32(m_height.value_or(m_top_down ? -row_count : row_count))
        .u16(m_planes)
        .u16(m_bits)
        .u32(m_compression)
        .u32(stride * static_cast<std::uint32_t>(row_count))
        .u32(2835)
        .u32(2835)
        .u32(m_color_count.value_or(static_cast<std::uint32_t>(m_palette.size())))
        .u32(0);
    // Palette entries are stored as RGB but written blue, green, red, then a zero byte.
    for (const Color& c : m_palette) out.u8(c[2]).u8(c[1]).u8(c[0]).u8(0);
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        // Bottom-up files start from the last given row, top-down files from the first.
        const auto& row = m_rows[m_top_down ? i : m_rows.size() - 1 - i];
        for (std::uint32_t x = 0; x < stride; ++x)
            out.u8(x < row.size() && x < static_cast<std::uint32_t>(m_width) ? row[x] : 0);
    }
    auto bytes = out.data();
    // Truncation only ever shortens the output; a size at or beyond its length leaves it whole.
    if (m_truncate && *m_truncate < bytes.size()) bytes.resize(*m_truncate);
    return bytes;
}

}  // namespace quorvel::support
