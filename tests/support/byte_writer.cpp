/*
 * Appends little-endian integers, floats, raw bytes, compact indices and length-prefixed strings
 * to a growing byte vector, each method returning the writer so that calls can be chained. Every
 * multi-byte value goes through u8 low byte first, and compact_bytes supplies the variable-length
 * signed index used by compact and both length-prefixed strings. The patch methods overwrite bytes
 * already written, so a size or offset can be filled in after the data it describes.
 */
#include "support/byte_writer.h"

#include <bit>
#include <cstring>

namespace quorvel::support {

ByteWriter& ByteWriter::u8(std::uint8_t v) {
    m_bytes.push_back(std::byte{v});
    return *this;
}

ByteWriter& ByteWriter::u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }

ByteWriter& ByteWriter::u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
}

ByteWriter& ByteWriter::i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }

ByteWriter& ByteWriter::u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
}

// The float's bit pattern, written as a u32.
ByteWriter& ByteWriter::f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }

ByteWriter& ByteWriter::bytes(std::span<const std::byte> v) {
    m_bytes.insert(m_bytes.end(), v.begin(), v.end());
    return *this;
}

ByteWriter& ByteWriter::bytes(std::initializer_list<std::uint8_t> v) {
    for (auto b : v) u8(b);
    return *this;
}

ByteWriter& ByteWriter::zeros(std::size_t n) {
    m_bytes.insert(m_bytes.end(), n, std::byte{0});
    return *this;
}

// The first byte holds the sign in bit 7, a continuation flag in bit 6 and the low 6 bits of the
// magnitude; up to three bytes follow with 7 bits each and bit 7 as continuation, and a fifth
// takes what is left. 100 gives 0x64 0x01, and -1 gives 0x81.
std::vector<std::byte> compact_bytes(std::int32_t v) {
    std::vector<std::byte> out;
    const bool negative = v < 0;
    // Negating in unsigned arithmetic gives INT32_MIN the magnitude 0x80000000 without overflow.
    std::uint32_t magnitude = negative ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
    std::uint8_t first = magnitude & 0x3F;
    if (negative) first |= 0x80;
    magnitude >>= 6;
    if (magnitude != 0) first |= 0x40;
    out.push_back(std::byte{first});
    for (int i = 0; i < 3 && magnitude != 0; ++i) {
        std::uint8_t b = magnitude & 0x7F;
        magnitude >>= 7;
        if (magnitude != 0) b |= 0x80;
        out.push_back(std::byte{b});
    }
    if (magnitude != 0) out.push_back(std::byte{static_cast<std::uint8_t>(magnitude)});
    return out;
}

std::vector<std::byte> bytes_of(std::initializer_list<std::uint8_t> v) {
    std::vector<std::byte> out;
    for (auto b : v) out.push_back(std::byte{b});
    return out;
}

ByteWriter& ByteWriter::compact(std::int32_t v) { return bytes(compact_bytes(v)); }

ByteWriter& ByteWriter::string(std::string_view text) {
    // The length counts the terminator: "abc" is written as compact 4, the three bytes and 0.
    if (text.empty()) return compact(0);
    compact(static_cast<std::int32_t>(text.size() + 1));
    bytes(std::as_bytes(std::span{text.data(), text.size()}));
    return u8(0);
}

ByteWriter& ByteWriter::utf16_string(std::span<const std::uint16_t> units) {
    // The negative length counts the units plus the terminator: two units give compact -3, the
    // byte 0x83.
    compact(-static_cast<std::int32_t>(units.size() + 1));
    for (auto u : units) u16(u);
    return u16(0);
}

ByteWriter& ByteWriter::c_string(std::string_view text) {
    bytes(std::as_bytes(std::span{text.data(), text.size()}));
    return u8(0);
}

ByteWriter& ByteWriter::patch_u32(std::size_t at, std::uint32_t v) {
    // `at` throws if the range runs past the bytes written; patching never grows the buffer.
    for (int i = 0; i < 4; ++i) m_bytes.at(at + i) = std::byte{static_cast<std::uint8_t>(v >> (8 * i))};
    return *this;
}

ByteWriter& ByteWriter::patch(std::size_t at, std::span<const std::byte> v) {
    for (std::size_t i = 0; i < v.size(); ++i) m_bytes.at(at + i) = v[i];
    return *this;
}

}  // namespace quorvel::support
