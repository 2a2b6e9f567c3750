/*
 * Implements the Archive cursor. Each read compares its size with remaining() before touching
 * bytes, advances m_position only after that succeeds, and reports absolute offsets through
 * base_offset. Fixed-width values are copied with memcpy, so unaligned data is fine, and a
 * static_assert limits the build to little-endian hosts. Compact indices and strings are built on
 * read_u8 and read_bytes, so a failure partway through leaves the position past the bytes already
 * read.
 */
#include "package/archive.h"

#include <bit>
#include <cstring>
#include <vector>

#include "base/text.h"
#include "base/try.h"

namespace quorvel::package {

bool Archive::seek(std::size_t position) {
    // A position equal to the size is allowed; it is the end, where remaining() is 0.
    if (position > m_data.size()) return false;
    m_position = position;
    return true;
}

Error Archive::unexpected_end(std::size_t needed) const {
    return Error{UnexpectedEnd{m_package, offset(), needed, end_offset()}};
}

template <typename T>
std::expected<T, Error> Archive::read_le() {
    // remaining() is the size minus the position, so this test can't overflow and the copy below
    // stays in bounds.
    if (remaining() < sizeof(T)) return std::unexpected(unexpected_end(sizeof(T)));
    T value{};
    std::memcpy(&value, m_data.data() + m_position, sizeof(T));
    // memcpy copies host-order bytes, which match the file's little-endian order only on a
    // little-endian host.
    static_assert(std::endian::native == std::endian::little);
    m_position += sizeof(T);
    return value;
}

std::expected<std::uint8_t, Error> Archive::read_u8() { return read_le<std::uint8_t>(); }
std::expected<std::uint16_t, Error> Archive::read_u16() { return read_le<std::uint16_t>(); }
std::expected<std::uint32_t, Error> Archive::read_u32() { return read_le<std::uint32_t>(); }
std::expected<std::int32_t, Error> Archive::read_i32() { return read_le<std::int32_t>(); }
std::expected<std::uint64_t, Error> Archive::read_u64() { return read_le<std::uint64_t>(); }
std::expected<float, Error> Archive::read_f32() { return read_le<float>(); }

std::expected<std::array<std::byte, 16>, Error> Archive::read_guid() {
    if (remaining() < 16) return std::unexpected(unexpected_end(16));
    std::array<std::byte, 16> guid{};
    std::memcpy(guid.data(), m_data.data() + m_position, 16);
    m_position += 16;
    return guid;
}

std::expected<std::span<const std::byte>, Error> Archive::read_bytes(std::size_t n) {
    if (remaining() < n) return std::unexpected(unexpected_end(n));
    // The view borrows the archive's bytes and lives only as long as they do.
    const auto view = m_data.subspan(m_position, n);
    m_position += n;
    return view;
}

std::expected<std::int32_t, Error> Archive::read_compact_index() {
    const std::size_t start = offset();
    // The start is captured before reading, so an error points at the index's first byte.
    const auto invalid = [&] { return std::unexpected(Error{InvalidCompactIndex{m_package, start}}); };

    const std::uint8_t first = QUORVEL_TRY(read_u8());
    // In the first byte, bit 7 is the sign, bit 6 says more bytes follow, and bits 0 to 5 are
    // value bits. For 0x45 followed by 0x01, the magnitude is 5 | 1 << 6 = 69.
    const bool negative = (first & 0x80) != 0;
    std::uint32_t magnitude = first & 0x3F;
    if (first & 0x40) {
        int shift = 6;
        bool more = true;
        // Up to three middle bytes add 7 bits each at shifts 6, 13 and 20, covering bits 0 to 26.
        // Bit 7 of each byte continues the index.
        for (int i = 0; i < 3 && more; ++i) {
            const std::uint8_t b = QUORVEL_TRY(read_u8());
            magnitude |= static_cast<std::uint32_t>(b & 0x7F) << shift;
            shift += 7;
            more = (b & 0x80) != 0;
        }
        if (more) {
            // The fifth byte holds value bits 27-30 whole.
            const std::uint8_t last = QUORVEL_TRY(read_u8());
            // A value above 15 would set bit 31 and overflow the int32 magnitude, so the largest
            // magnitude is 2^31 − 1.
            if (last > 15) return invalid();
            magnitude |= static_cast<std::uint32_t>(last) << 27;
        }
    }
    if (negative) {
        // Negative zero is rejected, so each value has one encoding of its sign.
        if (magnitude == 0) return invalid();
        // The magnitude is at most 2^31 − 1, so its negation fits in int32.
        return -static_cast<std::int32_t>(magnitude);
    }
    return static_cast<std::int32_t>(magnitude);
}

std::expected<std::string, Error> Archive::read_length_prefixed_string() {
    const std::size_t start = offset();
    const std::int32_t length = QUORVEL_TRY(read_compact_index());
    if (length == 0) return std::string{};
    const std::size_t data_len = m_data.size();
    const auto bad_length = [&](std::int32_t reported) {
        return std::unexpected(Error{InvalidStringLength{m_package, start, reported}});
    };
    if (length > 0) {
        // A length larger than the whole data is reported as a bad length rather than as an
        // unexpected end.
        if (static_cast<std::size_t>(length) > data_len) return bad_length(length);
        const auto bytes = QUORVEL_TRY(read_bytes(static_cast<std::size_t>(length)));
        // The final byte must be the 0 terminator. It is dropped, and any earlier zeros stay in
        // the text.
        if (bytes.back() != std::byte{0})
            return std::unexpected(Error{UnterminatedString{m_package, start}});
        return base::utf8_lossy(bytes.first(bytes.size() - 1));
    }
    // -INT32_MIN does not fit in int32.
    if (length == INT32_MIN) return bad_length(length);
    const std::int32_t units = -length;
    // Capping units at half the data bounds the vector allocation and keeps units × 2 from
    // overflowing.
    if (static_cast<std::size_t>(units) > data_len / 2) return bad_length(units);
    const auto bytes = QUORVEL_TRY(read_bytes(static_cast<std::size_t>(units) * 2));
    std::vector<std::uint16_t> code_units(static_cast<std::size_t>(units));
    std::memcpy(code_units.data(), bytes.data(), bytes.size());
    // The terminating unit is required and removed before strict decoding. Decoding failures
    // become InvalidUtf16 at the string's start.
    if (code_units.back() != 0)
        return std::unexpected(Error{UnterminatedString{m_package, start}});
    code_units.pop_back();
    auto decoded = base::utf16_strict(code_units);
    if (!decoded) return std::unexpected(Error{InvalidUtf16{m_package, start, decoded.error()}});
    return std::move(*decoded);
}

std::expected<std::string, Error> Archive::read_c_string() {
    const auto rest = m_data.subspan(m_position);
    // When no 0 follows, the position stays where it was. On success it moves past the terminator,
    // and a 0 at the position gives the empty string.
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == std::byte{0}) {
            auto text = base::utf8_lossy(rest.first(i));
            m_position += i + 1;
            return text;
        }
    }
    return std::unexpected(Error{UnterminatedString{m_package, offset()}});
}

}  // namespace quorvel::package
