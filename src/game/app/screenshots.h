#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "game/error.h"
#include "gpu/commands.h"
#include "gpu/device.h"
#include "gpu/resources.h"

namespace quorvel::game {

// A screenshot the engine console asked for: none for "shot", n for "snap n" (the number
// goes into the file name).
using ScreenshotRequest = std::optional<std::uint32_t>;

// The folder's screenshot names: "Shot" or "Snap<n>", a counter of at least four digits and
// ".bmp"; the counter runs to this.
inline constexpr std::uint32_t max_screenshot_counter = 65535;

// One screenshot of a frame: the copy of the internal frame recorded into the frame's encoder,
// read back and written once the frame was submitted. Lives for that frame only.
struct ScreenshotReadback {
    ScreenshotRequest request;
    std::filesystem::path path;  // the name chosen when the copy was recorded
    gpu::Buffer buffer;          // padded_row x height bytes
    std::uint32_t padded_row = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool bgra = false;  // the frame's bytes are blue, green, red, alpha; else red first
};

// Bytes per row of a copy of a frame `width` pixels wide: 4 per pixel, rounded up to the
// GPU's 256-byte row alignment for texture copies.
[[nodiscard]] std::uint64_t screenshot_row_bytes(std::uint32_t width);

// The first free name for `request` in `folder`, made with its missing parents first. A name
// is free only when looking it up says it does not exist. Errors: ScreenshotFolder,
// ScreenshotNamesTaken.
[[nodiscard]] std::expected<std::filesystem::path, Error> next_screenshot_path(
    const std::filesystem::path& folder, ScreenshotRequest request);

// Records one copy of `frame` (`width` x `height`, in `format`) per request into `encoder`
// and names each file; nothing at all without requests. Errors: ScreenshotFormat (neither
// RGBA nor BGRA with 8 bits a channel), ScreenshotTooWide, Gpu (the read-back buffer), and
// those of next_screenshot_path; the copies recorded so far stay in the encoder.
[[nodiscard]] std::expected<std::vector<ScreenshotReadback>, Error> prepare_screenshots(
    std::span<const ScreenshotRequest> requests, gpu::CommandEncoder& encoder,
    gpu::Device& device, const gpu::Texture& frame, std::uint32_t width, std::uint32_t height,
    gpu::TextureFormat format, const std::filesystem::path& folder);

// The BMP file of a frame read back with rows of `padded_row` bytes: the 54-byte header with
// a negative height (top row first), then the rows unpadded as blue, green, red and an alpha
// of 255. Errors: ScreenshotTooWide, ScreenshotLayout (rows shorter than a frame row, or fewer
// bytes than the rows), ScreenshotTooLarge.
[[nodiscard]] std::expected<std::vector<std::byte>, Error> encode_screenshot_bmp(
    std::span<const std::byte> rows, std::uint32_t padded_row, std::uint32_t width,
    std::uint32_t height, bool bgra);

// Writes `bytes` to `path` (a name next_screenshot_path gave for `request`) without ever
// replacing a file: they go to the path with the extension "tmp" first, which then takes the
// final name; when another file has taken that name since, the request's next free name is
// used. Returns the name written. Errors: ScreenshotWrite (the temporary file),
// ScreenshotFinalize (the rename; the temporary file stays), and those of
// next_screenshot_path.
[[nodiscard]] std::expected<std::filesystem::path, Error> write_screenshot_file(
    const std::filesystem::path& path, ScreenshotRequest request,
    std::span<const std::byte> bytes);

// Waits for the frame that recorded the copy, reads it back and writes its file. Returns the
// name written. Errors: ScreenshotReadback (the wait for the GPU), ScreenshotCancelled,
// ScreenshotMap, and those of encode_screenshot_bmp and write_screenshot_file.
[[nodiscard]] std::expected<std::filesystem::path, Error> write_screenshot(
    gpu::Device& device, ScreenshotReadback& readback);

}  // namespace quorvel::game
