/*
 * Tests screenshot naming, BMP encoding and the GPU readback that feeds them. Names are the lowest
 * free Shot number, or Snap followed by the request's number, in a folder made on demand.
 * write_screenshot_file writes through a .tmp sibling and moves to the next free name rather than
 * replace a file. encode_screenshot_bmp turns rows padded to 256 bytes into a top-down 32-bit BMP.
 * The GPU tests call prepare_screenshots while recording a frame, submit the encoder, and then
 * call write_screenshot for each readback.
 */
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "game/app/screenshots.h"
#include "gpu_fixture.h"
#include "support/temp_dir.h"

namespace quorvel::game {
namespace {

namespace fs = std::filesystem;

// The whole file as bytes; an unreadable file gives an empty vector.
std::vector<std::byte> read_file(const fs::path& path) {
    std::ifstream in{path, std::ios::binary};
    std::vector<char> chars{std::istreambuf_iterator<char>{in}, {}};
    std::vector<std::byte> out(chars.size());
    std::memcpy(out.data(), chars.data(), chars.size());
    return out;
}

void touch(const fs::path& path, const std::string& text = "x") {
    std::ofstream{path, std::ios::binary} << text;
}

// Reads four bytes at the offset as a little-endian 32-bit value, the byte order of BMP header
// fields.
std::uint32_t u32_at(std::span<const std::byte> bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= std::to_integer<std::uint32_t>(bytes[at + i]) << (8 * i);
    return v;
}

// Each value is cast to one byte, so the lists can be written as numbers.
std::vector<std::byte> bytes(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (const int v : values) out.push_back(std::byte(v));
    return out;
}

TEST(Screenshots, RowsArePaddedTo256Bytes) {
    // Width times four rounded up to a multiple of 256: 65 pixels take 260 bytes and pad to 512;
    // 640 pixels take 2560 bytes, already a multiple.
    const std::pair<std::uint32_t, std::uint64_t> cases[] = {
        {1, 256}, {64, 256}, {65, 512}, {640, 2560}, {1920, 7680}};
    for (const auto& [width, row] : cases) EXPECT_EQ(screenshot_row_bytes(width), row) << width;
}

TEST(Screenshots, NamesFillGapsAndGrowPastFourDigits) {
    support::TempDir dir;
    const auto folder = dir.path() / "Settings" / "Screenshots";  // made with its parents
    // The folder and its missing parents are made on the first call.
    auto path = next_screenshot_path(folder, std::nullopt);
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(*path, folder / "Shot0000.bmp");

    // With 0000 to 0002 taken the next is 0003; once 0000 is removed, the lowest free number is
    // used again.
    for (const auto* name : {"Shot0000.bmp", "Shot0001.bmp", "Shot0002.bmp"}) touch(folder / name);
    EXPECT_EQ(next_screenshot_path(folder, std::nullopt).value(), folder / "Shot0003.bmp");
    fs::remove(folder / "Shot0000.bmp");
    EXPECT_EQ(next_screenshot_path(folder, std::nullopt).value(), folder / "Shot0000.bmp");

    // A dangling link still takes its name.
    fs::create_symlink(folder / "nowhere", folder / "Shot0000.bmp");
    // A link that points nowhere still counts as taken, so names are tested without following
    // links. A snap request puts its number 3 in front of the counter, giving Snap30000.
    EXPECT_EQ(next_screenshot_path(folder, std::nullopt).value(), folder / "Shot0003.bmp");

    // Snaps put their number before the counter.
    EXPECT_EQ(next_screenshot_path(folder, 3u).value(), folder / "Snap30000.bmp");

    const auto full = dir.path() / "full";
    fs::create_directories(full);
    // With all 10000 four-digit names taken, the counter goes on to five digits.
    for (int i = 0; i < 10000; ++i) touch(full / fmt::format("Shot{:04}.bmp", i), "");
    EXPECT_EQ(next_screenshot_path(full, std::nullopt).value(), full / "Shot10000.bmp");
}

TEST(Screenshots, AFolderThatCannotBeMadeIsNamed) {
    support::TempDir dir;
    touch(dir.path() / "file");
    const auto folder = dir.path() / "file" / "Screenshots";
    // The parent is a regular file, so the folder cannot be made and the error names it.
    const auto path = next_screenshot_path(folder, std::nullopt);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message(), "could not create " + folder.string());
}

TEST(Screenshots, BmpFilesAreTopDownBgraWithOpaqueAlpha) {
    // Two rows of two RGBA pixels, each row padded to 12 bytes.
    const auto rows = bytes({10, 20, 30, 0, 1, 2, 3, 4, 99, 99, 99, 99,  //
                             5, 6, 7, 8, 9, 10, 11, 12, 99, 99, 99, 99});
    // Arguments: the padded rows, a 12-byte row pitch, width 2, height 2, and false for RGBA
    // input.
    const auto file = encode_screenshot_bmp(rows, 12, 2, 2, false);
    ASSERT_TRUE(file) << file.error().message();
    // A 14-byte file header plus a 40-byte info header make 54, then 2×2 pixels × 4 bytes make 16;
    // the padding bytes are not copied.
    ASSERT_EQ(file->size(), 54u + 16u);
    EXPECT_EQ(file->at(0), std::byte{'B'});
    EXPECT_EQ(file->at(1), std::byte{'M'});
    // The total size is 70, and pixel data starts at 54.
    EXPECT_EQ(u32_at(*file, 2), 70u);
    EXPECT_EQ(u32_at(*file, 10), 54u);
    EXPECT_EQ(u32_at(*file, 14), 40u);
    EXPECT_EQ(u32_at(*file, 18), 2u);
    // A negative height of -2 marks the rows as top-down, so rows are written in readback order.
    EXPECT_EQ(static_cast<std::int32_t>(u32_at(*file, 22)), -2);
    // One plane and 32 bits per pixel share a single 32-bit read; compression at 30 is 0 and the
    // image size at 34 is 16.
    EXPECT_EQ(u32_at(*file, 26), 1u | (32u << 16));  // planes, bits per pixel
    EXPECT_EQ(u32_at(*file, 30), 0u);
    EXPECT_EQ(u32_at(*file, 34), 16u);
    const std::vector<std::byte> pixels(file->begin() + 54, file->end());
    // Red and blue swap, alpha becomes 255 whatever the source held, and the 99 padding bytes are
    // dropped.
    EXPECT_EQ(pixels, bytes({30, 20, 10, 255, 3, 2, 1, 255, 7, 6, 5, 255, 11, 10, 9, 255}));

    // A BGRA frame keeps its byte order.
    const auto bgra = encode_screenshot_bmp(bytes({1, 2, 3, 4}), 4, 1, 1, true);
    ASSERT_TRUE(bgra);
    EXPECT_EQ(std::vector<std::byte>(bgra->begin() + 54, bgra->end()), bytes({1, 2, 3, 255}));

    // 640 x 480 is 1,228,854 bytes.
    const std::vector<std::byte> frame(screenshot_row_bytes(640) * 480);
    // 54 + 640 × 480 × 4 = 1,228,854.
    EXPECT_EQ(encode_screenshot_bmp(frame, 2560, 640, 480, false).value().size(), 1'228'854u);
}

TEST(Screenshots, BadRowLayoutsAreRefused) {
    const std::vector<std::byte> rows(16);
    // A 4-byte pitch cannot hold two 4-byte pixels.
    EXPECT_EQ(encode_screenshot_bmp(rows, 4, 2, 2, false).error().message(),
              "screenshot readback has an invalid row layout");
    // Three rows of 8 bytes need 24, but only 16 are given.
    EXPECT_EQ(encode_screenshot_bmp(rows, 8, 2, 3, false).error().message(),
              "screenshot readback has an invalid row layout");
    // Four bytes for each of 2^30 pixels is 2^32 bytes for one row.
    EXPECT_EQ(encode_screenshot_bmp(rows, 8, 1u << 30, 1, false).error().message(),
              "screenshot row is too wide");
}

TEST(Screenshots, AWriteNeverReplacesAFile) {
    support::TempDir dir;
    const auto path = next_screenshot_path(dir.path(), std::nullopt).value();
    // Someone else takes the name between the choice and the write.
    touch(path, "theirs");
    // The chosen name was taken after it was chosen, so the write moves on to the next free name
    // and returns it.
    const auto written = write_screenshot_file(path, std::nullopt, bytes({1, 2, 3}));
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*written, dir.path() / "Shot0001.bmp");
    // The other writer's file keeps its contents.
    EXPECT_EQ(read_file(path), bytes({'t', 'h', 'e', 'i', 'r', 's'}));
    EXPECT_EQ(read_file(*written), bytes({1, 2, 3}));
    // No temporary file is left for either name tried.
    EXPECT_FALSE(fs::exists(dir.path() / "Shot0000.tmp"));
    EXPECT_FALSE(fs::exists(dir.path() / "Shot0001.tmp"));
}

