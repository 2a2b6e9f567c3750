/*
 * Tests tables::read_summary, which parses a package's header, name, import and export tables and
 * its version-dependent history into a PackageSummary. Good packages are built with PackageWriter,
 * whose layout() reports where each table and payload was placed, so offsets read back can be
 * compared exactly. Damaged inputs are built with ByteWriter or by patching bytes at offsets taken
 * from that layout. Each failure is checked by its full message, which names the file, the bad
 * value and the byte where it was read. The summary's lookup helpers are also checked to return
 * nothing for None or out-of-range references.
 */
#include "package/tables.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/package.h"
#include "support/byte_writer.h"
#include "support/package_writer.h"

namespace quorvel::package {
namespace {

using support::ByteWriter;
using support::PackageWriter;

std::expected<PackageSummary, Error> read(const std::vector<std::byte>& bytes) {
    // The file name Test.u is why every expected error message begins with `Test.u`.
    return tables::read_summary(bytes, make_shared_text("Test.u"));
}

// A small package with a class import, two exports and a payload each.
PackageWriter sample(std::uint16_t version) {
    PackageWriter w{version};
    // As the checks below show, a class import yields two imports: a "Package" import at index 0,
    // and the class itself with its outer set to that first import and "Core" as its class
    // package.
    const auto texture = w.import_class("Texture");
    const auto first = w.export_object({.name = "Brick", .class_ref = texture, .flags = 0x70004,
                                        .payload = support::bytes_of({1, 2, 3})});
    // Inner's outer is the first export, and its empty payload gives a serial size of 0 with no
    // serial offset.
    w.export_object({.name = "Inner", .class_ref = texture, .package = first, .payload = {}});
    return w;
}

TEST(Summary, WrittenPackagesReadBackEqual) {
    // The versions cover both sides of 68, where the history changes from Heritage to Generations.
    for (std::uint16_t version : {61, 63, 64, 67, 68, 69, 76}) {
        SCOPED_TRACE(version);
        const auto w = sample(version);
        const auto summary = read(w.bytes());
        ASSERT_TRUE(summary) << summary.error().message();
        const auto layout = w.layout();
        EXPECT_EQ(summary->version, version);
        EXPECT_EQ(summary->name_offset, layout.name_offset);
        EXPECT_EQ(summary->import_offset, layout.import_offset);
        EXPECT_EQ(summary->export_offset, layout.export_offset);
        ASSERT_EQ(summary->imports.size(), 2u);
        ASSERT_EQ(summary->exports.size(), 2u);
        EXPECT_EQ(version >= 68, std::holds_alternative<Generations>(summary->history));

        const Import& engine = summary->imports[0];
        EXPECT_EQ(summary->names[engine.class_name].name, "Package");
        EXPECT_TRUE(engine.package.is_none());
        const Import& texture = summary->imports[1];
        EXPECT_EQ(texture.package, ObjectReference::import_at(0));
        EXPECT_EQ(summary->names[texture.class_package].name, "Core");

        const Export& brick = summary->exports[0];
        EXPECT_EQ(summary->export_name(brick), "Brick");
        EXPECT_EQ(summary->class_name(brick), "Texture");
        EXPECT_EQ(brick.object_flags, 0x70004u);
        EXPECT_EQ(brick.serial_size, 3u);
        EXPECT_EQ(brick.serial_offset, layout.payload_offsets[0]);
        const Export& inner = summary->exports[1];
        EXPECT_EQ(inner.package, ObjectReference::export_at(0));
        EXPECT_EQ(inner.serial_size, 0u);
        EXPECT_FALSE(inner.serial_offset);
    }
}

TEST(Summary, ObjectAndClassNamesOfReferences) {
    // sample(69) has two imports and two exports, so index 2 in either table is out of range.
    const auto summary = read(sample(69).bytes()).value();
    EXPECT_EQ(summary.object_name(ObjectReference::import_at(1)), "Texture");
    EXPECT_EQ(summary.object_name(ObjectReference::export_at(1)), "Inner");
    EXPECT_FALSE(summary.object_name(ObjectReference::none()));
    EXPECT_FALSE(summary.object_name(ObjectReference::export_at(2)));
    EXPECT_FALSE(summary.object_name(ObjectReference::import_at(2)));
    // A copy with its class reference cleared leaves class_name nothing to look up, so it returns
    // no name instead of failing.
    Export classless = summary.exports[0];
    classless.class_ref = ObjectReference::none();
    EXPECT_FALSE(summary.class_name(classless));
    EXPECT_EQ(to_string(ObjectReference::none()), "None");
    EXPECT_EQ(to_string(ObjectReference::export_at(3)), "Export(3)");
    EXPECT_EQ(to_string(ObjectReference::import_at(0)), "Import(0)");
}

TEST(Summary, HistoryOfOldAndNewVersions) {
    auto old = sample(67);
    // Version 67 keeps a heritage count and offset, while 68 keeps a list of generations, each
    // with an export count and a name count.
    old.heritage(3, 40);
    const auto heritage = std::get<Heritage>(read(old.bytes()).value().history);
    EXPECT_EQ(heritage.heritage_count, 3u);
    EXPECT_EQ(heritage.heritage_offset, 40u);

    auto current = sample(68);
    current.generations({{2, 7}, {5, 9}});
    const auto generations = std::get<Generations>(read(current.bytes()).value().history);
    ASSERT_EQ(generations.generations.size(), 2u);
    EXPECT_EQ(generations.generations[1].export_count, 5u);
    EXPECT_EQ(generations.generations[1].name_count, 9u);
}

TEST(Summary, OldNamesReadLossilyUpToTheirZero) {
    PackageWriter w{63};
    // A version 63 name is read up to its zero byte, and the invalid byte is replaced with the
    // UTF-8 replacement character rather than rejected.
    w.raw_name(support::bytes_of({'a', 0xFF, 'b', 0}));
    const auto summary = read(w.bytes());
    ASSERT_TRUE(summary) << summary.error().message();
    EXPECT_EQ(summary->names[0].name, "a\xEF\xBF\xBD" "b");
}

// Writes a header of version 69 (fixed part) with the given fields.
std::vector<std::byte> header(std::uint16_t version, std::int32_t names, std::int32_t name_at,
                              std::int32_t exports, std::int32_t export_at, std::int32_t imports,
                              std::int32_t import_at) {
    // The field offsets follow from this order: magic at 0x0, version at 0x4, a 16-bit field at
    // 0x6, a 32-bit field at 0x8, then count and offset pairs for names at 0xc, exports at 0x14
    // and imports at 0x1c, ending at 0x24.
    return ByteWriter{}
        .u32(0x9E2A83C1)
        .u16(version)
        .u16(0)
        .u32(0)
        .i32(names).i32(name_at).i32(exports).i32(export_at).i32(imports).i32(import_at)
        .take();
}

TEST(Summary, RejectsDamagedFiles) {
    const auto with_tail = [](std::vector<std::byte> bytes, ByteWriter tail) {
        bytes.insert(bytes.end(), tail.data().begin(), tail.data().end());
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::string message;
    };
    // In "seven bytes, bad version", version 500 is never reported because reading the 2 bytes at
    // 0x6 fails first. A tail of 16 zero bytes after the 0x24 header puts the generation count at
    // 0x34, and the header's offsets of 56 equal the file length, which is accepted. An offset of
    // -1 is shown as 0xffffffffffffffff, and 0x39 is refused against a length of 0x38. A huge
    // count is not refused up front; reading fails when the data runs out at 0x38.
    const std::vector<Case> cases = {
        {"three bytes", support::bytes_of({0xC1, 0x83, 0x2A}),
         "`Test.u` ended at byte 0x3; reading 4 bytes at 0x0 would exceed it"},
        {"eight bytes", ByteWriter{}.u32(0x9E2A83C1).u16(61).u16(0).take(),
         "`Test.u` ended at byte 0x8; reading 4 bytes at 0x8 would exceed it"},
        {"seven bytes, bad version", ByteWriter{}.u32(0x9E2A83C1).u16(500).u8(0).take(),
         "`Test.u` ended at byte 0x7; reading 2 bytes at 0x6 would exceed it"},
        {"zero magic", ByteWriter{}.u32(0).take(),
         "`Test.u` has package magic 0x00000000, expected 0x9e2a83c1"},
        {"version 60", PackageWriter{60}.bytes(), "`Test.u` uses unsupported package version 60"},
        {"version 77", PackageWriter{77}.bytes(), "`Test.u` uses unsupported package version 77"},
        {"negative name count", PackageWriter{}.name_count(-1).bytes(),
         "`Test.u` has invalid name table count -1 at byte 0xc"},
        {"negative export count", PackageWriter{}.export_count(-5).bytes(),
         "`Test.u` has invalid export table count -5 at byte 0x14"},
        {"negative import count", PackageWriter{}.import_count(-2).bytes(),
         "`Test.u` has invalid import table count -2 at byte 0x1c"},
        {"negative name offset", PackageWriter{}.name_offset(-1).bytes(),
         "`Test.u` has invalid name table offset 0xffffffffffffffff; package length is 0x38"},
        {"import offset past the end", PackageWriter{}.import_offset(0x39).bytes(),
         "`Test.u` has invalid import table offset 0x39; package length is 0x38"},
        {"negative generation count", with_tail(header(69, 0, 56, 0, 56, 0, 56),
                                                 ByteWriter{}.zeros(16).i32(-1)),
         "`Test.u` has invalid generation table count -1 at byte 0x34"},
        {"negative generation name count",
         with_tail(header(69, 0, 64, 0, 64, 0, 64), ByteWriter{}.zeros(16).i32(1).i32(0).i32(-3)),
         "`Test.u` has invalid generation name count -3 at byte 0x3c"},
        {"negative heritage count", with_tail(header(67, 0, 44, 0, 44, 0, 44),
                                              ByteWriter{}.i32(-4).i32(0)),
         "`Test.u` has invalid heritage table count -4 at byte 0x24"},
        {"heritage offset past the end", with_tail(header(67, 0, 44, 0, 44, 0, 44),
                                                   ByteWriter{}.i32(0).i32(45)),
         "`Test.u` has invalid heritage table offset 0x2d; package length is 0x2c"},
        {"huge export count", PackageWriter{}.export_count(0x7FFFFFFF).bytes(),
         "`Test.u` ended at byte 0x38; reading 1 bytes at 0x38 would exceed it"},
        {"huge generation count", with_tail(header(69, 0, 56, 0, 56, 0, 56),
                                            ByteWriter{}.zeros(16).i32(0x7FFFFFFF)),
         "`Test.u` ended at byte 0x38; reading 4 bytes at 0x38 would exceed it"},
        {"name index past the table",
         [] {
             PackageWriter w{69};
             w.import_object({.object_name = "X"});
             auto bytes = w.bytes();
             const auto at = w.layout().import_offset;
             // The patched byte is read as class name index 5, but the writer emitted only 3
             // names.
             bytes[at + 1] = std::byte{0x05};  // class name index 5 of 3 names
             return bytes;
         }(),
         "`Test.u` references name index 5 from import class name at byte 0x55, but only 3 names "
         "exist"},
        {"negative export name index",
         [] {
             PackageWriter w{69};
             w.export_object({.name = "X"});
             auto bytes = w.bytes();
             // Per the expected message, 0x81 in the export's name field is read as the compact
             // index -1, and negative name indices are refused.
             bytes[w.layout().export_offset + 6] = std::byte{0x81};
             return bytes;
         }(),
         "`Test.u` references name index -1 from export object name at byte 0x45, but only 1 "
         "names exist"},
        {"outer reference -2147483648",
         [] {
             PackageWriter w{69};
             w.import_object({.object_name = "X"});
             auto bytes = w.bytes();
             ByteWriter patch;
             // 0x80000000 read as a signed 32-bit value is -2147483648, which is refused as an
             // object reference.
             patch.u32(0x80000000u);
             std::copy(patch.data().begin(), patch.data().end(),
                       bytes.begin() + static_cast<std::ptrdiff_t>(w.layout().import_offset + 2));
             return bytes;
         }(),
         "`Test.u` has invalid object reference -2147483648 at byte 0x56"},
        {"negative serial size",
         [] {
             PackageWriter w{69};
             // The negative serial size and the negative serial offset below are both reported
             // with the same "serialized export count" wording, at consecutive bytes.
             w.export_object({.name = "X", .serial_size = -3});
             return w.bytes();
         }(),
         "`Test.u` has invalid serialized export count -3 at byte 0x4a"},
        {"negative serial offset",
         [] {
             PackageWriter w{69};
             w.export_object({.name = "X", .serial_size = 1, .serial_offset = -7});
             return w.bytes();
         }(),
         "`Test.u` has invalid serialized export count -7 at byte 0x4b"},
        {"compact index cut short",
         [] {
             PackageWriter w{69};
             // An offset of 1 << 20 needs more than one byte as a compact index, so dropping the
             // file's last byte cuts that index short.
             w.export_object({.name = "X", .serial_size = 1, .serial_offset = 1 << 20});
             auto bytes = w.bytes();
             bytes.resize(bytes.size() - 1);
             return bytes;
         }(),
         "`Test.u` ended at byte 0x4e; reading 1 bytes at 0x4e would exceed it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto summary = read(c.bytes);
        ASSERT_FALSE(summary);
        EXPECT_EQ(summary.error().message(), c.message);
    }
}

TEST(Summary, ExportRangeMayEndAtTheFileEndButNotPastIt) {
    PackageWriter w{69};
    w.export_object({.name = "Last", .payload = support::bytes_of({9, 9})});
    const auto bytes = w.bytes();
    const auto layout = w.layout();
    // The payload ends exactly at the file's end; a range that touches the end is accepted.
    ASSERT_EQ(layout.payload_offsets[0] + 2, bytes.size());
    ASSERT_TRUE(read(bytes)) << read(bytes).error().message();

    PackageWriter broken{69};
    // A declared size of 3 with only 2 payload bytes makes the export span one byte past the end,
    // so it is rejected with its span and the package length.
    broken.export_object({.name = "Last", .payload = support::bytes_of({9, 9}), .serial_size = 3});
    const auto result = read(broken.bytes());
    ASSERT_FALSE(result);
    const auto broken_layout = broken.layout();
    EXPECT_EQ(result.error().message(),
              fmt::format("`Test.u` export 0 spans {:#x}..{:#x}, outside package length {:#x}",
                          broken_layout.payload_offsets[0], broken_layout.payload_offsets[0] + 3,
                          broken_layout.size));
}
}  // namespace
}  // namespace quorvel::package
