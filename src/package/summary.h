#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "package/error.h"

namespace quorvel::package {

// A reference from one object to another inside a package: nothing, an export-table entry or
// an import-table entry. Stored as n = 0 (none), n > 0 (export n-1), n < 0 (import -n-1).
// Indexes are not checked against the tables; one past the end simply finds nothing.
struct ObjectReference {
    enum class Kind : std::uint8_t { None, Export, Import };

    Kind kind = Kind::None;
    std::size_t index = 0;

    [[nodiscard]] static constexpr ObjectReference none() { return {}; }
    [[nodiscard]] static constexpr ObjectReference export_at(std::size_t i) {
        return {Kind::Export, i};
    }
    [[nodiscard]] static constexpr ObjectReference import_at(std::size_t i) {
        return {Kind::Import, i};
    }
    // The stored form; nothing for -2147483648, which no reference can hold.
    [[nodiscard]] static constexpr std::optional<ObjectReference> from_stored(std::int32_t n) {
        if (n == INT32_MIN) return std::nullopt;
        if (n == 0) return none();
        if (n > 0) return export_at(static_cast<std::size_t>(n) - 1);
        return import_at(static_cast<std::size_t>(-n) - 1);
    }

    [[nodiscard]] constexpr bool is_none() const { return kind == Kind::None; }
    [[nodiscard]] constexpr bool is_export() const { return kind == Kind::Export; }
    [[nodiscard]] constexpr bool is_import() const { return kind == Kind::Import; }

    friend constexpr bool operator==(const ObjectReference& a, const ObjectReference& b) {
        return a.kind == b.kind && (a.kind == Kind::None || a.index == b.index);
    }
};

// The debugging text: "None", "Export(3)", "Import(0)".
[[nodiscard]] std::string to_string(const ObjectReference& reference);
[[nodiscard]] inline std::string debug_text(const ObjectReference& reference) {
    return to_string(reference);
}

struct NameEntry {
    std::string name;
    std::uint32_t flags = 0;
};

// An object this package uses from another package.
struct Import {
    std::size_t class_package = 0;  // name index
    std::size_t class_name = 0;     // name index
    ObjectReference package;        // the import's outer object
    std::size_t object_name = 0;    // name index
};

// An object this package defines; its serialized bytes lie at serial_offset.
struct Export {
    ObjectReference class_ref;  // None for a class object itself
    ObjectReference super_class;
    ObjectReference package;  // the export's outer object
    std::size_t object_name = 0;  // name index
    std::uint32_t object_flags = 0;
    std::size_t serial_size = 0;
    std::optional<std::size_t> serial_offset;  // absent exactly when serial_size is 0
};

struct Generation {
    std::size_t export_count = 0;
    std::size_t name_count = 0;
};

// Version 68 and above: a GUID and the generation list.
struct Generations {
    std::array<std::byte, 16> guid{};
    std::vector<Generation> generations;
};

// Below version 68: the heritage table's count and offset (the table itself is never read).
struct Heritage {
    std::size_t heritage_count = 0;
    std::size_t heritage_offset = 0;
};

using PackageHistory = std::variant<Generations, Heritage>;

// A package's header and its name, import and export tables, parsed once and never changed.
// Every name index in the tables was checked against the name table when it was read.
struct PackageSummary {
    SharedText package;  // display name
    std::uint16_t version = 0;
    std::uint16_t licensee_version = 0;
    std::uint32_t package_flags = 0;
    std::size_t name_count = 0, name_offset = 0;
    std::size_t export_count = 0, export_offset = 0;
    std::size_t import_count = 0, import_offset = 0;
    PackageHistory history;
    std::vector<NameEntry> names;
    std::vector<Import> imports;
    std::vector<Export> exports;

    // The object name of what the reference points at; nothing for None or past the table.
    [[nodiscard]] std::optional<std::string_view> object_name(ObjectReference reference) const;
    // The object name of the export's class (for an imported class, the import's own name).
    [[nodiscard]] std::optional<std::string_view> class_name(const Export& entry) const;
    // The text of a name index; nothing when it is out of range.
    [[nodiscard]] std::optional<std::string_view> name(std::size_t index) const;
    // The export's own object name (always valid in a summary read by read_summary).
    [[nodiscard]] std::string_view export_name(const Export& entry) const;
};

}  // namespace quorvel::package
