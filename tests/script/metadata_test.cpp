/*
 * Writes small packages with the support writers and checks that the script metadata decoders read
 * them back field by field, at package versions 61 to 69. The checks cover which fields are read
 * only at some versions or only when a flag bit is set. They also check how stored export and
 * import references map to ObjectReference values. Bad class names, out-of-range counts, missing
 * exports and damaged bytes must come back as the specific errors checked here, and repeated
 * truncation and byte damage must only ever return.
 */
#include "script/metadata.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/package.h"
#include "support/byte_writer.h"
#include "support/package_fixture.h"
#include "support/package_writer.h"
#include "support/property_writer.h"
#include "support/script_writer.h"

namespace quorvel::script {
namespace {

using package::ObjectReference;
using support::PackageWriter;
using support::ScriptAssembler;
using support::ScriptWriter;

// The checks below branch at 61/62 and 63/64, so each side of both boundaries is covered, plus 69.
constexpr std::uint16_t versions[] = {61, 62, 63, 64, 69};

// A short script: `return 1;` at version 62 and later, `return; 1` before.
support::ScriptCode return_one(PackageWriter& writer) {
    ScriptAssembler code{writer};
    // These two tokens make up the 2-byte bytecode that FunctionAtEveryVersion expects.
    code.return_().int_one();
    return code.finish();
}

// Writers hand back stored export references, which count from 1, while the decoders take a
// 0-based index: reference 1 becomes index 0.
std::size_t export_index(std::int32_t reference) { return static_cast<std::size_t>(reference - 1); }

TEST(ScriptMetadata, FunctionAtEveryVersion) {
    for (const auto version : versions) {
        SCOPED_TRACE(version);
        // The two flag sets differ only in bits 0x60, and bit 0x40 decides whether the replication
        // offset is read.
        for (const std::uint32_t flags : {0x401u, 0x461u}) {
            PackageWriter writer{version};
            ScriptWriter scripts{writer};
            // The tagged property block written before the field header must be skipped for the
            // fields after it to line up.
            const auto tags = support::PropertyWriter{writer}.string_value("Tip", "x").bytes();
            const auto f = scripts.add_function(
                "Touch", {.structure = {.head = {.properties = tags},
                                        .super_field = 7, .next_field = -2, .children = 3,
                                        .friendly_name = "Touch", .line = 12, .text_pos = 99,
                                        .code = return_one(writer)},
                          .params_size = 8, .native_index = -300, .param_count = 2,
                          .operator_precedence = 16, .return_value_offset = 4,
                          .function_flags = flags, .replication_offset = 77});
            // A second export follows the function's payload, so the function is not the last
            // record in the package.
            writer.export_object({.name = "After", .payload = support::bytes_of({1})});
            const auto package = support::open_written(writer);
            const auto decoded = ScriptExport::decode(package, export_index(f));
            ASSERT_TRUE(decoded) << decoded.error().message();
            EXPECT_EQ(decoded->class_name, "Function");
            // The function was the first export written, so its index is 0.
            EXPECT_EQ(decoded->export_index, 0u);
            // Stored references map as positive n to export n-1 and negative n to import n-1:
            // super 7 becomes export 6, next -2 becomes import 1, children 3 becomes export 2.
            EXPECT_EQ(decoded->super_field, ObjectReference::export_at(6));
            EXPECT_EQ(decoded->next_field, ObjectReference::import_at(1));
            EXPECT_EQ(decoded->children, ObjectReference::export_at(2));
            // friendly_name is an index into the package's name table, not a string.
            EXPECT_EQ(package.summary.names[decoded->friendly_name].name, "Touch");
            EXPECT_EQ(decoded->line, 12);
            EXPECT_EQ(decoded->text_pos, 99);
            EXPECT_EQ(decoded->bytecode.code.size(), 2u);
            const FunctionMetadata* fn = decoded->as_function();
            ASSERT_TRUE(fn);
            EXPECT_EQ(fn->native_index, -300);
            EXPECT_EQ(fn->operator_precedence, 16);
            EXPECT_EQ(fn->function_flags, flags);
            // Parameter size, parameter count and return value offset are read only at version 63
            // and earlier; from 64 on they must be empty.
            const bool sizes = version <= 63;
            EXPECT_EQ(fn->params_size, sizes ? std::optional<std::int16_t>{8} : std::nullopt);
            EXPECT_EQ(fn->param_count, sizes ? std::optional<std::uint8_t>{2} : std::nullopt);
            EXPECT_EQ(fn->return_value_offset,
                      sizes ? std::optional<std::int16_t>{4} : std::nullopt);
            // 0x461 has bit 0x40 set and yields 77; 0x401 does not and yields no offset.
            EXPECT_EQ(fn->replication_offset,
                      flags & 0x40 ? std::optional<std::int16_t>{77} : std::nullopt);
        }
    }
}

TEST(ScriptMetadata, StateAndStruct) {
    for (const auto version : versions) {
        SCOPED_TRACE(version);
        PackageWriter writer{version};
        ScriptWriter scripts{writer};
        ScriptAssembler code{writer};
        // A label placed on the first token gives the label table an entry "Begin" that points at
        // the stop.
        const auto begin = code.label();
        code.place(begin).stop();
        code.label_table({{"Begin", begin}});
        const auto state = scripts.add_state(
            "Idle", {.structure = {.code = code.finish()},
                     .state = {.probe_mask = 0x8000000000000001ull, .ignore_mask = 0xFFull,
                               .label_table_offset = 1, .state_flags = 0x2}});
        // A struct with children 2 must decode to children export 1 and carry StructMetadata as
        // its part.
        const auto structure = scripts.add_struct("Pair", {.children = 2});
        const auto package = support::open_written(writer);

        const auto s = ScriptExport::decode(package, export_index(state));
        ASSERT_TRUE(s) << s.error().message();
        const StateMetadata* meta = s->as_state();
        ASSERT_TRUE(meta);
        EXPECT_EQ(meta->probe_mask, 0x8000000000000001ull);
        EXPECT_EQ(meta->ignore_mask, 0xFFull);
        EXPECT_EQ(meta->label_table_offset, 1);
        EXPECT_EQ(meta->state_flags, state_flag_auto);
        EXPECT_EQ(s->bytecode.tokens.back().opcode, 0x0C);

        const auto st = ScriptExport::decode(package, export_index(structure));
        ASSERT_TRUE(st) << st.error().message();
        EXPECT_TRUE(std::holds_alternative<StructMetadata>(st->part));
        EXPECT_EQ(st->children, ObjectReference::export_at(1));
    }
}

TEST(ScriptMetadata, ClassAtEveryVersionAndItsDefaults) {
    for (const auto version : versions) {
        SCOPED_TRACE(version);
        PackageWriter writer{version};
        ScriptWriter scripts{writer};
        const auto defaults = support::PropertyWriter{writer}.int_value("Health", 80).bytes();
        std::array<std::byte, 16> guid{};
        // One nonzero byte at the end makes a dropped or shifted GUID fail the equality check
        // below.
        guid[15] = std::byte{0xAB};
        const auto klass = scripts.add_class(
            "Door", {.structure = {.code = return_one(writer)},
                     .state = {.probe_mask = 5},
                     .legacy_word = 1234,
                     .class_flags = 0x21,
                     .guid = guid,
                     .dependencies = {{.class_ref = 1, .deep = 1, .script_text_crc = -9},
                                      {.class_ref = -1, .deep = 0, .script_text_crc = 3}},
                     .package_imports = {4, -70},
                     .class_within = -1,
                     .config_name = "User",
                     .defaults = defaults});
        const auto package = support::open_written(writer);
        // class_defaults_reader decodes the class metadata and also returns a property reader
        // placed at the class defaults.
        auto result = class_defaults_reader(package, export_index(klass));
        ASSERT_TRUE(result) << result.error().message();
        const ClassMetadata* meta = result->script.as_class();
        ASSERT_TRUE(meta);
        EXPECT_EQ(result->script.class_name, "Class");
        EXPECT_EQ(meta->state.probe_mask, 5u);
        EXPECT_EQ(meta->class_flags, 0x21u);
        EXPECT_EQ(meta->class_guid, guid);
        ASSERT_EQ(meta->dependencies.size(), 2u);
        // Dependency references map like other references: 1 becomes export 0 and -1 becomes
        // import 0.
        EXPECT_EQ(meta->dependencies[0].class_ref, ObjectReference::export_at(0));
        EXPECT_EQ(meta->dependencies[0].script_text_crc, -9);
        EXPECT_EQ(meta->dependencies[1].class_ref, ObjectReference::import_at(0));
        EXPECT_EQ(meta->package_imports, (std::vector<std::int32_t>{4, -70}));
        // Version 61 stores the legacy word and neither class_within nor config_name; from 62 on
        // it is the other way round.
        if (version <= 61) {
            EXPECT_EQ(meta->legacy_word, 1234);
            EXPECT_FALSE(meta->class_within);
            EXPECT_FALSE(meta->config_name);
        } else {
            EXPECT_FALSE(meta->legacy_word);
            EXPECT_EQ(meta->class_within, -1);
            ASSERT_TRUE(meta->config_name);
            EXPECT_EQ(package.summary.names[*meta->config_name].name, "User");
        }
        // The reader must start exactly at the recorded defaults offset, where the first tag is
        // the Health property written above.
        EXPECT_EQ(result->reader.position(), meta->defaults_offset);
        const auto tag = result->reader.next_property();
        // next_property fails, yields an empty tag at the end of the block, or yields a tag; only
        // the third is accepted here.
        ASSERT_TRUE(tag && *tag) << (tag ? "end of block" : tag.error().message());
        EXPECT_EQ(result->reader.tag_name(**tag), "Health");
    }
}

TEST(ScriptMetadata, ClassCountsAreBounded) {
    struct Case {
        const char* name;
        std::optional<std::int32_t> dependency_count;
        std::optional<std::int32_t> import_count;
        const char* fragment;
    };
    // The counts override the real lists, which stay empty. -1 is negative, and 1000 or 5000
    // entries cannot fit in the bytes that follow, so each case must fail with InvalidCount.
    const Case cases[] = {
        {"negative dependencies", -1, {}, "invalid class dependencies count -1"},
        {"dependencies past the data", 1000, {}, "invalid class dependencies count 1000"},
        {"imports past the data", {}, 5000, "invalid class package imports count 5000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PackageWriter writer{69};
        ScriptWriter scripts{writer};
        // Only the count fields differ from the spec's defaults.
        support::ClassSpec desc;
        desc.dependency_count = c.dependency_count;
        desc.import_count = c.import_count;
        const auto klass = scripts.add_class("Door", desc);
        const auto package = support::open_written(writer);
        const auto decoded = ScriptExport::decode(package, export_index(klass));
        ASSERT_FALSE(decoded);
        ASSERT_TRUE(decoded.error().is<InvalidCount>()) << decoded.error().message();
        // The message must name which count was bad and the value that was read.
        EXPECT_NE(decoded.error().message().find(c.fragment), std::string::npos)
            << decoded.error().message();
    }
}

TEST(ScriptMetadata, ExportKindsAndPackageErrors) {
    PackageWriter writer{69};
    ScriptWriter scripts{writer};
    // The exports get indices 0 to 4 in the order written here: Wood, Shout, Touch, Empty, Stray.
    const auto texture = writer.export_object({.name = "Wood",
                                               .class_ref = writer.import_class("Texture"),
                                               .payload = support::bytes_of({0})});
    // A function class spelled in capitals, and an object with a saved script state.
    const auto shouting = writer.export_object(
        {.name = "Shout",
         .class_ref = writer.import_class("FUNCTION", "Core"),
         .flags = 0x02000000,
         .payload = scripts.function({.structure = {.head = {.stack = support::ByteWriter{}
                                                                          .compact(0)
                                                                          .compact(0)
                                                                          .u64(0)
                                                                          .u32(0)
                                                                          .take()}}})});
    const auto function = scripts.add_function("Touch", {});
    writer.export_object({.name = "Empty", .class_ref = writer.import_class("Function", "Core")});
    const auto stray = writer.export_object({.name = "Stray", .class_ref = -90,
                                             .payload = support::bytes_of({0})});
    const auto package = support::open_written(writer);

    const auto t = ScriptExport::decode(package, export_index(texture));
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().message(), "`Test.u` export 0 is unsupported script metadata `Texture`");

    // A class name in capitals from Core is accepted as a function. The saved state header in the
    // payload must be read past before the function fields.
    const auto s = ScriptExport::decode(package, export_index(shouting));
    ASSERT_TRUE(s) << s.error().message();
    // class_name keeps the spelling found in the package rather than a normalised one.
    EXPECT_EQ(s->class_name, "FUNCTION");
    EXPECT_TRUE(s->as_function());

    // Asking for class defaults on a function fails with the unsupported class error, quoting the
    // class name `Function`.
    const auto d = class_defaults_reader(package, export_index(function));
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message(), "`Test.u` export 2 is unsupported script metadata `Function`");

