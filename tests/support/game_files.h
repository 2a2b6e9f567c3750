#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

namespace quorvel::support {

// Writes a whole file of a generated game folder, making its folders; a file already there is
// replaced. Throws std::runtime_error when the folder or the file cannot be written.
void write_game_file(const std::filesystem::path& path, std::span<const std::byte> bytes);
void write_game_text(const std::filesystem::path& path, std::string_view text);

}  // namespace quorvel::support
