/*
 * Finds, reads and decodes the picture shown for each save slot. load_save_thumbnail chains the
 * steps: the slot must be flagged by save_slot_flags, and thumbnail_file opens the save to learn
 * its map and picks a file from a lower-cased listing of the Save folder. read_file then loads
 * that file under a size cap, decode_thumbnail_bmp turns it into RGBA pixels checked against the
 * GPU's limit, and upload_picture makes the texture. Each step's failure becomes an empty result,
 * so the caller only learns whether a picture exists.
 */
#include "game/app/ui/thumbnails.h"

#include <cstdint>
#include <fstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/text.h"
#include "base/try.h"
#include "game/app/save_files.h"

namespace quorvel::game {

namespace fs = std::filesystem;

namespace {

// An 8-bit picture as large as a GPU texture gets (16384 a side) fits in this; a larger file
// is not read into memory.
constexpr std::uint64_t max_thumbnail_file_bytes = std::uint64_t{256} << 20;

// Little-endian readers, matching how BMP headers store their fields. The caller must already have
// checked that at + 3 (or at + 1 for u16_at) lies inside `bytes`.
std::uint32_t u32_at(std::span<const std::byte> bytes, std::size_t at) {
    return std::to_integer<std::uint32_t>(bytes[at]) |
           std::to_integer<std::uint32_t>(bytes[at + 1]) << 8 |
           std::to_integer<std::uint32_t>(bytes[at + 2]) << 16 |
           std::to_integer<std::uint32_t>(bytes[at + 3]) << 24;
}
std::uint16_t u16_at(std::span<const std::byte> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[at]) |
                                      std::to_integer<unsigned>(bytes[at + 1]) << 8);
}

// Opening at the end makes tellg give the file's size, so an oversized file is refused before its
// buffer is allocated. A short read also gives nothing.
std::optional<std::vector<std::byte>> read_file(const fs::path& path) {
    std::ifstream in{path, std::ios::binary | std::ios::ate};
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0 || static_cast<std::uint64_t>(size) > max_thumbnail_file_bytes)
        return std::nullopt;
    std::vector<std::byte> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return bytes;
}

// The picture file for a slot: the level's own, else the default one; nothing when the Save
// folder cannot be listed or has neither.
std::optional<fs::path> thumbnail_file(const fs::path& game_root, const fs::path& saves_dir,
                                       std::size_t slot) {
    std::optional<std::string> stem;
    // A save that exists but does not parse (a Snapshot error) falls through with no stem and gets
    // the default picture. Any other error gives no picture.
    const auto saved = open_save(saves_dir, static_cast<std::uint32_t>(slot));
    if (saved)
        stem = thumbnail_map_stem(saved->map_identifier);
    else if (!saved.error().is<failure::Snapshot>())
        return std::nullopt;  // the file could not be read at all
    // A file that is no save still shows the default picture.
    const auto index = folder_index(game_root / "Save");
    if (!index) return std::nullopt;
    if (stem) {
        // The level's picture is looked up as "sgs <stem>.bmp" in the lower-cased index; because
        // the stem is lower-cased too, the match ignores ASCII case.
        if (const auto it = index->find(fmt::format("sgs {}.bmp", *stem)); it != index->end())
            return it->second;
    }
    if (const auto it = index->find("defaultgamesnap.bmp"); it != index->end())
        return it->second;
    return std::nullopt;
}

}  // namespace

SaveSlotFlags save_slot_flags(const fs::path& saves_dir) {
    SaveSlotFlags flags{};
    // The error_code overload of is_regular_file does not throw, so a filesystem error reads as no
    // save.
    for (std::size_t slot = 0; slot < flags.size(); ++slot) {
        std::error_code error;
        flags[slot] = fs::is_regular_file(
            save_file_path(saves_dir, static_cast<std::uint32_t>(slot)), error);
    }
    return flags;
}

std::string thumbnail_map_stem(std::string_view stored_map) {
    // Both separators are searched, so Windows-style and Unix-style stored paths give the same
    // stem. A name with neither separator is kept whole.
    if (const auto cut = stored_map.find_last_of("/\\"); cut != std::string_view::npos)
        stored_map.remove_prefix(cut + 1);
    if (stored_map.ends_with(".unr")) stored_map.remove_suffix(4);
    return base::ascii_lower(stored_map);
}

std::optional<FolderIndex> folder_index(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it{folder, error};
    if (error) return std::nullopt;
    FolderIndex index;
    // An error while stepping ends the listing early but keeps the entries already found. An error
    // opening the folder, by contrast, gives nothing.
    for (; it != fs::directory_iterator{}; it.increment(error)) {
        if (error) break;
        const std::string name = it->path().filename().string();
        if (!base::is_valid_utf8(name)) continue;
        index.insert_or_assign(base::ascii_lower(name), it->path());
    }
    return index;
}

