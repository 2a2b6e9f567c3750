#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace quorvel::package {

// Configuration texts are small; a larger "file" (a device, a runaway log) is refused rather
// than read into memory.
inline constexpr std::size_t max_text_file_size = 16u << 20;

// The whole file as UTF-8 text. Fails with the operating system's error (a missing file gives
// `std::errc::no_such_file_or_directory`), with `std::errc::illegal_byte_sequence` when the
// bytes are not valid UTF-8, and with `std::errc::file_too_large` past `max_text_file_size`.
[[nodiscard]] std::expected<std::string, std::error_code> read_text_file(
    const std::filesystem::path& path);

}  // namespace quorvel::package
