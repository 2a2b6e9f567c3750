#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "base/error.h"
#include "package/resolve_error.h"

namespace quorvel::package {

// A validated installation of the played game: its folder as given (absolute, not made
// canonical), the package file of its start map and its languages.
struct GameInstallation {
    std::filesystem::path root;
    std::filesystem::path startup_map;
    std::string language;
    std::vector<std::string> languages;
};

namespace installation {

struct NotConfigured {};
struct InvalidRoot {
    std::filesystem::path root;
    std::string reason;
    QUORVEL_FIELDS(root, reason)
};
struct InvalidLanguage {
    std::filesystem::path root;
    std::string language;
    std::string available;
    QUORVEL_FIELDS(root, language, available)
};
struct Io {
    std::filesystem::path path;
    std::error_code source;
    QUORVEL_FIELDS(path, source)
};
struct Settings {
    ResolveError source;
    QUORVEL_FIELDS(source)
};

}  // namespace installation

// Why no installation of the played game could be found, validated or recorded.
class GameInstallationError
    : public base::ErrorBase<
          GameInstallationError,
          std::variant<installation::NotConfigured, installation::InvalidRoot,
                       installation::InvalidLanguage, installation::Io, installation::Settings>> {
public:
    using ErrorBase::ErrorBase;
};

// Whether `root` holds the played game in `language` (none: its first language): an absolute
// folder that scans, with a [URL] LocalMap naming a scanned package. Reads files only.
[[nodiscard]] std::expected<GameInstallation, GameInstallationError> validate_game_root(
    const std::filesystem::path& root, const std::filesystem::path& settings_dir,
    std::optional<std::string_view> language);

// Records the installation's root and language in Quorvel.ini, keeping its other lines.
[[nodiscard]] std::expected<void, GameInstallationError> write_game_installation(
    const std::filesystem::path& settings_dir, const GameInstallation& installation);

// Validates `root` with `language` (none: its first) and records it in Quorvel.ini: the
// launcher's choice of folder or language. Either step's error is returned; an installation
// that could not be recorded is not returned.
[[nodiscard]] std::expected<GameInstallation, GameInstallationError>
configure_game_installation_with_settings_dir(const std::filesystem::path& root,
                                              std::optional<std::string_view> language,
                                              const std::filesystem::path& settings_dir);

// Finds the installation: the Root configured in Quorvel.ini (with its Language), else a
// `res` folder beside the working directory or the executable; records what validated.
[[nodiscard]] std::expected<GameInstallation, GameInstallationError> resolve_game_installation();

// The same search over given places, for callers (and tests) that already know them.
[[nodiscard]] std::expected<GameInstallation, GameInstallationError> resolve_game_installation_in(
    const std::filesystem::path& settings_dir, const std::filesystem::path& working_dir,
    const std::optional<std::filesystem::path>& executable_dir);

}  // namespace quorvel::package

QUORVEL_DECLARE_ERROR(quorvel::package::GameInstallationError);
