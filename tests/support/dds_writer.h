#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quorvel::support {

// A 2-bit colour code (or 3-bit alpha code) per texel of a 4 x 4 block, texel (row r, column c)
// at index 4r + c.
using BlockCodes = std::array<std::uint8_t, 16>;

// One BC1 (DXT1) block: two RGB565 colours, then the 2-bit codes packed low bits first.
[[nodiscard]] std::array<std::byte, 8> bc1_block(std::uint16_t color0, std::uint16_t color1,
                                                 const BlockCodes& codes = {});
// One BC3 (DXT5) block: two alpha bytes, 48 bits of 3-bit alpha codes, then a BC1 colour block.
[[nodiscard]] std::array<std::byte, 16> bc3_block(std::uint8_t alpha0, std::uint8_t alpha1,
                                                  const BlockCodes& alpha_codes,
                                                  std::uint16_t color0, std::uint16_t color1,
                                                  const BlockCodes& codes = {});

// Writes a DDS file: the 128-byte header (signature, sizes, mip count, pixel format, caps) and
// the block data appended after it, level after level. Every header field a test may break has
// its own setter; the defaults make a valid file.
class DdsWriter {
public:
    DdsWriter(std::uint32_t width, std::uint32_t height, std::string_view four_cc = "DXT1");

    DdsWriter& mip_count(std::uint32_t count);
    DdsWriter& signature(std::string_view four_bytes);
    DdsWriter& header_size(std::uint32_t size);
    DdsWriter& pixel_format_size(std::uint32_t size);
    DdsWriter& caps2(std::uint32_t caps);
    DdsWriter& four_cc(std::span<const std::byte, 4> code);

    // Appends raw level data.
    DdsWriter& data(std::span<const std::byte> bytes);
    // Appends, for each of the first `levels` levels (sizes halved from the header's, at least
    // 1 x 1), the block made by `block(level, block_x, block_y)` for each of its blocks.
    template <typename BlockFn>
    DdsWriter& levels(std::uint32_t levels, BlockFn block) {
        std::uint32_t w = m_width, h = m_height;
        for (std::uint32_t level = 0; level < levels; ++level) {
            for (std::uint32_t by = 0; by < (h + 3) / 4; ++by)
                for (std::uint32_t bx = 0; bx < (w + 3) / 4; ++bx) data(block(level, bx, by));
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        return *this;
    }
    // Cuts the finished file to `size` bytes.
    DdsWriter& truncate_to(std::size_t size);

    [[nodiscard]] std::vector<std::byte> bytes() const;

private:
    std::uint32_t m_width, m_height;
    std::uint32_t m_mip_count = 0;
    std::array<std::byte, 4> m_signature;
    std::uint32_t m_header_size = 124;
    std::uint32_t m_pixel_format_size = 32;
    std::uint32_t m_caps2 = 0;
    std::array<std::byte, 4> m_four_cc;
    std::vector<std::byte> m_data;
    std::optional<std::size_t> m_truncate;
};

// RGB565 from 5-, 6- and 5-bit channel values.
[[nodiscard]] constexpr std::uint16_t rgb565(unsigned r5, unsigned g6, unsigned b5) {
    return static_cast<std::uint16_t>((r5 & 31) << 11 | (g6 & 63) << 5 | (b5 & 31));
}

}  // namespace quorvel::support
