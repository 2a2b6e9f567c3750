/*
 * Checks the archive reader by building an Archive over a byte vector with over(), calling one
 * read method and comparing either the value or the exact error message. The cases cover the edges
 * of the compact index, the rules for length-prefixed and NUL-terminated strings, and that a
 * failed fixed-size read leaves the position where it was. Error messages give absolute offsets,
 * the base passed to over() plus the position, and name the archive `Test.u`.
 */
#include "package/archive.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/byte_writer.h"

namespace quorvel::package {
namespace {

using support::bytes_of;

// The name `Test.u` appears in every expected message. The base only shifts the offsets printed in
// messages, while position() keeps counting from zero, as FixedReads shows.
Archive over(const std::vector<std::byte>& bytes, std::size_t base = 0) {
    return Archive{bytes, make_shared_text("Test.u"), base};
}

TEST(CompactIndex, DecodesAndRejects) {
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::optional<std::int32_t> value;
        std::string error;  // message when value is empty
    };
    // A malformed index is reported at its own start, 0x0. A short read reports the end of the
    // data and the offset of the byte it still needs: {0x40} reads one byte and then wants one
    // more at 0x1.
    const Case cases[] = {
        {"zero", bytes_of({0x00}), 0, ""},
        {"two bytes", bytes_of({0x40, 0x01}), 64, ""},
        {"minus one", bytes_of({0x81}), -1, ""},
        {"largest", bytes_of({0x7F, 0xFF, 0xFF, 0xFF, 0x0F}), 0x7FFFFFFF, ""},
        {"smallest", bytes_of({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), -0x7FFFFFFF, ""},
        {"negative zero", bytes_of({0x80}), std::nullopt,
         "`Test.u` has an invalid compact index at byte 0x0"},
        {"fifth byte too big", bytes_of({0x7F, 0xFF, 0xFF, 0xFF, 0x10}), std::nullopt,
         "`Test.u` has an invalid compact index at byte 0x0"},
        {"announced byte missing", bytes_of({0x40}), std::nullopt,
         "`Test.u` ended at byte 0x1; reading 1 bytes at 0x1 would exceed it"},
        {"empty", {}, std::nullopt,
         "`Test.u` ended at byte 0x0; reading 1 bytes at 0x0 would exceed it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = over(c.bytes);
        const auto got = in.read_compact_index();
        if (c.value) {
            ASSERT_TRUE(got) << got.error().message();
            EXPECT_EQ(*got, *c.value);
            // A decoded index must use exactly its own bytes, so none may be left over.
            EXPECT_EQ(in.remaining(), 0u);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message(), c.error);
        }
    }
}

TEST(CompactIndex, RoundTripsThroughTheWriter) {
    // The values sit on either side of powers of two (63/64, 8191/8192, 134217727/134217728) and
    // reach both ends of the range the decoder accepts, which the decode cases set at -0x7FFFFFFF.
    // value() throws on an error, and that fails the test.
    for (std::int32_t v : {0, 1, 63, 64, -64, 8191, 8192, -1048576, 134217727, 134217728,
                           INT32_MAX, -INT32_MAX}) {
        const auto bytes = support::compact_bytes(v);
        auto in = over(bytes);
        EXPECT_EQ(in.read_compact_index().value(), v);
    }
}

TEST(Strings, LengthPrefixed) {
    const std::vector<std::uint16_t> ab{'a', 'b'};
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::optional<std::string> text;
        std::string error;
    };
    // Just as 0x81 reads as -1 in the compact index cases, 0x83 gives -3, which selects three
    // UTF-16 units, while a positive count gives single bytes. The count includes the terminator,
    // so {0x05,'N','o','n','e',0} holds four characters. Length errors quote the magnitude, 3
    // rather than -3.
    const Case cases[] = {
        {"empty by length 0", bytes_of({0x00}), "", ""},
        {"empty by lone terminator", bytes_of({0x01, 0x00}), "", ""},
        {"None", bytes_of({0x05, 'N', 'o', 'n', 'e', 0}), "None", ""},
        {"inner zero kept", bytes_of({0x04, 'a', 0, 'b', 0}), std::string{"a\0b", 3}, ""},
        {"invalid utf-8 replaced", bytes_of({0x03, 0xFF, 'x', 0}), "\xEF\xBF\xBDx", ""},
        {"utf-16", bytes_of({0x83, 'a', 0, 'b', 0, 0, 0}), "ab", ""},
        {"utf-16 pair", bytes_of({0x83, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}), "\xF0\x9F\x98\x80", ""},
        {"unterminated", bytes_of({0x03, 'a', 'b', 'c'}), std::nullopt,
         "`Test.u` has an unterminated string at byte 0x0"},
        {"unterminated utf-16", bytes_of({0x82, 'a', 0, 'b', 0}), std::nullopt,
         "`Test.u` has an unterminated string at byte 0x0"},
        {"unpaired surrogate", bytes_of({0x82, 0x00, 0xD8, 0, 0}), std::nullopt,
         "`Test.u` has invalid UTF-16 at byte 0x0"},
        {"longer than the data", bytes_of({0x09, 'a', 0}), std::nullopt,
         "`Test.u` has invalid string length 9 at byte 0x0"},
        {"more units than half the data", bytes_of({0x83, 'a', 0, 0}), std::nullopt,
         "`Test.u` has invalid string length 3 at byte 0x0"},
        {"runs past the end", bytes_of({0x03, 'a', 'b'}), std::nullopt,
         "`Test.u` ended at byte 0x3; reading 3 bytes at 0x1 would exceed it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = over(c.bytes);
        const auto got = in.read_length_prefixed_string();
        if (c.text) {
            ASSERT_TRUE(got) << got.error().message();
            EXPECT_EQ(*got, *c.text);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message(), c.error);
        }
    }
}

TEST(Strings, Utf16ErrorKeepsItsSource) {
    const auto bytes = bytes_of({0x82, 0x00, 0xDC, 0, 0});
    auto in = over(bytes);
    const auto got = in.read_length_prefixed_string();
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().is<InvalidUtf16>());
    EXPECT_TRUE(got.error().source().has_value());
}

