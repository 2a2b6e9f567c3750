/*
 * Checks that the poly-flag word is built from a texture's boolean properties, and how texture
 * names are classified and turned into mask file names. Each flag case writes a property block
 * into a fresh one-export package through flags_of, reads the word back with texture_poly_flags
 * and compares it with the expected word. A further test shows that package-level failures come
 * through unchanged. The last test drives is_window_texture_name and window_mask_filename straight
 * from string tables.
 */
#include "texture/surface_flags.h"

#include "package/package.h"
#include "support/package_fixture.h"
#include "support/package_writer.h"
#include "support/property_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quorvel::texture {
namespace {

using support::PackageWriter;
using support::PropertyWriter;

// The flag word of one export holding the written property block.
std::expected<std::uint32_t, package::Error> flags_of(void (*write)(PropertyWriter&)) {
    // Builds a package with a single Texture export at index 0 whose payload is the written block,
    // so texture_poly_flags(package, 0) always reads the block under test.
    PackageWriter writer;
    PropertyWriter block{writer};
    write(block);
    writer.export_object({.name = "Tex", .class_ref = writer.import_class("Texture"),
                          .payload = block.bytes()});
    const auto package = support::open_written(writer);
    return texture_poly_flags(package, 0);
}

// Each case lists the flag properties it writes and the complete flag word it expects, so any
// extra or missing bit fails the comparison.
TEST(TexturePolyFlags, BoolPropertiesSetAndClearBits) {
    struct Case {
        const char* name;
        void (*write)(PropertyWriter&);
        std::uint32_t flags;
    };
    const Case cases[] = {
        {"none", [](PropertyWriter&) {}, 0},
        {"masked two-sided",
         [](PropertyWriter& p) { p.bool_value("bMasked", true).bool_value("bTwoSided", true); },
         0x102},
        {"cleared in capitals", [](PropertyWriter& p) {
             // A later false written under a different case of the same name clears the bit, so
             // flag names are matched without regard to case and the last value wins.
             p.bool_value("bMasked", true).bool_value("bTwoSided", true).bool_value("BMASKED", false);
         }, 0x100},
        {"byte named like a flag", [](PropertyWriter& p) { p.byte_value("bMasked", 1); }, 0},
        {"shared bit cleared by the later name", [](PropertyWriter& p) {
             // By the expected word 0, these two names map onto the same bit, and the later false
             // clears what the earlier true set.
             p.bool_value("bHighLedge", true).bool_value("bBigWavy", false);
         }, 0},
        {"unknown and the high bits", [](PropertyWriter& p) {
             // bShiny has no bit here, so only the other three names show up in the expected word.
             p.bool_value("bShiny", true).bool_value("bPortal", true).bool_value("bMirrored", true)
                 .bool_value("bSpecialLit", true);
         }, 0xC100000},
        {"every row", [](PropertyWriter& p) {
             // Writing every mapped name pins the union of all their bits in one word.
             for (const char* n : {"bInvisible", "bMasked", "bTransparent", "bNotSolid",
                                   "bEnvironment", "bSemisolid", "bModulate", "bFakeBackdrop",
                                   "bTwoSided", "bAutoUPan", "bAutoVPan", "bNoSmooth", "bBigWavy",
                                   "bHighLedge", "bSmallWavy", "bLowShadowDetail", "bNoMerge",
                                   "bCloudWavy", "bDirtyShadows", "bSpecialLit", "bGouraud",
                                   "bHighShadowDetail", "bPortal", "bMirrored"})
                 p.bool_value(n, true);
         }, 0x0CB7BFFF},
    };
    // SCOPED_TRACE labels any failure with the case name, because all cases run inside this one
    // test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto flags = flags_of(c.write);
        ASSERT_TRUE(flags) << flags.error().message();
        EXPECT_EQ(*flags, c.flags);
    }
}

// The package has only export 0, so index 3 fails at the package layer, and the error must come
// back as InvalidExportIndex rather than as a texture error.
TEST(TexturePolyFlags, ReportsPackageErrors) {
    PackageWriter writer;
    writer.export_object({.name = "Tex", .payload = PropertyWriter{writer}.bytes()});
    const auto package = support::open_written(writer);
    const auto missing = texture_poly_flags(package, 3);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<package::InvalidExportIndex>());
}

// The table pins case-insensitive matching and the segment rules: LeadWindow3 as the last part
// matches, while WindowPanes as a middle part does not, and an empty name never matches.
TEST(WindowTextures, NamesAndMaskFiles) {
    struct NameCase {
        const char* name;
        bool window;
    };
    const NameCase names[] = {
        {"Glass.Panes.LeadWindow3", true}, {"Glass.Panes.GlassWindowFrame", true},
        {"Glass.Window.Pane", true},       {"Glass.Windows.Pane", true},
        {"Glass.Window Frame.Pane", true}, {"Glass.WINDOW FRAMES.Pane", true},
        {"Glass.WindowPanes.Pane", false}, {"Window", true},
        {"Glass.Pane", false},             {"", false},
        {"Window.", true},                {"..window", true},
    };
    for (const auto& c : names) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_window_texture_name(c.name), c.window);
    }
    // Spaces, slashes and backslashes become underscores, while letters, digits, '-', '_' and '.'
    // stay, and ".png" is appended.
    EXPECT_EQ(window_mask_filename("Walls.Glass.Pane 2"), "Walls.Glass.Pane_2.png");
    // The two-byte character becomes a single underscore, so the mapping works per character and
    // not per byte.
    EXPECT_EQ(window_mask_filename("Caf\xC3\xA9.Glass"), "Caf_.Glass.png");
    EXPECT_EQ(window_mask_filename("a/b\\c-d_e"), "a_b_c-d_e.png");
    // A four-byte character likewise collapses to one underscore.
    EXPECT_EQ(window_mask_filename("\xF0\x9F\x99\x82x"), "_x.png");
    // An empty name still gets the extension, which leaves just ".png".
    EXPECT_EQ(window_mask_filename(""), ".png");
}

}  // namespace
}  // namespace quorvel::texture
