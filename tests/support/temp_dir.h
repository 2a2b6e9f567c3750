#pragma once

#include <filesystem>
#include <span>
#include <string_view>

namespace quorvel::support {

// A fresh directory under the system's temporary directory, removed with everything in it
// when the guard goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    // Writes a file below the directory (creating parent folders) and returns its path.
    std::filesystem::path write(std::string_view relative, std::span<const std::byte> bytes) const;
    std::filesystem::path write(std::string_view relative, std::string_view text) const;

private:
    std::filesystem::path m_path;
};

}  // namespace quorvel::support
