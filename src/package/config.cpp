// The played game's named configurations: which files a name means, reading values user copy
// first, and writing changes only ever into the user copy in the settings directory.

#include <algorithm>

#include "base/ascii.h"
#include "base/text.h"
#include "package/atomic_write.h"
#include "package/resolver.h"
#include "package/text_file.h"

namespace quorvel::package {

namespace fs = std::filesystem;

namespace {

// The stem used when the system folder cannot be listed or holds no matching executable.
constexpr std::string_view default_stem = "Quorvel";

// Only ASCII letters, digits, '-' and '_' pass, so a name can hold no separator or dot. "Editor_2"
// passes; "../User" and "" fail.
bool plain_config_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

std::string ini_name(std::string_view stem) { return std::string{stem} + ".ini"; }

}  // namespace

// Each regular file whose extension after the last dot is "exe" in any case gives its stem, and
// the stem that sorts first wins. Symlinks are skipped, not followed. Example: "zeta.EXE",
// "Alpha.exe" and ".exe" give "Alpha", the last skipped for its leading dot.
std::string system_ini_stem(const fs::path& system_dir) {
    std::error_code ec;
    fs::directory_iterator it{system_dir, ec};
    if (ec) return std::string{default_stem};
    std::vector<std::string> stems;
    // The error-code form of increment cannot throw. A listing error stops the scan, keeping the
    // stems found so far.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code type_ec;
        if (it->symlink_status(type_ec).type() != fs::file_type::regular || type_ec) continue;
        const std::string name = it->path().filename().native();
        const auto dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0) continue;
        if (!base::ascii_iequals(std::string_view{name}.substr(dot + 1), "exe")) continue;
        std::string stem = name.substr(0, dot);
        if (base::is_valid_utf8(stem)) stems.push_back(std::move(stem));
    }
    // The sort ignores ASCII case, and being stable it keeps listing order among stems equal apart
    // from case.
    std::stable_sort(stems.begin(), stems.end(), [](const std::string& a, const std::string& b) {
        return base::ascii_icompare(a, b) < 0;
    });
    return stems.empty() ? std::string{default_stem} : stems.front();
}

// Maps a configuration name to its user copy in the settings folder and the game files read after
// it, in order. An empty name or "system" in any case means the executable-named ini, with
// m_default_ini as the last fallback. "user" adds DefUser.ini when find_file returns a path.
std::expected<ConfigFiles, ResolveError> PackageStore::config_files(std::string_view name) const {
    if (name.empty() || base::ascii_iequals(name, "system")) {
        const std::string file = ini_name(system_ini_stem(m_system_dir));
        return ConfigFiles{m_settings_dir / file, {m_system_dir / file, m_default_ini}};
    }
    if (base::ascii_iequals(name, "user")) {
        ConfigFiles files{m_settings_dir / "User.ini", {m_system_dir / "User.ini"}};
        if (auto defaults = find_file(m_system_dir, "DefUser.ini"))
            files.game_files.push_back(*defaults);
        return files;
    }
    // Anything else could climb out of the folders (".", "/") or name odd files.
    if (!plain_config_name(name))
        return std::unexpected(ResolveError{resolve::InvalidConfigName{std::string{name}}});
    const std::string file = ini_name(name);
    // Example: "Editor" gives settings/Editor.ini, with system/Editor.ini behind it.
    return ConfigFiles{m_settings_dir / file, {m_system_dir / file}};
}

// Returns the values of the first file, user copy first, that has any for the key; later files are
// not merged in. An invalid name or unreadable files give no values.
std::vector<std::string> PackageStore::config_values(std::string_view name,
                                                     std::string_view section,
                                                     std::string_view key) const {
    const auto files = config_files(name);
    if (!files) return {};
    std::vector<fs::path> order{files->user_copy};
    order.insert(order.end(), files->game_files.begin(), files->game_files.end());
    for (const auto& file : order) {
        const auto text = read_text_file(file);
        if (!text) continue;
        auto values = ini_values(*text, section, key);
        if (!values.empty()) return values;
    }
    return {};
}

std::optional<std::string> PackageStore::config_value(std::string_view section,
                                                      std::string_view key) const {
    // Reads the "System" configuration and keeps only the first of several values.
    auto values = config_values("System", section, key);
    if (values.empty()) return std::nullopt;
    return std::move(values.front());
}

std::expected<void, ResolveError> PackageStore::save_config(
    std::string_view name, std::span<const ConfigEntry> entries) const {
    // Saving no entries touches no file.
    if (entries.empty()) return {};
    const auto files = config_files(name);
    if (!files) return std::unexpected(files.error());
    // The user copy is edited when it exists. Otherwise the first existing game file seeds it, so
    // unchanged settings keep the game's values.
    std::vector<fs::path> order{files->user_copy};
    order.insert(order.end(), files->game_files.begin(), files->game_files.end());
    // When no file exists, base stays empty and update_ini builds the text from the entries alone.
    std::string base;
    for (const auto& file : order) {
        auto text = read_text_file(file);
        if (text) {
            base = std::move(*text);
            break;
        }
        // A missing file moves on to the next one; any other read error stops the save before
        // anything is written.
        if (text.error() != std::errc::no_such_file_or_directory)
            return std::unexpected(ResolveError{resolve::Io{file, text.error()}});
    }
    auto updated = update_ini(base, entries);
    if (!updated) return std::unexpected(std::move(updated.error()));
    // Writes go only to the user copy; the game files are never written.
    return write_derived_file_atomically(files->user_copy, std::string_view{*updated});
}

std::expected<void, ResolveError> PackageStore::remove_config_section(
    std::string_view name, std::string_view section) const {
    // Only the user copy is edited. A missing user copy or an absent section means nothing to
    // remove, and no file is written.
    const auto files = config_files(name);
    if (!files) return std::unexpected(files.error());
    const auto text = read_text_file(files->user_copy);
    if (!text) {
        if (text.error() == std::errc::no_such_file_or_directory) return {};
        return std::unexpected(ResolveError{resolve::Io{files->user_copy, text.error()}});
    }
    const auto removed = remove_ini_section(*text, section);
    if (!removed.found) return {};
    return write_derived_file_atomically(files->user_copy, std::string_view{removed.text});
}

}  // namespace quorvel::package
