#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "package/ini.h"
#include "package/package.h"
#include "package/resolve_error.h"
#include "package/summary.h"

namespace quorvel::package {

// An export found by a lookup: the package that holds it (shared) and its index there.
struct ResolvedObject {
    std::shared_ptr<const Package> package;
    std::size_t export_index = 0;
};

// Which package maps a dotted-path lookup searches.
enum class PackageSource { Base, Localized };

// One language variant of a game folder, as the scan finds it.
struct GameLanguageConfig {
    std::string language;  // lower case
    std::filesystem::path default_ini;
};

// The files of one named configuration: the user copy in the settings directory (the only file
// ever written) and the game's own files, read after it in this order.
struct ConfigFiles {
    std::filesystem::path user_copy;
    std::vector<std::filesystem::path> game_files;
};

// Lower-case package name -> file path.
using PackagePathMap = std::unordered_map<std::string, std::filesystem::path>;

// One installation of the played game as one user sees it: where its System folder is, which
// language variants it has, which file answers to which package name, and the packages opened
// so far (each at most once per store, shared read-only with whoever asks).
//
// Trust: `load`, `resolve` and the `find_*` lookups only ever choose among the package files
// the scan found, so names that come from package data, ini files or scripts cannot reach
// other files. `load_path` opens the path it is given: only the program's own callers (the
// map the user chose on the command line or in a menu) may pass a path to it, never a name
// read from data.
class PackageStore {
public:
    // Scans with the settings directory of this user; the language is the one remembered in
    // Quorvel.ini for this game root, else the first variant.
    [[nodiscard]] static std::expected<PackageStore, ResolveError> scan_game_root(
        const std::filesystem::path& game_root);
    [[nodiscard]] static std::expected<PackageStore, ResolveError>
    scan_game_root_with_settings_dir(const std::filesystem::path& game_root,
                                     const std::filesystem::path& settings_dir);
    // The scan proper; no language means the first variant found.
    [[nodiscard]] static std::expected<PackageStore, ResolveError> scan_game_root_with_language(
        const std::filesystem::path& game_root, const std::filesystem::path& settings_dir,
        std::optional<std::string_view> language);

    [[nodiscard]] const std::filesystem::path& system_dir() const { return m_system_dir; }
    [[nodiscard]] const std::filesystem::path& settings_dir() const { return m_settings_dir; }
    [[nodiscard]] const std::filesystem::path& default_ini() const { return m_default_ini; }
    [[nodiscard]] const std::string& language() const { return m_language; }
    [[nodiscard]] const std::vector<std::string>& languages() const { return m_languages; }
    // The folder that holds System.
    [[nodiscard]] std::filesystem::path game_root() const;

    // The file of a base package (name folded to lower case; no extension expected).
    [[nodiscard]] std::optional<std::filesystem::path> package_path(std::string_view name) const;
    // Every base package file, in no defined order.
    [[nodiscard]] std::vector<std::filesystem::path> package_paths() const;
    [[nodiscard]] const PackagePathMap& packages() const { return m_packages; }
    [[nodiscard]] const PackagePathMap& localized_packages() const { return m_localized_packages; }

    // Opens a base package by name once and shares it. Errors: MissingPackage, Package.
    [[nodiscard]] std::expected<std::shared_ptr<const Package>, ResolveError> load(
        std::string_view name);
    // Opens a package file by path, keyed by its lower-case stem (see the trust note above).
    // Scanned folders and this path are made canonical, so a package has one name however it
    // is reached. Errors: InvalidPackagePath, Package.
    [[nodiscard]] std::expected<std::shared_ptr<const Package>, ResolveError> load_path(
        const std::filesystem::path& path);

    // The export a reference read in `package` stands for, following imports into other
    // packages. Errors: InvalidImportIndex, ImportWithoutPackage, OuterCycle, MissingObject,
    // and the errors of load.
    [[nodiscard]] std::expected<std::optional<ResolvedObject>, ResolveError> resolve(
        const std::shared_ptr<const Package>& package, ObjectReference reference);

