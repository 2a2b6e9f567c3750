#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "package/object.h"
#include "package/package.h"
#include "package/summary.h"
#include "script/bytecode.h"
#include "script/error.h"

namespace quorvel::script {

// The links every field export starts with: its parent structure and the next field of the
// parent's chain.
struct FieldMetadata {
    package::ObjectReference super_field;
    package::ObjectReference next_field;

    // The field header of any export. Errors: package read errors.
    [[nodiscard]] static std::expected<FieldMetadata, Error> decode(
        const package::Package& package, std::size_t export_index);
};

// A struct export adds nothing to the structure header.
struct StructMetadata {};

// A state's event masks and flags (a class carries them too).
struct StateMetadata {
    std::uint64_t probe_mask = 0;
    std::uint64_t ignore_mask = 0;  // bit n clear: probe event n is ignored in this state
    std::int16_t label_table_offset = 0;
    std::uint32_t state_flags = 0;  // 0x2: the state a class enters by itself
};

inline constexpr std::uint32_t state_flag_auto = 0x2;

// A function's native number, precedence and flags; the parameter sizes of old packages.
struct FunctionMetadata {
    std::int16_t native_index = 0;  // 0 for a function without a native number
    std::uint8_t operator_precedence = 0;
    std::uint32_t function_flags = 0;
    std::optional<std::int16_t> params_size;          // version 63 and older
    std::optional<std::uint8_t> param_count;          // version 63 and older
    std::optional<std::int16_t> return_value_offset;  // version 63 and older
    std::optional<std::int16_t> replication_offset;   // when function_flags has 0x40
};

inline constexpr std::uint32_t function_flag_singular = 0x20;
inline constexpr std::uint32_t function_flag_replicated = 0x40;
inline constexpr std::uint32_t function_flag_named_native = 0x400;

// A class the compiled class depended on, with the checksum of its source then.
struct ClassDependency {
    package::ObjectReference class_ref;
    std::int32_t deep = 0;
    std::int32_t script_text_crc = 0;
};

// A class's own record; its default properties follow at `defaults_offset`.
struct ClassMetadata {
    StateMetadata state;  // a class is a state
    std::optional<std::int32_t> legacy_word;  // version 61 and older
    std::uint32_t class_flags = 0;
    std::array<std::byte, 16> class_guid{};
    std::vector<ClassDependency> dependencies;
    std::vector<std::int32_t> package_imports;  // unchecked compact indexes
    std::optional<std::int32_t> class_within;   // version 62 and newer
    std::optional<std::size_t> config_name;     // name index; version 62 and newer
    std::size_t defaults_offset = 0;  // reader position of the first default property
};

// A decoded structure export: class, struct, function or state, with its script.
struct ScriptExport {
    std::string class_name;  // as found; "Class" for an export without a class
    std::size_t export_index = 0;
    package::ObjectReference super_field;
    package::ObjectReference next_field;
    package::ObjectReference script_text;
    package::ObjectReference children;
    std::size_t friendly_name = 0;  // name index
    std::int32_t line = 0;
    std::int32_t text_pos = 0;
    Bytecode bytecode;
    std::variant<ClassMetadata, StructMetadata, FunctionMetadata, StateMetadata> part;

    // Reads export `export_index` of `package` from its first byte. Errors:
    // UnsupportedExportClass for exports that are not classes, structs, functions or states,
    // InvalidCount, the bytecode errors and package read errors.
    [[nodiscard]] static std::expected<ScriptExport, Error> decode(const package::Package& package,
                                                                   std::size_t export_index);

    [[nodiscard]] const ClassMetadata* as_class() const {
        return std::get_if<ClassMetadata>(&part);
    }
    [[nodiscard]] const FunctionMetadata* as_function() const {
        return std::get_if<FunctionMetadata>(&part);
    }
    [[nodiscard]] const StateMetadata* as_state() const {
        return std::get_if<StateMetadata>(&part);
    }
};

// A property export: its field links, dimensions, flags and the type it refers to.
struct PropertyMetadata {
    FieldMetadata field;
    std::int32_t array_dimension = 1;
    std::uint32_t property_flags = 0;
    std::size_t category = 0;  // name index
    std::optional<std::int16_t> replication_offset;  // when property_flags has 0x20
    std::optional<package::ObjectReference> enum_type;    // ByteProperty
    std::optional<package::ObjectReference> inner;        // ArrayProperty
    std::optional<package::ObjectReference> struct_type;  // StructProperty

    // Errors: UnsupportedExportClass when the class name does not end in "Property", package
    // read errors.
    [[nodiscard]] static std::expected<PropertyMetadata, Error> decode(
        const package::Package& package, std::size_t export_index);
};

inline constexpr std::uint32_t property_flag_replicated = 0x20;

// A class export decoded, and a reader over it left at its first default property.
struct ClassDefaults {
    ScriptExport script;
    package::ObjectReader reader;
};

// Errors: UnsupportedExportClass when the export is not a class, and those of decode.
[[nodiscard]] std::expected<ClassDefaults, Error> class_defaults_reader(
    const package::Package& package, std::size_t export_index);

// The value names of an enumeration export, in stored order. Errors: UnsupportedExportClass
// for other exports, InvalidCount, package read errors.
[[nodiscard]] std::expected<std::vector<std::string>, Error> enum_names(
    const package::Package& package, std::size_t export_index);

}  // namespace quorvel::script