TEST(Screenshots, ATemporaryFileThatCannotBeWrittenIsNamed) {
    support::TempDir dir;
    // A folder named like the temporary file keeps it from being written, and the error names the
    // .tmp path rather than the .bmp.
    fs::create_directories(dir.path() / "Shot0000.tmp");  // a folder in the way
    const auto written =
        write_screenshot_file(dir.path() / "Shot0000.bmp", std::nullopt, bytes({1}));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(),
              "could not write " + (dir.path() / "Shot0000.tmp").string());
}

class ScreenshotReadbackTest : public gpu::testing::GpuTest {
protected:
    // A frame the test fills and the screenshot copies from.
    gpu::Texture frame(std::uint32_t width, std::uint32_t height, gpu::TextureFormat format) {
        // CopyDst lets the test upload texels; CopySrc lets the screenshot copy out of the
        // texture.
        return gpu::testing::must(device().create_texture(
            {.label = "test frame",
             .size = {width, height, 1},
             .format = format,
             .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc}));
    }
};

// A frame 65 pixels wide (rows padded to 512 bytes) copied, read back and written.
TEST_F(ScreenshotReadbackTest, CopiesTheFrameIntoAFile) {
    support::TempDir dir;
    // 65 pixels make 260-byte rows, which the readback pads to 512.
    constexpr std::uint32_t width = 65, height = 3;
    for (const auto format : {gpu::TextureFormat::Rgba8Unorm, gpu::TextureFormat::Bgra8Unorm}) {
        SCOPED_TRACE(static_cast<int>(format));
        const auto frame = this->frame(width, height, format);
        std::vector<std::uint8_t> texels(width * height * 4);
        // i × 7 wraps into a byte, so neighbouring channels differ and a swapped channel shows up.
        for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(i * 7);
        queue().write_texture({.texture = &frame}, gpu::testing::bytes_of(texels),
                              {.bytes_per_row = width * 4}, {width, height, 1});
        auto encoder = device().create_command_encoder({.label = "test frame"});
        // One plain shot and one snap numbered 5, both from the same frame.
        const std::vector<ScreenshotRequest> requests{std::nullopt, 5u};
        auto readbacks = prepare_screenshots(requests, encoder, device(), frame, width, height,
                                             format, dir.path());
        ASSERT_TRUE(readbacks) << readbacks.error().message();
        ASSERT_EQ(readbacks->size(), 2u);
        EXPECT_EQ(readbacks->at(0).padded_row, 512u);
        // The copy runs only once the encoder is submitted, so write_screenshot must come after
        // it.
        submit(encoder);
        const bool bgra = format == gpu::TextureFormat::Bgra8Unorm;
        for (auto& readback : *readbacks) {
            const auto written = write_screenshot(device(), readback);
            ASSERT_TRUE(written) << written.error().message();
            const auto file = read_file(*written);
            ASSERT_EQ(file.size(), 54u + 4u * width * height);
            EXPECT_EQ(static_cast<std::int32_t>(u32_at(file, 22)), -3);
            for (std::size_t i = 0; i < texels.size(); i += 4) {
                const auto* px = &file[54 + i];
                // BMP stores blue first: RGBA sources swap channels 0 and 2, BGRA sources keep
                // them.
                EXPECT_EQ(std::to_integer<int>(px[0]), texels[i + (bgra ? 0 : 2)]);
                EXPECT_EQ(std::to_integer<int>(px[1]), texels[i + 1]);
                EXPECT_EQ(std::to_integer<int>(px[2]), texels[i + (bgra ? 2 : 0)]);
                EXPECT_EQ(std::to_integer<int>(px[3]), 255);
            }
        }
    }
    // Two formats with two requests each make two Shot and two Snap5 files, numbered 0000 and
    // 0001.
    EXPECT_TRUE(fs::exists(dir.path() / "Shot0000.bmp"));
    EXPECT_TRUE(fs::exists(dir.path() / "Shot0001.bmp"));
    EXPECT_TRUE(fs::exists(dir.path() / "Snap50000.bmp"));
    EXPECT_TRUE(fs::exists(dir.path() / "Snap50001.bmp"));
}

TEST_F(ScreenshotReadbackTest, NothingWithoutRequestsAndUnsavableFormatsAreRefused) {
    support::TempDir dir;
    const auto folder = dir.path() / "Screenshots";
    const auto frame = target(4, 4, gpu::TextureFormat::Rgba16Float);
    auto encoder = device().create_command_encoder({.label = "test frame"});
    const auto none = prepare_screenshots({}, encoder, device(), frame, 4, 4,
                                          gpu::TextureFormat::Rgba16Float, folder);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    // With no requests, nothing is prepared and the folder is not made.
    EXPECT_FALSE(fs::exists(folder));
    const std::vector<ScreenshotRequest> requests{std::nullopt};
    // A 16-bit float frame has no BMP layout, so it is refused.
    const auto refused = prepare_screenshots(requests, encoder, device(), frame, 4, 4,
                                             gpu::TextureFormat::Rgba16Float, folder);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "surface format Rgba16Float cannot be saved as a BMP");
    submit(encoder);
}

}  // namespace
}  // namespace quorvel::game
