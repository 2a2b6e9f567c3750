/*
 * Checks decode_dds, which turns DDS bytes into RGBA levels. The tests cover the mip chain halving
 * down to 1 x 1, cropping of padded 4 x 4 blocks, DXT1 and DXT5 colour and alpha modes, and the
 * error raised for each kind of damaged header or data. DdsWriter builds each file. The closing
 * test truncates and flips every byte of a file and requires either an error or levels whose pixel
 * buffers match their sizes.
 */
#include "scene/dds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/dds_writer.h"

namespace quorvel::scene {
namespace {

using support::bc1_block;
using support::bc3_block;
using support::BlockCodes;
using support::DdsWriter;
using support::rgb565;
using texture_failure::BadDds;
using texture_failure::DdsFault;

constexpr std::uint16_t white = 0xffff, black = 0;

// Texels are stored row by row, four bytes each, so texel (x, y) starts at (y × width + x) × 4.
std::array<std::uint8_t, 4> pixel(const DdsLevel& level, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * level.width + x) * 4;
    return {level.rgba[at], level.rgba[at + 1], level.rgba[at + 2], level.rgba[at + 3]};
}

// Every block of every level in one flat colour: its red channel counts the blocks of the
// level in file order, so a texel shows which block it was decoded from.
auto counting_blocks() {
    // The level argument is ignored. The red 5-bit value is bx + 4 × by, so in a two-block-wide
    // level block (0, 1) gets 4.
    return [](std::uint32_t, std::uint32_t bx, std::uint32_t by) {
        return bc1_block(rgb565(bx + 4 * by, 0, 0), 0);  // codes 0: every texel is colour 0
    };
}

TEST(DdsDecode, LevelsHalveDownToOneByOneAndStopThere) {
    struct Case {
        const char* name;
        std::uint32_t width, height, mip_count, levels_written;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    };
    const Case cases[] = {
        {"mip count 0 counts as 1", 6, 6, 0, 1, {{6, 6}}},
        {"64 x 64 with 7 mips",
         64,
         64,
         7,
         7,
         {{64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}},
        {"256 x 128 announcing 12 stops at 1 x 1",
         256,
         128,
         12,
         9,
         {{256, 128}, {128, 64}, {64, 32}, {32, 16}, {16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 1}}},
        {"fewer mips than the chain", 16, 16, 2, 2, {{16, 16}, {8, 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = DdsWriter{c.width, c.height}
                              .mip_count(c.mip_count)
                              .levels(c.levels_written, counting_blocks())
                              .bytes();
        const auto levels = decode_dds(file);
        ASSERT_TRUE(levels) << levels.error().message();
        ASSERT_EQ(levels->size(), c.sizes.size());
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            EXPECT_EQ((*levels)[i].width, c.sizes[i].first);
            EXPECT_EQ((*levels)[i].height, c.sizes[i].second);
            EXPECT_EQ((*levels)[i].rgba.size(),
                      std::size_t{c.sizes[i].first} * c.sizes[i].second * 4);
        }
    }
}

TEST(DdsDecode, PaddedBlocksAreCroppedToTheLevelSize) {
    // 6 x 6 takes 2 x 2 blocks (8 x 8 texels); each texel shows the block it came from.
    const auto file = DdsWriter{6, 6}.levels(1, counting_blocks()).bytes();
    // Four BC1 blocks of 8 bytes follow the header.
    ASSERT_EQ(file.size(), dds_header_size + 4 * 8);
    const auto levels = decode_dds(file);
    ASSERT_TRUE(levels) << levels.error().message();
    const auto& level = levels->front();
    ASSERT_EQ(level.width, 6u);
    // Widens a 5-bit red to 8 bits by copying its top bits into the low bits: block 5 gives 40 | 1
    // = 41.
    const auto red = [](unsigned block) {
        return static_cast<std::uint8_t>(block << 3 | block >> 2);
    };
    EXPECT_EQ(pixel(level, 0, 0)[0], red(0));
    EXPECT_EQ(pixel(level, 3, 3)[0], red(0));
    // Texel x 4 lies in the second block of the row, while x 6 and x 7 are decoded but cropped
    // away.
    EXPECT_EQ(pixel(level, 4, 0)[0], red(1));
    EXPECT_EQ(pixel(level, 5, 3)[0], red(1));
    EXPECT_EQ(pixel(level, 0, 4)[0], red(4));
    EXPECT_EQ(pixel(level, 5, 5)[0], red(5));
}

TEST(DdsDecode, Dxt1ColoursAndPunchThroughAlpha) {
    // Each row holds codes 0 to 3 from left to right, so texel x shows code x.
    const BlockCodes codes{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
    // First colour above the second: four opaque colours, two of them interpolated.
    auto opaque = decode_dds(DdsWriter{4, 4}.data(bc1_block(white, black, codes)).bytes());
    ASSERT_TRUE(opaque) << opaque.error().message();
    const auto& four = opaque->front();
    EXPECT_EQ(pixel(four, 0, 0), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(four, 1, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    // Code 2 is two thirds first plus one third second, giving 170 from white and black. Code 3 is
    // the reverse, giving 85.
    EXPECT_EQ(pixel(four, 2, 0), (std::array<std::uint8_t, 4>{170, 170, 170, 255}));
    EXPECT_EQ(pixel(four, 3, 0), (std::array<std::uint8_t, 4>{85, 85, 85, 255}));

    // First colour not above the second: a midpoint, and code 3 is transparent.
    for (const std::uint16_t first : {black, white}) {
        SCOPED_TRACE(first);
        const std::uint16_t second = white;
        auto punched = decode_dds(DdsWriter{4, 4}.data(bc1_block(first, second, codes)).bytes());
        ASSERT_TRUE(punched) << punched.error().message();
        const auto& three = punched->front();
        for (std::uint32_t y = 0; y < 4; ++y) {
            EXPECT_EQ(pixel(three, 3, y)[3], 0);
            EXPECT_EQ(pixel(three, 0, y)[3], 255);
            EXPECT_EQ(pixel(three, 2, y)[3], 255);
        }
        // Black to white has a midpoint of 127, from 127.5 rounded down. White to white stays 255.
        const std::uint8_t mid = first == black ? 127 : 255;
        EXPECT_EQ(pixel(three, 2, 0)[0], mid);
    }
}

TEST(DdsDecode, Dxt5AlphaInEightAndSixStepModes) {
    BlockCodes alpha_codes{};
    // Texels 0 to 7, the first two rows, use alpha codes 0 to 7, and the rest use code 0.
    for (std::uint8_t t = 0; t < 8; ++t) alpha_codes[t] = t;
    const BlockCodes colour_codes{};  // every texel colour 0
    struct Case {
        const char* name;
        std::uint8_t a0, a1;
        std::array<std::uint8_t, 8> alphas;
    };
    const Case cases[] = {
        {"a0 > a1: six interpolated steps", 210, 70, {210, 70, 190, 170, 150, 130, 110, 90}},
        {"a0 <= a1: four steps, then 0 and 255", 50, 100, {50, 100, 60, 70, 80, 90, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The colour block's first colour is not above its second, which in DXT5 still means
        // four opaque colours.
        const auto file = DdsWriter{4, 4, "DXT5"}
                              .data(bc3_block(c.a0, c.a1, alpha_codes, black, white, colour_codes))
                              .bytes();
        const auto levels = decode_dds(file);
        ASSERT_TRUE(levels) << levels.error().message();
        for (std::uint32_t t = 0; t < 8; ++t) {
            const auto p = pixel(levels->front(), t % 4, t / 4);
            EXPECT_EQ(p[3], c.alphas[t]) << "texel " << t;
            // Colour code 0 is black, the first colour.
            EXPECT_EQ(p[0], 0);
        }
    }
}

TEST(DdsDecode, RefusesDamagedFilesWithTheirMessage) {
    // An 8 x 8 file with one level, which each case breaks in one way.
    const auto valid = [] { return DdsWriter{8, 8}.levels(1, counting_blocks()); };
    struct Case {
        const char* name;
        std::vector<std::byte> file;
        std::string message;
    };
    const std::array<std::byte, 4> dx10{std::byte{'D'}, std::byte{'X'}, std::byte{'1'},
                                        std::byte{'0'}};
    const std::array<std::byte, 4> control{std::byte{'D'}, std::byte{'X'}, std::byte{'\n'},
                                           std::byte{0xff}};
    const Case cases[] = {
        {"127 bytes", valid().truncate_to(127).bytes(), "DDS header is truncated"},
        {"signature", valid().signature("DDX ").bytes(), "DDS signature is missing"},
        {"header size", valid().header_size(128).bytes(), "DDS header size is invalid"},
        {"pixel format size", valid().pixel_format_size(0).bytes(),
         "DDS pixel format size is invalid"},
        {"cube map", valid().caps2(0x200).bytes(), "DDS arrays and cube maps are unsupported"},
        {"zero width", DdsWriter{0, 8}.bytes(), "DDS dimensions are zero"},
        {"zero height", DdsWriter{8, 0}.bytes(), "DDS dimensions are zero"},
        {"33 mips", valid().mip_count(33).bytes(), "DDS mip count is invalid"},
        {"DX10", valid().four_cc(dx10).bytes(), "unsupported DDS format \"DX10\""},
        {"control bytes in the code", valid().four_cc(control).bytes(),
         "unsupported DDS format \"DX\\n\xef\xbf\xbd\""},
        {"level cut short", valid().truncate_to(128 + 4 * 8 - 1).bytes(),
         "DDS mip data is truncated"},
        {"second level missing", valid().mip_count(2).bytes(), "DDS mip data is truncated"},
        {"huge level", DdsWriter{0xffffffff, 0xffffffff}.bytes(), "DDS mip data is truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto levels = decode_dds(c.file);
        ASSERT_FALSE(levels);
        EXPECT_EQ(levels.error().message(), c.message);
    }
    // The header checks come in file order: a file broken everywhere reports its signature.
    const auto all_wrong =
        DdsWriter{0, 0}.signature("XXXX").header_size(0).caps2(1).mip_count(99).bytes();
    // The error is a BadDds that carries a DdsFault, so callers can match on the fault as well as
    // on the message.
    const auto first = decode_dds(all_wrong);
    ASSERT_FALSE(first);
    ASSERT_NE(first.error().get_if<BadDds>(), nullptr);
    EXPECT_EQ(first.error().get_if<BadDds>()->fault, DdsFault::SignatureMissing);
}

TEST(DdsDecode, DamagedBytesGiveAnErrorOrWholeLevels) {
    const auto file =
        DdsWriter{12, 8, "DXT5"}
            .mip_count(4)
            .levels(4,
                    [](std::uint32_t level, std::uint32_t bx, std::uint32_t) {
                        // Alpha, colour and codes vary by level and block column, so damage in
                        // different places gives different texels.
                        return bc3_block(static_cast<std::uint8_t>(level * 40), 200,
                                         BlockCodes{1, 2, 3, 4, 5, 6, 7}, rgb565(bx, 9, 3), white,
                                         BlockCodes{3, 2, 1});
                    })
            .bytes();
    // Passes either when decoding fails or when every level's buffer holds width × height × 4
    // bytes.
    const auto check = [](std::span<const std::byte> bytes) {
        const auto levels = decode_dds(bytes);
        if (!levels) return;
        for (const auto& level : *levels)
            ASSERT_EQ(level.rgba.size(), std::size_t{level.width} * level.height * 4);
    };
    // Every prefix of the file, from empty to whole, is decoded.
    for (std::size_t length = 0; length <= file.size(); ++length)
        check(std::span{file}.first(length));
    for (std::size_t at = 0; at < file.size(); ++at) {
        auto flipped = file;
        // Each byte is inverted on its own in a fresh copy of the file.
        flipped[at] ^= std::byte{0xff};
        check(flipped);
    }
}

}  // namespace
}  // namespace quorvel::scene
