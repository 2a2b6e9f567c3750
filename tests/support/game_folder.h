#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/package_writer.h"
#include "support/temp_dir.h"

namespace quorvel::support {

// A played-game folder on disk for tests: System with its ini files, package folders,
// language subfolders, broken files and links, all below one temporary directory.
class GameFolder {
public:
    // "<root>/Game" with a System folder whose Default.ini lists `paths` under [Core.System].
    explicit GameFolder(std::string_view system_name = "System");

    [[nodiscard]] const std::filesystem::path& root() const { return m_root; }
    [[nodiscard]] std::filesystem::path system() const { return m_root / m_system_name; }
    // A sibling folder for settings, outside the game folder.
    [[nodiscard]] std::filesystem::path settings() const { return m_dir.path() / "settings"; }

    // Writes System/<relative> (or any path below the root with `file`).
    GameFolder& system_file(std::string_view relative, std::string_view text);
    GameFolder& file(std::string_view relative, std::string_view text);
    GameFolder& file(std::string_view relative, std::span<const std::byte> bytes);
    GameFolder& package(std::string_view relative, const PackageWriter& writer);
    GameFolder& symlink(std::string_view target, std::string_view link);

    // A Default.ini naming a language (empty: no Language key) and package path patterns.
    [[nodiscard]] static std::string default_ini(std::string_view language,
                                                 std::initializer_list<std::string_view> paths);

private:
    TempDir m_dir;
    std::filesystem::path m_root;
    std::string m_system_name;
};

}  // namespace quorvel::support
