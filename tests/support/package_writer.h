#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/byte_writer.h"

namespace quorvel::support {

// An object the package uses from elsewhere. `package` is the stored outer reference
// (0 none, n > 0 export n-1, n < 0 import -n-1).
struct ImportSpec {
    std::string class_package = "Core";
    std::string class_name = "Class";
    std::int32_t package = 0;
    std::string object_name = {};
};

// An object the package defines. References are stored values as above. The serial fields
// override what the writer would compute, for damaged files.
struct ExportSpec {
    std::string name;
    std::int32_t class_ref = 0;
    std::int32_t super_ref = 0;
    std::int32_t package = 0;
    std::uint32_t flags = 0;
    std::vector<std::byte> payload = {};
    std::optional<std::int32_t> serial_size = {};
    std::optional<std::int32_t> serial_offset = {};
};

// Where the writer put things, for tests that patch or check offsets.
struct PackageLayout {
    std::size_t name_offset = 0;
    std::size_t import_offset = 0;
    std::size_t export_offset = 0;
    std::vector<std::size_t> payload_offsets;  // per export
    std::size_t size = 0;
};

// Writes a package file of any version 61-76: header, generations or heritage, then the name,
// import and export tables, then the export payloads. Names are interned as they are used, so
// payloads can hold name indexes before the file is written.
class PackageWriter {
public:
    explicit PackageWriter(std::uint16_t version = 69) : m_version{version} {}

    PackageWriter& version(std::uint16_t v);
    PackageWriter& licensee_version(std::uint16_t v);
    PackageWriter& package_flags(std::uint32_t v);
    PackageWriter& guid(std::array<std::byte, 16> v);
    PackageWriter& generations(std::vector<std::pair<std::int32_t, std::int32_t>> v);
    PackageWriter& heritage(std::int32_t count, std::int32_t offset);

    // Header fields written as given instead of computed.
    PackageWriter& magic(std::uint32_t v);
    PackageWriter& name_count(std::int32_t v);
    PackageWriter& name_offset(std::int32_t v);
    PackageWriter& export_count(std::int32_t v);
    PackageWriter& export_offset(std::int32_t v);
    PackageWriter& import_count(std::int32_t v);
    PackageWriter& import_offset(std::int32_t v);

    // The index of a name, added to the table when new (exact-text match).
    std::int32_t name(std::string_view text, std::uint32_t flags = 0);
    // A name entry stored as the given encoded bytes (string only; the flags follow).
    std::int32_t raw_name(std::vector<std::byte> encoded, std::uint32_t flags = 0);

    // Adds an import and returns its stored reference (negative).
    std::int32_t import_object(const ImportSpec& desc);
    // The import of a class object `class_name` from `package` (adding the package import).
    std::int32_t import_class(std::string_view class_name, std::string_view package = "Engine");
    // Adds an export and returns its stored reference (positive).
    std::int32_t export_object(ExportSpec desc);
    // Replaces an export's payload after the fact (index from 0).
    PackageWriter& payload(std::size_t export_index, std::vector<std::byte> bytes);

    [[nodiscard]] std::uint16_t version() const { return m_version; }
    [[nodiscard]] std::vector<std::byte> bytes() const;
    [[nodiscard]] PackageLayout layout() const;

private:
    struct NameSlot {
        std::string text;
        std::optional<std::vector<std::byte>> raw;
        std::uint32_t flags = 0;
    };
    struct Resolved {
        std::int32_t class_package, class_name, object_name;
    };
    [[nodiscard]] std::vector<std::byte> build(PackageLayout* layout) const;

    std::uint16_t m_version;
    std::uint16_t m_licensee = 0;
    std::uint32_t m_flags = 0;
    std::array<std::byte, 16> m_guid{};
    std::vector<std::pair<std::int32_t, std::int32_t>> m_generations;
    std::int32_t m_heritage_count = 0, m_heritage_offset = 0;
    std::optional<std::uint32_t> m_magic;
    std::optional<std::int32_t> m_name_count, m_name_offset, m_export_count, m_export_offset,
        m_import_count, m_import_offset;
    std::vector<NameSlot> m_names;
    std::vector<std::pair<ImportSpec, Resolved>> m_imports;
    std::vector<std::pair<ExportSpec, std::int32_t>> m_exports;  // with object name index
};

}  // namespace quorvel::support
