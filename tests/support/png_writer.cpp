/*
 * Builds small greyscale PNG files for tests without a compressor. grey_png writes the signature,
 * then passes each chunk to chunk(), which frames the bytes with a big-endian length and a CRC-32.
 * The image data is the rows, each with a filter byte, wrapped in a zlib stream of stored deflate
 * blocks and closed by the Adler-32 of those rows.
 */
#include "support/png_writer.h"

#include <algorithm>
#include <string_view>

#include "support/byte_writer.h"

namespace quorvel::support {

namespace {

// Bitwise reflected CRC-32 as PNG uses it. It starts from all ones and shifts one bit at a time.
// The polynomial is XORed in only when the bit shifted out was 1, since 0u - 1 is an all-ones mask
// and 0u - 0 is zero. The result is inverted at the end.
std::uint32_t crc32(std::span<const std::byte> bytes) {
    std::uint32_t crc = 0xffffffff;
    for (const auto b : bytes) {
        crc ^= static_cast<std::uint8_t>(b);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffff;
}

// Adler-32 of the uncompressed stream, as the zlib trailer needs. a sums the bytes starting from
// 1, and b sums the running values of a, both modulo 65521. For the bytes 1, 2, a goes 2, 4 and b
// goes 2, 6, giving 0x00060004.
std::uint32_t adler32(std::span<const std::uint8_t> bytes) {
    std::uint32_t a = 1, b = 0;
    for (const auto v : bytes) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// PNG numbers are big-endian, unlike everything ByteWriter writes.
void big_u32(std::vector<std::byte>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::byte>(v >> shift));
}

void chunk(std::vector<std::byte>& out, std::string_view type, std::span<const std::byte> data) {
    // The length counts only the data, not the four type bytes.
    big_u32(out, static_cast<std::uint32_t>(data.size()));
    // The checksum covers the type and the data.
    const std::size_t typed = out.size();
    for (const char c : type) out.push_back(static_cast<std::byte>(c));
    out.insert(out.end(), data.begin(), data.end());
    // subspan(typed) runs from the first type byte to the end of the data, so the length field
    // just written is left out of the CRC.
    big_u32(out, crc32(std::span{out}.subspan(typed)));
}

}  // namespace

std::vector<std::byte> grey_png(std::uint32_t width, std::uint32_t height,
                                std::span<const std::uint8_t> texels) {
    std::vector<std::byte> out = bytes_of({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'});

    std::vector<std::byte> header;
    big_u32(header, width);
    big_u32(header, height);
    for (const std::uint8_t v : {8, 0, 0, 0, 0})  // depth 8, grey, deflate, filter 0, no interlace
        header.push_back(static_cast<std::byte>(v));
    chunk(out, "IHDR", header);

    // Each row starts with filter type 0 (none).
    std::vector<std::uint8_t> raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        // subspan needs texels to hold at least width * height bytes; widening y to size_t keeps y
        // * width from wrapping in 32 bits.
        const auto row = texels.subspan(std::size_t{y} * width, width);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    ByteWriter zlib;
    // zlib header bytes; 0x7801 is a multiple of 31, as the header check requires.
    zlib.u8(0x78).u8(0x01);
    std::size_t at = 0;
    // A stored block holds at most 65535 bytes, so longer data is split into several blocks. The
    // do-while always emits at least one block, so empty data still gets a final block of length
    // 0.
    do {
        const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
        const bool last = at + n == raw.size();
        // The header byte has bit 0 set on the final block and type bits 00 (stored). It is
        // followed by LEN and its one's complement NLEN, both little-endian.
        zlib.u8(last ? 1 : 0)
            .u16(static_cast<std::uint16_t>(n))
            .u16(static_cast<std::uint16_t>(~n));
        for (std::size_t i = 0; i < n; ++i) zlib.u8(raw[at + i]);
        at += n;
    } while (at < raw.size());
    std::vector<std::byte> data = zlib.take();
    // The Adler-32 trailer is big-endian and covers the raw rows, not the deflate framing.
    big_u32(data, adler32(raw));
    chunk(out, "IDAT", data);
    // IEND carries no data, so its CRC covers only the type.
    chunk(out, "IEND", {});
    return out;
}

}  // namespace quorvel::support
