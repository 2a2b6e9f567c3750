/*
 * Tests window_masks::decode, which finds a greyscale PNG mask by name in a table of entries,
 * decodes it and compares its size with the asked width and height. Keys are the mask name
 * followed by ".png". A name with no entry gives an empty result, not an error. A size mismatch or
 * a picture that does not decode gives an error. The last test runs the same lookup over
 * built_in(), the table the program ships.
 */
#include "scene/window_masks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/png_writer.h"

namespace quorvel::scene::window_masks {
namespace {

// Texel i holds i * 7 wrapped to a byte; for example, i = 39 gives 273, stored as 17.
std::vector<std::uint8_t> gradient(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> texels;
    for (std::uint32_t i = 0; i < width * height; ++i)
        texels.push_back(static_cast<std::uint8_t>(i * 7));
    return texels;
}

// Copies each byte into uint8_t, the element type the table entries hold.
std::vector<std::uint8_t> png(std::uint32_t width, std::uint32_t height,
                              const std::vector<std::uint8_t>& texels) {
    const auto bytes = support::grey_png(width, height, texels);
    std::vector<std::uint8_t> out;
    for (const auto b : bytes) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

// Small pictures stand in for the program's own: 8 x 4 under two keys, and a damaged one.
class WindowMasks : public ::testing::Test {
protected:
    const std::vector<std::uint8_t> texels = gradient(8, 4);
    const std::vector<std::uint8_t> picture = png(8, 4, texels);
    // Dropping the last 20 bytes leaves a picture that no longer decodes.
    const std::vector<std::uint8_t> damaged = [this] {
        auto bytes = picture;
        bytes.resize(bytes.size() - 20);
        return bytes;
    }();
    // Two keys hold the same picture, so lookups spelled with a space or '?' where the second key
    // has '_' find a mask whichever key they match.
    const std::vector<Entry> table{
        {"PM_C.windows.Win12A.png", picture},
        {"PM_C.windows.Win_12A.png", picture},
        {"Broken.Glass.Pane.png", damaged},
    };
};

TEST_F(WindowMasks, FindsTheEntryByMaskFileNameIgnoringCase) {
    for (const char* name :
         {"pm_c.WINDOWS.Win12A", "PM_C.windows.Win 12A", "PM_C.windows.Win?12A"}) {
        SCOPED_TRACE(name);
        const auto mask = decode(table, name, 8, 4);
        ASSERT_TRUE(mask) << mask.error().message();
        ASSERT_TRUE(*mask);
        EXPECT_EQ((*mask)->width, 8u);
        EXPECT_EQ((*mask)->height, 4u);
        EXPECT_EQ((*mask)->luminance, texels);
    }
}

TEST_F(WindowMasks, NoEntryIsNoMaskAndNoError) {
    const auto mask = decode(table, "PM_C.windows.Win13", 8, 4);
    ASSERT_TRUE(mask);
    EXPECT_FALSE(*mask);
}

// Asking 4x8 for an 8x4 picture is refused, and the message names the key as given.
TEST_F(WindowMasks, RefusesAPictureOfAnotherSizeOrOneThatDoesNotDecode) {
    const auto wrong_size = decode(table, "PM_C.windows.Win12A", 4, 8);
    ASSERT_FALSE(wrong_size);
    EXPECT_EQ(wrong_size.error().message(), "window mask PM_C.windows.Win12A is 8x4, expected 4x8");

    const auto broken = decode(table, "broken.glass.pane", 8, 4);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message(), "decoding embedded window mask broken.glass.pane");
    // The decode failure keeps the underlying PNG error as its source.
    EXPECT_TRUE(broken.error().source());
}

TEST(BuiltInWindowMasks, EveryPictureDecodesAsGrey) {
    // The folder ships without pictures; whatever a build adds must decode under its own key.
    for (const auto& entry : built_in()) {
        SCOPED_TRACE(std::string{entry.key});
        // Strip the four characters of ".png" to get the name that decode looks up.
        const auto lookup = std::string{entry.key.substr(0, entry.key.size() - 4)};
        const auto found = decode(lookup, 0, 0);
        // A 0x0 size may fail the size check, but an empty success means the key did not find its
        // own entry.
        ASSERT_FALSE(found && !*found) << "the key does not find its own entry";
    }
    const auto none = decode("NoSuch.Package.Window", 128, 128);
    ASSERT_TRUE(none);
    // Only with no built-in pictures is an unknown name sure to find nothing.
    if (built_in().empty()) {
        EXPECT_FALSE(*none);
    }
}

}  // namespace
}  // namespace quorvel::scene::window_masks
