/*
 * Decodes DXT1 (BC1) and DXT5 (BC3) DDS files into RGBA8 mip levels. decode_dds checks the fixed
 * 128-byte header. It then walks the levels in file order, checking each level's block count, byte
 * size and file bounds with overflow-checked arithmetic before decoding it. decode_level walks a
 * level's 4 x 4 blocks in row order. It decodes each block with colour_block, and for DXT5 also
 * alpha_block, into one shared 16-texel buffer, then copies the texels that lie inside the image
 * into the output rows.
 */
#include "scene/dds.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "base/checked.h"

namespace quorvel::scene {

namespace {

using texture_failure::DdsFault;

// Required values of the header's own size field and of its pixel-format size field; any other
// value is rejected as a malformed header.
constexpr std::uint32_t header_size_field = 124;
constexpr std::uint32_t pixel_format_size = 32;
constexpr std::uint32_t max_mip_count = 32;
// A level whose row of blocks, or column, holds more than this many blocks cannot be padded
// to a whole number of 4-texel blocks in 32 bits.
constexpr std::uint64_t max_blocks_per_side = 0x3fffffff;
// The largest padded level, in RGBA bytes, that we expand.
constexpr std::uint64_t max_level_bytes = 0xffffffff;

enum class Format { Dxt1, Dxt5 };

// Little-endian 32-bit read. Every use here reads within the first 128 bytes, which decode_dds
// checks are present first.
std::uint32_t u32_at(std::span<const std::byte> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

std::uint16_t u16_at(const std::byte* p) {
    return static_cast<std::uint16_t>(static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1])
                                                                        << 8);
}

using Rgba = std::array<std::uint8_t, 4>;

// Widens 5- and 6-bit channels to 8 bits by repeating the top bits in the low bits, so the
// extremes map to 0 and 255: c = 0xF800 gives r = 31, and 31 << 3 | 31 >> 2 = 248 | 7 = 255, with
// green and blue 0.
Rgba from_565(std::uint16_t c) {
    const unsigned r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {static_cast<std::uint8_t>(r << 3 | r >> 2), static_cast<std::uint8_t>(g << 2 | g >> 4),
            static_cast<std::uint8_t>(b << 3 | b >> 2), 255};
}

// Weighted average of the colour channels with truncating division, with alpha always 255: mix(a,
// b, 2, 1) is (2a + b) / 3, so 255 and 0 give 170.
Rgba mix(const Rgba& a, const Rgba& b, unsigned wa, unsigned wb) {
    Rgba out{0, 0, 0, 255};
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<std::uint8_t>((wa * a[i] + wb * b[i]) / (wa + wb));
    return out;
}

// The 16 colours of a BC1 colour block, texel (row r, column c) at 4r + c. With
// `three_colour_mode` allowed, a block whose first colour is not above the second has a
// midpoint as its third colour and transparent black as its fourth; BC3 colour blocks always
// use four colours.
void colour_block(const std::byte* block, bool allow_three_colour, std::array<Rgba, 16>& out) {
    const std::uint16_t c0 = u16_at(block), c1 = u16_at(block + 2);
    std::array<Rgba, 4> palette{from_565(c0), from_565(c1), {}, {}};
    if (c0 > c1 || !allow_three_colour) {
        palette[2] = mix(palette[0], palette[1], 2, 1);
        palette[3] = mix(palette[0], palette[1], 1, 2);
    } else {
        palette[2] = mix(palette[0], palette[1], 1, 1);
        palette[3] = {0, 0, 0, 0};
    }
    // Sixteen 2-bit palette indices read little-endian, with texel t in bits 2t and 2t + 1.
    std::uint32_t codes = 0;
    for (int i = 0; i < 4; ++i) codes |= static_cast<std::uint32_t>(block[4 + i]) << (8 * i);
    for (int t = 0; t < 16; ++t) out[t] = palette[(codes >> (2 * t)) & 3];
}

// The alpha values of a BC3 alpha block laid over `out`.
void alpha_block(const std::byte* block, std::array<Rgba, 16>& out) {
    const unsigned a0 = static_cast<unsigned>(block[0]), a1 = static_cast<unsigned>(block[1]);
    std::array<std::uint8_t, 8> alpha{static_cast<std::uint8_t>(a0), static_cast<std::uint8_t>(a1)};
    // Six values interpolated between a0 and a1, or four when a0 is not above a1, the last two
    // codes then being 0 and 255. With a0 = 255 and a1 = 0, alpha[2] = 6 * 255 / 7 = 218.
    if (a0 > a1) {
        for (unsigned i = 1; i < 7; ++i)
            alpha[i + 1] = static_cast<std::uint8_t>(((7 - i) * a0 + i * a1) / 7);
    } else {
        for (unsigned i = 1; i < 5; ++i)
            alpha[i + 1] = static_cast<std::uint8_t>(((5 - i) * a0 + i * a1) / 5);
        alpha[6] = 0;
        alpha[7] = 255;
    }
    std::uint64_t codes = 0;
    // Forty-eight bits of 3-bit codes, with texel t at bits 3t to 3t + 2.
    for (int i = 0; i < 6; ++i) codes |= static_cast<std::uint64_t>(block[2 + i]) << (8 * i);
    for (int t = 0; t < 16; ++t) out[t][3] = alpha[(codes >> (3 * t)) & 7];
}

// Decodes the blocks of one level straight into its cropped image: the level is stored padded
// to whole 4 x 4 blocks, and texels of the padding are dropped as they are decoded.
void decode_level(std::span<const std::byte> blocks, Format format, std::uint32_t width,
                  std::uint32_t height, std::uint64_t blocks_across, std::uint64_t blocks_down,
                  std::vector<std::uint8_t>& out) {
    // A DXT5 block holds its 8-byte alpha block first and its colour block after it.
    const std::size_t block_bytes = format == Format::Dxt1 ? 8 : 16;
    std::array<Rgba, 16> texels{};
    const std::byte* block = blocks.data();
    for (std::uint64_t by = 0; by < blocks_down; ++by) {
        for (std::uint64_t bx = 0; bx < blocks_across; ++bx, block += block_bytes) {
            if (format == Format::Dxt1) {
                colour_block(block, true, texels);
            } else {
                colour_block(block + 8, false, texels);
                alpha_block(block, texels);
            }
            const std::uint64_t x0 = bx * 4, y0 = by * 4;
            // Edge blocks are cropped: a width of 5 gives two blocks across, and the second, at x0
            // = 4, copies one column per row.
            const std::uint64_t columns = std::min<std::uint64_t>(4, width - x0);
            const std::uint64_t rows = std::min<std::uint64_t>(4, height - y0);
            for (std::uint64_t r = 0; r < rows; ++r) {
                std::uint8_t* row = out.data() + ((y0 + r) * width + x0) * 4;
                std::memcpy(row, texels[r * 4].data(), columns * 4);
            }
        }
    }
}

std::unexpected<TextureError> fail(DdsFault fault) { return std::unexpected(dds_fault(fault)); }

}  // namespace

