#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/byte_writer.h"

namespace quorvel::support {

// Save-game bytes written primitive by primitive in file order, for tests that need a file
// the world's own writer would never make (damaged, unsorted, hand-made references). Shares
// no code with the world's save reader or writer.
//     SaveFileWriter{}.header("Maps/A.unr").empty_lists(6).bytes()   // the smallest file
class SaveFileWriter {
public:
    // "QRVS", version, map identifier, random state, pending-input flag.
    SaveFileWriter& header(std::string_view map, std::uint32_t random_state = 1,
                           bool pending_input = false, std::uint16_t version = 1);
    SaveFileWriter& magic(std::string_view four_bytes);
    SaveFileWriter& u8(std::uint8_t v);
    SaveFileWriter& u16(std::uint16_t v);
    SaveFileWriter& u32(std::uint32_t v);
    SaveFileWriter& i32(std::int32_t v);
    SaveFileWriter& u64(std::uint64_t v);
    SaveFileWriter& f32(float v);
    SaveFileWriter& f32_bits(std::uint32_t bits);
    SaveFileWriter& boolean(bool v) { return u8(v ? 1 : 0); }
    // A count: lists and texts start with one.
    SaveFileWriter& count(std::uint32_t n) { return u32(n); }
    SaveFileWriter& string(std::string_view text);
    SaveFileWriter& raw(std::initializer_list<std::uint8_t> bytes);
    // A package name and export index.
    SaveFileWriter& object(std::string_view package, std::uint32_t export_index);
    // `n` empty lists.
    SaveFileWriter& empty_lists(int n);

    // A whole actor with no properties, state, frame, timer or disabled events.
    SaveFileWriter& plain_actor(std::uint32_t index, std::string_view package,
                                std::uint32_t export_index, std::string_view class_package,
                                std::uint32_t class_index);

    [[nodiscard]] std::vector<std::byte> bytes() const { return m_out.data(); }
    [[nodiscard]] std::size_t size() const { return m_out.size(); }

private:
    ByteWriter m_out;
};

}  // namespace quorvel::support
