/*
 * Builds package files for tests. Names, imports and exports collect in order into tables, and the
 * header setters override computed fields so tests can write inconsistent headers. build() writes
 * the header, the name, import and export tables, then every payload, retrying until the tables
 * fit in front of the payload start. bytes() returns that file, and layout() returns the offsets
 * of the same build. Import references are negative from -1, export references positive from 1,
 * and 0 means none.
 */
#include "support/package_writer.h"

namespace quorvel::support {

PackageWriter& PackageWriter::version(std::uint16_t v) { m_version = v; return *this; }
PackageWriter& PackageWriter::licensee_version(std::uint16_t v) { m_licensee = v; return *this; }
PackageWriter& PackageWriter::package_flags(std::uint32_t v) { m_flags = v; return *this; }
PackageWriter& PackageWriter::guid(std::array<std::byte, 16> v) { m_guid = v; return *this; }
PackageWriter& PackageWriter::generations(std::vector<std::pair<std::int32_t, std::int32_t>> v) {
    m_generations = std::move(v);
    return *this;
}
PackageWriter& PackageWriter::heritage(std::int32_t count, std::int32_t offset) {
    m_heritage_count = count;
    m_heritage_offset = offset;
    return *this;
}
PackageWriter& PackageWriter::magic(std::uint32_t v) { m_magic = v; return *this; }
PackageWriter& PackageWriter::name_count(std::int32_t v) { m_name_count = v; return *this; }
PackageWriter& PackageWriter::name_offset(std::int32_t v) { m_name_offset = v; return *this; }
PackageWriter& PackageWriter::export_count(std::int32_t v) { m_export_count = v; return *this; }
PackageWriter& PackageWriter::export_offset(std::int32_t v) { m_export_offset = v; return *this; }
PackageWriter& PackageWriter::import_count(std::int32_t v) { m_import_count = v; return *this; }
PackageWriter& PackageWriter::import_offset(std::int32_t v) { m_import_offset = v; return *this; }

// A linear search finds an equal non-raw entry and returns its index, so a repeated text is stored
// once. The flags of a later call for an existing name are ignored.
std::int32_t PackageWriter::name(std::string_view text, std::uint32_t flags) {
    for (std::size_t i = 0; i < m_names.size(); ++i)
        if (!m_names[i].raw && m_names[i].text == text) return static_cast<std::int32_t>(i);
    m_names.push_back({std::string{text}, std::nullopt, flags});
    return static_cast<std::int32_t>(m_names.size() - 1);
}

// Always appends, and never matches a name() lookup. The encoded bytes are written verbatim in
// place of the string.
std::int32_t PackageWriter::raw_name(std::vector<std::byte> encoded, std::uint32_t flags) {
    m_names.push_back({{}, std::move(encoded), flags});
    return static_cast<std::int32_t>(m_names.size() - 1);
}

// The class package, class and object names are interned first. The return is minus the new import
// count, so the first import is -1.
std::int32_t PackageWriter::import_object(const ImportSpec& desc) {
    const Resolved resolved{name(desc.class_package), name(desc.class_name),
                            name(desc.object_name)};
    m_imports.emplace_back(desc, resolved);
    return -static_cast<std::int32_t>(m_imports.size());
}

// Looks for a top-level Package import of that name; when several match, the last one wins.
// Example: on an empty writer, import_class("Mesh", "Engine") adds package Engine as -1 and class
// Mesh as -2, and returns -2. A second identical call adds nothing and returns -2 again.
std::int32_t PackageWriter::import_class(std::string_view class_name, std::string_view package) {
    std::int32_t outer = 0;
    for (std::size_t i = 0; i < m_imports.size(); ++i) {
        const auto& desc = m_imports[i].first;
        if (desc.object_name == package && desc.class_name == "Package" && desc.package == 0)
            outer = -static_cast<std::int32_t>(i + 1);
    }
    if (outer == 0)
        outer = import_object({.class_package = "Core", .class_name = "Package", .package = 0,
                               .object_name = std::string{package}});
    for (std::size_t i = 0; i < m_imports.size(); ++i) {
        const auto& desc = m_imports[i].first;
        if (desc.object_name == class_name && desc.class_name == "Class" && desc.package == outer)
            return -static_cast<std::int32_t>(i + 1);
    }
    return import_object({.class_package = "Core", .class_name = "Class", .package = outer,
                          .object_name = std::string{class_name}});
}

// Returns the new export count, which is the export's 1-based reference.
std::int32_t PackageWriter::export_object(ExportSpec desc) {
    const std::int32_t object_name = name(desc.name);
    m_exports.emplace_back(std::move(desc), object_name);
    return static_cast<std::int32_t>(m_exports.size());
}

// at() throws for an index that no export has.
PackageWriter& PackageWriter::payload(std::size_t export_index, std::vector<std::byte> bytes) {
    m_exports.at(export_index).first.payload = std::move(bytes);
    return *this;
}

std::vector<std::byte> PackageWriter::bytes() const { return build(nullptr); }

PackageLayout PackageWriter::layout() const {
    PackageLayout out;
    (void)build(&out);
    return out;
}

std::vector<std::byte> PackageWriter::build(PackageLayout* layout) const {
    // The payloads follow the tables, whose compact serial offsets depend on where the
    // payloads start: grow the guess until the tables fit in front of it.
    std::size_t payload_base = 0;
    for (;;) {
        ByteWriter out;
        // The default magic is written unless magic() set another.
        out.u32(m_magic.value_or(0x9E2A83C1u)).u16(m_version).u16(m_licensee).u32(m_flags);
        const std::size_t counts_at = out.size();
        // Room for six i32 header fields, patched in once every table offset is known.
        out.zeros(24);
        if (m_version >= 68) {
            out.bytes(m_guid);
            out.i32(static_cast<std::int32_t>(m_generations.size()));
            for (const auto& [exports, names] : m_generations) out.i32(exports).i32(names);
        } else {
            out.i32(m_heritage_count).i32(m_heritage_offset);
        }

        const std::size_t name_offset = out.size();
        for (const auto& slot : m_names) {
            if (slot.raw)
                out.bytes(*slot.raw);
            else if (m_version >= 64)
                out.string(slot.text);
            else
                out.c_string(slot.text);
            out.u32(slot.flags);
        }
        const std::size_t import_offset = out.size();
        for (const auto& [desc, r] : m_imports)
            out.compact(r.class_package).compact(r.class_name).i32(desc.package).compact(r.object_name);
        const std::size_t export_offset = out.size();
        std::vector<std::size_t> payload_offsets;
        std::size_t next_payload = payload_base;
        for (const auto& [desc, object_name] : m_exports) {
            // The serial offset is written only for a nonzero size. A serial_size override changes
            // the written size, but the next payload offset still advances by the real payload
            // length.
            out.compact(desc.class_ref).compact(desc.super_ref).i32(desc.package)
                .compact(object_name).u32(desc.flags);
            const auto size = desc.serial_size.value_or(static_cast<std::int32_t>(desc.payload.size()));
            out.compact(size);
            payload_offsets.push_back(next_payload);
            if (size != 0)
                out.compact(desc.serial_offset.value_or(static_cast<std::int32_t>(next_payload)));
            next_payload += desc.payload.size();
        }
        // The tables reached past the guessed start, so the build retries with the start moved to
        // their end. The guess only grows, and the loop ends once the tables end at or before it.
        // Example: guess 0, tables end at 180, retry at 180.
        if (out.size() > payload_base) {
            payload_base = out.size();
            continue;
        }
        // The tables can end short of the start, since larger offsets may have needed no longer
        // encodings. Zero bytes fill the gap.
        out.zeros(payload_base - out.size());
        for (const auto& [desc, object_name] : m_exports) out.bytes(desc.payload);

        // Each header field takes its override when one is set, and otherwise the computed value.
        const auto count = [](std::optional<std::int32_t> given, std::size_t n) {
            return given.value_or(static_cast<std::int32_t>(n));
        };
        ByteWriter header;
        header.i32(count(m_name_count, m_names.size()))
            .i32(count(m_name_offset, name_offset))
            .i32(count(m_export_count, m_exports.size()))
            .i32(count(m_export_offset, export_offset))
            .i32(count(m_import_count, m_imports.size()))
            .i32(count(m_import_offset, import_offset));
        // The six header fields fill the 24 bytes reserved after the flags.
        out.patch(counts_at, header.data());
        if (layout)
            *layout = {name_offset, import_offset, export_offset, payload_offsets, out.size()};
        return out.take();
    }
}

}  // namespace quorvel::support
