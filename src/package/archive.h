#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "package/error.h"

namespace quorvel::package {

// A reading cursor over borrowed package bytes (the whole file, or one export's bytes).
// Every read checks what remains first; a failed fixed-width read leaves the position alone.
// Errors carry absolute offsets: base_offset() plus the position inside data().
class Archive {
public:
    Archive(std::span<const std::byte> data, SharedText package, std::size_t base_offset = 0)
        : m_data{data}, m_package{std::move(package)}, m_base_offset{base_offset} {}

    [[nodiscard]] std::span<const std::byte> data() const { return m_data; }
    [[nodiscard]] const SharedText& package() const { return m_package; }
    // Index of the next byte, relative to data().
    [[nodiscard]] std::size_t position() const { return m_position; }
    // Absolute file offset of data()'s first byte.
    [[nodiscard]] std::size_t base_offset() const { return m_base_offset; }
    // Absolute file offset of the next byte.
    [[nodiscard]] std::size_t offset() const { return m_base_offset + m_position; }
    // Absolute end of data(): the `file_len` of every error this cursor reports.
    [[nodiscard]] std::size_t end_offset() const { return m_base_offset + m_data.size(); }
    [[nodiscard]] std::size_t remaining() const { return m_data.size() - m_position; }

    // Moves to a position inside data() (at most its length); false when it lies beyond.
    [[nodiscard]] bool seek(std::size_t position);

    [[nodiscard]] std::expected<std::uint8_t, Error> read_u8();
    [[nodiscard]] std::expected<std::uint16_t, Error> read_u16();
    [[nodiscard]] std::expected<std::uint32_t, Error> read_u32();
    [[nodiscard]] std::expected<std::int32_t, Error> read_i32();
    [[nodiscard]] std::expected<std::uint64_t, Error> read_u64();
    [[nodiscard]] std::expected<float, Error> read_f32();
    [[nodiscard]] std::expected<std::array<std::byte, 16>, Error> read_guid();
    // A view of the next n bytes; no copy.
    [[nodiscard]] std::expected<std::span<const std::byte>, Error> read_bytes(std::size_t n);

    // A signed value of 1 to 5 bytes: sign and continuation in the first byte, seven value
    // bits per following byte, four in the fifth.
    [[nodiscard]] std::expected<std::int32_t, Error> read_compact_index();
    // Compact length L, then L bytes of UTF-8 ending in 0 (L > 0) or -L UTF-16 units ending
    // in 0 (L < 0); L = 0 is the empty string.
    [[nodiscard]] std::expected<std::string, Error> read_length_prefixed_string();
    // Bytes up to the next 0, decoded lossily as UTF-8.
    [[nodiscard]] std::expected<std::string, Error> read_c_string();

    // The UnexpectedEnd for reading `needed` bytes at the current position.
    [[nodiscard]] Error unexpected_end(std::size_t needed) const;

private:
    template <typename T>
    std::expected<T, Error> read_le();

    std::span<const std::byte> m_data;
    SharedText m_package;
    std::size_t m_base_offset = 0;
    std::size_t m_position = 0;
};

}  // namespace quorvel::package
