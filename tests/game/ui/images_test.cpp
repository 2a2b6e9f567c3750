/*
 * Tests the menu image loaders against Pics.utx, which Pictures writes into a temporary game
 * folder with its own Default.ini. Pictures adds palettes and textures to a TextureWriter; store()
 * then writes the package bytes and scans the folder. Every texture must therefore be added before
 * store() is called. The tests cover palette masking, the failure each loader reports, optional
 * textures, a DDS file standing in for a packaged texture, the GPU size limit, and the order of
 * numbered series.
 */
#include "game/app/ui/images.h"

#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "menu_fixture.h"
#include "support/dds_writer.h"
#include "support/game_folder.h"
#include "support/property_writer.h"
#include "support/texture_writer.h"

namespace quorvel::game {
namespace {

using Colors = std::vector<std::array<std::uint8_t, 4>>;

// Pics.utx in a game folder: textures of group "Icons" with palettes of their own package,
// unless a test names an imported one.
struct Pictures {
    support::GameFolder game;
    support::TextureWriter writer;
    // Declared after writer, so the writer exists when the group is made; every texture is written
    // into this group.
    std::int32_t group = writer.group("Icons");

    Pictures() {
        game.system_file("Default.ini",
                         support::GameFolder::default_ini("", {"../Textures/*.utx"}));
    }
    std::int32_t palette(const Colors& colors) { return writer.palette("Pal", colors); }
    void texture(std::string_view name, std::int32_t palette_ref, std::uint32_t w,
                 std::uint32_t h, std::vector<std::uint8_t> pixels) {
        auto props = writer.properties();
        props.object_value("Palette", palette_ref);
        std::vector<support::MipSpec> mips;
        // A zero width writes the texture without any mip level, which the NoMip case relies on.
        if (w > 0) mips.push_back({std::move(pixels), w, h});
        writer.texture(name, "Texture", props, {.mips = mips}, group);
    }
    package::PackageStore store() {
        // The package is written only here, so textures added after this call are not in the
        // returned store.
        game.file("Textures/Pics.utx", writer.bytes());
        auto scanned =
            package::PackageStore::scan_game_root_with_settings_dir(game.root(), game.settings());
        // A failed scan throws, since the helper returns the store itself rather than an expected
        // value.
        if (!scanned) throw std::runtime_error{scanned.error().message()};
        return std::move(*scanned);
    }
};

TEST(MenuImages, MaskedIndexZeroIsClearAndThePaletteAlphaIsIgnored) {
    Pictures pics;
    // Entries 0 and 1 have alpha 0 and entry 2 has 77, yet every unmasked pixel comes out opaque.
    const auto pal = pics.palette({{10, 20, 30, 0}, {200, 100, 50, 0}, {1, 2, 3, 77}});
    pics.texture("Dots", pal, 3, 1, {0, 1, 2});
    pics.texture("NoZero", pal, 2, 1, {1, 2});
    auto store = pics.store();

    const auto masked = load_color_image(store, "Pics.Icons.Dots", true);
    ASSERT_TRUE(masked) << masked.error().message();
    // Traced: index 0 masked gives 0,0,0,0; index 1 gives 200,100,50 with alpha 255 instead of 0;
    // index 2 gives 1,2,3,255.
    EXPECT_EQ(masked->image.pixels,
              (std::vector<std::uint8_t>{0, 0, 0, 0, 200, 100, 50, 255, 1, 2, 3, 255}));
    EXPECT_EQ(masked->width, 3u);
    const auto plain = load_color_image(store, "Pics.Icons.Dots", false);
    ASSERT_TRUE(plain);
    // Unmasked, index 0 keeps its palette colour and is made opaque.
    EXPECT_EQ(std::vector<std::uint8_t>(plain->image.pixels.begin(), plain->image.pixels.begin() + 4),
              (std::vector<std::uint8_t>{10, 20, 30, 255}));
    // Masking changes nothing where index 0 is not used.
    EXPECT_EQ(load_color_image(store, "Pics.Icons.NoZero", true)->image.pixels,
              load_color_image(store, "Pics.Icons.NoZero", false)->image.pixels);
}

TEST(MenuImages, FailuresNameTheTexture) {
    Pictures pics;
    const auto pal = pics.palette({{1, 1, 1, 255}});
    // A palette imported from another package, which the loader refuses for a packaged texture.
    const auto foreign = pics.writer.package().import_object(
        {.class_package = "Engine", .class_name = "Palette", .package = 0, .object_name = "Other"});
    pics.texture("Foreign", foreign, 1, 1, {0});
    pics.texture("NoMip", pal, 0, 0, {});
    // Pixel index 5 points past the single-entry palette, so decoding fails.
    pics.texture("Stray", pal, 1, 1, {5});
    auto store = pics.store();
    gui::TextureRegistry registry;

    const auto missing = load_texture(registry, store, "Pics.Icons.Gone", true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "shipped UI texture Pics.Icons.Gone is missing");
    const auto foreign_palette = load_texture(registry, store, "Pics.Icons.Foreign", true);
    ASSERT_FALSE(foreign_palette);
    EXPECT_EQ(foreign_palette.error().message(),
              "shipped UI texture Pics.Icons.Foreign has a non-local palette");
    EXPECT_TRUE(foreign_palette.error().is<failure::NonLocalPalette>());
    const auto stray = load_texture(registry, store, "Pics.Icons.Stray", false);
    ASSERT_FALSE(stray);
    EXPECT_TRUE(stray.error().is<failure::UiTextureDecode>()) << stray.error().message();

    // An optional texture that is not there is nothing; one that is there but unusable fails.
    const auto absent = load_optional_texture(registry, store, "Pics.Icons.Gone", true);
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
    const auto no_mip = load_optional_texture(registry, store, "Pics.Icons.NoMip", true);
    ASSERT_FALSE(no_mip);
    EXPECT_EQ(no_mip.error().message(), "shipped UI texture has no mip");
    // None of these failed or absent loads left a texture in the registry.
    EXPECT_EQ(registry.size(), 0u);
}

TEST(MenuImages, AReplacementFileKeepsThePackagedSize) {
    Pictures pics;
    const auto foreign = pics.writer.package().import_object(
        {.class_package = "Engine", .class_name = "Palette", .package = 0, .object_name = "Other"});
    // The packaged texture alone would fail on its foreign palette; the DDS file placed beside it
    // at the group's path supplies the pixels instead.
    pics.texture("Big", foreign, 256, 256, std::vector<std::uint8_t>(256 * 256, 0));
    const auto red = support::rgb565(31, 0, 0);
    pics.game.file("Textures/Pics/Icons/big.DDS",
                   support::DdsWriter{512, 512}
                       .mip_count(1)
                       .levels(1, [&](auto, auto, auto) { return support::bc1_block(red, red); })
                       .bytes());
    auto store = pics.store();
    gui::TextureRegistry registry;
    // Taken before the palette is looked at, so a foreign palette does not matter.
    const auto texture = load_texture(registry, store, "Pics.Icons.Big", true);
    ASSERT_TRUE(texture) << texture.error().message();
    // The picture is 512 pixels wide, yet its drawn size stays the packaged 256 by 256.
    EXPECT_EQ(texture->texture.pixel_width(), 512u);
    EXPECT_EQ(texture->width, 256.0f);
    EXPECT_EQ(texture->height, 256.0f);
    EXPECT_EQ(texture->texture.width(), 256.0f);

    // A picture larger than the GPU takes is refused before it is uploaded.
    registry.set_max_texture_size(256);
    const auto too_large = load_texture(registry, store, "Pics.Icons.Big", true);
    ASSERT_FALSE(too_large);
    EXPECT_EQ(too_large.error().message(),
              "menu picture Pics.Icons.Big is 512x512 pixels, larger than the GPU's largest "
              "texture of 256 pixels a side");
}

TEST(MenuImages, UploadRefusesPicturesWithoutPixels) {
    gui::TextureRegistry registry;
    // A picture with no pixel bytes is refused before anything is registered.
    const auto empty = upload_picture(registry, "Nothing", {{0, 4, {}}, 0, 4});
    ASSERT_FALSE(empty);
    EXPECT_TRUE(empty.error().is<failure::EmptyUiPicture>()) << empty.error().message();
    EXPECT_EQ(registry.size(), 0u);
}

TEST(MenuImages, SeriesAreInMemberOrderAndFailOnAMissingMember) {
    Pictures pics;
    const auto pal = pics.palette({{1, 1, 1, 255}, {2, 2, 2, 255}});
    pics.texture("Tile2", pal, 1, 1, {1});
    pics.texture("Tile1", pal, 2, 1, {1, 1});
    pics.texture("Tile3", pal, 3, 1, {1, 1, 1});
    auto store = pics.store();
    gui::TextureRegistry registry;
    // Members are the base name with numbers 1 to 3 appended, returned in number order.
    const auto series = load_texture_series(registry, store, "Pics.Icons.Tile", 1, 3, false);
    ASSERT_TRUE(series) << series.error().message();
    ASSERT_EQ(series->size(), 3u);
    // Member 1 first, whatever order the package lists them in.
    EXPECT_EQ((*series)[0].width, 2.0f);
    EXPECT_EQ((*series)[1].width, 1.0f);
    EXPECT_EQ((*series)[2].texture.name(), "Pics.Icons.Tile3");
    // Asking up to 4 fails on the first number with no texture, and the message names it.
    const auto longer = load_texture_series(registry, store, "Pics.Icons.Tile", 1, 4, false);
    ASSERT_FALSE(longer);
    EXPECT_EQ(longer.error().message(), "shipped UI texture Pics.Icons.Tile4 is missing");
}

}  // namespace
}  // namespace quorvel::game