    // Index 9 lies past the five exports. The package error is wrapped as Package and passed
    // through with its message unchanged.
    const auto missing = ScriptExport::decode(package, 9);
    ASSERT_FALSE(missing);
    ASSERT_TRUE(missing.error().is<Package>());
    EXPECT_TRUE(missing.error().get_if<Package>()->source.is<package::InvalidExportIndex>());
    EXPECT_EQ(missing.error().message(), missing.error().get_if<Package>()->source.message());

    // Export 3, Empty, was written without a payload, which the package layer reports as
    // ExportHasNoData.
    const auto empty = ScriptExport::decode(package, 3);
    ASSERT_FALSE(empty);
    EXPECT_TRUE(empty.error().get_if<Package>()->source.is<package::ExportHasNoData>());

    const auto unknown = ScriptExport::decode(package, export_index(stray));
    ASSERT_FALSE(unknown);
    // A class reference of -90 names no import, so the message uses `<unknown>` in place of a
    // class name.
    EXPECT_EQ(unknown.error().message(),
              "`Test.u` export 4 is unsupported script metadata `<unknown>`");

    // FieldMetadata::decode reads only the field header, so it also accepts a function export. An
    // empty spec leaves super_field as none.
    const auto field = FieldMetadata::decode(package, export_index(function));
    ASSERT_TRUE(field) << field.error().message();
    EXPECT_TRUE(field->super_field.is_none());
}

TEST(ScriptMetadata, Properties) {
    struct Case {
        const char* property_class;
        std::uint32_t flags;
        std::optional<std::int32_t> reference;
    };
    // The extra reference is read as enum_type for ByteProperty, inner for the array property and
    // struct_type for StructProperty. It is read for no other kind. Flag 0x20 adds a replication
    // offset.
    const Case cases[] = {
        {"IntProperty", 0, {}},
        {"ObjectProperty", 0x20, {}},  // its class reference is not read here
        {"ByteProperty", 0, 3},
        {"ARRAYProperty", 0x20, -2},
        {"StructProperty", 0, 5},
    };
    for (const auto version : versions) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.property_class << " version " << version);
            PackageWriter writer{version};
            ScriptWriter scripts{writer};
            // Properties carry a tagged block of their own before the field header.
            const auto tags = support::PropertyWriter{writer}.string_value("Tip", "fast").bytes();
            const auto p = scripts.add_property(
                "Speed", c.property_class,
                {.head = {.properties = tags}, .super_field = 0, .next_field = 4,
                 .array_dimension = 3, .property_flags = c.flags, .category = "Movement",
                 .replication_offset = 11, .reference = c.reference});
            const auto package = support::open_written(writer);
            const auto decoded = PropertyMetadata::decode(package, export_index(p));
            ASSERT_TRUE(decoded) << decoded.error().message();
            // Stored next_field 4 maps to export 3.
            EXPECT_EQ(decoded->field.next_field, ObjectReference::export_at(3));
            EXPECT_EQ(decoded->array_dimension, 3);
            EXPECT_EQ(package.summary.names[decoded->category].name, "Movement");
            EXPECT_EQ(decoded->replication_offset,
                      c.flags & 0x20 ? std::optional<std::int16_t>{11} : std::nullopt);
            const auto expected =
                c.reference ? ObjectReference::from_stored(*c.reference) : std::nullopt;
            const std::string_view kind = c.property_class;
            EXPECT_EQ(decoded->enum_type, kind == "ByteProperty" ? expected : std::nullopt);
            EXPECT_EQ(decoded->inner, kind == "ARRAYProperty" ? expected : std::nullopt);
            EXPECT_EQ(decoded->struct_type, kind == "StructProperty" ? expected : std::nullopt);
        }
    }
    PackageWriter writer{64};
    ScriptWriter scripts{writer};
    // "Intproperty", with a lower-case p, must be rejected as unsupported, while "ARRAYProperty"
    // above is accepted.
    const auto odd = scripts.add_property("Speed", "Intproperty", {});
    const auto package = support::open_written(writer);
    const auto decoded = PropertyMetadata::decode(package, export_index(odd));
    ASSERT_FALSE(decoded);
    EXPECT_TRUE(decoded.error().is<UnsupportedExportClass>());
}

