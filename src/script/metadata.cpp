/*
 * Decodes the structure, property and enumeration exports of a package into metadata records. Each
 * public entry point opens the export's reader and resolves its class name, then skips the object
 * head (and, for anything but a class, its tagged properties) before reading fields in stored
 * order. The class name chooses which record follows the shared structure header, and the package
 * version decides which optional words are present. All reads advance one shared reader, so their
 * order must match storage; any read failure or impossible count stops decoding with an error.
 */
#include "script/metadata.h"

#include <string_view>

#include "base/ascii.h"
#include "base/try.h"

namespace quorvel::script {

namespace {

// Functions lost their parameter sizes and counts after this version.
constexpr std::uint16_t last_function_sizes_version = 63;
// Classes carried an extra leading word up to this version.
constexpr std::uint16_t last_legacy_word_version = 61;
// Classes carry `within` and their config name from this version on.
constexpr std::uint16_t class_config_version = 62;

// Lower bound per dependency entry for read_count: an object reference of at least one byte plus
// two four-byte integers.
constexpr std::size_t dependency_min_bytes = 9;  // three compact or fixed fields, 1+4+4

// An export's reader at its first byte, with the class name that picks its record kind.
struct Opened {
    package::ObjectReader in;
    // Picks the record kind: "Class" when the export names no class, "<unknown>" when the summary
    // cannot resolve the name.
    std::string class_name;
    // Passed to read_object_stack, whose layout depends on these flags.
    std::uint32_t object_flags = 0;
};

std::expected<Opened, Error> open(const package::Package& package, std::size_t export_index) {
    auto in = QUORVEL_TRY(lift(package.export_reader(export_index)));
    const package::Export& entry = package.summary.exports[export_index];
    // An export with a none class reference is decoded as a class.
    std::string class_name = "Class";
    if (!entry.class_ref.is_none())
        class_name = std::string{package.summary.class_name(entry).value_or("<unknown>")};
    return Opened{std::move(in), std::move(class_name), entry.object_flags};
}

// Case-insensitive, so "class" or "CLASS" also count as a class.
bool is_class(std::string_view class_name) { return base::ascii_iequals(class_name, "Class"); }

Error unsupported(const package::Package& package, std::size_t export_index,
                  std::string class_name) {
    return Error{UnsupportedExportClass{package.name(), export_index, std::move(class_name)}};
}

// The object head, then (for everything but classes) the tagged properties up to "None".
std::expected<void, Error> skip_object_head(Opened& opened) {
    // Classes have no tagged property list here, so they return right after the object stack.
    QUORVEL_TRY(lift(opened.in.read_object_stack(opened.object_flags)));
    if (is_class(opened.class_name)) return {};
    for (;;) {
        // The loop only consumes tags until next_property yields an empty result at the
        // terminating tag.
        const auto tag = QUORVEL_TRY(lift(opened.in.next_property()));
        if (!tag) return {};
    }
}

std::expected<FieldMetadata, Error> read_field(package::ObjectReader& in) {
    FieldMetadata field;
    field.super_field = QUORVEL_TRY(lift(in.read_object_reference()));
    field.next_field = QUORVEL_TRY(lift(in.read_object_reference()));
    return field;
}

// Reinterprets the stored bits as signed: 0xFFFF becomes -1.
std::expected<std::int16_t, Error> read_i16(package::ObjectReader& in) {
    return static_cast<std::int16_t>(QUORVEL_TRY(lift(in.read_u16())));
}

// A count of entries that each take at least `min_bytes` of what remains.
std::expected<std::size_t, Error> read_count(package::ObjectReader& in, std::string_view field,
                                             std::size_t min_bytes) {
    // Captured before the read, so InvalidCount points at the count itself rather than past it.
    const std::size_t at = in.offset();
    const std::int32_t count = QUORVEL_TRY(lift(in.read_compact_index()));
    // Dividing avoids overflow in count*min_bytes. With 20 bytes remaining and min_bytes 9, counts
    // up to 2 pass and 3 fails before any entry is read; negative counts always fail.
    if (count < 0 || static_cast<std::size_t>(count) > in.remaining() / min_bytes)
        return std::unexpected(Error{InvalidCount{in.package(), field, count, at}});
    return static_cast<std::size_t>(count);
}

std::expected<StateMetadata, Error> read_state(package::ObjectReader& in) {
    StateMetadata state;
    state.probe_mask = QUORVEL_TRY(lift(in.read_u64()));
    state.ignore_mask = QUORVEL_TRY(lift(in.read_u64()));
    // Stored as 16 bits and read as signed.
    state.label_table_offset = QUORVEL_TRY(read_i16(in));
    state.state_flags = QUORVEL_TRY(lift(in.read_u32()));
    return state;
}

std::expected<FunctionMetadata, Error> read_function(package::ObjectReader& in,
                                                     std::uint16_t version) {
    // Version 63 reads three extra fields (2+1+2 bytes) interleaved with the rest; version 64
    // reads none of them.
    const bool sizes = version <= last_function_sizes_version;
    FunctionMetadata function;
    if (sizes) function.params_size = QUORVEL_TRY(read_i16(in));
    function.native_index = QUORVEL_TRY(read_i16(in));
    if (sizes) function.param_count = QUORVEL_TRY(lift(in.read_u8()));
    function.operator_precedence = QUORVEL_TRY(lift(in.read_u8()));
    if (sizes) function.return_value_offset = QUORVEL_TRY(read_i16(in));
    function.function_flags = QUORVEL_TRY(lift(in.read_u32()));
    // The replication offset is present only when flag 0x40 is set; otherwise it stays empty.
    if (function.function_flags & function_flag_replicated)
        function.replication_offset = QUORVEL_TRY(read_i16(in));
    return function;
}

std::expected<ClassMetadata, Error> read_class(package::ObjectReader& in, std::uint16_t version) {
    ClassMetadata klass;
    klass.state = QUORVEL_TRY(read_state(in));
    // Versions up to 61 carry an extra i32 here; from 62 on it is absent.
    if (version <= last_legacy_word_version)
        klass.legacy_word = QUORVEL_TRY(lift(in.read_i32()));
    klass.class_flags = QUORVEL_TRY(lift(in.read_u32()));
    klass.class_guid = QUORVEL_TRY(lift(in.read_guid()));
    // Each dependency is an object reference, a depth word and a source checksum, read in that
    // order.
    const std::size_t dependencies =
        QUORVEL_TRY(read_count(in, "class dependencies", dependency_min_bytes));
    for (std::size_t i = 0; i < dependencies; ++i) {
        ClassDependency dependency;
        dependency.class_ref = QUORVEL_TRY(lift(in.read_object_reference()));
        dependency.deep = QUORVEL_TRY(lift(in.read_i32()));
        dependency.script_text_crc = QUORVEL_TRY(lift(in.read_i32()));
        klass.dependencies.push_back(dependency);
    }
    // Each import is at least one byte; the values are stored as read without validation.
    const std::size_t imports = QUORVEL_TRY(read_count(in, "class package imports", 1));
    for (std::size_t i = 0; i < imports; ++i)
        klass.package_imports.push_back(QUORVEL_TRY(lift(in.read_compact_index())));
    // Version 62 is the first with these two fields, and it is also the first without the legacy
    // word.
    if (version >= class_config_version) {
        klass.class_within = QUORVEL_TRY(lift(in.read_compact_index()));
        klass.config_name = QUORVEL_TRY(lift(in.read_name_index("class config name")));
    }
    // Recorded after the whole record, so this is where the default properties begin;
    // class_defaults_reader returns the reader at this same point.
    klass.defaults_offset = in.position();
    return klass;
}

// Decodes a structure export, leaving `opened.in` after its record.
std::expected<ScriptExport, Error> decode_structure(const package::Package& package,
                                                    std::size_t export_index, Opened& opened) {
    const std::string_view kind = opened.class_name;
    // Kinds are compared case-insensitively, and any other kind is rejected before a byte of the
    // record is read.
    const bool klass = is_class(kind);
    const bool state = base::ascii_iequals(kind, "State");
    const bool structure = base::ascii_iequals(kind, "Struct");
    const bool function = base::ascii_iequals(kind, "Function");
    if (!klass && !state && !structure && !function)
        return std::unexpected(unsupported(package, export_index, opened.class_name));

    QUORVEL_TRY(skip_object_head(opened));
    auto& in = opened.in;
    const std::uint16_t version = package.summary.version;
    ScriptExport out;
    out.class_name = opened.class_name;
    out.export_index = export_index;
    // The structure header starts with the two field links, then the script text and children
    // references, a name, the line and the text position.
    const FieldMetadata field = QUORVEL_TRY(read_field(in));
    out.super_field = field.super_field;
    out.next_field = field.next_field;
    out.script_text = QUORVEL_TRY(lift(in.read_object_reference()));
    out.children = QUORVEL_TRY(lift(in.read_object_reference()));
    out.friendly_name = QUORVEL_TRY(lift(in.read_name_index("script friendly name")));
    out.line = QUORVEL_TRY(lift(in.read_i32()));
    out.text_pos = QUORVEL_TRY(lift(in.read_i32()));
    // Bytecode::decode leaves the reader after the script, so the kind-specific part must be read
    // after it.
    const std::uint32_t script_size = QUORVEL_TRY(lift(in.read_u32()));
    out.bytecode = QUORVEL_TRY(Bytecode::decode(in, script_size));

    // Struct exports end with the bytecode and read nothing more.
    if (function)
        out.part = QUORVEL_TRY(read_function(in, version));
    else if (state)
        out.part = QUORVEL_TRY(read_state(in));
    else if (klass)
        out.part = QUORVEL_TRY(read_class(in, version));
    else
        out.part = StructMetadata{};
    return out;
}

}  // namespace

std::expected<ScriptExport, Error> ScriptExport::decode(const package::Package& package,
                                                        std::size_t export_index) {
    Opened opened = QUORVEL_TRY(open(package, export_index));
    return decode_structure(package, export_index, opened);
}

std::expected<FieldMetadata, Error> FieldMetadata::decode(const package::Package& package,
                                                          std::size_t export_index) {
    Opened opened = QUORVEL_TRY(open(package, export_index));
    // No kind check: the field header is read from any export that has a normal object head.
    QUORVEL_TRY(skip_object_head(opened));
    return read_field(opened.in);
}

std::expected<PropertyMetadata, Error> PropertyMetadata::decode(const package::Package& package,
                                                                std::size_t export_index) {
    Opened opened = QUORVEL_TRY(open(package, export_index));
    const std::string_view kind = opened.class_name;
    // This suffix match is case-sensitive, unlike the case-insensitive kind tests below.
    if (!kind.ends_with("Property"))
        return std::unexpected(unsupported(package, export_index, opened.class_name));
    QUORVEL_TRY(skip_object_head(opened));
    auto& in = opened.in;
    PropertyMetadata out;
    out.field = QUORVEL_TRY(read_field(in));
    out.array_dimension = QUORVEL_TRY(lift(in.read_i32()));
    out.property_flags = QUORVEL_TRY(lift(in.read_u32()));
    out.category = QUORVEL_TRY(lift(in.read_name_index("property category")));
    // The replication offset is present only when flag 0x20 is set.
    if (out.property_flags & property_flag_replicated)
        out.replication_offset = QUORVEL_TRY(read_i16(in));
    // Only these three kinds carry a trailing type reference; any other property ends after its
    // category or replication offset.
    if (base::ascii_iequals(kind, "ByteProperty"))
        out.enum_type = QUORVEL_TRY(lift(in.read_object_reference()));
    else if (base::ascii_iequals(kind, "ArrayProperty"))
        out.inner = QUORVEL_TRY(lift(in.read_object_reference()));
    else if (base::ascii_iequals(kind, "StructProperty"))
        out.struct_type = QUORVEL_TRY(lift(in.read_object_reference()));
    return out;
}

std::expected<ClassDefaults, Error> class_defaults_reader(const package::Package& package,
                                                          std::size_t export_index) {
    Opened opened = QUORVEL_TRY(open(package, export_index));
    auto script = QUORVEL_TRY(decode_structure(package, export_index, opened));
    // A non-class structure is decoded in full before it is rejected here.
    if (!script.as_class())
        return std::unexpected(unsupported(package, export_index, std::move(script.class_name)));
    // decode_structure left opened.in right after the class record, at defaults_offset.
    return ClassDefaults{std::move(script), opened.in};
}

std::expected<std::vector<std::string>, Error> enum_names(const package::Package& package,
                                                          std::size_t export_index) {
    Opened opened = QUORVEL_TRY(open(package, export_index));
    if (!base::ascii_iequals(opened.class_name, "Enum"))
        return std::unexpected(unsupported(package, export_index, opened.class_name));
    QUORVEL_TRY(skip_object_head(opened));
    auto& in = opened.in;
    // The field links are read only to advance the reader and are then dropped.
    QUORVEL_TRY(read_field(in));
    // Each name entry takes at least one byte, which bounds the count by the bytes remaining.
    const std::size_t count = QUORVEL_TRY(read_count(in, "enum names", 1));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i)
        names.emplace_back(QUORVEL_TRY(lift(in.read_name("enum name"))));
    return names;
}

}  // namespace quorvel::script
