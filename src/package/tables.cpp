/*
 * Parses a package file's header and its name, import and export tables into a PackageSummary,
 * checking each field as it is read. read_summary moves through the header with one Archive
 * cursor, then seeks to each table in the order names, imports, exports, because import and export
 * entries carry name indexes checked against the names already read. The first failure returned by
 * QUORVEL_TRY ends the parse with that error.
 */
#include "package/tables.h"

#include <limits>

#include "base/checked.h"
#include "base/try.h"

namespace quorvel::package::tables {

namespace {

// The first u32 must equal this value; any other is InvalidMagic.
constexpr std::uint32_t package_magic = 0x9E2A83C1;
// Versions outside 61 to 76 inclusive are rejected as UnsupportedVersion once both version fields
// are read.
constexpr std::uint16_t first_version = 61;
constexpr std::uint16_t last_version = 76;
// From this version on, the header carries a GUID and a generation list in place of the heritage
// count and offset.
constexpr std::uint16_t guid_version = 68;
// From this version on, names are read with read_length_prefixed_string; older ones use
// read_c_string.
constexpr std::uint16_t length_prefixed_names_version = 64;

// A non-negative i32 count; negative counts name the field they belong to.
std::expected<std::size_t, Error> read_count(Archive& in, std::string_view field) {
    const std::size_t at = in.offset();
    const std::int32_t count = QUORVEL_TRY(in.read_i32());
    // A negative count such as -1 would turn into a huge size_t after the cast, so it is rejected
    // first, keeping every count below 2^31.
    if (count < 0)
        return std::unexpected(Error{InvalidCount{in.package(), std::string{field}, count, at}});
    return static_cast<std::size_t>(count);
}

std::expected<std::size_t, Error> read_name_index(Archive& in, std::string_view field,
                                                  std::size_t name_count) {
    const std::size_t at = in.offset();
    const std::int32_t index = QUORVEL_TRY(in.read_compact_index());
    // Valid indexes lie in [0, name_count): with 5 names, both 5 and -1 fail. This is why the name
    // table must be read before the other tables.
    if (index < 0 || static_cast<std::size_t>(index) >= name_count)
        return std::unexpected(
            Error{InvalidNameIndex{in.package(), std::string{field}, index, name_count, at}});
    return static_cast<std::size_t>(index);
}

// The plain i32 outer-object field of import and export entries.
std::expected<ObjectReference, Error> read_plain_reference(Archive& in) {
    const std::size_t at = in.offset();
    // Unlike read_object_reference, this field is a fixed-width i32 rather than a compact index;
    // INT32_MIN is the only value from_stored refuses.
    const std::int32_t stored = QUORVEL_TRY(in.read_i32());
    const auto reference = ObjectReference::from_stored(stored);
    if (!reference)
        return std::unexpected(Error{InvalidObjectReference{in.package(), stored, at}});
    return *reference;
}

// Moves to a table's start; only a table offset past the data can fail.
std::expected<void, Error> seek_table(Archive& in, std::size_t offset, std::string_view field) {
    if (!in.seek(offset))
        return std::unexpected(
            Error{InvalidOffset{in.package(), std::string{field}, offset, in.end_offset()}});
    return {};
}

std::expected<std::size_t, Error> read_serial_field(Archive& in) {
    const std::size_t at = in.offset();
    // Serial size and serial offset share this reader, so a negative value in either is reported
    // under the same field name.
    const std::int32_t value = QUORVEL_TRY(in.read_compact_index());
    if (value < 0)
        return std::unexpected(
            Error{InvalidCount{in.package(), "serialized export", value, at}});
    return static_cast<std::size_t>(value);
}

}  // namespace

std::expected<std::size_t, Error> read_offset(Archive& archive, std::string_view field,
                                              std::size_t file_length) {
    const std::int32_t offset = QUORVEL_TRY(archive.read_i32());
    // A negative offset cannot be shown as a size_t, so it is reported as the largest size_t,
    // which still lies past file_length.
    if (offset < 0)
        return std::unexpected(Error{InvalidOffset{archive.package(), std::string{field},
                                                   std::numeric_limits<std::size_t>::max(),
                                                   file_length}});
    if (static_cast<std::size_t>(offset) > file_length)
        return std::unexpected(Error{InvalidOffset{archive.package(), std::string{field},
                                                   static_cast<std::size_t>(offset),
                                                   file_length}});
    return static_cast<std::size_t>(offset);
}

std::expected<ObjectReference, Error> read_object_reference(Archive& archive) {
    const std::size_t at = archive.offset();
    // from_stored decodes the compact index: 3 gives Export(2), -1 gives Import(0), 0 gives None.
    const std::int32_t stored = QUORVEL_TRY(archive.read_compact_index());
    const auto reference = ObjectReference::from_stored(stored);
    if (!reference)
        return std::unexpected(Error{InvalidObjectReference{archive.package(), stored, at}});
    return *reference;
}

std::expected<PackageSummary, Error> read_summary(std::span<const std::byte> bytes,
                                                  SharedText package) {
    // The Archive is built from package before package is moved into the summary; reversing the
    // two would hand the archive a moved-from name.
    Archive in{bytes, package};
    const std::size_t file_length = bytes.size();
    PackageSummary summary;
    summary.package = std::move(package);

    const std::uint32_t magic = QUORVEL_TRY(in.read_u32());
    if (magic != package_magic)
        return std::unexpected(Error{InvalidMagic{in.package(), package_magic, magic}});
    summary.version = QUORVEL_TRY(in.read_u16());
    summary.licensee_version = QUORVEL_TRY(in.read_u16());
    if (summary.version < first_version || summary.version > last_version)
        return std::unexpected(Error{UnsupportedVersion{in.package(), summary.version}});
    summary.package_flags = QUORVEL_TRY(in.read_u32());

    // The header holds exports before imports; the tables are read names, imports, exports.
    summary.name_count = QUORVEL_TRY(read_count(in, "name table"));
    // Offsets are checked only against the file length here; whether count entries actually fit
    // after an offset shows up later, as a read error while reading that table.
    summary.name_offset = QUORVEL_TRY(read_offset(in, "name table", file_length));
    summary.export_count = QUORVEL_TRY(read_count(in, "export table"));
    summary.export_offset = QUORVEL_TRY(read_offset(in, "export table", file_length));
    summary.import_count = QUORVEL_TRY(read_count(in, "import table"));
    summary.import_offset = QUORVEL_TRY(read_offset(in, "import table", file_length));

    if (summary.version >= guid_version) {
        Generations history;
        history.guid = QUORVEL_TRY(in.read_guid());
        const std::size_t count = QUORVEL_TRY(read_count(in, "generation table"));
        // Entries are read one by one: a huge count runs out of data, not memory.
        for (std::size_t i = 0; i < count; ++i) {
            Generation generation;
            generation.export_count = QUORVEL_TRY(read_count(in, "generation export"));
            generation.name_count = QUORVEL_TRY(read_count(in, "generation name"));
            history.generations.push_back(generation);
        }
        summary.history = std::move(history);
    } else {
        Heritage history;
        history.heritage_count = QUORVEL_TRY(read_count(in, "heritage table"));
        history.heritage_offset = QUORVEL_TRY(read_offset(in, "heritage table", file_length));
        summary.history = history;
    }

    // Each table is reached by seeking, so the tables may lie in any order in the file, and any
    // bytes after the header history are skipped.
    QUORVEL_TRY(seek_table(in, summary.name_offset, "name table"));
    for (std::size_t i = 0; i < summary.name_count; ++i) {
        NameEntry entry;
        entry.name = summary.version >= length_prefixed_names_version
                         ? QUORVEL_TRY(in.read_length_prefixed_string())
                         : QUORVEL_TRY(in.read_c_string());
        entry.flags = QUORVEL_TRY(in.read_u32());
        summary.names.push_back(std::move(entry));
    }
    const std::size_t names = summary.names.size();

    QUORVEL_TRY(seek_table(in, summary.import_offset, "import table"));
    for (std::size_t i = 0; i < summary.import_count; ++i) {
        Import entry;
        entry.class_package = QUORVEL_TRY(read_name_index(in, "import class package", names));
        entry.class_name = QUORVEL_TRY(read_name_index(in, "import class name", names));
        entry.package = QUORVEL_TRY(read_plain_reference(in));
        entry.object_name = QUORVEL_TRY(read_name_index(in, "import object name", names));
        summary.imports.push_back(entry);
    }

    QUORVEL_TRY(seek_table(in, summary.export_offset, "export table"));
    for (std::size_t i = 0; i < summary.export_count; ++i) {
        Export entry;
        // Class and super-class references are compact indexes, while the outer object read next
        // is a plain i32.
        entry.class_ref = QUORVEL_TRY(read_object_reference(in));
        entry.super_class = QUORVEL_TRY(read_object_reference(in));
        entry.package = QUORVEL_TRY(read_plain_reference(in));
        entry.object_name = QUORVEL_TRY(read_name_index(in, "export object name", names));
        entry.object_flags = QUORVEL_TRY(in.read_u32());
        // A size of 0 means the entry holds no offset field, so none is read and serial_offset
        // stays empty.
        entry.serial_size = QUORVEL_TRY(read_serial_field(in));
        if (entry.serial_size != 0) {
            const std::size_t offset = QUORVEL_TRY(read_serial_field(in));
            // Both are below 2^31, so the sum cannot overflow a 64-bit word.
            const std::size_t end = offset + entry.serial_size;
            // For example, offset 100 and size 50 with a file length of 120 give an end of 150,
            // which fails and names export i. An end equal to the file length is accepted.
            if (end > file_length)
                return std::unexpected(
                    Error{InvalidExportRange{in.package(), i, offset, end, file_length}});
            entry.serial_offset = offset;
        }
        summary.exports.push_back(entry);
    }
    return summary;
}

}  // namespace quorvel::package::tables