std::expected<std::vector<DdsLevel>, TextureError> decode_dds(std::span<const std::byte> file) {
    if (file.size() < dds_header_size) return fail(DdsFault::HeaderTruncated);
    if (std::memcmp(file.data(), "DDS ", 4) != 0) return fail(DdsFault::SignatureMissing);
    if (u32_at(file, 4) != header_size_field) return fail(DdsFault::HeaderSizeInvalid);
    if (u32_at(file, 76) != pixel_format_size) return fail(DdsFault::PixelFormatSizeInvalid);
    // Any nonzero value in the header's second caps field is rejected.
    if (u32_at(file, 112) != 0) return fail(DdsFault::ArraysUnsupported);
    const std::uint32_t height = u32_at(file, 12), width = u32_at(file, 16);
    if (width == 0 || height == 0) return fail(DdsFault::ZeroDimensions);
    const std::uint32_t mip_count = u32_at(file, 28);
    if (mip_count > max_mip_count) return fail(DdsFault::MipCountInvalid);
    std::array<char, 4> code{};
    std::memcpy(code.data(), file.data() + 84, 4);
    Format format;
    if (std::memcmp(code.data(), "DXT1", 4) == 0)
        format = Format::Dxt1;
    else if (std::memcmp(code.data(), "DXT5", 4) == 0)
        format = Format::Dxt5;
    else
        return std::unexpected(TextureError{texture_failure::UnsupportedDdsFormat{code}});
    const std::uint64_t block_bytes = format == Format::Dxt1 ? 8 : 16;

    std::vector<DdsLevel> levels;
    std::uint64_t offset = dds_header_size;
    std::uint32_t w = width, h = height;
    // A mip count of 0 still decodes the top level. The loop also stops once a level reaches 1 x
    // 1, so a count longer than the halving chain is not an error.
    const std::uint32_t level_count = std::max<std::uint32_t>(mip_count, 1);
    for (std::uint32_t level = 0; level < level_count; ++level) {
        // Block counts round up: a 5 x 3 level is 2 x 1 blocks, 16 bytes in DXT1 or 32 in DXT5.
        const std::uint64_t across = (std::uint64_t{w} + 3) / 4, down = (std::uint64_t{h} + 3) / 4;
        const auto blocks = base::checked_mul(across, down);
        const auto size = blocks ? base::checked_mul(*blocks, block_bytes) : std::nullopt;
        if (!size) return fail(DdsFault::MipSizeOverflows);
        const auto end = base::checked_add(offset, *size);
        if (!end) return fail(DdsFault::MipOffsetOverflows);
        if (*end > file.size()) return fail(DdsFault::MipTruncated);
        if (across > max_blocks_per_side) return fail(DdsFault::PaddedWidthOverflows);
        if (down > max_blocks_per_side) return fail(DdsFault::PaddedHeightOverflows);
        // Both sides are below 2^32 here, so the padded byte count fits in 64 bits.
        if (across * 4 * down * 4 * 4 > max_level_bytes) return fail(DdsFault::MipTooLarge);
        const auto pixels = base::checked_mul(std::uint64_t{w}, std::uint64_t{h});
        const auto bytes = pixels ? base::checked_mul(*pixels, std::uint64_t{4}) : std::nullopt;
        if (!bytes) return fail(DdsFault::ImageSizeOverflows);

        DdsLevel out{.rgba = std::vector<std::uint8_t>(static_cast<std::size_t>(*bytes)),
                     .width = w,
                     .height = h};
        decode_level(
            file.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(*size)), format,
            w, h, across, down, out.rgba);
        levels.push_back(std::move(out));
        // Each next level halves both sides, clamped at 1: 5 x 3, then 2 x 1, then 1 x 1, where
        // the loop stops.
        if (w == 1 && h == 1) break;
        w = std::max<std::uint32_t>(w / 2, 1);
        h = std::max<std::uint32_t>(h / 2, 1);
        offset = *end;
    }
    if (levels.empty()) return fail(DdsFault::NoImageLevels);
    return levels;
}

}  // namespace quorvel::scene