TEST(Strings, NulTerminated) {
    const auto bytes = bytes_of({'A', 0xC0, 0, 'B'});
    auto in = over(bytes, 0x100);
    // A lone 0xC0 is not valid UTF-8 and becomes the replacement character. Reading stops just
    // after the NUL, so the position is 3 and 'B' is left unread.
    EXPECT_EQ(in.read_c_string().value(), "A\xEF\xBF\xBD");
    EXPECT_EQ(in.position(), 3u);
    const auto rest = in.read_c_string();
    ASSERT_FALSE(rest);
    // The error points to where the unterminated string starts: base 0x100 plus position 3.
    EXPECT_EQ(rest.error().message(), "`Test.u` has an unterminated string at byte 0x103");
}

TEST(FixedReads, FailWithoutMovingAndReportAbsoluteOffsets) {
    const auto bytes = bytes_of({1, 2, 3});
    auto in = over(bytes, 0x40);
    const auto got = in.read_u32();
    ASSERT_FALSE(got);
    // The data ends at 0x40 + 3 = 0x43, yet position() below is still relative and unmoved at 0.
    EXPECT_EQ(got.error().message(),
              "`Test.u` ended at byte 0x43; reading 4 bytes at 0x40 would exceed it");
    EXPECT_EQ(in.position(), 0u);
    // Since the failed read did not move, the u16 takes bytes 1 and 2 little-endian, giving
    // 0x0201.
    EXPECT_EQ(in.read_u16().value(), 0x0201);
    // A count of SIZE_MAX must be refused rather than wrap when it is added to the position. It
    // also leaves the position at 2, so one byte can still be read.
    EXPECT_FALSE(in.read_bytes(SIZE_MAX));
    EXPECT_EQ(in.read_bytes(1).value().size(), 1u);
}

}  // namespace
}  // namespace quorvel::package
