/*
 * Gives each test a fresh, uniquely named directory, lets tests write binary or text files at
 * relative paths beneath it, and deletes the whole tree when the object is destroyed.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quorvel::support {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place within the string's buffer, so pattern then holds the
    // created directory's name.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error{"mkdtemp failed"};
    m_path = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path TempDir::write(std::string_view relative,
                                     std::span<const std::byte> bytes) const {
    const auto target = m_path / relative;
    // Creates the parent folders so that nested relative paths such as "a/b/c.bin" work.
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out{target, std::ios::binary};
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return target;
}

std::filesystem::path TempDir::write(std::string_view relative, std::string_view text) const {
    // Writes the characters as raw bytes, without a terminator.
    return write(relative, std::as_bytes(std::span{text.data(), text.size()}));
}

}  // namespace quorvel::support
