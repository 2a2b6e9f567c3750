/*
 * Checks that decoding a package with a palette and four texture exports, and briefly running
 * whatever animations decode, survives truncated and bit-flipped export payloads. fixture writes
 * the package through TextureWriter for a given version. exercise decodes one export and drives
 * its fire, water or ice animation when the canvas is small. The two tests feed exercise every
 * prefix of each payload and every byte of each export flipped with three masks.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "support/byte_writer.h"
#include "support/texture_writer.h"
#include "texture/fire.h"
#include "texture/ice.h"
#include "texture/palette.h"
#include "texture/texture.h"
#include "texture/water.h"

namespace quorvel::texture {
namespace {

using support::mip_of;

// One of each kind of export, with most properties set: palette 0, plain 1, fire 2, wet 3
// (showing export 1), ice 4.
support::TextureWriter fixture(std::uint16_t version) {
    support::TextureWriter w{version};
    const std::array<std::array<std::uint8_t, 4>, 2> colors{{{1, 2, 3, 4}, {5, 6, 7, 8}}};
    // Each texture export refers to this two-colour palette.
    const auto palette = w.palette("Pal", colors);

    auto plain = w.properties();
    plain.object_value("Palette", palette)
        .int_value("USize", 8)
        .int_value("VSize", 8)
        .bool_value("bMasked", true)
        .float_value("DrawScale", 2.0f);
    // The plain export has two mip levels and is reused as the wet source and as both ice inputs.
    const auto source =
        w.texture("Plain", "Texture", plain, {.mips = {mip_of(8, 8), mip_of(4, 4)}});

    auto fire = w.properties();
    fire.object_value("Palette", palette)
        .int_value("UClamp", 16)
        .int_value("VClamp", 16)
        .int_value("SparksLimit", 6)
        .int_value("NumSparks", 3)
        .byte_value("RenderHeat", 200)
        .bool_value("bRising", true);
    // Three eight-byte sparks match NumSparks 3.
    w.texture("Fire", "FireTexture", fire,
              {.mips = {mip_of(16, 16)},
               .sparks = std::vector<std::array<std::uint8_t, 8>>{{4, 200, 3, 3, 1, 2, 3, 4},
                                                                  {23, 90, 8, 8, 5, 250, 2, 9},
                                                                  {29, 70, 1, 9, 7, 8, 9, 1}}});

    auto wet = w.properties();
    wet.object_value("Palette", palette)
        .object_value("SourceTexture", source)
        .int_value("NumDrops", 2)
        .struct_tag("Drops", "ADrop",
                    support::ByteWriter{}.u8(1).u8(9).u8(30).u8(40).u32(0x05000000).take())
        .struct_tag("Drops", "ADrop",
                    support::ByteWriter{}.u8(16).u8(200).u8(0).u8(0).u32(0x80000000).take(), [] {
                        support::TagOptions o;
                        o.array_index = 1;
                        return o;
                    }());
    w.texture("Wet", "WetTexture", wet, {.mips = {mip_of(8, 8)}});

    auto ice = w.properties();
    ice.object_value("Palette", palette)
        .object_value("GlassTexture", source)
        .object_value("SourceTexture", source)
        .byte_value("PanningStyle", 2)
        .byte_value("HorizPanSpeed", 140)
        .bool_value("MoveIce", false);
    w.texture("Ice", "IceTexture", ice, {.mips = {mip_of(8, 8)}});
    return w;
}

// Decodes export `index` and, when it decodes to something small, runs its animation a
// little: any outcome but a crash is fine.
void exercise(const package::Package& pkg, std::size_t index) {
    // Index 0 is the palette in fixture's write order, and it has no animation to run.
    if (index == 0) {
        (void)Palette::decode(pkg, index);
        return;
    }
    const auto t = Texture::decode(pkg, index);
    if (!t || t->mips.empty()) return;
    const MipLevel& canvas = t->mips.front();
    // Larger canvases are decoded but not animated, which bounds the work in each of the many
    // runs.
    if (canvas.width > 64 || canvas.height > 64) return;
    const Palette palette{std::vector<Color>(256)};
    (void)t->rgba(0, palette, true);
    if (t->fire) {
        // The fixed seed 7 makes the fire steps repeat from run to run.
        auto fire = t->fire->animate_unprimed(canvas.width, canvas.height, 0, 0, 0);
        FireRng rng{7};
        if (fire)
            for (int i = 0; i < 4; ++i) fire->step(rng);
    }
    if (t->wet) {
        auto water =
            t->wet->animate(canvas.width, canvas.height, canvas.width, canvas.height, canvas.data);
        // Both the result and the value it holds are checked before tick is called.
        if (water && *water) (*water)->tick(0.1f);
    }
    if (t->ice) {
        // The canvas data serves as both source and glass, with 2 priming steps and zero rates.
        auto ice = t->ice->animate(canvas.width, canvas.height, canvas.width, canvas.height, 0, 0,
                                   canvas.data, canvas.width, canvas.height, canvas.data, 2);
        if (ice) ice->tick(0.1f);
    }
}

TEST(TextureRobustness, EveryCutOfEveryExport) {
    // Version 62 has no absolute offsets inside payloads, so a payload can be cut in place.
    const auto whole = fixture(62);
    const auto pkg = whole.open();
    for (std::size_t index = 0; index < 5; ++index) {
        // The payload is copied out before any cut, because each cut rewrites the payload in a
        // fresh copy of the writer.
        const auto data = pkg.export_reader(index).value().data();
        const std::vector<std::byte> payload(data.begin(), data.end());
        SCOPED_TRACE(index);
        // The whole export must decode, so each failure below comes from the cut alone.
        if (index == 0)
            ASSERT_TRUE(Palette::decode(pkg, index));
        else
            ASSERT_TRUE(Texture::decode(pkg, index))
                << Texture::decode(pkg, index).error().message();
        exercise(pkg, index);
        // Every strict prefix, from empty to one byte short, must still open as a package but fail
        // to decode.
        for (std::size_t len = 0; len < payload.size(); ++len) {
            auto cut = whole;
            cut.package().payload(index, {payload.begin(), payload.begin() + len});
            const auto opened = package::Package::from_bytes(cut.bytes(), "Cut.u");
            ASSERT_TRUE(opened) << opened.error().message();
            if (index == 0)
                EXPECT_FALSE(Palette::decode(*opened, index)) << len;
            else
                EXPECT_FALSE(Texture::decode(*opened, index)) << len;
        }
    }
}

TEST(TextureRobustness, FlippedBytes) {
    // Every byte of every export's serialized range is XORed with 0x01, 0x80 and 0xFF in turn.
    // Nothing is asserted: a package that fails to open is skipped, and any decode outcome passes
    // as long as exercise returns.
    for (const std::uint16_t version : {62, 69}) {
        SCOPED_TRACE(version);
        const auto file = fixture(version).bytes();
        const auto pkg = package::Package::from_bytes(file, "Flip.u").value();
        for (std::size_t index = 0; index < 5; ++index) {
            const auto& entry = pkg.summary.exports[index];
            const std::size_t start = entry.serial_offset.value();
            for (std::size_t at = start; at < start + entry.serial_size; ++at) {
                for (const std::uint8_t mask : {0x01, 0x80, 0xFF}) {
                    auto flipped = file;
                    flipped[at] ^= static_cast<std::byte>(mask);
                    const auto opened = package::Package::from_bytes(std::move(flipped), "Flip.u");
                    if (opened) exercise(*opened, index);
                }
            }
        }
    }
}

}  // namespace
}  // namespace quorvel::texture
