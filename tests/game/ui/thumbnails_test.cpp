/*
 * Checks the save-thumbnail BMP reader and the save-slot picture lookup against files made by
 * BmpWriter and SaveFileWriter. decode_thumbnail_bmp turns an uncompressed 8-bit palette BMP,
 * stored bottom-up or top-down, into four RGBA bytes a pixel. It refuses anything else with a
 * fixed message, and it refuses sides above the given GPU limit before any pixels are made.
 * load_save_thumbnail reduces a slot's map name with thumbnail_map_stem and looks for that level's
 * picture in the game's Save folder. If that picture is absent, it falls back to
 * defaultgamesnap.bmp.
 */
#include "game/app/ui/thumbnails.h"

#include <climits>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "game/app/save_files.h"
#include "menu_fixture.h"
#include "support/allocation_counter.h"
#include "support/bmp_writer.h"
#include "support/save_file_writer.h"

namespace quorvel::game {
namespace {

namespace fs = std::filesystem;
using support::BmpWriter;

// Four palette colours; the last is not grey, so the expected pixels show its red, green and blue
// in that order, followed by alpha 255.
const std::vector<BmpWriter::Color> grey4{{0, 0, 0}, {80, 80, 80}, {160, 160, 160}, {250, 0, 5}};
// Three texels wide, so each stored row has one padding byte.
const std::vector<std::vector<std::uint8_t>> rows{{0, 1, 2}, {3, 2, 1}};
// The largest texture side of the GPU the tests draw on.
constexpr std::uint32_t gpu_side = 16384;

// Indices {0,1,2} over {3,2,1} become black, 80, 160, then (250, 0, 5), 160, 80, with rows in the
// writer's order and the padding byte dropped.
TEST(ThumbnailBmp, ReadsEitherRowOrderWithPaddedRows) {
    const auto bottom_up = decode_thumbnail_bmp(BmpWriter{3, rows, grey4}.bytes(), gpu_side);
    ASSERT_TRUE(bottom_up) << bottom_up.error().message();
    EXPECT_EQ(bottom_up->width, 3u);
    EXPECT_EQ(bottom_up->height, 2u);
    EXPECT_EQ(bottom_up->pixels,
              (std::vector<std::uint8_t>{0, 0, 0, 255, 80, 80, 80, 255, 160, 160, 160, 255,  //
                                         250, 0, 5, 255, 160, 160, 160, 255, 80, 80, 80, 255}));
    const auto top_down = decode_thumbnail_bmp(BmpWriter{3, rows, grey4}.top_down().bytes(), gpu_side);
    ASSERT_TRUE(top_down);
    EXPECT_EQ(top_down->pixels, bottom_up->pixels);
    // A colour count of 0 means 256 colours.
    std::vector<BmpWriter::Color> full(256, {9, 9, 9});
    EXPECT_TRUE(decode_thumbnail_bmp(BmpWriter{3, rows, full}.color_count(0).bytes(), gpu_side));
}

TEST(ThumbnailBmp, RefusesWhatItDoesNotRead) {
    // The valid file is 14 + 40 header bytes, plus 16 palette bytes (4 colours × 4), plus two rows
    // padded to 4 bytes, 78 in all. Cutting it to 77 therefore loses one pixel byte. 33 bytes ends
    // inside the compression field, and 46 stops where the colour count would start.
    const auto valid = BmpWriter{3, rows, grey4};
    // A height of −2^31 and a width of INT32_MAX are both reported as truncated pixels. In the
    // last case, one row 0,1,3 with a colour count of 3 uses index 3, which equals the count.
    const struct {
        const char* name;
        std::vector<std::byte> bytes;
        std::string message;
    } cases[] = {
        {"24 bits", BmpWriter{valid}.bits(24).bytes(), "save thumbnail is not an uncompressed 8-bit BMP"},
        {"run-length", BmpWriter{valid}.compression(1).bytes(), "save thumbnail is not an uncompressed 8-bit BMP"},
        {"two planes", BmpWriter{valid}.planes(2).bytes(), "save thumbnail is not an uncompressed 8-bit BMP"},
        {"33 bytes", BmpWriter{valid}.truncate_to(33).bytes(), "save thumbnail is not an uncompressed 8-bit BMP"},
        {"no width", BmpWriter{valid}.width(0).bytes(), "save thumbnail has invalid dimensions"},
        {"no height", BmpWriter{valid}.height(0).bytes(), "save thumbnail has invalid dimensions"},
        {"height -2^31", BmpWriter{valid}.height(INT32_MIN).bytes(), "save thumbnail pixels are truncated"},
        {"huge width", BmpWriter{valid}.width(INT32_MAX).bytes(), "save thumbnail pixels are truncated"},
        {"pixels cut", BmpWriter{valid}.truncate_to(14 + 40 + 16 + 7).bytes(), "save thumbnail pixels are truncated"},
        {"palette past the pixels", BmpWriter{valid}.color_count(5).bytes(), "save thumbnail palette is truncated"},
        {"46 bytes, so 256 colours", BmpWriter{valid}.truncate_to(46).bytes(), "save thumbnail palette is truncated"},
        {"index = colour count", BmpWriter{3, {{0, 1, 3}}, grey4}.color_count(3).pixel_offset(14 + 40 + 16).bytes(),
         "save thumbnail uses a missing palette color"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = decode_thumbnail_bmp(c.bytes, gpu_side);
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error().message(), c.message);
    }
    // Any cut or flipped byte of a valid file is an error or a picture, never a crash.
    const auto bytes = valid.bytes();
    // Every prefix, from empty to the whole file.
    for (std::size_t n = 0; n <= bytes.size(); ++n)
        (void)decode_thumbnail_bmp(std::span{bytes}.first(n), gpu_side);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto flipped = bytes;
        // XOR with 0xA5 changes four bits of byte i.
        flipped[i] ^= std::byte{0xA5};
        (void)decode_thumbnail_bmp(flipped, gpu_side);
    }
}

// A picture the GPU cannot take costs no pixels: its sides are checked before the four bytes a
// pixel are made, and a picture exactly at the limit still reads.
TEST(ThumbnailBmp, APictureWiderOrTallerThanTheGpuTakesIsRefusedBeforeItsPixelsAreMade) {
    // A 4096 × 1 and a 1 × 600 picture, each tried with a limit one below its long side and with a
    // limit equal to it.
    const std::vector<std::vector<std::uint8_t>> wide{std::vector<std::uint8_t>(4096, 1)};
    const auto wide_file = BmpWriter{4096, wide, grey4}.bytes();
    const auto tall_file = BmpWriter{1, std::vector<std::vector<std::uint8_t>>(600, {2}), grey4}.bytes();
    struct Case {
        const char* name;
        const std::vector<std::byte>& file;
        std::uint32_t max_side;
        bool read;
    };
    const Case cases[] = {
        {"wider", wide_file, 4095, false},
        {"as wide", wide_file, 4096, true},
        {"taller", tall_file, 599, false},
        {"as tall", tall_file, 600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::expected<gui::RgbaImage, Error>> image;
        const std::size_t peak =
            support::peak_allocated_bytes([&] { image = decode_thumbnail_bmp(c.file, c.max_side); });
        ASSERT_EQ(image->has_value(), c.read);
        if (c.read) continue;
        EXPECT_EQ(image->error().message(),
                  fmt::format("save thumbnail is {}x{} pixels, larger than the GPU's largest "
                              "texture of {} pixels a side",
                              c.file == wide_file ? 4096 : 1, c.file == wide_file ? 1 : 600,
                              c.max_side));
        // The 4096-wide file would need 4096 × 4 = 16384 bytes of RGBA and the 600-tall one 2400
        // bytes, both above the 1024-byte peak allowed.
        EXPECT_LT(peak, 1024u) << "no pixels were made";
    }
}

// The stem is the part after the last / or \, lower-cased, with a lower-case .unr ending removed.
// An upper-case ending stays, and a bare folder or a bare ending gives an empty stem.
TEST(ThumbnailBmp, MapStems) {
    EXPECT_EQ(thumbnail_map_stem("Maps\\Lev_Tut1.unr"), "lev_tut1");
    EXPECT_EQ(thumbnail_map_stem("Maps/Lev_Tut1.unr"), "lev_tut1");
    EXPECT_EQ(thumbnail_map_stem("Lev_Tut1.UNR"), "lev_tut1.unr");
    EXPECT_EQ(thumbnail_map_stem("Maps/"), "");
    EXPECT_EQ(thumbnail_map_stem(".unr"), "");
}

// A played game's Save folder and a settings Saves folder with saves of given maps.
struct SaveSlots {
    support::TempDir dir;
    // The game folder whose Save subfolder holds the pictures; `saves` holds the save<slot>.usa
    // files.
    fs::path root = dir.path() / "Game";
    fs::path saves = dir.path() / "Saves";
    gui::TextureRegistry registry;

    // Writes save<slot>.usa with a header naming `map` and six empty lists, which slot 0 shows is
    // read as a save.
    void save(std::size_t slot, std::string_view map) const {
        write(saves / fmt::format("save{}.usa", slot),
              support::SaveFileWriter{}.header(map).empty_lists(6).bytes());
    }
    static void write(const fs::path& path, std::span<const std::byte> bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream{path, std::ios::binary}.write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    // A one-row picture `width` texels wide, so the loaded texture's width tells which file was
    // used.
    void picture(std::string_view name, std::int32_t width) const {
        write(root / "Save" / name, BmpWriter{width, {std::vector<std::uint8_t>(width, 1)}, grey4}.bytes());
    }
    // The slot flags are read afresh from the saves folder on every call.
    std::optional<UiTexture> thumbnail(std::size_t slot) {
        return load_save_thumbnail(registry, save_slot_flags(saves), root, saves, slot);
    }
};

// Slot 0 finds its level's picture, while slot 1's map keeps its upper-case ending and falls back
// to the default. Slot 2 has a bad magic yet counts as a save and also shows the default. Slot 3
// is a folder and slot 4 is missing. Slot 5's level picture is overwritten with 40 zero bytes.
TEST(SaveThumbnails, TheLevelsPictureOrTheDefault) {
    SaveSlots slots;
    slots.picture("SGS LEV_TUT1.BMP", 5);
    slots.picture("defaultgamesnap.bmp", 7);
    slots.picture("sgs lev_tut2.bmp", 3);
    slots.save(0, "Maps/Lev_Tut1.unr");
    slots.save(1, "Maps/Lev_Tut1.UNR");  // keeps its ending: no such picture
    slots.write(slots.saves / "save2.usa", support::SaveFileWriter{}.magic("JUNK").bytes());
    fs::create_directories(slots.saves / "save3.usa");
    slots.save(5, "Maps/Lev_Tut2.unr");
    slots.write(slots.root / "Save" / "sgs lev_tut2.bmp", std::vector<std::byte>(40));

    // The flags mark slots 0, 1, 2 and 5: a file counts whatever its content, a folder does not.
    EXPECT_EQ(save_slot_flags(slots.saves), (SaveSlotFlags{true, true, true, false, false, true}));
    const auto own = slots.thumbnail(0);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->width, 5.0f);
    EXPECT_EQ(own->texture.name(), "save-thumbnail-0");
    EXPECT_EQ(slots.thumbnail(1)->width, 7.0f) << "the default picture";
    EXPECT_EQ(slots.thumbnail(2)->width, 7.0f) << "an unreadable save shows the default";
    EXPECT_FALSE(slots.thumbnail(3)) << "a folder is no save";
    EXPECT_FALSE(slots.thumbnail(4));
    EXPECT_FALSE(slots.thumbnail(5)) << "a broken picture of the level hides it, no default";

    // Removing the Save folder removes the default picture too.
    fs::remove_all(slots.root / "Save");
    EXPECT_FALSE(slots.thumbnail(0)) << "without the Save folder, no picture at all";
}

}  // namespace
}  // namespace quorvel::game
