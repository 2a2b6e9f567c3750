/*
 * Writes test files as raw bytes after creating their parent folders, and turns failures into
 * std::runtime_error; the text form views the characters as bytes and takes the same path.
 */
#include "support/game_files.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quorvel::support {

void write_game_file(const std::filesystem::path& path, std::span<const std::byte> bytes) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        throw std::runtime_error{"cannot create " + path.parent_path().string() + ": " +
                                 error.message()};
    std::ofstream out{path, std::ios::binary | std::ios::trunc};
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing before the check lets a failure while flushing show in the stream state as well.
    out.close();
    if (!out) throw std::runtime_error{"cannot write " + path.string()};
}

void write_game_text(const std::filesystem::path& path, std::string_view text) {
    write_game_file(path, std::as_bytes(std::span{text.data(), text.size()}));
}

}  // namespace quorvel::support
