/*
 * Serialises tagged property blocks for test packages. Each typed helper packs its value with
 * ByteWriter and hands it to write_tag. write_tag writes the name index, then the info byte: kind
 * in the low four bits, size code above it, and a high bit for an array index or a bool value.
 * After that come an optional struct name, an explicit size for codes 5-7, the array index and the
 * value. Names are interned in the PackageWriter as tags are written. bytes() adds the closing
 * "None" to a copy, so the block can keep growing after it is read.
 */
#include "support/property_writer.h"

namespace quorvel::support {

namespace {

// Codes 0-4 stand for the fixed sizes 1, 2, 4, 12 and 16 bytes. Any other size takes code 5, 6 or
// 7, and an explicit size follows as one, two or four bytes. An 8-byte value gets code 5; a
// 300-byte value gets code 6.
std::uint8_t natural_size_code(std::size_t size) {
    switch (size) {
        case 1: return 0;
        case 2: return 1;
        case 4: return 2;
        case 12: return 3;
        case 16: return 4;
        default: return size <= 0xFF ? 5 : size <= 0xFFFF ? 6 : 7;
    }
}

// Variable-length index. Below 128 it takes one byte. Below 16384 it takes two bytes, with 0x80
// set in the first, so 200 becomes 0x80 0xC8. Larger indexes take four bytes, with 0xC0 marking
// the first and 30 bits kept.
void write_array_index(ByteWriter& out, std::size_t index) {
    if (index < 0x80) {
        out.u8(static_cast<std::uint8_t>(index));
    } else if (index < 0x4000) {
        out.u8(static_cast<std::uint8_t>(0x80 | (index >> 8))).u8(index & 0xFF);
    } else {
        out.u8(static_cast<std::uint8_t>(0xC0 | ((index >> 24) & 0x3F)))
            .u8((index >> 16) & 0xFF).u8((index >> 8) & 0xFF).u8(index & 0xFF);
    }
}

}  // namespace

void PropertyWriter::write_tag(std::string_view name, PropertyKind kind,
                               std::optional<std::int32_t> struct_name,
                               std::span<const std::byte> value, const TagOptions& options,
                               bool bool_value) {
    const bool is_bool = kind == PropertyKind::Bool;
    // Bools carry their value in the high bit and have no value bytes, so by default they get code
    // 0. An explicit size_code still applies to them.
    const std::uint8_t size_code = options.size_code.value_or(
        is_bool ? 0 : natural_size_code(value.size()));
    // For every other kind, the high bit only signals that an array index follows.
    const bool high_bit = is_bool ? bool_value : options.array_index.has_value();
    m_out.compact(m_package->name(name));
    // Example: a Struct (10) with code 4 and an array index gives 0x0A | 0x40 | 0x80 = 0xCA.
    m_out.u8(static_cast<std::uint8_t>(static_cast<std::uint8_t>(kind) | (size_code << 4) |
                                       (high_bit ? 0x80 : 0)));
    if (struct_name) m_out.compact(*struct_name);
    // declared_size lets a test write a size that disagrees with the value's real length. It is
    // written only for codes 5-7 and is cut to that field's width.
    const auto declared = options.declared_size.value_or(static_cast<std::uint32_t>(value.size()));
    if (size_code == 5) m_out.u8(static_cast<std::uint8_t>(declared));
    if (size_code == 6) m_out.u16(static_cast<std::uint16_t>(declared));
    if (size_code == 7) m_out.u32(declared);
    // Bools never get an array index, even when one is set, because their high bit already holds
    // the value.
    if (!is_bool && options.array_index) write_array_index(m_out, *options.array_index);
    m_out.bytes(value);
}

PropertyWriter& PropertyWriter::tag(std::string_view name, PropertyKind kind,
                                    std::span<const std::byte> value, const TagOptions& options) {
    write_tag(name, kind, std::nullopt, value, options, false);
    return *this;
}

PropertyWriter& PropertyWriter::struct_tag(std::string_view name, std::string_view struct_name,
                                           std::span<const std::byte> value,
                                           const TagOptions& options) {
    // The struct name is interned as an argument, before write_tag interns the property name. A
    // new struct name therefore gets the lower index.
    write_tag(name, PropertyKind::Struct, m_package->name(struct_name), value, options, false);
    return *this;
}

PropertyWriter& PropertyWriter::byte_value(std::string_view name, std::uint8_t v,
                                           const TagOptions& o) {
    return tag(name, PropertyKind::Byte, ByteWriter{}.u8(v).data(), o);
}

PropertyWriter& PropertyWriter::int_value(std::string_view name, std::int32_t v,
                                          const TagOptions& o) {
    return tag(name, PropertyKind::Int, ByteWriter{}.i32(v).data(), o);
}

PropertyWriter& PropertyWriter::bool_value(std::string_view name, bool v) {
    // With no value bytes and default options the size code is 0, and the value lives only in the
    // info byte.
    write_tag(name, PropertyKind::Bool, std::nullopt, {}, {}, v);
    return *this;
}

PropertyWriter& PropertyWriter::float_value(std::string_view name, float v, const TagOptions& o) {
    return tag(name, PropertyKind::Float, ByteWriter{}.f32(v).data(), o);
}

PropertyWriter& PropertyWriter::object_value(std::string_view name, std::int32_t reference,
                                             const TagOptions& o) {
    // The reference is written in compact form, so its length varies and the size code follows
    // from that length.
    return tag(name, PropertyKind::Object, ByteWriter{}.compact(reference).data(), o);
}

PropertyWriter& PropertyWriter::name_value(std::string_view name, std::string_view value,
                                           const TagOptions& o) {
    return tag(name, PropertyKind::Name, ByteWriter{}.compact(m_package->name(value)).data(), o);
}

PropertyWriter& PropertyWriter::string_value(std::string_view name, std::string_view value,
                                             const TagOptions& o) {
    ByteWriter v;
    // The string encoding follows the package writer's version at the moment of the call. Set the
    // version before adding string tags.
    if (m_package->version() >= 64)
        v.string(value);
    else
        v.c_string(value);
    return tag(name, PropertyKind::String, v.data(), o);
}

PropertyWriter& PropertyWriter::vector_value(std::string_view name, float x, float y, float z,
                                             const TagOptions& o) {
    return struct_tag(name, "Vector", ByteWriter{}.f32(x).f32(y).f32(z).data(), o);
}

PropertyWriter& PropertyWriter::rotator_value(std::string_view name, std::int32_t pitch,
                                              std::int32_t yaw, std::int32_t roll,
                                              const TagOptions& o) {
    return struct_tag(name, "Rotator", ByteWriter{}.i32(pitch).i32(yaw).i32(roll).data(), o);
}

PropertyWriter& PropertyWriter::color_value(std::string_view name, std::uint8_t r,
                                            std::uint8_t g, std::uint8_t b, std::uint8_t a,
                                            const TagOptions& o) {
    return struct_tag(name, "Color", ByteWriter{}.u8(r).u8(g).u8(b).u8(a).data(), o);
}

// The tags are copied into a fresh writer so the "None" terminator goes only into the copy.
// Interning "None" again on later calls returns the same index.
std::vector<std::byte> PropertyWriter::bytes() const {
    ByteWriter out;
    out.bytes(m_out.data());
    out.compact(m_package->name("None"));
    return out.take();
}

std::vector<std::byte> PropertyWriter::bytes_then(std::span<const std::byte> rest) const {
    auto out = bytes();
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

}  // namespace quorvel::support
