#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quorvel::support {

// Little-endian bytes in the package encodings, appended in order. The base of every fixture
// writer; it shares no code with the readers it feeds.
class ByteWriter {
public:
    ByteWriter& u8(std::uint8_t v);
    ByteWriter& u16(std::uint16_t v);
    ByteWriter& u32(std::uint32_t v);
    ByteWriter& i32(std::int32_t v);
    ByteWriter& u64(std::uint64_t v);
    ByteWriter& f32(float v);
    ByteWriter& bytes(std::span<const std::byte> v);
    ByteWriter& bytes(std::initializer_list<std::uint8_t> v);
    ByteWriter& zeros(std::size_t n);
    // The 1-5 byte signed compact index.
    ByteWriter& compact(std::int32_t v);
    // Length-prefixed string: UTF-8 with a trailing 0 (L > 0), the empty string as L = 0.
    ByteWriter& string(std::string_view text);
    // Length-prefixed UTF-16 string (L < 0) of the given code units plus a trailing 0 unit.
    ByteWriter& utf16_string(std::span<const std::uint16_t> units);
    // NUL-terminated string.
    ByteWriter& c_string(std::string_view text);

    // Overwrites bytes already written.
    ByteWriter& patch_u32(std::size_t at, std::uint32_t v);
    ByteWriter& patch(std::size_t at, std::span<const std::byte> v);

    [[nodiscard]] std::size_t size() const { return m_bytes.size(); }
    [[nodiscard]] const std::vector<std::byte>& data() const { return m_bytes; }
    [[nodiscard]] std::vector<std::byte> take() { return std::move(m_bytes); }

private:
    std::vector<std::byte> m_bytes;
};

// The bytes of one compact index.
[[nodiscard]] std::vector<std::byte> compact_bytes(std::int32_t v);

// Bytes from a list of integers, for hand-written cases.
[[nodiscard]] std::vector<std::byte> bytes_of(std::initializer_list<std::uint8_t> v);

}  // namespace quorvel::support
