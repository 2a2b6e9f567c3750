/*
 * Tests decoding of textures and palettes from packages built in memory with TextureWriter.
 * one_texture lays out a palette at export 0 and the texture at export 1, and the decoded and
 * failure helpers run Texture::decode so that each test sees either the value or the error. The
 * tests cover property reading, mip parsing under several package versions, the canvas and
 * settings of the procedural classes (Fire, Wet, Ice), water-drop slots, the chains that link wet
 * textures to their sources, RGBA conversion through a palette, and the text and debug forms of
 * every error.
 */
#include "texture/texture.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/byte_writer.h"
#include "support/texture_writer.h"
#include "texture/decode.h"

namespace quorvel::texture {
namespace {

using package::ObjectReference;
using support::mip_of;
using support::TextureBody;
using support::TextureWriter;

// Three RGBA quadruples shared by every palette written here; the palette test reads back the
// middle one to check file order.
const std::array<std::array<std::uint8_t, 4>, 3> three_colors{
    {{10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}}};

// A package holding a palette (export 0) and one texture (export 1) built by `fill`.
template <typename Fill>
package::Package one_texture(std::string_view class_name, Fill fill, TextureBody body = {},
                             std::uint16_t version = 69) {
    // Version 69 is the default; the mip tests switch to 63, where mips carry lazy-array ends, and
    // to 62, where they carry none.
    TextureWriter w{version};
    const auto palette = w.palette("Pal", three_colors);
    auto props = w.properties();
    props.object_value("Palette", palette);
    fill(props);
    w.texture("Tex", class_name, props, body);
    return w.open();
}

// When decoding fails, this adds a gtest failure and returns an empty Texture, so the test keeps
// going and its later expectations fail instead of dereferencing an error.
Texture decoded(const package::Package& pkg, std::size_t index = 1) {
    auto t = Texture::decode(pkg, index);
    if (!t) ADD_FAILURE() << t.error().message();
    return t ? std::move(*t) : Texture{};
}

// The mirror of decoded: a successful decode is itself recorded as a failure, and only the
// returned error of a failing decode is meant to be inspected.
Error failure(const package::Package& pkg, std::size_t index = 1) {
    auto t = Texture::decode(pkg, index);
    if (t) {
        ADD_FAILURE() << "decode succeeded";
        return Error{MissingMip{0}};
    }
    return t.error();
}

// The eight stored bytes of one spark, laid out as kind, 1, x, y, 2, 3, 4, 5; the spark test
// expects exactly this order in each FireSpark.
std::array<std::uint8_t, 8> spark(std::uint8_t kind, std::uint8_t x = 0, std::uint8_t y = 0) {
    return {kind, 1, x, y, 2, 3, 4, 5};
}

// Covers the general property rules in one block: flag names ignore case, the later of two values
// wins, a property of the wrong kind is skipped, and unknown names are ignored.
TEST(TextureDecode, ReadsThePropertyTableAndMips) {
    TextureWriter w;
    const auto palette = w.palette("Pal", three_colors);
    const auto macro = w.package().import_object(
        {.class_package = "Engine", .class_name = "Texture", .object_name = "Macro"});
    auto props = w.properties();
    props.object_value("Palette", palette)
        .object_value("MacroTexture", macro)
        .object_value("DetailTexture", palette)
        .object_value("AnimNext", 0)
        .int_value("USize", -1)
        .int_value("VSize", 2)
        .float_value("MinFrameRate", 5.5f)
        .float_value("MaxFrameRate", 30.0f)
        .float_value("DrawScale", 0.25f)
        .byte_value("PrimeCount", 7)
        .bool_value("bmasked", true)  // flags ignore case
        .bool_value("BTWOSIDED", true)
        .bool_value("bPortal", true)
        .bool_value("bPortal", false)  // a later value wins
        .byte_value("bMirrored", 1)    // wrong kind: skipped
        .float_value("DrawScale", 2.0f)
        .int_value("Unknown", 9);
    // mip_of(w, h, start) fills w*h consecutive indices from start, so 4x2 from 1 gives 1..8 and
    // 2x1 from 7 gives {7, 8}.
    w.texture("Tex", "Texture", props, {.mips = {mip_of(4, 2, 1), mip_of(2, 1, 7)}});
    const auto pkg = w.open();

    // Object value 0 decodes to none, as AnimNext shows, while the palette's reference decodes to
    // export 0.
    const Texture t = decoded(pkg);
    EXPECT_EQ(t.palette, ObjectReference::export_at(0));
    EXPECT_EQ(t.macro_texture, ObjectReference::import_at(2));
    EXPECT_EQ(t.detail_texture, ObjectReference::export_at(0));
    EXPECT_TRUE(t.anim_next.is_none());
    // USize -1 is stored bit for bit as an unsigned value, 0xFFFFFFFF.
    EXPECT_EQ(t.u_size, 0xFFFFFFFFu);  // a negative script integer, unchecked
    EXPECT_EQ(t.v_size, 2u);
    EXPECT_EQ(t.min_frame_rate, 5.5f);
    EXPECT_EQ(t.max_frame_rate, 30.0f);
    // Two DrawScale tags were written, 0.25 and then 2.0, and the later one is the value kept.
    EXPECT_EQ(t.draw_scale, 2.0f);
    EXPECT_EQ(t.prime_count, 7);
    EXPECT_TRUE(t.masked);
    EXPECT_TRUE(t.two_sided);
    EXPECT_FALSE(t.portal);
    EXPECT_FALSE(t.mirrored);
    EXPECT_FALSE(t.invisible || t.transparent || t.modulate || t.fake_backdrop || t.no_smooth);
    EXPECT_FALSE(t.wet || t.ice || t.fire);
    ASSERT_EQ(t.mips.size(), 2u);
    // The last two fields are the log2 sizes: 4 wide gives u_bits 2, and 2 high gives v_bits 1.
    EXPECT_EQ(t.mips[0], (MipLevel{{1, 2, 3, 4, 5, 6, 7, 8}, 4, 2, 2, 1}));
    EXPECT_EQ(t.mips[1], (MipLevel{{7, 8}, 2, 1, 1, 0}));
}

// Apart from the flags, names are case-sensitive, so brising and renderheat are ignored and the
// fire defaults stay in place, rising false and render_heat 220.
TEST(TextureDecode, NamesOtherThanTheFlagsAreExact) {
    const auto pkg =
        one_texture("FireTexture",
                    [](auto& p) {
                        // The float USize is the wrong kind of property, so u_size stays empty and
                        // the canvas takes its width from elsewhere.
                        p.float_value("USize", 64.0f)  // wrong kind: u_size stays absent
                            .bool_value("brising", true)
                            .byte_value("renderheat", 1)
                            .int_value("VSize", 8);
                    },
                    {.sparks = std::vector<std::array<std::uint8_t, 8>>{}});
    const Texture t = decoded(pkg);
    EXPECT_FALSE(t.u_size);
    ASSERT_TRUE(t.fire);
    EXPECT_FALSE(t.fire->rising);
    EXPECT_EQ(t.fire->render_heat, 220);
    // The canvas falls back to 0 wide (no UClamp, USize or mip), VSize high.
    ASSERT_EQ(t.mips.size(), 1u);
    EXPECT_EQ(t.mips[0].width, 0u);
    EXPECT_EQ(t.mips[0].height, 8u);
}

// The class check is exact, so a lowercase "texture" export is refused by name, a Palette export
// is refused as WrongClass, and an index past the end is reported as a wrapped package error.
TEST(TextureDecode, RejectsOtherClassesAndBadIndexes) {
    TextureWriter w;
    const auto palette = w.palette("Pal", three_colors);
    auto props = w.properties();
    props.object_value("Palette", palette);
    w.texture("Lower", "texture", props);
    const auto pkg = w.open();

    EXPECT_EQ(failure(pkg, 1).message(),
              "expected an export of class Texture, WetTexture, FireTexture, or IceTexture, "
              "found texture");
    const auto wrong = failure(pkg, 0);
    ASSERT_TRUE(wrong.is<WrongClass>());
    EXPECT_EQ(wrong.get_if<WrongClass>()->actual, "Palette");
    const auto missing = failure(pkg, 2);
    ASSERT_TRUE(missing.is<Package>());
    EXPECT_TRUE(missing.get_if<Package>()->source.is<package::InvalidExportIndex>());

    // require_class checks for a single class, and its message names only that class.
    EXPECT_TRUE(require_class(pkg, 0, "Palette"));
    EXPECT_EQ(require_class(pkg, 1, "Texture").error().message(),
              "expected an export of class Texture, found texture");
    EXPECT_TRUE(require_class(pkg, 9, "Palette").error().is<Package>());
}

// A missing Palette property is an error, while an explicit object 0 is accepted and gives a none
// reference.
TEST(TextureDecode, PaletteIsRequiredButMayBeNone) {
    TextureWriter w;
    w.texture("NoPalette", "Texture", w.properties());
    auto props = w.properties();
    props.object_value("Palette", 0);
    w.texture("NonePalette", "Texture", props);
    auto wrong_kind = w.properties();
    wrong_kind.int_value("Palette", 1);
    // An int-kind Palette tag counts as no palette at all and yields MissingPalette, even on a
    // FireTexture.
    w.texture("IntPalette", "FireTexture", wrong_kind);
    const auto pkg = w.open("Tex.u");

    // The message carries the package name given to open and the export index.
    EXPECT_EQ(failure(pkg, 0).message(),
              "package `Tex.u` texture export 0 has no Palette property");
    EXPECT_TRUE(decoded(pkg, 1).palette.is_none());
    EXPECT_TRUE(failure(pkg, 2).is<MissingPalette>());
}

// Each mip fault is placed in its own package, so every decode stops at exactly one error.
TEST(TextureDecode, MipListErrors) {
    const auto none = [](auto&) {};
    auto short_mip = mip_of(16, 16);
    short_mip.pixels.pop_back();
    auto negative = mip_of(1, 1);
    negative.pixel_count = -3;
    auto off_by_one = mip_of(2, 2);
    off_by_one.lazy_end_error = 1;

    // The second mip is short by one index, so the error names mip 1 with 16x16 and 255.
    const auto length = failure(one_texture("Texture", none, {.mips = {mip_of(2, 2), short_mip}}));
    EXPECT_EQ(length.message(), "mip 1 is 16x16 but contains 255 palette indices");

    // The procedural classes accept any pixel count and keep only their canvas.
    const Texture ice = decoded(one_texture("IceTexture", none, {.mips = {short_mip}}));
    ASSERT_EQ(ice.mips.size(), 1u);
    EXPECT_EQ(ice.mips[0], (MipLevel{std::vector<std::uint8_t>(256, 0), 16, 16, 4, 4}));

    // A negative pixel count is reported before any pixels are read, with its field name and its
    // value.
    const auto count = failure(one_texture("Texture", none, {.mips = {negative}}));
    ASSERT_TRUE(count.is<NegativeCount>());
    EXPECT_EQ(count.get_if<NegativeCount>()->field, "mip pixels");
    EXPECT_EQ(count.get_if<NegativeCount>()->value, -3);

    // At version 63, lazy_end_error moves the recorded end one byte past where the mip really
    // ends, so the expected end equals the actual end plus one.
    const auto lazy_pkg = one_texture("Texture", none, {.mips = {off_by_one}}, 63);
    const auto lazy = failure(lazy_pkg);
    ASSERT_TRUE(lazy.is<InvalidLazyArrayEnd>());
    const auto& e = *lazy.get_if<InvalidLazyArrayEnd>();
    EXPECT_EQ(e.expected, e.actual + 1);
    EXPECT_EQ(e.mip_index, 0u);
    EXPECT_EQ(lazy.message(),
              fmt::format("package `Textures.u` texture export 1 mip 0 ends at {:#x}, not its "
                          "serialized lazy-array end {:#x}",
                          e.actual, e.expected));

    // Version 62 has no lazy-array ends at all.
    const Texture old = decoded(one_texture("Texture", none, {.mips = {mip_of(2, 2)}}, 62));
    ASSERT_EQ(old.mips.size(), 1u);
    EXPECT_EQ(old.mips[0].data, (std::vector<std::uint8_t>{0, 1, 2, 3}));

    // The mip count is one byte: 0x80 is 128 mips, not a compact index.
    const auto many = failure(one_texture("Texture", none, {.mip_count = 0x80}));
    EXPECT_TRUE(many.is<Package>());
}

// The canvas size is chosen per axis: UClamp or VClamp first, then USize or VSize, then the first
// mip, then 0.
TEST(TextureDecode, ProceduralCanvasSize) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::int32_t>> sizes;
        std::vector<support::MipSpec> mips;
        std::uint32_t width, height;
    };
    // In "size over mip", VSize 1 overrides only the height, so the 8x4 mip still supplies the
    // width and the canvas is 8x1.
    const Case cases[] = {
        {"sizes", {{"USize", 64}, {"VSize", 32}}, {}, 64, 32},
        {"nothing", {}, {}, 0, 0},
        {"first mip", {}, {mip_of(8, 4), mip_of(4, 2)}, 8, 4},
        {"clamps win", {{"USize", 64}, {"UClamp", 16}, {"VClamp", 2}}, {mip_of(8, 4)}, 16, 2},
        {"size over mip", {{"VSize", 1}}, {mip_of(8, 4)}, 8, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pkg = one_texture("WetTexture",
                                     [&](auto& p) {
                                         for (const auto& [name, v] : c.sizes) p.int_value(name, v);
                                     },
                                     {.mips = c.mips});
        const Texture t = decoded(pkg);
        ASSERT_EQ(t.mips.size(), 1u);
        // Every procedural canvas is compared with the blank mip that empty_mip builds for the
        // same size.
        const auto blank = empty_mip(c.width, c.height);
        ASSERT_TRUE(blank);
        EXPECT_EQ(t.mips[0], *blank);
    }

    const auto blank = empty_mip(64, 32).value();
    // 64 gives u_bits 6 and 32 gives v_bits 5, and the data holds 64*32 zero indices.
    EXPECT_EQ(blank.u_bits, 6);
    EXPECT_EQ(blank.v_bits, 5);
    EXPECT_EQ(blank.data.size(), 64u * 32u);
    // A width of 5 gives u_bits 2, so the bits are rounded down when the size is not a power of
    // two.
    EXPECT_EQ(empty_mip(5, 0).value().u_bits, 2);

    // A damaged size is refused before a canvas is made from it.
    const auto huge = failure(one_texture(
        "FireTexture", [](auto& p) { p.int_value("UClamp", -1).int_value("VClamp", -1); }));
    EXPECT_EQ(huge.message(),
              "procedural texture canvas 4294967295x4294967295 is larger than 1024 texels on a "
              "side");
    // max_canvas_side itself is allowed on both axes, and one more on either axis gives
    // CanvasTooLarge.
    EXPECT_TRUE(empty_mip(max_canvas_side + 1, 1).error().is<CanvasTooLarge>());
    EXPECT_TRUE(empty_mip(1, max_canvas_side + 1).error().is<CanvasTooLarge>());
    EXPECT_TRUE(empty_mip(max_canvas_side, max_canvas_side));
}

// The rows pin how the limit, the active count and the stored sparks interact: limit 2 with 3
// active becomes 4, limit 5 with 9 active and 9 stored stays 5 and caps active at 5, 100000 falls
// to 8192, and the default limit is 1024.
TEST(TextureDecode, FireSettingsAndSparks) {
    struct Case {
        const char* name;
        std::optional<std::int32_t> limit, active;
        std::size_t stored;
        std::size_t want_limit, want_active;
    };
    const Case cases[] = {
        {"defaults", {}, {}, 0, 1024, 0},
        {"limit raised", 2, 3, 1, 4, 3},
        {"limit kept", 5, 9, 9, 5, 5},
        {"limit lowered", 100000, {}, 0, 8192, 0},
        {"active capped", {}, 5000, 3, 1024, 1024},
        {"padded", 4, 4, 3, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::array<std::uint8_t, 8>> stored;
        for (std::size_t i = 0; i < c.stored; ++i)
            stored.push_back(spark(static_cast<std::uint8_t>(i + 1)));
        const auto pkg = one_texture("FireTexture",
                                     [&](auto& p) {
                                         if (c.limit) p.int_value("SparksLimit", *c.limit);
                                         if (c.active) p.int_value("NumSparks", *c.active);
                                     },
                                     {.sparks = stored});
        const Texture t = decoded(pkg);
        ASSERT_TRUE(t.fire);
        EXPECT_EQ(t.fire->spark_limit, c.want_limit);
        EXPECT_EQ(t.fire->active_sparks, c.want_active);
        ASSERT_EQ(t.fire->sparks.size(), c.want_limit);
        // The spark list is always spark_limit long; slots past the stored sparks must be default
        // FireSpark values.
        for (std::size_t i = 0; i < c.want_limit; ++i) {
            const auto want = i < c.stored
                                  ? FireSpark{static_cast<std::uint8_t>(i + 1), 1, 0, 0, 2, 3, 4, 5}
                                  : FireSpark{};
            ASSERT_EQ(t.fire->sparks[i], want) << i;
        }
    }

    // Every named fire byte and the bRising bool are read into their own fields, checked here in
    // one vector.
    const Texture t = decoded(one_texture("FireTexture",
                                          [](auto& p) {
                                              p.byte_value("SparkType", 9)
                                                  .byte_value("RenderHeat", 100)
                                                  .bool_value("bRising", true)
                                                  .byte_value("FX_Heat", 1)
                                                  .byte_value("FX_Size", 2)
                                                  .byte_value("FX_AuxSize", 3)
                                                  .byte_value("FX_Area", 4)
                                                  .byte_value("FX_Frequency", 5)
                                                  .byte_value("FX_Phase", 6)
                                                  .byte_value("FX_HorizSpeed", 7)
                                                  .byte_value("FX_VertSpeed", 8)
                                                  .byte_value("DrawMode", 10);
                                          },
                                          {.sparks = std::vector<std::array<std::uint8_t, 8>>{}}));
    ASSERT_TRUE(t.fire);
    const FireTexture& f = *t.fire;
    EXPECT_EQ(std::vector<int>({f.spark_type, f.render_heat, f.fx_heat, f.fx_size, f.fx_aux_size,
                                f.fx_area, f.fx_frequency, f.fx_phase, f.fx_horiz_speed,
                                f.fx_vert_speed, f.draw_mode}),
              std::vector<int>({9, 100, 1, 2, 3, 4, 5, 6, 7, 8, 10}));
    EXPECT_TRUE(f.rising);
}

// The three count properties are checked for sign on any texture class, and each error names its
// field and the byte offset of its value.
TEST(TextureDecode, NegativeCountsNameTheirFieldAndOffset) {
    struct Case {
        const char* name;
        const char* property;
        const char* field;
    };
    const Case cases[] = {
        {"active sparks", "NumSparks", "active fire sparks"},
        {"spark limit", "SparksLimit", "fire spark limit"},
        {"drops", "NumDrops", "water drops"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // On a plain texture too: the rows are read whatever the class.
        TextureWriter w;
        auto props = w.properties();
        props.int_value(c.property, -1).object_value("Palette", 0);
        w.texture("Tex", "Texture", props);
        const auto pkg = w.open();
        const auto e = failure(pkg, 0);
        ASSERT_TRUE(e.is<NegativeCount>()) << e.message();
        // The value follows the tag's name index and info byte.
        const std::size_t value_at = w.package().layout().payload_offsets[0] + 2;
        EXPECT_EQ(e.message(),
                  fmt::format("{} count -1 at byte {:#x} is negative", c.field, value_at));
    }

    // A negative count in the serialized spark list gets its own field name, "fire sparks".
    const auto sparks = failure(
        one_texture("FireTexture", [](auto&) {},
                    {.sparks = std::vector<std::array<std::uint8_t, 8>>{}, .spark_count = -2}));
    ASSERT_TRUE(sparks.is<NegativeCount>());
    EXPECT_EQ(sparks.get_if<NegativeCount>()->field, "fire sparks");
}

// With no properties, the ice settings fall back to the defaults 0, 0, 128, 128, 11, 44 and 1.
TEST(TextureDecode, IceSettings) {
    const Texture defaults = decoded(one_texture("IceTexture", [](auto&) {}));
    ASSERT_TRUE(defaults.ice);
    const IceTexture& d = *defaults.ice;
    EXPECT_EQ(std::vector<int>({d.panning_style, d.time_method, d.horiz_pan_speed, d.vert_pan_speed,
                                d.frequency, d.amplitude, d.move_ice}),
              std::vector<int>({0, 0, 128, 128, 11, 44, 1}));

    const Texture t = decoded(one_texture("IceTexture", [](auto& p) {
        // Object value 1 decodes to export 0 and -1 to import 0; positive k means export k-1, and
        // negative -k means import k-1.
        p.object_value("GlassTexture", 1)
            .object_value("SourceTexture", -1)
            .byte_value("PanningStyle", 4)
            .byte_value("TimeMethod", 7)
            .byte_value("HorizPanSpeed", 1)
            .byte_value("VertPanSpeed", 2)
            .byte_value("Frequency", 3)
            .byte_value("Amplitude", 4)
            .bool_value("MoveIce", false)
            .float_value("MasterCount", 1.5f)
            .float_value("UDisplace", 2.5f)
            .float_value("VDisplace", 3.5f)
            .float_value("UPosition", 4.5f)
            .float_value("VPosition", 5.5f);
    }));
    ASSERT_TRUE(t.ice);
    const IceTexture& i = *t.ice;
    EXPECT_EQ(i.glass_texture, ObjectReference::export_at(0));
    EXPECT_EQ(i.source_texture, ObjectReference::import_at(0));
    // TimeMethod was written as 7 and is expected back as 1.
    EXPECT_EQ(std::vector<int>({i.panning_style, i.time_method, i.horiz_pan_speed, i.vert_pan_speed,
                                i.frequency, i.amplitude, i.move_ice}),
              std::vector<int>({4, 1, 1, 2, 3, 4, 0}));
    EXPECT_EQ(std::vector<float>(
                  {i.master_count, i.u_displace, i.v_displace, i.u_position, i.v_position}),
              std::vector<float>({1.5f, 2.5f, 3.5f, 4.5f, 5.5f}));

    // A panning style of 5 is refused only on IceTexture; WetTexture decodes with the same
    // property.
    const auto bad_style = [](auto& p) { p.byte_value("PanningStyle", 5); };
    EXPECT_EQ(failure(one_texture("IceTexture", bad_style)).message(),
              "unsupported ice panning style 5");
    EXPECT_TRUE(decoded(one_texture("WetTexture", bad_style)).wet);
}

// Sets the array index of a tag, so that several Drops tags can each fill a different drop slot.
support::TagOptions at_index(std::size_t index) {
    support::TagOptions options;
    options.array_index = index;
    return options;
}

// Packs one drop as kind, depth, x, y and a u32 of parameters, 8 bytes in all, which is the length
// the decoder requires.
std::vector<std::byte> drop_bytes(std::uint8_t kind, std::uint8_t depth, std::uint8_t x,
                                  std::uint8_t y, std::uint32_t params) {
    return support::ByteWriter{}.u8(kind).u8(depth).u8(x).u8(y).u32(params).take();
}

TEST(TextureDecode, WaterDrops) {
    const Texture t = decoded(one_texture("WetTexture", [](auto& p) {
        // Slot 1 is written first, then slot 0 (no index given), then slot 9; with NumDrops 2 the
        // output is ordered by slot, and slot 9 is dropped.
        p.int_value("NumDrops", 2)
            .struct_tag("Drops", "ADrop", drop_bytes(1, 2, 3, 4, 0x0A0B0C0D), at_index(1))
            .struct_tag("Drops", "ADrop", drop_bytes(16, 6, 7, 8, 0x01000000))
            .struct_tag("Drops", "ADrop", drop_bytes(6, 1, 1, 1, 0), at_index(9));
    }));
    ASSERT_TRUE(t.wet);
    ASSERT_EQ(t.wet->drops.size(), 2u);
    EXPECT_EQ(t.wet->drops[0], (WaterDrop{16, 6, 7, 8, 0x01000000}));
    EXPECT_EQ(t.wet->drops[1], (WaterDrop{1, 2, 3, 4, 0x0A0B0C0D}));

    // A 7-byte drop is rejected even on a plain Texture, and the message names its slot, 3.
    const auto short_drop = failure(one_texture("Texture", [](auto& p) {
        p.struct_tag("Drops", "ADrop", support::bytes_of({1, 2, 3, 4, 5, 6, 7}), at_index(3));
    }));
    EXPECT_EQ(short_drop.message(), "water drop 3 has 7 bytes, expected 8");

    const auto missing =
        failure(one_texture("WetTexture", [](auto& p) { p.int_value("NumDrops", 3); }));
    EXPECT_EQ(missing.message(), "water texture declares 3 drops but only 0 were serialized");
}

// decode_water_drops takes the declared count and (slot, drop) pairs, and returns the drops for
// slots 0..count-1 in slot order.
TEST(TextureDecode, DropListSlots) {
    using Pairs = std::vector<std::pair<std::size_t, WaterDrop>>;
    const WaterDrop a{0, 1, 0, 0, 0};
    const WaterDrop b{0, 2, 0, 0, 0};
    // A count of 0 yields no drops, even when pairs are supplied.
    EXPECT_TRUE(decode_water_drops(0, Pairs{{5, a}}).value().empty());
    Pairs full;
    // Slots are given in reverse, so slot 0 holds depth 255 and comes out first.
    for (std::size_t i = 0; i < 256; ++i)
        full.emplace_back(255 - i, WaterDrop{0, static_cast<std::uint8_t>(i), 0, 0, 0});
    const auto all = decode_water_drops(256, full).value();
    EXPECT_EQ(all.front().depth, 255);
    EXPECT_EQ(all.back().depth, 0);
    EXPECT_EQ(decode_water_drops(257, full).error().message(),
              "water texture has 257 drops, maximum is 256");
    // Two drops in slot 0 leave slot 1 empty, yet the message reports 2 serialized, so duplicate
    // pairs are counted.
    EXPECT_EQ(decode_water_drops(2, Pairs{{0, a}, {0, b}}).error().message(),
              "water texture declares 2 drops but only 2 were serialized");
    // With duplicate slots the later pair replaces the earlier one.
    EXPECT_EQ(decode_water_drops(1, Pairs{{0, a}, {0, b}}).value(), std::vector<WaterDrop>{b});
}

// A WetTexture copies its source's first mip only when the source decodes to the same size as its
// own canvas; otherwise the canvas stays zeroed.
TEST(TextureDecode, WetSourceFillsTheCanvasWhenSizesAgree) {
    TextureWriter w;
    const auto palette = w.palette("Pal", three_colors);
    auto plain = w.properties();
    plain.object_value("Palette", palette);
    // Exports 1 and 2, after the palette at export 0; w.texture returns the object value that
    // refers to them.
    const auto small = w.texture("Small", "Texture", plain, {.mips = {mip_of(4, 4, 3)}});
    const auto same = w.texture("Same", "Texture", plain, {.mips = {mip_of(8, 8, 5)}});
    const auto wet = [&](const char* name, std::int32_t source, std::int32_t size) {
        auto p = w.properties();
        p.object_value("Palette", palette).object_value("SourceTexture", source);
        p.int_value("USize", size).int_value("VSize", size);
        return w.texture(name, "WetTexture", p);
    };
    wet("FromSame", same, 8);    // export 3
    wet("FromSmall", small, 8);  // export 4
    wet("Self", 6, 8);           // export 5: its own source
    wet("ViaWet", 4, 8);         // export 6: source is FromSame, which copies Same
    wet("CycleA", 9, 8);         // export 7 <-> 8
    wet("CycleB", 8, 8);
    wet("Imported", -1, 8);        // export 9
    wet("BadSource", palette, 8);  // export 10: the source is a palette
    wet("PastEnd", 99, 8);         // export 11
    const auto pkg = w.open();

    // Returns an empty vector when there is no mip, so the expected size check has already failed
    // instead of the index going out of range.
    const auto canvas = [&](std::size_t index) {
        const Texture t = decoded(pkg, index);
        EXPECT_EQ(t.mips.size(), 1u);
        return t.mips.empty() ? std::vector<std::uint8_t>{} : t.mips[0].data;
    };
    const std::vector<std::uint8_t> blank(64, 0);
    EXPECT_EQ(canvas(3), mip_of(8, 8, 5).pixels);
    // The 4x4 source does not match the 8x8 canvas, so the canvas stays blank.
    EXPECT_EQ(canvas(4), blank);
    EXPECT_EQ(canvas(5), blank);
    EXPECT_EQ(canvas(6), mip_of(8, 8, 5).pixels);
    // Self-references and two-way cycles end with a blank canvas rather than an error.
    EXPECT_EQ(canvas(7), blank);
    EXPECT_EQ(canvas(8), blank);
    EXPECT_EQ(canvas(9), blank);
    // A source that is not a texture class fails the whole decode with the class error.
    EXPECT_EQ(failure(pkg, 10).message(),
              "expected an export of class Texture, WetTexture, FireTexture, or IceTexture, "
              "found Palette");
    EXPECT_TRUE(failure(pkg, 11).is<Package>());
}

// Export 0 must get End's pixels across all 2000 links; every link is 4x4, so each copy along the
// chain is accepted.
TEST(TextureDecode, LongWetChainsAreWalkedNotRecursed) {
    // Export k shows export k + 1; the last one is a plain texture whose mip reaches the first.
    constexpr int links = 2000;
    TextureWriter w;
    for (int k = 0; k < links; ++k) {
        auto p = w.properties();
        p.object_value("Palette", 0).object_value("SourceTexture", k + 2);
        p.int_value("USize", 4).int_value("VSize", 4);
        w.texture("Wet" + std::to_string(k), "WetTexture", p);
    }
    auto plain = w.properties();
    plain.object_value("Palette", 0);
    w.texture("End", "Texture", plain, {.mips = {mip_of(4, 4, 9)}});
    const auto pkg = w.open();
    const Texture t = decoded(pkg, 0);
    ASSERT_EQ(t.mips.size(), 1u);
    EXPECT_EQ(t.mips[0].data, mip_of(4, 4, 9).pixels);
}

// The source is decoded first, so its missing-drop error is reported even though Outer's own 300
// drops would exceed the maximum of 256.
TEST(TextureDecode, WetSourceFailureComesBeforeOwnDrops) {
    TextureWriter w;
    auto broken = w.properties();
    broken.int_value("NumDrops", 1).object_value("Palette", 0);
    w.texture("Broken", "WetTexture", broken);  // export 0: a drop missing
    auto outer = w.properties();
    outer.object_value("Palette", 0).object_value("SourceTexture", 1).int_value("NumDrops", 300);
    w.texture("Outer", "WetTexture", outer);
    const auto pkg = w.open();
    EXPECT_EQ(failure(pkg, 1).message(),
              "water texture declares 1 drops but only 0 were serialized");
}

// With masking on, index 0 becomes four zero bytes; other indices copy their palette color, and an
// index at or past the palette size is an error.
TEST(TextureRgba, ConvertsThroughThePalette) {
    const Palette two{{Color::from_rgba(1, 2, 3, 4), Color::from_rgba(5, 6, 7, 8)}};
    const std::vector<std::uint8_t> indices{0, 1};
    EXPECT_EQ(rgba(indices, two, true).value(),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 5, 6, 7, 8}));
    EXPECT_EQ(rgba(indices, two, false).value(),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(rgba(std::vector<std::uint8_t>{0}, Palette{}, true).error().message(),
              "palette index 0 is outside its 0 colors");
    EXPECT_EQ(rgba(std::vector<std::uint8_t>{1, 2}, two, false).error().message(),
              "palette index 2 is outside its 2 colors");

    Texture t;
    // Texture::rgba converts the chosen mip, so mip 0's single index 1 gives the second color;
    // there are 3 mips, so index 3 fails.
    t.mips = {MipLevel{{1}, 1, 1, 0, 0}, MipLevel{}, MipLevel{}};
    EXPECT_EQ(t.rgba(0, two, false).value(), (std::vector<std::uint8_t>{5, 6, 7, 8}));
    EXPECT_EQ(t.rgba(3, two, false).error().message(), "texture has no mip at index 3");
}

TEST(PaletteDecode, ReadsColorsInFileOrder) {
    TextureWriter w;
    w.palette("Three", three_colors);
    w.palette("Empty", {});
    // The third argument overrides the written count: -1 for Negative, and 4 for Short, which
    // holds only three colors.
    w.palette("Negative", {}, -1);
    w.palette("Short", three_colors, 4);
    w.texture("Tex", "Texture", w.properties());
    const auto pkg = w.open();

    const auto three = Palette::decode(pkg, 0).value();
    ASSERT_EQ(three.colors.size(), 3u);
    EXPECT_EQ(three.colors[1], Color::from_rgba(50, 60, 70, 80));
    EXPECT_TRUE(Palette::decode(pkg, 1).value().colors.empty());

    const auto negative = Palette::decode(pkg, 2);
    ASSERT_FALSE(negative);
    // No properties: the count follows the lone "None" name index.
    EXPECT_EQ(negative.error().message(),
              fmt::format("palette colors count -1 at byte {:#x} is negative",
                          w.package().layout().payload_offsets[2] + 1));
    // Short declares 4 colors, and reading the fourth fails at the package layer.
    EXPECT_TRUE(Palette::decode(pkg, 3).error().is<Package>());
    EXPECT_EQ(Palette::decode(pkg, 4).error().message(),
              "expected an export of class Palette, found Texture");
}

// Each texture-level error must render exactly this text and have no source; only wrapped package
// errors carry a cause.
TEST(TextureError, TextsDebugFormsAndSources) {
    const auto pkg_name = package::make_shared_text("P.u");
    struct Case {
        Error error;
        std::string text;
    };
    const Case cases[] = {
        {Error{WrongClass{"Palette", "Texture"}},
         "expected an export of class Palette, found Texture"},
        {Error{MissingPalette{pkg_name, 3}},
         "package `P.u` texture export 3 has no Palette property"},
        {Error{NegativeCount{"mip pixels", -2, 0x1f}},
         "mip pixels count -2 at byte 0x1f is negative"},
        {Error{InvalidPaletteCount{9}}, "palette color count 9 is too large"},
        {Error{InvalidLazyArrayEnd{pkg_name, 1, 2, 0x40, 0x41}},
         "package `P.u` texture export 1 mip 2 ends at 0x41, not its serialized lazy-array end "
         "0x40"},
        {Error{InvalidMipDimensions{5, 6}}, "mip dimensions 5x6 overflow the host address space"},
        {Error{CanvasTooLarge{2048, 6}},
         "procedural texture canvas 2048x6 is larger than 1024 texels on a side"},
        {Error{InvalidFireSparkCount{7}}, "fire spark count 7 overflows the host address space"},
        {Error{InvalidFireDimensions{3, 4}},
         "fire texture dimensions must be nonzero powers of two, got 3x4"},
        {Error{InvalidActiveFireSparkCoordinates{2, 9, 1, 8, 8}},
         "active fire spark 2 coordinate (9, 1) is outside texture dimensions 8x8"},
        {Error{InvalidWaterDropLength{3, 7}}, "water drop 3 has 7 bytes, expected 8"},
        {Error{InvalidWaterDropCount{257}}, "water texture has 257 drops, maximum is 256"},
        {Error{MissingWaterDrops{3, 1}},
         "water texture declares 3 drops but only 1 were serialized"},
        {Error{InvalidWaterDimensions{0, 4}}, "water texture dimensions must be nonzero, got 0x4"},
        {Error{InvalidWaterSourceLength{2, 2, 3}},
         "water source is 2x2 but contains 3 palette indices"},
        {Error{InvalidIceDimensions{"glass", 3, 4}},
         "ice glass dimensions must be nonzero powers of two, got 3x4"},
        {Error{InvalidIcePixels{"source", 2, 2, 5}},
         "ice source is 2x2 but contains 5 palette indices"},
        {Error{IceDimensionMismatch{"glass", 8, 16, 4, 2}},
         "ice glass dimensions 4x2 do not match 8x16"},
        {Error{UnsupportedIcePanningStyle{5}}, "unsupported ice panning style 5"},
        {Error{UnsupportedWaterDropType{4}}, "unsupported water drop type 4"},
        {Error{InvalidMipLength{1, 16, 16, 255}},
         "mip 1 is 16x16 but contains 255 palette indices"},
        {Error{MissingMip{3}}, "texture has no mip at index 3"},
        {Error{PaletteIndexOutOfRange{4, 2}}, "palette index 4 is outside its 2 colors"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.message(), c.text);
        EXPECT_FALSE(c.error.source());
    }

    // debug() prints single-value errors in tuple form and multi-field errors in struct form,
    // naming each field.
    const Error style{UnsupportedIcePanningStyle{5}};
    EXPECT_EQ(style.debug(), "UnsupportedIcePanningStyle(5)");
    const Error spark{InvalidActiveFireSparkCoordinates{2, 9, 1, 8, 8}};
    EXPECT_EQ(spark.debug(),
              "InvalidActiveFireSparkCoordinates { index: 2, x: 9, y: 1, width: 8, height: 8 }");
    const Error count{NegativeCount{"mip pixels", -2, 31}};
    EXPECT_EQ(count.debug(), "NegativeCount { field: \"mip pixels\", value: -2, offset: 31 }");

    // A package failure keeps its own text, context and cause.
    auto inner =
        package::Error{package::Io{"x.u", std::make_error_code(std::errc::io_error)}}.with_context(
            "opening");
    // wrap keeps the package error's message and source, and its debug form only adds the
    // Package(...) wrapper around the inner one.
    const Error wrapped = wrap(inner);
    EXPECT_EQ(wrapped.message(), inner.message());
    EXPECT_EQ(wrapped.source(), inner.source());
    EXPECT_TRUE(wrapped.source());
    EXPECT_EQ(wrapped.debug(), "Package(" + inner.debug() + ")");
}

}  // namespace
}  // namespace quorvel::texture
