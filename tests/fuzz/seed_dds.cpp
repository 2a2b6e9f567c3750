// Seeds of replacement DDS files: DXT1 with punch-through blocks, DXT5 with both alpha modes,
// sizes that are not multiples of 4, full mip chains and chains announced longer than written.

#include "fuzz/seed_corpus.h"

#include <cstdint>

#include "support/dds_writer.h"

namespace quorvel::fuzz {

using support::bc1_block;
using support::bc3_block;
using support::BlockCodes;
using support::DdsWriter;

void add_dds_seeds(Corpus& corpus) {
    const BlockCodes codes{0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 3, 3, 1, 2, 1, 2};
    const BlockCodes alpha{0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
    const auto dxt1 = [&](std::uint32_t level, std::uint32_t x, std::uint32_t y) {
        // Even blocks take the four-colour mode, odd ones the punch-through mode.
        const auto c = static_cast<std::uint16_t>(0x8000 + 0x421 * (x + y + level));
        return (x + y) % 2 ? bc1_block(c, static_cast<std::uint16_t>(c + 1), codes)
                           : bc1_block(static_cast<std::uint16_t>(c + 1), c, codes);
    };
    const auto dxt5 = [&](std::uint32_t level, std::uint32_t x, std::uint32_t y) {
        const auto a = static_cast<std::uint8_t>(40 * level + 9 * x);
        return (x + y) % 2 ? bc3_block(a, 200, alpha, 0xf800, 0x07e0, codes)
                           : bc3_block(220, a, alpha, 0x001f, 0xffff, codes);
    };
    corpus.add("dds", "dxt1_6x6", DdsWriter{6, 6}.levels(1, dxt1).bytes());
    corpus.add("dds", "dxt1_16x8_mips", DdsWriter{16, 8}.mip_count(5).levels(5, dxt1).bytes());
    corpus.add("dds", "dxt5_12x20_mips", DdsWriter{12, 20, "DXT5"}.mip_count(5).levels(5, dxt5).bytes());
    corpus.add("dds", "dxt5_announces_more", DdsWriter{8, 8, "DXT5"}.mip_count(9).levels(4, dxt5).bytes());
    corpus.add("dds", "dxt1_1x1", DdsWriter{1, 1}.mip_count(1).levels(1, dxt1).bytes());
}

}  // namespace quorvel::fuzz