    // Finds an export by dotted path (Package.Group.Name). Nothing found is no error.
    [[nodiscard]] std::expected<std::optional<ResolvedObject>, ResolveError> find_object(
        std::string_view path, std::string_view class_name);
    [[nodiscard]] std::expected<std::optional<ResolvedObject>, ResolveError> find_object_any(
        std::string_view path);
    // Tries the language version of the package first.
    [[nodiscard]] std::expected<std::optional<ResolvedObject>, ResolveError>
    find_localized_object(std::string_view path, std::string_view class_name);
    [[nodiscard]] std::expected<std::optional<ResolvedObject>, ResolveError>
    find_object_matching_source(std::string_view path, std::optional<std::string_view> class_name,
                                PackageSource source);

    // The dotted path of a resolved export (Package.Group.Name, package part as on disk).
    // Errors: InvalidPackagePath, Package (InvalidExportIndex), InvalidObjectPath.
    [[nodiscard]] std::expected<std::string, ResolveError> qualified_object_name(
        const ResolvedObject& resolved) const;

    // A localised text from <package>.<language>; the empty string when anything is missing.
    [[nodiscard]] std::string localize(std::string_view package, std::string_view section,
                                       std::string_view key) const;

    // Which files a configuration name means ("System" or "", "User", or a plain name of
    // letters, digits, "-" and "_"). Errors: InvalidConfigName.
    [[nodiscard]] std::expected<ConfigFiles, ResolveError> config_files(
        std::string_view name) const;
    // The values of the first file, user copy first, that has the key; never an error.
    [[nodiscard]] std::vector<std::string> config_values(std::string_view name,
                                                         std::string_view section,
                                                         std::string_view key) const;
    // The first value of a key of the System configuration.
    [[nodiscard]] std::optional<std::string> config_value(std::string_view section,
                                                          std::string_view key) const;
    // Writes the entries into the user copy, starting from the first readable file of the
    // configuration. The game's folder is never written. Errors: InvalidConfigName, Io, and
    // those of update_ini and write_derived_file_atomically.
    [[nodiscard]] std::expected<void, ResolveError> save_config(
        std::string_view name, std::span<const ConfigEntry> entries) const;
    // Removes every block of a section from the user copy (the game's files keep theirs).
    [[nodiscard]] std::expected<void, ResolveError> remove_config_section(
        std::string_view name, std::string_view section) const;

private:
    PackageStore() = default;

    std::filesystem::path m_system_dir;
    std::filesystem::path m_settings_dir;
    std::filesystem::path m_default_ini;
    std::string m_language;
    std::vector<std::string> m_languages;
    PackagePathMap m_packages;
    PackagePathMap m_localized_packages;
    std::unordered_map<std::string, std::shared_ptr<const Package>> m_cache;
    std::unordered_map<std::string, std::shared_ptr<const Package>> m_localized_cache;
};

// The first regular file (links not followed) of `folder`, in listing order, whose UTF-8 name
// equals `name` ignoring ASCII case; nothing when the folder cannot be listed.
[[nodiscard]] std::optional<std::filesystem::path> find_file(const std::filesystem::path& folder,
                                                             std::string_view name);

// Adds the package files of one folder (by their first four bytes, whatever the extension) to
// `map` under their lower-case stems; the byte-wise first file name wins, existing keys stay.
// A missing folder adds nothing. Errors: Io when the folder exists but cannot be listed.
[[nodiscard]] std::expected<void, ResolveError> scan_package_directory(
    const std::filesystem::path& folder, PackagePathMap& map);

// The name of the game's executable in `system_dir` without its extension, or "Quorvel".
[[nodiscard]] std::string system_ini_stem(const std::filesystem::path& system_dir);

// The file name without its last extension (".u" keeps ".u"); nothing when not UTF-8.
[[nodiscard]] std::optional<std::string> file_stem(const std::filesystem::path& path);

// The names of the outer objects above a reference, innermost first; nothing for a reference
// past its table or a chain longer than the tables (a cycle).
[[nodiscard]] std::optional<std::vector<std::string>> export_groups(const PackageSummary& summary,
                                                                    ObjectReference outer);

// Whether an export has the name, class and groups (innermost first), ignoring ASCII case.
[[nodiscard]] bool export_matches(const PackageSummary& summary, const Export& entry,
                                  std::string_view class_name, std::string_view name,
                                  std::span<const std::string> groups);

}  // namespace quorvel::package
