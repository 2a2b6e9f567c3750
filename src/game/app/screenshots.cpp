/*
 * Turns screenshot requests into BMP files in a folder. While a frame is recorded,
 * prepare_screenshots checks the frame's format and width, records a copy of the frame into a
 * readable buffer for each request and picks a free file name. After the frame is submitted,
 * write_screenshot maps the buffer, waits on the device poll, converts the padded rows into a
 * top-down 32-bit BMP through encode_screenshot_bmp, and hands the bytes to write_screenshot_file.
 * That function writes a ".tmp" file and renames it to the chosen name without replacing anything,
 * moving on to the next free name when another file has taken it.
 */
#include "game/app/screenshots.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/checked.h"

namespace quorvel::game {

namespace {

namespace fs = std::filesystem;

// A 14-byte file header followed by the 40-byte info header; the pixels start right after them.
constexpr std::uint32_t bmp_header_bytes = 54;
// Widths from here on overflow the 32-bit row lengths of the copy and of the file.
constexpr std::uint32_t max_screenshot_width = 1u << 30;
constexpr std::uint64_t copy_row_alignment = 256;

std::string format_name(gpu::TextureFormat format) {
    switch (format) {
    case gpu::TextureFormat::R8Unorm: return "R8Unorm";
    case gpu::TextureFormat::Rg8Unorm: return "Rg8Unorm";
    case gpu::TextureFormat::Rgba8Unorm: return "Rgba8Unorm";
    case gpu::TextureFormat::Bgra8Unorm: return "Bgra8Unorm";
    case gpu::TextureFormat::R32Float: return "R32Float";
    case gpu::TextureFormat::Rgba16Float: return "Rgba16Float";
    case gpu::TextureFormat::Depth32Float: return "Depth32Float";
    }
    // An enumerator missing from the switch is shown as its number.
    return fmt::format("{}", static_cast<int>(format));
}

std::string map_status_name(gpu::MapStatus status) {
    switch (status) {
    case gpu::MapStatus::Success: return "mapped";
    case gpu::MapStatus::Aborted: return "the mapping was aborted";
    case gpu::MapStatus::DeviceLost: return "the GPU device was lost";
    case gpu::MapStatus::Unsubmitted: return "the frame was never submitted";
    }
    return "unknown mapping status";
}

std::string screenshot_prefix(ScreenshotRequest request) {
    // Example: request 7 gives "Snap7", and no number gives "Shot".
    return request ? fmt::format("Snap{}", *request) : std::string{"Shot"};
}

// Looking the name up says it does not exist: any other answer (a file, a dangling link, a
// folder we may not look into) keeps the name from being used.
bool name_is_free(const fs::path& path) {
    std::error_code error;
    // symlink_status judges a link itself, not its target. A lookup error leaves a type other than
    // not_found, so the error can be ignored here.
    const auto status = fs::symlink_status(path, error);
    return status.type() == fs::file_type::not_found;
}

void put_u16(std::vector<std::byte>& out, std::size_t at, std::uint16_t value) {
    // Stores the value least significant byte first, as BMP fields require; 54 becomes 0x36, 0, 0,
    // 0.
    for (std::size_t i = 0; i < 2; ++i) out[at + i] = std::byte(value >> (8 * i));
}

void put_u32(std::vector<std::byte>& out, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = std::byte(value >> (8 * i));
}

// Writes the whole file at `path`, made or emptied.
std::error_code write_file(const fs::path& path, std::span<const std::byte> bytes) {
    // O_TRUNC empties a temporary file left by an earlier try. The mode 0666 is reduced by the
    // process umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return {errno, std::generic_category()};
    std::size_t done = 0;
    // write may accept fewer bytes than asked, so the loop continues from where it stopped.
    while (done < bytes.size()) {
        const auto wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            // errno is saved before close, which could change it.
            const std::error_code error{errno, std::generic_category()};
            ::close(fd);
            return error;
        }
        done += static_cast<std::size_t>(wrote);
    }
    // A failed close is reported like a failed write.
    if (::close(fd) != 0) return {errno, std::generic_category()};
    return {};
}

// Gives `from` the name `to` unless a file already has it (then EEXIST). File systems that
// cannot rename without replacing get a hard link and the temporary name removed.
std::error_code rename_without_replacing(const fs::path& from, const fs::path& to) {
    // RENAME_NOREPLACE makes the existence check and the rename a single step, so a file that
    // appeared after the name was chosen fails with EEXIST instead of being overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    // EINVAL or ENOSYS means the kernel or file system lacks the flag. Any other error, EEXIST
    // included, is returned.
    if (errno != EINVAL && errno != ENOSYS) return {errno, std::generic_category()};
    // link also fails with EEXIST on an existing name, so this path never replaces a file either.
    // If the unlink fails, the temporary stays as a second name for the same file.
    if (::link(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
    ::unlink(from.c_str());
    return {};
}

}  // namespace

std::uint64_t screenshot_row_bytes(std::uint32_t width) {
    const std::uint64_t row = std::uint64_t{width} * 4;
    // Example: width 100 gives 400 bytes, rounded up to 512, while width 64 gives exactly 256.
    return (row + copy_row_alignment - 1) / copy_row_alignment * copy_row_alignment;
}

std::expected<fs::path, Error> next_screenshot_path(const fs::path& folder,
                                                    ScreenshotRequest request) {
    std::error_code error;
    // An existing folder is not an error for create_directories.
    fs::create_directories(folder, error);
    if (error) return fail(failure::ScreenshotFolder{folder, error});
    const auto prefix = screenshot_prefix(request);
    // {:04} pads to at least four digits: "Shot0000" through "Shot65535", at worst 65536 lookups.
    for (std::uint32_t counter = 0; counter <= max_screenshot_counter; ++counter) {
        auto path = folder / fmt::format("{}{:04}.bmp", prefix, counter);
        if (name_is_free(path)) return path;
    }
    return fail(failure::ScreenshotNamesTaken{prefix});
}

std::expected<std::vector<ScreenshotReadback>, Error> prepare_screenshots(
    std::span<const ScreenshotRequest> requests, gpu::CommandEncoder& encoder,
    gpu::Device& device, const gpu::Texture& frame, std::uint32_t width, std::uint32_t height,
    gpu::TextureFormat format, const fs::path& folder) {
    std::vector<ScreenshotReadback> readbacks;
    // Without requests, nothing is recorded and the format is not checked.
    if (requests.empty()) return readbacks;
    if (format != gpu::TextureFormat::Rgba8Unorm && format != gpu::TextureFormat::Bgra8Unorm)
        return fail(failure::ScreenshotFormat{format_name(format)});
    if (width >= max_screenshot_width) return fail(failure::ScreenshotTooWide{});
    const auto padded_row = static_cast<std::uint32_t>(screenshot_row_bytes(width));
    for (const auto& request : requests) {
        // Each request gets its own buffer of padded_row x height bytes, the size computed in 64
        // bits.
        auto buffer = device.create_buffer(
            {.label = "Quorvel screenshot readback",
             .size = std::uint64_t{padded_row} * height,
             .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
        if (!buffer) return fail(failure::Gpu{std::move(buffer.error())});
        encoder.copy_texture_to_buffer(
            {.texture = &frame},
            {.buffer = &*buffer, .layout = {.bytes_per_row = padded_row, .rows_per_image = height}},
            {width, height, 1});
        // Only the disk is checked, so two requests with the same prefix in one frame get the same
        // name. write_screenshot_file then moves the later one to the next free name.
        auto path = next_screenshot_path(folder, request);
        if (!path) return std::unexpected(std::move(path.error()));
        readbacks.push_back({.request = request,
                             .path = std::move(*path),
                             .buffer = std::move(*buffer),
                             .padded_row = padded_row,
                             .width = width,
                             .height = height,
                             .bgra = format == gpu::TextureFormat::Bgra8Unorm});
    }
    return readbacks;
}

std::expected<std::vector<std::byte>, Error> encode_screenshot_bmp(
    std::span<const std::byte> rows, std::uint32_t padded_row, std::uint32_t width,
    std::uint32_t height, bool bgra) {
    if (width >= max_screenshot_width) return fail(failure::ScreenshotTooWide{});
    const std::uint64_t row = std::uint64_t{width} * 4;
    // The padded stride must hold a whole frame row, and the span must hold every padded row.
    if (padded_row < row || rows.size() < std::uint64_t{padded_row} * height)
        return fail(failure::ScreenshotLayout{});
    // Example: width 100 and height 50 give a 400-byte row, a 20000-byte image and a 20054-byte
    // file. All of these must fit the 32-bit BMP fields.
    const auto image = base::checked_mul(row, std::uint64_t{height});
    const auto file = image ? base::checked_add(*image, std::uint64_t{bmp_header_bytes})
                            : std::nullopt;
    const auto image32 = image ? base::checked_cast<std::uint32_t>(*image) : std::nullopt;
    const auto file32 = file ? base::checked_cast<std::uint32_t>(*file) : std::nullopt;
    // The height limit keeps its negation representable as an int32 for the header.
    if (!image32 || !file32 || height > 0x7fff'ffffu) return fail(failure::ScreenshotTooLarge{});

    // The vector starts zeroed, so header fields not written below (compression, resolution,
    // palette counts) are 0.
    std::vector<std::byte> out(*file32);
    out[0] = std::byte{'B'};
    out[1] = std::byte{'M'};
    put_u32(out, 2, *file32);
    put_u32(out, 10, bmp_header_bytes);
    // Size of the info header. Below it come 1 colour plane at offset 26 and 32 bits per pixel at
    // offset 28.
    put_u32(out, 14, 40);
    put_u32(out, 18, width);
    // A negative height marks rows stored top first, the order of the GPU copy, so no flip is
    // needed. Example: height 50 is stored as 0xFFFFFFCE.
    put_u32(out, 22, static_cast<std::uint32_t>(-static_cast<std::int32_t>(height)));
    put_u16(out, 26, 1);
    put_u16(out, 28, 32);
    put_u32(out, 34, *image32);
    // The frame's alpha is what the GUI left there, not transparency: every pixel is opaque.
    auto* pixel = out.data() + bmp_header_bytes;
    // BMP pixels are blue, green, red, so for an RGBA frame blue is taken from index 2 and red
    // from index 0.
    const std::size_t blue = bgra ? 0 : 2, red = bgra ? 2 : 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Input rows are read at the padded stride, skipping the padding. Output rows are 4 x
        // width bytes, already a multiple of 4 as BMP requires, so they need no padding.
        const std::byte* in = rows.data() + std::size_t{y} * padded_row;
        for (std::uint32_t x = 0; x < width; ++x, in += 4, pixel += 4) {
            pixel[0] = in[blue];
            pixel[1] = in[1];
            pixel[2] = in[red];
            pixel[3] = std::byte{255};
        }
    }
    return out;
}

std::expected<fs::path, Error> write_screenshot_file(const fs::path& path,
                                                     ScreenshotRequest request,
                                                     std::span<const std::byte> bytes) {
    auto temporary = path;
    // Example: "Shot0001.bmp" gives "Shot0001.tmp".
    temporary.replace_extension("tmp");
    if (const auto error = write_file(temporary, bytes))
        return fail(failure::ScreenshotWrite{temporary, error});
    auto target = path;
    // Each try finds the last name taken, so the loop ends once the names are all used.
    for (std::uint32_t attempt = 0; attempt <= max_screenshot_counter; ++attempt) {
        const auto error = rename_without_replacing(temporary, target);
        if (!error) return target;
        if (error != std::errc::file_exists)
            return fail(failure::ScreenshotFinalize{target, error});
        // The name was taken since it was chosen, so the next free one is looked up.
        auto next = next_screenshot_path(target.parent_path(), request);
        if (!next) {
            ::unlink(temporary.c_str());
            return std::unexpected(std::move(next.error()));
        }
        target = std::move(*next);
    }
    ::unlink(temporary.c_str());
    return fail(failure::ScreenshotNamesTaken{screenshot_prefix(request)});
}

std::expected<fs::path, Error> write_screenshot(gpu::Device& device,
                                                ScreenshotReadback& readback) {
    // The mapping completes inside the poll; its status lands here once.
    std::optional<gpu::MapStatus> mapped;
    // Maps the whole buffer for reading; the callback stores the status into `mapped` by
    // reference.
    readback.buffer.map_async(gpu::MapMode::Read, 0, gpu::whole_size,
                              [&mapped](gpu::MapStatus status) { mapped = status; });
    // A failed poll counts only when no status arrived; a status that did arrive is used.
    if (!device.poll(gpu::PollType::Wait) && !mapped)
        return fail(failure::ScreenshotReadback{});
    if (!mapped) return fail(failure::ScreenshotCancelled{});
    if (*mapped != gpu::MapStatus::Success)
        return fail(failure::ScreenshotMap{map_status_name(*mapped)});
    auto bytes = encode_screenshot_bmp(readback.buffer.mapped_range(), readback.padded_row,
                                       readback.width, readback.height, readback.bgra);
    // Unmapped before the error check, so the mapping is released whether or not encoding
    // succeeded.
    readback.buffer.unmap();
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return write_screenshot_file(readback.path, readback.request, *bytes);
}

}  // namespace quorvel::game
