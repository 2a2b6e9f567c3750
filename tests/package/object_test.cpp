/*
 * Tests ObjectReader on hand-built export payloads: property tag parsing, the None terminator,
 * error messages for malformed tags, sub-readers over one property value, the optional object
 * stack and the string encoding chosen by package version. Each test writes a package in memory
 * with PackageWriter, opens it and reads export 0 through a reader that starts at that export's
 * payload. Error offsets are checked against the payload's offset in the whole file, so the
 * readers here report positions in the file rather than in their own slice.
 */
#include "package/object.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/package.h"
#include "support/byte_writer.h"
#include "support/package_fixture.h"
#include "support/package_writer.h"
#include "support/property_writer.h"

namespace quorvel::package {
namespace {

using support::ByteWriter;
using support::PackageWriter;

// A package whose export 0 holds `payload`, with the names the tag tests use.
struct Fixture {
    // Names are added in this order so that NONE, Prop and Vector get name indices 0, 1 and 2,
    // which the constants below depend on; the default version 69 can be lowered for the string
    // encoding test.
    explicit Fixture(std::vector<std::byte> payload, std::uint16_t version = 69) : writer{version} {
        writer.name("NONE");
        writer.name("Prop");
        writer.name("Vector");
        writer.export_object({.name = "Obj", .payload = std::move(payload)});
        package = support::open_written(writer);
    }
    // Reader over export 0's payload only, so its position starts at 0 and remaining() counts just
    // the payload bytes.
    ObjectReader reader() const { return support::reader_for(package, 0); }
    // Absolute file offset of the payload's first byte, used to turn payload-relative offsets into
    // the absolute ones that error messages print.
    std::size_t at() const { return writer.layout().payload_offsets[0]; }
    PackageWriter writer;
    Package package;
};

// Name indices from the fixture's name table; a tag whose name index is 0 ends a property block.
constexpr std::uint8_t none = 0, prop = 1, vector = 2;

// Each block holds one tag followed by None; after the tag is parsed the reader must sit at the
// end of its value, and the next call must report the end of the block.
TEST(Properties, InfoByteForms) {
    struct Case {
        const char* name;
        std::vector<std::byte> block;
        std::uint8_t kind;
        std::size_t size;
        std::optional<bool> bool_value;
        std::optional<std::size_t> array_index;
        bool has_struct;
    };
    // In every case the expected kind is the info byte's low four bits (0x0F gives 15, 0xA3 gives
    // 3, 0x9A gives 10). The expected array indices are the index bytes read big-endian once the
    // leading byte's flag bits are dropped: 0x81 0x02 gives 0x102 = 258, and 0xC0 1 2 3 gives
    // 0x10203 = 66051.
    const Case cases[] = {
        {"kind 15, size 1", support::bytes_of({prop, 0x0F, 9, none}), 15, 1, {}, {}, false},
        {"bool false", support::bytes_of({prop, 0x23, none}), 3, 0, false, {}, false},
        {"bool true", support::bytes_of({prop, 0xA3, none}), 3, 0, true, {}, false},
        {"bool with a size byte", support::bytes_of({prop, 0xD3, 0x07, none}), 3, 0, true, {}, false},
        {"u8 size", support::bytes_of({prop, 0x52, 3, 1, 2, 3, none}), 2, 3, {}, {}, false},
        {"u16 size", support::bytes_of({prop, 0x62, 2, 0, 1, 2, none}), 2, 2, {}, {}, false},
        {"u32 size", support::bytes_of({prop, 0x72, 1, 0, 0, 0, 1, none}), 2, 1, {}, {}, false},
        {"size 12", ByteWriter{}.u8(prop).u8(0x32).zeros(12).u8(none).take(), 2, 12, {}, {}, false},
        {"size 16", ByteWriter{}.u8(prop).u8(0x42).zeros(16).u8(none).take(), 2, 16, {}, {}, false},
        {"struct array", support::bytes_of({prop, 0x9A, vector, 0x81, 0x02, 5, 6, none}), 10, 2,
         {}, 258, true},
        {"array index 4 bytes", support::bytes_of({prop, 0xA2, 0xC0, 1, 2, 3, 1, 2, 3, 4, none}),
         2, 4, {}, 66051, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f{c.block};
        auto in = f.reader();
        // The result is an expected holding an optional: an error means the tag is malformed, and
        // an empty optional means the None terminator was reached.
        const auto tag = in.next_property();
        ASSERT_TRUE(tag) << tag.error().message();
        ASSERT_TRUE(tag->has_value());
        const PropertyTag& t = **tag;
        EXPECT_EQ(in.tag_name(t), "Prop");
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.size(), c.size);
        EXPECT_EQ(t.bool_value, c.bool_value);
        EXPECT_EQ(t.array_index, c.array_index);
        EXPECT_EQ(t.struct_name.has_value(), c.has_struct);
        // value_end is checked against the reader's position, so next_property must step over the
        // value bytes itself.
        EXPECT_EQ(t.value_end, in.position());
        // A second call must find the trailing None and leave no bytes, proving the tag consumed
        // exactly its header and value.
        const auto end = in.next_property();
        ASSERT_TRUE(end);
        EXPECT_FALSE(end->has_value());
        EXPECT_EQ(in.remaining(), 0u);
    }
}

// The byte after None is never read, whatever its value.
TEST(Properties, NoneEndsTheBlockInAnyCase) {
    Fixture f{support::bytes_of({none, 0xEE})};
    auto in = f.reader();
    const auto tag = in.next_property();
    ASSERT_TRUE(tag);
    EXPECT_FALSE(tag->has_value());
    // Position 1 shows that only the None name byte was consumed.
    EXPECT_EQ(in.position(), 1u);
}

TEST(Properties, MalformedTags) {
    struct Case {
        const char* name;
        std::vector<std::byte> block;
        std::string message;  // with {} for the payload's absolute offset plus the number
        std::size_t offset;
    };
    // Offsets are relative to the block: the kind byte sits at 1, the struct name at 2, and for
    // the u32 size case the value would start at 6, after the name, info byte and four size bytes,
    // with a size of 255 that passes the block's end at 7. For the cut array index the name count
    // in the message comes from the package's own name table.
    const Case cases[] = {
        {"kind 0", support::bytes_of({prop, 0x00}),
         "`Test.u` has unknown property type 0 at byte {:#x}", 1},
        {"name index out of range", support::bytes_of({9}),
         "`Test.u` references name index 9 from property name at byte {:#x}, but only 4 names "
         "exist",
         0},
        {"struct name out of range", support::bytes_of({prop, 0x0A, 9, 0}),
         "`Test.u` references name index 9 from property struct at byte {:#x}, but only 4 names "
         "exist",
         2},
        {"array index cut", support::bytes_of({prop, 0x82, 0x81}),
         "`Test.u` ended at byte {0:#x}; reading 1 bytes at {0:#x} would exceed it", 3},
        {"value larger than the rest", support::bytes_of({prop, 0x72, 0xFF, 0, 0, 0, 1}),
         "`Test.u` ended at byte {1:#x}; reading 255 bytes at {0:#x} would exceed it", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f{c.block};
        auto in = f.reader();
        const auto tag = in.next_property();
        ASSERT_FALSE(tag);
        // The first format argument is the absolute offset of the failing read and the second is
        // the absolute end of the payload, so {0} and {1} in a message choose between them.
        EXPECT_EQ(tag.error().message(),
                  fmt::format(fmt::runtime(c.message), f.at() + c.offset, f.at() + c.block.size()));
    }
}

// Builds the block with PropertyWriter instead of raw bytes, giving an int Count followed by a
// Vector struct named Location.
TEST(Properties, SubReaderKeepsAbsoluteOffsets) {
    PackageWriter w{69};
    support::PropertyWriter block{w};
    block.int_value("Count", 5).vector_value("Location", 1, 2, 3);
    w.export_object({.name = "Obj", .payload = block.bytes()});
    const auto package = support::open_written(w);
    auto in = support::reader_for(package, 0);
    // Both value() calls assert: the first that no error occurred, the second that a tag, not
    // None, was found.
    const auto count = in.next_property().value().value();
    auto count_value = in.property_reader(count);
    EXPECT_EQ(count_value.read_i32().value(), 5);
    const auto location = in.next_property().value().value();
    // A struct tag carries the struct's name index, which here resolves through the summary's name
    // table to Vector.
    EXPECT_EQ(in.summary().names[*location.struct_name].name, "Vector");
    auto value = in.property_reader(location);
    // The sub-reader's base is the parent's base plus the value's start, so offsets in its errors
    // stay absolute.
    EXPECT_EQ(value.base_offset(), in.base_offset() + location.value_start);
    EXPECT_EQ(value.read_f32().value(), 1.0f);
    (void)value.read_bytes(8);
    // After the three floats (4 bytes read, then 8 skipped) the sub-reader is exhausted, so
    // reading one more byte must fail at the value's end rather than run into the bytes that
    // follow.
    const auto past = value.read_u8();
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().get_if<UnexpectedEnd>()->offset,
              in.base_offset() + location.value_end);
}

// The stack is read only when object_flag_has_stack is set in the given flags; without it nothing
// is consumed.
TEST(ObjectStack, PresentOnlyWithTheFlag) {
    Fixture f{ByteWriter{}.u8(0).u8(0).u64(0x1122).u32(7).u8(0xAA).take()};
    auto in = f.reader();
    // Flags 0x00000001 lack the stack flag, so the result is an empty optional and the position
    // stays at 0.
    EXPECT_FALSE(in.read_object_stack(0x00000001).value());
    EXPECT_EQ(in.position(), 0u);
    const auto stack = in.read_object_stack(object_flag_has_stack).value();
    ASSERT_TRUE(stack);
    EXPECT_TRUE(stack->node.is_none());
    EXPECT_EQ(stack->probe_mask, 0x1122u);
    EXPECT_EQ(stack->latent_action, 7u);
    EXPECT_FALSE(stack->code_offset);
    // 14 bytes are consumed: 1 for the node, 1 for the state node, 8 for the probe mask and 4 for
    // the latent action. With a none node no code offset is read, so the trailing 0xAA is left
    // unread.
    EXPECT_EQ(in.position(), 14u);

    // With a node present the stack also carries a compact-encoded code offset, here -300.
    Fixture g{ByteWriter{}.u8(2).u8(0x81).u64(1).u32(2).compact(-300).take()};
    auto with_node = g.reader();
    const auto full = with_node.read_object_stack(object_flag_has_stack).value().value();
    EXPECT_EQ(full.node, ObjectReference::export_at(1));
    EXPECT_EQ(full.state_node, ObjectReference::import_at(0));
    EXPECT_EQ(full.code_offset, -300);
}

// Version 63 reads a zero-terminated string and version 64 reads the length-prefixed form, so the
// version boundary lies between them.
TEST(ObjectReader, StringEncodingFollowsTheVersion) {
    Fixture old{ByteWriter{}.c_string("Old").take(), 63};
    EXPECT_EQ(old.reader().read_string().value(), "Old");
    Fixture current{ByteWriter{}.string("New").take(), 64};
    EXPECT_EQ(current.reader().read_string().value(), "New");
}

}  // namespace
}  // namespace quorvel::package
