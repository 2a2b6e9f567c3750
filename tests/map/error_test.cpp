/*
 * Checks the messages that map::Error produces for a table of its variants, and that a package
 * error wrapped in a map error passes through unchanged. The first test pairs each constructed
 * variant with the exact text it must print and checks that none reports an inner source. The
 * second builds a package I/O error with added context, wraps it, and compares message and source
 * with the inner error's, then checks the field-by-field debug rendering of one variant.
 */
#include "map/error.h"

#include "package/error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

namespace quorvel::map {
namespace {

// The largest size_t is used so the light-bit range message is seen to print its end in full, as
// 18446744073709551615.
TEST(MapError, MessagesOfEveryVariant) {
    constexpr auto max_size = std::numeric_limits<std::size_t>::max();
    struct Case {
        Error error;
        std::string message;
    };
    // Offsets print as lowercase hex with a 0x prefix and counts in decimal. The vertex-range case
    // shows the end is start plus count without 32-bit overflow: 2147483647 + 255 = 2147483902,
    // past the largest int.
    const Case cases[] = {
        {Error{WrongClass{"Level", "level"}}, "expected an export of class Level, found level"},
        {Error{LegacyModelLayout{61}},
         "package version 61 uses split legacy model objects, not inline BSP data"},
        {Error{InvalidCount{"level actors", 0x1a2, -1}},
         "level actors count -1 at byte 0x1a2 is invalid"},
        {Error{CountExceedsPayload{"level reach specs", 3, 0x40, 56}},
         "level reach specs count 3 at byte 0x40 cannot fit in the 56 remaining bytes"},
        {Error{InvalidIndex{"node surface", 0, 0}}, "node surface index 0 is outside length 0"},
        {Error{InvalidVertexPool{2147483647, 255, 4}},
         "BSP vertex range 2147483647..2147483902 exceeds pool length 4"},
        {Error{MeshTooLarge{4294967297}},
         "world mesh has 4294967297 points, too many for 32-bit GPU indices"},
        {Error{InvalidLightmapDimensions{3, 0, -2}}, "lightmap 3 has invalid dimensions 0x-2"},
        {Error{OutputTooLarge{"world mesh vertices", 1048577, 1048576}},
         "world mesh vertices would number 1048577, more than the limit of 1048576"},
        {Error{InvalidLightmapScale{1, 1.0f, 0.5f}}, "lightmap 1 has invalid scale 1x0.5"},
        {Error{InvalidLightList{2, -7, 10}},
         "lightmap 2 references light-list offset -7 outside length 10"},
        {Error{InvalidLightBits{0, 8, max_size, 4}},
         "lightmap 0 shadow mask range 8..18446744073709551615 exceeds light-bit length 4"},
        {Error{TrailingModelData{1, 0x2ff}}, "model has 1 trailing bytes at 0x2ff"},
        {Error{MissingLevel{}}, "map package has no Level export"},
        {Error{InvalidWorldModel{package::ObjectReference::import_at(4)}},
         "Level references Import(4) instead of an exported world Model"},
        {Error{InvalidWorldModel{package::ObjectReference::none()}},
         "Level references None instead of an exported world Model"},
    };
    // Each case here is a leaf error built directly, so source() must be empty for every one.
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_FALSE(c.error.source());
    }
}

TEST(MapError, WrapsPackageErrorsUnchanged) {
    package::Error inner{package::Io{"Maps/Entry.map", std::make_error_code(std::errc::io_error)}};
    // with_context is called on an rvalue, so the error is moved in and the result assigned back;
    // the outer error must then reproduce the message including this context.
    inner = std::move(inner).with_context("reading exports");
    const Error outer{inner};
    // is<Package>() checks that the map error holds the wrapped package error, not a copy of its
    // text under another variant.
    ASSERT_TRUE(outer.is<Package>());
    EXPECT_EQ(outer.message(), inner.message());
    EXPECT_EQ(outer.source(), inner.source());
    // debug() names the variant and each field, quoting strings, unlike the sentence that
    // message() gives.
    const Error index{InvalidIndex{"surface normal", -1, 3}};
    EXPECT_EQ(index.debug(),
              "InvalidIndex { field: \"surface normal\", value: -1, length: 3 }");
}

}  // namespace
}  // namespace quorvel::map
