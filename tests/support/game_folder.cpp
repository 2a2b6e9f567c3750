/*
 * Builds a game tree inside a temporary directory whose Game subfolder is the root. Every file
 * helper hands TempDir a path starting with Game, so it lands below root, while settings() stays
 * outside it.
 */
#include "support/game_folder.h"

namespace quorvel::support {

// m_dir is declared before m_root, so the temporary directory exists when the root path is taken
// from it.
GameFolder::GameFolder(std::string_view system_name)
    : m_root{m_dir.path() / "Game"}, m_system_name{system_name} {
    std::filesystem::create_directories(m_root / m_system_name);
}

GameFolder& GameFolder::system_file(std::string_view relative, std::string_view text) {
    m_dir.write((std::filesystem::path{"Game"} / m_system_name / relative).string(), text);
    return *this;
}

GameFolder& GameFolder::file(std::string_view relative, std::string_view text) {
    m_dir.write((std::filesystem::path{"Game"} / relative).string(), text);
    return *this;
}

GameFolder& GameFolder::file(std::string_view relative, std::span<const std::byte> bytes) {
    m_dir.write((std::filesystem::path{"Game"} / relative).string(), bytes);
    return *this;
}

GameFolder& GameFolder::package(std::string_view relative, const PackageWriter& writer) {
    return file(relative, writer.bytes());
}

GameFolder& GameFolder::symlink(std::string_view target, std::string_view link) {
    const auto at = m_root / link;
    std::filesystem::create_directories(at.parent_path());
    // The target is taken below root and need not exist, so this can also make broken links.
    std::filesystem::create_symlink(m_root / target, at);
    return *this;
}

std::string GameFolder::default_ini(std::string_view language,
                                    std::initializer_list<std::string_view> paths) {
    std::string text = "[Engine.Engine]\n";
    if (!language.empty()) text += "Language=" + std::string{language} + "\n";
    text += "\n[Core.System]\n";
    for (auto p : paths) text += "Paths=" + std::string{p} + "\n";
    return text;
}

}  // namespace quorvel::support