std::expected<gui::RgbaImage, Error> decode_thumbnail_bmp(std::span<const std::byte> bytes,
                                                          std::uint32_t max_side) {
    // Header rules: at least 34 bytes, the "BM" signature, one plane, 8 bits a pixel and
    // compression 0. The offsets used are those of the BITMAPINFOHEADER layout, which starts at
    // byte 14.
    if (bytes.size() < 34 || bytes[0] != std::byte{'B'} || bytes[1] != std::byte{'M'} ||
        u16_at(bytes, 26) != 1 || u16_at(bytes, 28) != 8 || u32_at(bytes, 30) != 0)
        return fail(failure::ThumbnailNotBmp{});
    const auto width = static_cast<std::int32_t>(u32_at(bytes, 18));
    const auto height = static_cast<std::int32_t>(u32_at(bytes, 22));
    // Width must be positive. Height may be negative, which in BMP means the rows are stored top
    // row first.
    if (width < 1 || height == 0) return fail(failure::ThumbnailDimensions{width, height});
    // 64-bit throughout: |height| of -2^31 and a stride times rows past 2^32 stay exact.
    const std::uint64_t rows = height < 0 ? -std::int64_t{height} : std::int64_t{height};
    const bool top_down = height < 0;

    std::uint32_t colors = 256;
    // A palette count of zero, or a header too short to hold the count, means the full 256 entries
    // of an 8-bit picture.
    if (bytes.size() >= 50 && u32_at(bytes, 46) != 0) colors = u32_at(bytes, 46);
    // The palette follows the info header, whose own size is the field at byte 14, and each entry
    // takes 4 bytes. Example: a 40-byte header and 256 colours put the palette at bytes 54 to
    // 1078, and the pixels may start no earlier.
    const std::uint64_t palette_at = 14 + std::uint64_t{u32_at(bytes, 14)};
    const std::uint64_t palette_end = palette_at + 4 * std::uint64_t{colors};
    const std::uint64_t pixels_at = u32_at(bytes, 10);
    if (palette_end > pixels_at || palette_end > bytes.size())
        return fail(failure::ThumbnailPaletteTruncated{palette_end});
    // Rows are padded to a multiple of 4 bytes, so a width of 10 gives a stride of 12.
    const std::uint64_t stride = (std::uint64_t{static_cast<std::uint32_t>(width)} + 3) / 4 * 4;
    const std::uint64_t pixel_end = pixels_at + stride * rows;
    if (pixel_end > bytes.size())
        return fail(failure::ThumbnailPixelsTruncated{pixel_end, bytes.size()});
    // A picture the GPU cannot take is refused before its four bytes a pixel are made: a
    // large file would otherwise cost four times its size for nothing.
    if (std::uint64_t{static_cast<std::uint32_t>(width)} > max_side || rows > max_side)
        return fail(failure::ThumbnailTooLarge{static_cast<std::uint32_t>(width), rows, max_side});

    // Stride times rows fits in the file, so the picture is at most four times its size.
    gui::RgbaImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(rows), {}};
    image.pixels.resize(static_cast<std::size_t>(rows) * image.width * 4);
    std::uint8_t* out = image.pixels.data();
    for (std::uint64_t r = 0; r < rows; ++r) {
        // Output rows go top first, so a bottom-up file (positive height) is read starting from
        // its last stored row.
        const std::uint64_t stored = top_down ? r : rows - 1 - r;
        const std::byte* row = bytes.data() + pixels_at + stored * stride;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const auto index = std::to_integer<std::uint32_t>(row[x]);
            // An index beyond the palette's declared count fails the whole decode.
            if (index >= colors) return fail(failure::ThumbnailMissingColor{index, colors});
            // Palette entries are stored blue, green, red, so bytes 2, 1 and 0 give red, green and
            // blue, and alpha is set to 255.
            const std::size_t entry = palette_at + 4 * std::size_t{index};
            *out++ = std::to_integer<std::uint8_t>(bytes[entry + 2]);
            *out++ = std::to_integer<std::uint8_t>(bytes[entry + 1]);
            *out++ = std::to_integer<std::uint8_t>(bytes[entry]);
            *out++ = 255;
        }
    }
    return image;
}

std::optional<UiTexture> load_save_thumbnail(gui::TextureRegistry& registry,
                                             const SaveSlotFlags& flags, const fs::path& game_root,
                                             const fs::path& saves_dir, std::size_t slot) {
    // A slot outside the flags, or one without a save file, gives no picture without touching the
    // disk.
    if (slot >= flags.size() || !flags[slot]) return std::nullopt;
    const auto file = thumbnail_file(game_root, saves_dir, slot);
    if (!file) return std::nullopt;
    const auto bytes = read_file(*file);
    if (!bytes) return std::nullopt;
    // max_texture_size bounds both sides, so a picture the GPU could not hold is refused before
    // its RGBA buffer exists.
    auto image = decode_thumbnail_bmp(*bytes, registry.max_texture_size());
    if (!image) return std::nullopt;
    const std::uint32_t width = image->width, height = image->height;
    // The texture is named after the slot, e.g. "save-thumbnail-2" for slot 2.
    auto texture = upload_picture(registry, fmt::format("save-thumbnail-{}", slot),
                                  {std::move(*image), width, height});
    if (!texture) return std::nullopt;
    return std::move(*texture);
}

}  // namespace quorvel::game
