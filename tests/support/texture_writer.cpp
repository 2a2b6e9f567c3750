/*
 * Builds texture-related exports for package tests: textures with mip levels and optional sparks,
 * Package groups, and palettes. A texture is registered as an export before its body is written,
 * so its index is known while the mips are laid out. From version 63, each mip begins with a u32
 * holding the file offset where its pixels end; that offset is unknown until the package is laid
 * out, so a zero placeholder is written and its position recorded. bytes() patches these
 * placeholders, and open() parses the result.
 */
#include "support/texture_writer.h"

#include <stdexcept>

#include "support/byte_writer.h"

namespace quorvel::support {

namespace {

// Rounds down: 0 and 1 give 0, 256 gives 8 and 300 gives 8.
std::uint8_t floor_log2(std::uint32_t v) {
    std::uint8_t bits = 0;
    while (v > 1) {
        v >>= 1;
        ++bits;
    }
    return bits;
}

}  // namespace

MipSpec mip_of(std::uint32_t width, std::uint32_t height, std::uint8_t first) {
    MipSpec out;
    out.width = width;
    out.height = height;
    out.u_bits = floor_log2(width);
    out.v_bits = floor_log2(height);
    out.pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = static_cast<std::uint8_t>(i + first);
    return out;
}

std::int32_t TextureWriter::texture(std::string_view name, std::string_view class_name,
                                    const PropertyWriter& properties, const TextureBody& body,
                                    std::int32_t outer) {
    const std::int32_t class_ref = m_package.import_class(class_name, "Engine");
    // The export is created without a payload to obtain its index; the body is attached later
    // through payload().
    const std::size_t export_index = static_cast<std::size_t>(
        m_package.export_object(
            {.name = std::string{name}, .class_ref = class_ref, .package = outer}) -
        1);

    ByteWriter out;
    out.bytes(properties.bytes());
    // mip_count, when set, is written in place of the real number of mips listed.
    out.u8(body.mip_count.value_or(static_cast<std::uint8_t>(body.mips.size())));
    for (const MipSpec& mip : body.mips) {
        std::optional<std::size_t> lazy_at;
        if (m_package.version() >= 63) {
            // Records where the zero placeholder lies within the payload so that bytes() can
            // overwrite it.
            lazy_at = out.size();
            out.u32(0);
        }
        out.compact(mip.pixel_count.value_or(static_cast<std::int32_t>(mip.pixels.size())));
        out.bytes(std::as_bytes(std::span{mip.pixels}));
        if (lazy_at)
            m_lazy_ends.push_back({export_index, *lazy_at,
                                   static_cast<std::int64_t>(out.size()) + mip.lazy_end_error});
        out.u32(mip.width).u32(mip.height).u8(mip.u_bits).u8(mip.v_bits);
    }
    // The spark section is written only when sparks are given; each spark is 8 bytes.
    if (body.sparks) {
        out.compact(body.spark_count.value_or(static_cast<std::int32_t>(body.sparks->size())));
        for (const auto& spark : *body.sparks)
            out.bytes(
                {spark[0], spark[1], spark[2], spark[3], spark[4], spark[5], spark[6], spark[7]});
    }
    out.bytes(body.trailing);
    m_package.payload(export_index, out.take());
    // Returns the stored reference, which is the export index plus 1.
    return static_cast<std::int32_t>(export_index + 1);
}

std::int32_t TextureWriter::group(std::string_view name, std::int32_t outer) {
    const std::int32_t class_ref = m_package.import_class("Package", "Core");
    // A group is a Core "Package" export whose payload is an empty property block.
    return m_package.export_object({.name = std::string{name},
                                    .class_ref = class_ref,
                                    .package = outer,
                                    .payload = PropertyWriter{m_package}.bytes()});
}

std::int32_t TextureWriter::palette(std::string_view name,
                                    std::span<const std::array<std::uint8_t, 4>> colors,
                                    std::optional<std::int32_t> color_count) {
    const std::int32_t class_ref = m_package.import_class("Palette", "Engine");
    ByteWriter out;
    out.bytes(PropertyWriter{m_package}.bytes());
    // color_count, when set, replaces the real count; each color follows as 4 bytes.
    out.compact(color_count.value_or(static_cast<std::int32_t>(colors.size())));
    for (const auto& c : colors) out.bytes({c[0], c[1], c[2], c[3]});
    return m_package.export_object(
        {.name = std::string{name}, .class_ref = class_ref, .payload = out.take()});
}

std::vector<std::byte> TextureWriter::bytes() const {
    if (m_lazy_ends.empty()) return m_package.bytes();
    // Patching keeps every payload's size, so the layout read here stays true.
    const PackageLayout layout = m_package.layout();
    std::vector<std::byte> file = m_package.bytes();
    for (const LazyEnd& lazy : m_lazy_ends) {
        const auto base = layout.payload_offsets.at(lazy.export_index);
        // The payload-relative end becomes an absolute file offset; for example, base 1000 and end
        // 520 give 1520, which is written little-endian over the placeholder at base + at.
        const auto end = static_cast<std::uint32_t>(static_cast<std::int64_t>(base) + lazy.end);
        for (std::size_t i = 0; i < 4; ++i)
            file.at(base + lazy.at + i) = static_cast<std::byte>(end >> (8 * i));
    }
    return file;
}

package::Package TextureWriter::open(std::string display_name) const {
    auto opened = package::Package::from_bytes(bytes(), std::move(display_name));
    // Throws with the parser's message when the built bytes do not open as a package.
    if (!opened)
        throw std::runtime_error{"written package does not open: " + opened.error().message()};
    return std::move(*opened);
}

}  // namespace quorvel::support
