/*
 * Builds the shared launcher test fixture: a playable game folder, a settings folder, and a
 * launcher path inside a temporary programs folder. environment() returns a LauncherEnvironment
 * whose callbacks hand back those paths and the fixture's picker. The constructor creates both
 * folders, so tests can write Quorvel.ini or copy a game program into bin without preparing them.
 */
#include "launcher_fixture.h"

#include <fstream>

#include "support/package_writer.h"

namespace quorvel::launcher::testing {

// Members initialise in declaration order, so game and programs exist before settings, executable
// and marker are derived from them.
LauncherFixture::LauncherFixture()
    : settings{game.settings()},
      executable{programs.path() / "bin" / "quorvel-launcher"},
      marker{programs.path() / "bin" / "quorvel-game.started"} {
    make_playable(game);
    std::filesystem::create_directories(settings);
    std::filesystem::create_directories(executable.parent_path());
}

// Writes a Default.ini for the default language and one for fre, each naming Entry.unr as
// LocalMap. It also writes a package at Maps/Entry.unr, so that start map exists.
void LauncherFixture::make_playable(support::GameFolder& folder) {
    folder
        .system_file("Default.ini",
                     support::GameFolder::default_ini("", {"../Maps/*.unr"}) +
                         "[URL]\nLocalMap=Entry.unr\n")
        .system_file("fre/Default.ini",
                     support::GameFolder::default_ini("fre", {"../Maps/*.unr"}) +
                         "[URL]\nLocalMap=Entry.unr\n")
        .package("Maps/Entry.unr", support::PackageWriter{69});
}

// Copies the test game program to quorvel-game beside the launcher path, overwriting any file
// already there.
void LauncherFixture::install_game_standin() const {
    const auto target = executable.parent_path() / "quorvel-game";
    std::filesystem::copy_file(QUORVEL_TEST_GAME_STANDIN, target,
                               std::filesystem::copy_options::overwrite_existing);
}

std::string LauncherFixture::quorvel_ini() const {
    std::ifstream in{settings / "Quorvel.ini"};
    // A missing file reads as (none), the text tests compare against to show that nothing was
    // written.
    if (!in) return "(none)";
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

// The callbacks capture copies of the paths rather than the fixture. With installed_at_start
// false, the search reports NotConfigured without reading the game folder. The picker is the
// shared FakePicker, so answers queued on the fixture after the launcher is created still reach
// it.
LauncherEnvironment LauncherFixture::environment(bool installed_at_start) const {
    const auto settings_dir = settings;
    const auto root = game.root();
    return {
        .settings_dir = [settings_dir]() -> std::expected<std::filesystem::path,
                                                          package::ResolveError> {
            return settings_dir;
        },
        .find_installation = [=]() -> std::expected<package::GameInstallation,
                                                    package::GameInstallationError> {
            if (!installed_at_start)
                return std::unexpected(
                    package::GameInstallationError{package::installation::NotConfigured{}});
            return package::configure_game_installation_with_settings_dir(root, std::nullopt,
                                                                          settings_dir);
        },
        .executable = [path = executable]() -> std::expected<std::filesystem::path,
                                                             std::error_code> { return path; },
        .picker = picker};
}

}  // namespace quorvel::launcher::testing
