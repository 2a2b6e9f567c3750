/*
 * Tests Package: opening files from disk or from bytes, the display name that error messages use,
 * bounds of per-export readers, error context and debug text, and that damaged input never
 * crashes. Most tests share a twelve-export package from twelve_exports, whose first eleven
 * exports have a two-byte payload and whose last has none. Files are written into TempDir folders
 * so that paths, both relative and absolute, are real.
 */
#include "package/package.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/package_fixture.h"
#include "support/package_writer.h"
#include "support/temp_dir.h"

namespace quorvel::package {
namespace {

using support::PackageWriter;

// Export 11 has no payload, which export_reader reports as its own error, distinct from an index
// past the end.
PackageWriter twelve_exports() {
    PackageWriter w{69};
    for (int i = 0; i < 11; ++i)
        w.export_object({.name = "Obj" + std::to_string(i), .payload = support::bytes_of({7, 7})});
    w.export_object({.name = "Empty"});
    return w;
}

// The message quotes the path exactly as passed, with no canonicalization, and the OS error code
// is kept both as the Io variant's source and as the error's source.
TEST(Package, OpenReportsTheOsErrorWithThePathAsGiven) {
    const auto opened = Package::open("Maps/Missing.unr");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "could not read package `Maps/Missing.unr`");
    const auto* io = opened.error().get_if<Io>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->source, std::errc::no_such_file_or_directory);
    EXPECT_TRUE(opened.error().source().has_value());
}

TEST(Package, OpenRefusesADirectory) {
    support::TempDir dir;
    const auto opened = Package::open(dir.path());
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().is<Io>());
}

// The display name is the path's text as given, so opening the same file by a relative and an
// absolute path yields two different names.
TEST(Package, DisplayNameIsThePathText) {
    support::TempDir dir;
    const auto path = dir.write("Maps/Level.unr", twelve_exports().bytes());
    const auto absolute = Package::open(path);
    ASSERT_TRUE(absolute) << absolute.error().message();
    EXPECT_EQ(*absolute->name(), path.string());

    const auto relative_text = std::filesystem::relative(path);
    const auto relative = Package::open(relative_text);
    ASSERT_TRUE(relative) << relative.error().message();
    EXPECT_EQ(*relative->name(), relative_text.string());
    EXPECT_NE(*relative->name(), *absolute->name());

    // Eight zero bytes fail the magic check, and the message names the package by its full path
    // since no display name was given.
    auto zeros = std::vector<std::byte>(8, std::byte{0});
    const auto bad = Package::open(dir.write("Bad.u", zeros));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), fmt::format("`{}` has package magic 0x00000000, expected "
                                                 "0x9e2a83c1",
                                                 (dir.path() / "Bad.u").string()));

    // A display name given names the package in every message instead of its path.
    const auto named = Package::open(path, "Level.unr");
    ASSERT_TRUE(named) << named.error().message();
    EXPECT_EQ(*named->name(), "Level.unr");
    EXPECT_EQ(Package::open(dir.path() / "Bad.u", "Bad.u").error().message(),
              "`Bad.u` has package magic 0x00000000, expected 0x9e2a83c1");
    EXPECT_EQ(Package::open(dir.path() / "Gone.u", "Gone.u").error().message(),
              "could not read package `Gone.u`");
}

// The export reader spans exactly the export's payload: its base is the payload offset, and
// running past it reports the payload's end as file_len, not the length of the whole file.
TEST(Package, ExportReaderCoversExactlyTheExportBytes) {
    const auto w = twelve_exports();
    const auto package = support::open_written(w);
    const auto layout = w.layout();

    auto reader = package.export_reader(3);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->base_offset(), layout.payload_offsets[3]);
    EXPECT_EQ(reader->remaining(), 2u);
    ASSERT_TRUE(reader->read_u16());
    const auto past = reader->read_u8();
    ASSERT_FALSE(past);
    const auto* end = past.error().get_if<UnexpectedEnd>();
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->file_len, layout.payload_offsets[3] + 2);
    EXPECT_EQ(end->offset, layout.payload_offsets[3] + 2);

    // Index 12 equals the export count, so it is the first index out of range.
    const auto missing = package.export_reader(12);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "`Test.u` has no export at index 12; it contains 12 exports");
    const auto empty = package.export_reader(11);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "`Test.u` export 11 has no serialized payload");
}

// with_context prefixes the message with the context and a colon, while debug() shows the
// variant's fields without the context.
TEST(Package, ErrorsCarryContextAndDebugForm) {
    const auto missing = support::open_written(twelve_exports()).export_reader(40);
    ASSERT_FALSE(missing);
    auto error = Error{missing.error()}.with_context("loading level 'x'");
    EXPECT_EQ(error.message(),
              "loading level 'x': `Test.u` has no export at index 40; it contains 12 exports");
    EXPECT_EQ(error.debug(),
              "InvalidExportIndex { package: \"Test.u\", index: 40, export_count: 12 }");
}

// Any damage to a valid file gives a summary or an error, never a crash or a huge allocation.
TEST(Package, SurvivesEveryCutAndByteFlip) {
    // Every prefix of a valid file is opened, from empty to one byte short of complete; only the
    // absence of a crash is checked.
    const auto bytes = twelve_exports().bytes();
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        std::vector<std::byte> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        (void)Package::from_bytes(std::move(cut), "Cut.u");
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Each byte is flipped in its lowest bit, its highest bit and all bits. When the damaged
        // file still opens, every export's reader is drained to its end so that bad offsets and
        // sizes in the export table get exercised.
        for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
            auto damaged = bytes;
            damaged[i] ^= std::byte{flip};
            const auto package = Package::from_bytes(std::move(damaged), "Flip.u");
            if (!package) continue;
            for (std::size_t e = 0; e < package->summary.exports.size(); ++e) {
                auto reader = package->export_reader(e);
                if (reader) (void)reader->read_bytes(reader->remaining());
            }
        }
    }
}

}  // namespace
}  // namespace quorvel::package
