/*
 * Builds DDS file bytes and single BC1 or BC3 blocks for texture-decoder tests, with ByteWriter
 * doing the little-endian layout. DdsWriter only stores header fields and data from its chained
 * setters; bytes() writes the fixed header in field order, appends the data and then applies any
 * truncation.
 */
#include "support/dds_writer.h"

#include <algorithm>

#include "support/byte_writer.h"

namespace quorvel::support {

namespace {

// Copies at most four characters and leaves the rest zero, so "DX" gives 'D', 'X', 0, 0.
std::array<std::byte, 4> four_bytes(std::string_view text) {
    std::array<std::byte, 4> out{};
    for (std::size_t i = 0; i < std::min<std::size_t>(4, text.size()); ++i)
        out[i] = static_cast<std::byte>(text[i]);
    return out;
}

}  // namespace

std::array<std::byte, 8> bc1_block(std::uint16_t color0, std::uint16_t color1,
                                   const BlockCodes& codes) {
    std::uint32_t packed = 0;
    // Texel t takes bits 2t and 2t + 1, and only the low two bits of each code are kept: code 3 at
    // texel 1 sets 0x0C.
    for (std::size_t t = 0; t < 16; ++t) packed |= std::uint32_t{codes[t] & 3u} << (2 * t);
    const auto bytes = ByteWriter{}.u16(color0).u16(color1).u32(packed).take();
    std::array<std::byte, 8> out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

std::array<std::byte, 16> bc3_block(std::uint8_t alpha0, std::uint8_t alpha1,
                                    const BlockCodes& alpha_codes, std::uint16_t color0,
                                    std::uint16_t color1, const BlockCodes& codes) {
    std::uint64_t packed = 0;
    // Sixteen 3-bit codes fill 48 bits, which the loop below writes as the six low bytes.
    for (std::size_t t = 0; t < 16; ++t) packed |= std::uint64_t{alpha_codes[t] & 7u} << (3 * t);
    ByteWriter w;
    w.u8(alpha0).u8(alpha1);
    for (int i = 0; i < 6; ++i) w.u8(static_cast<std::uint8_t>(packed >> (8 * i)));
    w.bytes(bc1_block(color0, color1, codes));
    const auto bytes = w.take();
    std::array<std::byte, 16> out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

DdsWriter::DdsWriter(std::uint32_t width, std::uint32_t height, std::string_view four_cc)
    : m_width{width},
      m_height{height},
      m_signature{four_bytes("DDS ")},
      m_four_cc{four_bytes(four_cc)} {}

DdsWriter& DdsWriter::mip_count(std::uint32_t count) {
    m_mip_count = count;
    return *this;
}
DdsWriter& DdsWriter::signature(std::string_view text) {
    m_signature = four_bytes(text);
    return *this;
}
DdsWriter& DdsWriter::header_size(std::uint32_t size) {
    m_header_size = size;
    return *this;
}
DdsWriter& DdsWriter::pixel_format_size(std::uint32_t size) {
    m_pixel_format_size = size;
    return *this;
}
DdsWriter& DdsWriter::caps2(std::uint32_t caps) {
    m_caps2 = caps;
    return *this;
}
DdsWriter& DdsWriter::four_cc(std::span<const std::byte, 4> code) {
    std::copy(code.begin(), code.end(), m_four_cc.begin());
    return *this;
}
DdsWriter& DdsWriter::data(std::span<const std::byte> bytes) {
    m_data.insert(m_data.end(), bytes.begin(), bytes.end());
    return *this;
}
DdsWriter& DdsWriter::truncate_to(std::size_t size) {
    m_truncate = size;
    return *this;
}

std::vector<std::byte> DdsWriter::bytes() const {
    // The flags word is fixed; only the fields with setters vary between files.
    constexpr std::uint32_t caps_texture = 0x1000, flags = 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000;
    ByteWriter w;
    // The layout after the signature is always 124 bytes, so header_size and pixel_format_size
    // change only the values written, never where fields sit.
    w.bytes(m_signature)
        .u32(m_header_size)
        .u32(flags)
        .u32(m_height)
        .u32(m_width)
        .u32(0)  // pitch or linear size
        .u32(0)  // depth
        .u32(m_mip_count)
        .zeros(11 * 4)  // reserved
        .u32(m_pixel_format_size)
        .u32(0x4)  // pixel format flags: four-character code
        .bytes(m_four_cc)
        .zeros(5 * 4)  // bit count and masks
        .u32(caps_texture)
        .u32(m_caps2)
        .zeros(3 * 4);  // caps3, caps4, reserved
    w.bytes(m_data);
    auto out = w.take();
    // A truncation size at or beyond the full length leaves the file unchanged.
    if (m_truncate && *m_truncate < out.size()) out.resize(*m_truncate);
    return out;
}

}  // namespace quorvel::support
