/*
 * Finds, validates and records the folder of the played game. validate_game_root scans a candidate
 * folder through PackageStore, then requires the first Default.ini [URL] LocalMap value to name a
 * package that scan found. write_game_installation merges the root and language into Quorvel.ini
 * through update_ini, keeping its other lines. resolve_game_installation_in tries the Root
 * configured in Quorvel.ini first, then a `res` folder inside the working directory and inside the
 * executable's folder, and records the first that validates;
 * configure_game_installation_with_settings_dir validates and records one chosen folder. The
 * failure_text overloads give each GameInstallationError alternative its message.
 */
#include "package/installation.h"

#include <fmt/format.h>

#include "base/error_define.h"
#include "base/text.h"
#include "package/resolver.h"
#include "package/settings.h"
#include "package/atomic_write.h"

namespace quorvel::package {

namespace fs = std::filesystem;

namespace installation {

using resolve::display;

// Returned only when Quorvel.ini names no Root and no `res` candidate validated; a configured Root
// that failed reports its own error instead.
std::string failure_text(const NotConfigured&) {
    return "Quorvel could not find the original game files; configure the folder containing "
           "`Maps` and `System`";
}
std::string failure_text(const InvalidRoot& e) {
    return fmt::format("game root `{}` is invalid: {}", display(e.root), e.reason);
}
std::string failure_text(const InvalidLanguage& e) {
    return fmt::format("language `{}` is not available in `{}`; available languages: {}",
                       e.language, display(e.root), e.available);
}
std::string failure_text(const Io& e) {
    return fmt::format("failed to read `{}`: {}", display(e.path), e.source.message());
}
// Wraps a ResolveError from finding the settings directory or from updating or writing
// Quorvel.ini.
std::string failure_text(const Settings& e) {
    return fmt::format("failed to update Quorvel.ini: {}", e.source.message());
}
// The store's whole message, not only its own cause.
std::optional<std::string> error_source(const Settings& e) { return e.source.message(); }

}  // namespace installation

namespace {

// Every function here returns this same unexpected type, so each failure site names only its
// alternative.
std::unexpected<GameInstallationError> fail(GameInstallationError::Kind kind) {
    return std::unexpected(GameInstallationError{std::move(kind)});
}

// The root is kept as given, so the message shows the folder the user or Quorvel.ini named.
std::unexpected<GameInstallationError> invalid_root(const fs::path& root, std::string reason) {
    return fail(installation::InvalidRoot{root, std::move(reason)});
}

// The stem of a LocalMap value: "/" separates, a backslash is an ordinary character.
std::optional<std::string> map_stem(std::string_view value) {
    // "/" is the only separator, so "../Maps/Entry.unr" gives name "Entry.unr" and stem "Entry",
    // while "Maps\Entry.unr" has no slash and gives stem "Maps\Entry".
    const auto slash = value.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? value : value.substr(slash + 1);
    // A value ending in "/" leaves an empty name; "." and ".." name no file either.
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    if (!base::is_valid_utf8(name)) return std::nullopt;
    const auto dot = name.rfind('.');
    // The last dot splits, so "a.b.unr" gives "a.b"; a name with no dot, or whose only dot is its
    // first character (".unr"), is kept whole rather than becoming an empty stem.
    if (dot == std::string_view::npos || dot == 0) return std::string{name};
    return std::string{name.substr(0, dot)};
}

}  // namespace

std::expected<GameInstallation, GameInstallationError> validate_game_root(
    const fs::path& root, const fs::path& settings_dir, std::optional<std::string_view> language) {
    // Checked before any scan, so a relative path never reaches the file system here.
    if (!root.is_absolute()) return invalid_root(root, "Quorvel.ini requires an absolute path");
    auto store = PackageStore::scan_game_root_with_language(root, settings_dir, language);
    if (!store) {
        // Only an unoffered language becomes InvalidLanguage, carrying the offered codes; every
        // other scan failure becomes InvalidRoot with the store's message.
        if (const auto* missing = store.error().get_if<resolve::UnavailableLanguage>())
            return fail(installation::InvalidLanguage{root, missing->language, missing->available});
        return invalid_root(root, store.error().message());
    }
    // Only the first LocalMap value counts; later ones in the text are ignored.
    const auto values = store->config_values("System", "URL", "LocalMap");
    if (values.empty()) return invalid_root(root, "Default.ini has no [URL] LocalMap entry");
    const std::string& local_map = values.front();
    const auto stem = map_stem(local_map);
    if (!stem)
        return invalid_root(root, fmt::format("LocalMap `{}` is not a valid package name", local_map));
    // The stem must match a package the scan found; a LocalMap that is valid but names no scanned
    // package fails here.
    auto startup = store->package_path(*stem);
    if (!startup)
        return invalid_root(root,
                            fmt::format("could not find configured startup map `{}`", local_map));
    return GameInstallation{root, std::move(*startup), store->language(), store->languages()};
}

std::expected<void, GameInstallationError> write_game_installation(
    const fs::path& settings_dir, const GameInstallation& installation) {
    const std::string& root_text = installation.root.native();
    // Refused before Quorvel.ini is read, so a line break or invalid UTF-8 is reported as
    // InvalidRoot naming the folder rather than as a settings error.
    if (!base::is_valid_utf8(root_text) || root_text.find_first_of("\r\n") != std::string::npos)
        return invalid_root(installation.root, "the path cannot be represented in Quorvel.ini");
    const auto path = quorvel_ini_path(settings_dir);
    const auto current = read_quorvel_ini(settings_dir);
    if (!current) return fail(installation::Io{path, current.error()});
    const ConfigEntry entries[] = {
        {std::string{game_data_section}, std::string{root_key}, {root_text}},
        {std::string{game_data_section}, std::string{language_key}, {installation.language}},
    };
    // A missing Quorvel.ini starts from empty text, so update_ini appends the section with both
    // keys.
    auto updated = update_ini(current->value_or(std::string{}), entries);
    if (!updated) return fail(installation::Settings{std::move(updated.error())});
    auto written = write_derived_file_atomically(path, std::string_view{*updated});
    if (!written) return fail(installation::Settings{std::move(written.error())});
    return {};
}

std::expected<GameInstallation, GameInstallationError>
configure_game_installation_with_settings_dir(const fs::path& root,
                                              std::optional<std::string_view> language,
                                              const fs::path& settings_dir) {
    // Nothing is written unless the folder validates.
    auto found = validate_game_root(root, settings_dir, language);
    if (!found) return found;
    auto written = write_game_installation(settings_dir, *found);
    // A failed write discards the validated installation, so callers never receive one that is not
    // recorded.
    if (!written) return std::unexpected(std::move(written.error()));
    return found;
}

std::expected<GameInstallation, GameInstallationError> resolve_game_installation_in(
    const fs::path& settings_dir, const fs::path& working_dir,
    const std::optional<fs::path>& executable_dir) {
    // The order is the search order: the working directory's `res` before the executable's.
    std::vector<fs::path> candidates{working_dir / "res"};
    if (executable_dir) candidates.push_back(*executable_dir / "res");

    const auto text = read_quorvel_ini(settings_dir);
    // An unreadable Quorvel.ini stops the whole search; a missing one (empty optional) just means
    // nothing is configured.
    if (!text) return fail(installation::Io{quorvel_ini_path(settings_dir), text.error()});
    std::optional<std::string> root, language;
    if (*text) {
        root = configured_game_data(**text, root_key);
        language = configured_game_data(**text, language_key);
    }
    // The view borrows `language`, which lives until the function returns, past every call below.
    const auto language_view = [&]() -> std::optional<std::string_view> {
        if (!language) return std::nullopt;
        return *language;
    }();

    // Every installation found is rewritten to Quorvel.ini, including one read from it, so a
    // candidate that validated without the configured language records its own language.
    const auto record = [&](GameInstallation found)
        -> std::expected<GameInstallation, GameInstallationError> {
        auto written = write_game_installation(settings_dir, found);
        if (!written) return std::unexpected(std::move(written.error()));
        return found;
    };

    // Kept so that when the configured Root fails and no candidate validates, the caller learns
    // why that Root was refused instead of getting NotConfigured.
    std::optional<GameInstallationError> configured_error;
    if (root) {
        auto found = validate_game_root(*root, settings_dir, language_view);
        if (found) return record(std::move(*found));
        configured_error = std::move(found.error());
    }
    for (const auto& candidate : candidates) {
        auto found = validate_game_root(candidate, settings_dir, language_view);
        // A candidate that fails with the configured language is retried with none; the configured
        // Root gets no such retry.
        if (!found && language_view) found = validate_game_root(candidate, settings_dir, std::nullopt);
        if (found) return record(std::move(*found));
    }
    if (configured_error) return std::unexpected(std::move(*configured_error));
    return fail(installation::NotConfigured{});
}

std::expected<GameInstallation, GameInstallationError> resolve_game_installation() {
    auto settings = settings_dir();
    if (!settings) return fail(installation::Settings{std::move(settings.error())});
    std::error_code ec;
    const fs::path working_dir = fs::current_path(ec);
    // Both lookups use the error_code overloads, so a failure becomes an Io error rather than an
    // exception.
    if (ec) return fail(installation::Io{"current directory", ec});
    // The Linux link to the running executable; failing to read it ends the resolution.
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(installation::Io{"current executable", ec});
    std::optional<fs::path> executable_dir;
    if (executable.has_parent_path()) executable_dir = executable.parent_path();
    return resolve_game_installation_in(*settings, working_dir, executable_dir);
}

}  // namespace quorvel::package

QUORVEL_DEFINE_ERROR(quorvel::package::GameInstallationError);
