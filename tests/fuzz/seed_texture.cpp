// Seeds of textures: a palette, plain textures with mips, and a fire, a water and an ice
// texture wired to their source and glass textures, at the layouts with and without lazy
// array ends.

#include "fuzz/seed_corpus.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/byte_writer.h"
#include "support/property_writer.h"
#include "support/texture_writer.h"

namespace quorvel::fuzz {

using support::ByteWriter;
using support::TagOptions;
using support::TextureWriter;
using support::mip_of;

void add_texture_seeds(Corpus& corpus) {
    for (const std::uint16_t version : {61, 69}) {
        TextureWriter w{version};
        std::vector<std::array<std::uint8_t, 4>> colors;
        // Entry i is (i, 255 - i, i, 255): the first and third bytes rise with i, the second falls
        // and the fourth stays 255.
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<std::uint8_t>(i);
            colors.push_back({v, static_cast<std::uint8_t>(255 - v), v, 255});
        }
        // Each palette call returns a reference that the Palette tags below store as object
        // values.
        const auto palette = w.palette("Pal", colors);
        // A second palette of only four value-initialised entries, used by the glass texture.
        const auto small = w.palette("Short", std::vector<std::array<std::uint8_t, 4>>(4));

        auto plain = w.properties();
        plain.object_value("Palette", palette)
            .int_value("USize", 8)
            .int_value("VSize", 8)
            .bool_value("bMasked", true)
            .float_value("DrawScale", 0.5f)
            .object_value("AnimNext", 0);
        // Plain has three mips, 8x8, 4x4 and 1x1, and later serves as the source texture of both
        // the water and the ice.
        const auto source = w.texture("Plain", "Texture", plain,
                                      {.mips = {mip_of(8, 8), mip_of(4, 4, 3), mip_of(1, 1)}});
        auto glass_props = w.properties();
        glass_props.object_value("Palette", small).bool_value("bTwoSided", true);
        const auto glass = w.texture("Glass", "Texture", glass_props, {.mips = {mip_of(16, 16)}});

        auto fire = w.properties();
        fire.object_value("Palette", palette)
            .int_value("SparksLimit", 8)
            .int_value("NumSparks", 3)
            .byte_value("SparkType", 4)
            .byte_value("RenderHeat", 200)
            .bool_value("bRising", true)
            .byte_value("PrimeCount", 3)
            .float_value("MinFrameRate", 10.0f)
            .float_value("MaxFrameRate", 30.0f);
        // NumSparks 3 matches the three eight-byte spark records written here, under a SparksLimit
        // of 8.
        w.texture("Fire", "FireTexture", fire,
                  {.mips = {mip_of(32, 32)},
                   .sparks = std::vector<std::array<std::uint8_t, 8>>{
                       {0, 200, 10, 20, 1, 2, 3, 4},
                       {22, 255, 5, 5, 40, 30, 20, 10},
                       {35, 128, 16, 31, 9, 9, 9, 9}}});

        auto wet = w.properties();
        // The second Drops tag carries array index 1, so the two ADrop structs fill two slots, as
        // NumDrops 2 states.
        TagOptions second;
        second.array_index = 1;
        wet.object_value("Palette", palette)
            .object_value("SourceTexture", source)
            .int_value("NumDrops", 2)
            .struct_tag("Drops", "ADrop",
                        ByteWriter{}.u8(1).u8(9).u8(30).u8(40).u32(0x05000000).take())
            .struct_tag("Drops", "ADrop",
                        ByteWriter{}.u8(16).u8(200).u8(64).u8(64).u32(0x80000000).take(), second);
        w.texture("Water", "WetTexture", wet, {.mips = {mip_of(16, 16)}});

        auto ice = w.properties();
        // Ice references both textures built above: the glass one with its short palette and the
        // plain source.
        ice.object_value("Palette", palette)
            .object_value("GlassTexture", glass)
            .object_value("SourceTexture", source)
            .byte_value("PanningStyle", 1)
            .byte_value("TimeMethod", 1)
            .bool_value("MoveIce", true)
            .float_value("UDisplace", 3.0f);
        w.texture("Ice", "IceTexture", ice, {.mips = {mip_of(16, 16)}});

        const std::string name = "textures_v" + std::to_string(version);
        // The same bytes seed the texture, procedural texture and palette targets alike.
        const auto bytes = w.bytes();
        corpus.add_package("texture", name, bytes);
        corpus.add_package("texture_procedural", name, bytes);
        corpus.add_package("palette", name, bytes);
    }
}

}  // namespace quorvel::fuzz
