/*
 * Forwards each primitive to a ByteWriter and returns itself, so a test chains calls in exactly
 * the file order it wants. Strings and object references are built from those primitives, and
 * plain_actor writes a whole actor record with every optional part empty.
 */
#include "support/save_file_writer.h"

#include <bit>

namespace quorvel::support {

// Writes every byte of the view with no length check, so a test can also write a wrong or short
// magic.
SaveFileWriter& SaveFileWriter::magic(std::string_view four_bytes) {
    for (const char c : four_bytes) m_out.u8(static_cast<std::uint8_t>(c));
    return *this;
}

SaveFileWriter& SaveFileWriter::header(std::string_view map, std::uint32_t random_state,
                                       bool pending_input, std::uint16_t version) {
    // For map "Maps/A.unr": "QRVS", the u16 version, u32 10 and the ten characters, the u32 random
    // state, then one byte for the flag.
    return magic("QRVS").u16(version).string(map).u32(random_state).boolean(pending_input);
}

SaveFileWriter& SaveFileWriter::u8(std::uint8_t v) { m_out.u8(v); return *this; }
SaveFileWriter& SaveFileWriter::u16(std::uint16_t v) { m_out.u16(v); return *this; }
SaveFileWriter& SaveFileWriter::u32(std::uint32_t v) { m_out.u32(v); return *this; }
SaveFileWriter& SaveFileWriter::i32(std::int32_t v) { m_out.i32(v); return *this; }
SaveFileWriter& SaveFileWriter::u64(std::uint64_t v) { m_out.u64(v); return *this; }
SaveFileWriter& SaveFileWriter::f32(float v) { m_out.f32(v); return *this; }
// bit_cast copies the bits without any numeric conversion, so the test picks the exact pattern
// handed to f32.
SaveFileWriter& SaveFileWriter::f32_bits(std::uint32_t bits) {
    m_out.f32(std::bit_cast<float>(bits));
    return *this;
}

SaveFileWriter& SaveFileWriter::string(std::string_view text) {
    // The prefix counts bytes and no terminator follows; an empty text is just a zero count.
    m_out.u32(static_cast<std::uint32_t>(text.size()));
    for (const char c : text) m_out.u8(static_cast<std::uint8_t>(c));
    return *this;
}

SaveFileWriter& SaveFileWriter::raw(std::initializer_list<std::uint8_t> bytes) {
    m_out.bytes(bytes);
    return *this;
}

SaveFileWriter& SaveFileWriter::object(std::string_view package, std::uint32_t export_index) {
    return string(package).u32(export_index);
}

SaveFileWriter& SaveFileWriter::empty_lists(int n) {
    // Zero or negative n writes nothing.
    for (int i = 0; i < n; ++i) count(0);
    return *this;
}

SaveFileWriter& SaveFileWriter::plain_actor(std::uint32_t index, std::string_view package,
                                            std::uint32_t export_index,
                                            std::string_view class_package,
                                            std::uint32_t class_index) {
    // Field order is the actor record's order: index, the actor object, its class object, then
    // each empty part.
    return u32(index)
        .object(package, export_index)
        .object(class_package, class_index)
        .count(0)         // properties
        .boolean(false)   // state
        .u64(0)           // state changes
        .boolean(false)   // frame
        .boolean(false)   // timer
        .boolean(false)   // deleted
        .count(0);        // disabled events
}

}  // namespace quorvel::support