TEST(ScriptMetadata, EnumNamesAtEveryVersion) {
    for (const auto version : versions) {
        SCOPED_TRACE(version);
        PackageWriter writer{version};
        ScriptWriter scripts{writer};
        const auto tags = support::PropertyWriter{writer}.string_value("Note", "n").bytes();
        const auto e = scripts.add_enum(
            "EDir", {.head = {.properties = tags}, .names = {"DIR_Up", "DIR_Down", "DIR_Up"}});
        const auto package = support::open_written(writer);
        const auto names = enum_names(package, export_index(e));
        ASSERT_TRUE(names) << names.error().message();
        EXPECT_EQ(*names, (std::vector<std::string>{"DIR_Up", "DIR_Down", "DIR_Up"}));
    }
}

TEST(ScriptMetadata, EnumNames) {
    PackageWriter writer{62};
    ScriptWriter scripts{writer};
    const auto e = scripts.add_enum("EPhysics", {.names = {"PHYS_None", "PHYS_Walking"}});
    // One name written under a stored count of 2000 must fail the count check instead of reading
    // past the record.
    const auto counted = scripts.add_enum("EBad", {.names = {"A"}, .count = 2000});
    const auto bad_name = scripts.add_enum("EWorse", {.names = {"A"}});
    const auto function = scripts.add_function("Touch", {});
    const auto package = support::open_written(writer);

    const auto names = enum_names(package, export_index(e));
    ASSERT_TRUE(names) << names.error().message();
    EXPECT_EQ(*names, (std::vector<std::string>{"PHYS_None", "PHYS_Walking"}));

    const auto too_many = enum_names(package, export_index(counted));
    ASSERT_FALSE(too_many);
    EXPECT_NE(too_many.error().message().find("invalid enum names count 2000"), std::string::npos);

    // enum_names on a function fails with the unsupported class error instead of reading its bytes
    // as an enum.
    const auto not_enum = enum_names(package, export_index(function));
    ASSERT_FALSE(not_enum);
    EXPECT_TRUE(not_enum.error().is<UnsupportedExportClass>());

    // The last byte of EWorse's record is its name index: point it past the name table.
    auto bytes = writer.bytes();
    const auto layout = writer.layout();
    // The enum record is rebuilt alone to learn its size; its last byte sits at the export's
    // payload offset plus that size minus one.
    const std::size_t last = layout.payload_offsets[export_index(bad_name)] +
                             scripts.enumeration({.names = {"A"}}).size() - 1;
    bytes[last] = std::byte{0x3F};
    // Only the payload byte changed, so the package itself still opens and the failure comes from
    // enum_names.
    const auto damaged = package::Package::from_bytes(bytes, "Test.u");
    ASSERT_TRUE(damaged);
    const auto worse = enum_names(*damaged, export_index(bad_name));
    ASSERT_FALSE(worse);
    // The error must say the bad index came from an enum name.
    EXPECT_NE(worse.error().message().find("from enum name"), std::string::npos)
        << worse.error().message();
}

