/*
 * Reads the structures inside one export's serialized bytes on top of Archive: name indexes
 * checked against the summary's name table, strings whose encoding depends on the package version,
 * tagged property headers and the optional script stack frame. A property block is read by calling
 * next_property until it returns nothing, each call consuming one tag header and stepping over its
 * value bytes; property_reader then opens a reader over just those bytes whose offsets stay
 * absolute in the package.
 */
#include "package/object.h"

#include "base/ascii.h"
#include "base/try.h"
#include "package/tables.h"

namespace quorvel::package {

namespace {

constexpr std::uint16_t length_prefixed_strings_version = 64;

}  // namespace

std::expected<ObjectReference, Error> ObjectReader::read_object_reference() {
    return tables::read_object_reference(*this);
}

std::expected<std::size_t, Error> ObjectReader::read_name_index(std::string_view field) {
    const std::size_t at = offset();
    // The offset is taken before the read, so the error points at the start of the compact index.
    const std::int32_t index = QUORVEL_TRY(read_compact_index());
    const std::size_t count = m_summary->names.size();
    // Negative indexes are refused as well as ones past the name table.
    if (index < 0 || static_cast<std::size_t>(index) >= count)
        return std::unexpected(
            Error{InvalidNameIndex{package(), std::string{field}, index, count, at}});
    return static_cast<std::size_t>(index);
}

std::expected<std::string_view, Error> ObjectReader::read_name(std::string_view field) {
    const std::size_t index = QUORVEL_TRY(read_name_index(field));
    return std::string_view{m_summary->names[index].name};
}

std::expected<std::string, Error> ObjectReader::read_string() {
    if (m_summary->version >= length_prefixed_strings_version)
        return read_length_prefixed_string();
    return read_c_string();
}

std::expected<std::size_t, Error> ObjectReader::read_array_index() {
    const std::uint8_t b0 = QUORVEL_TRY(read_u8());
    // Top bits pick the width: 0x05 reads as 5; 0x81 0x23 as (0x01 << 8) | 0x23 = 291.
    if (b0 < 0x80) return b0;
    if (b0 < 0xC0) {
        const std::uint8_t b1 = QUORVEL_TRY(read_u8());
        return (std::size_t{b0 & 0x7Fu} << 8) | b1;
    }
    // From 0xC0 up, four bytes with the first byte's top two bits cleared, so 30 bits of index.
    const std::uint8_t b1 = QUORVEL_TRY(read_u8());
    const std::uint8_t b2 = QUORVEL_TRY(read_u8());
    const std::uint8_t b3 = QUORVEL_TRY(read_u8());
    return (std::size_t{b0 & 0x3Fu} << 24) | (std::size_t{b1} << 16) | (std::size_t{b2} << 8) |
           b3;
}

std::expected<std::optional<PropertyTag>, Error> ObjectReader::next_property() {
    PropertyTag tag;
    tag.name = QUORVEL_TRY(read_name_index("property name"));
    // The name "None", in any ASCII case, ends the block with no info byte after it.
    if (base::ascii_iequals(m_summary->names[tag.name].name, "none")) return std::nullopt;

    const std::size_t info_at = offset();
    const std::uint8_t info = QUORVEL_TRY(read_u8());
    // The low four bits are the kind, bits 4 to 6 the size code and bit 7 a flag.
    tag.kind = info & 0x0F;
    if (tag.kind == 0) return std::unexpected(Error{InvalidPropertyType{package(), info_at, 0}});
    // The struct name comes before any explicit size, so the stream order is name, info, struct
    // name, size, array index, value.
    if (tag.kind == property_kind_struct)
        tag.struct_name = QUORVEL_TRY(read_name_index("property struct"));

    std::size_t size = 0;
    switch ((info >> 4) & 0x07) {
        case 0: size = 1; break;
        case 1: size = 2; break;
        case 2: size = 4; break;
        case 3: size = 12; break;
        case 4: size = 16; break;
        // Codes 5 to 7 read the size itself as a 1-, 2- or 4-byte number.
        case 5: size = QUORVEL_TRY(read_u8()); break;
        case 6: size = QUORVEL_TRY(read_u16()); break;
        default: size = QUORVEL_TRY(read_u32()); break;
    }

    const bool high_bit = (info & 0x80) != 0;
    if (tag.kind == property_kind_bool) {
        // A bool's value is the high bit itself; any explicit size was read and is ignored.
        tag.bool_value = high_bit;
        size = 0;
    } else if (high_bit) {
        tag.array_index = QUORVEL_TRY(read_array_index());
    }

    tag.value_start = position();
    // Stepping over the value leaves the reader at the next tag's name.
    QUORVEL_TRY(read_bytes(size));
    tag.value_end = position();
    return tag;
}

ObjectReader ObjectReader::property_reader(const PropertyTag& tag) const {
    // The base offset plus value_start keeps offsets absolute, so errors inside the value report
    // package positions.
    return ObjectReader{data().subspan(tag.value_start, tag.value_end - tag.value_start),
                        *m_summary, base_offset() + tag.value_start};
}

std::expected<std::optional<ObjectStack>, Error> ObjectReader::read_object_stack(
    std::uint32_t object_flags) {
    if ((object_flags & object_flag_has_stack) == 0) return std::nullopt;
    ObjectStack stack;
    stack.node = QUORVEL_TRY(read_object_reference());
    stack.state_node = QUORVEL_TRY(read_object_reference());
    stack.probe_mask = QUORVEL_TRY(read_u64());
    stack.latent_action = QUORVEL_TRY(read_u32());
    // The code offset is present only when the node reference is not None.
    if (!stack.node.is_none()) stack.code_offset = QUORVEL_TRY(read_compact_index());
    return stack;
}

std::string_view ObjectReader::tag_name(const PropertyTag& tag) const {
    // The index was checked by read_name_index when the tag was read, so it is used here without a
    // bounds check.
    return m_summary->names[tag.name].name;
}

}  // namespace quorvel::package