TEST(ScriptMetadata, DamagedClassesFailCleanly) {
    PackageWriter writer{62};
    ScriptWriter scripts{writer};
    ScriptAssembler code{writer};
    // The code mixes a let, a variable, a native call with arguments and an end marker, so damage
    // can land inside nested expressions as well as in the header, dependencies, imports and
    // defaults.
    code.let().instance_variable(1).native(0x92).int_one().float_const(2).end_parms();
    code.return_().nothing();
    const auto payload = scripts.class_(
        {.structure = {.code = code.finish()},
         .dependencies = {{.class_ref = 1}},
         .package_imports = {2},
         .defaults = support::PropertyWriter{writer}.int_value("Health", 80).bytes()});
    writer.export_object({.name = "Door", .payload = payload});
    const auto intact = support::open_written(writer);
    // The intact payload must decode, so that later failures come from the damage alone.
    ASSERT_TRUE(class_defaults_reader(intact, 0));

    // Replaces export 0's payload and reopens the package. The result is discarded: each damaged
    // input only has to return.
    const auto decode = [&](std::vector<std::byte> damaged) {
        writer.payload(0, std::move(damaged));
        const auto package = support::open_written(writer);
        (void)class_defaults_reader(package, 0);
    };
    // Every prefix from 1 byte up to one short of the full payload is tried.
    for (std::size_t cut = 1; cut < payload.size(); ++cut)
        decode({payload.begin(), payload.begin() + static_cast<long>(cut)});
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // Each byte is set in turn to the lowest and highest values and to values on both sides of
        // the 0x3F/0x40 and 0x7F/0x80 boundaries.
        for (const std::uint8_t value : {0x00, 0x01, 0x3F, 0x7F, 0x80, 0xFF}) {
            auto damaged = payload;
            damaged[i] = std::byte{value};
            decode(damaged);
        }
    }
}

}  // namespace
}  // namespace quorvel::script
