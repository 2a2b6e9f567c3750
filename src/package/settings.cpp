#include "package/settings.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/try.h"
#include "package/atomic_write.h"
#include "package/text_file.h"

namespace quorvel::package {

namespace {

std::optional<std::string_view> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view{value};
}

// Joins with one separator; an empty base leaves the relative tail alone.
std::filesystem::path join(std::string_view base, std::string_view tail) {
    return std::filesystem::path{std::string{base}} / std::filesystem::path{std::string{tail}};
}

// The temporary folder is shared by every user: another one could have made our settings
// directory first, or could make it point elsewhere. Use it only when it is a real directory
// that we own and that nobody else may write to.
std::expected<void, ResolveError> ensure_private_directory(const std::filesystem::path& dir) {
    const auto os_error = [] { return std::error_code{errno, std::generic_category()}; };
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(ResolveError{resolve::Io{dir, os_error(), true}});
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0)
        return std::unexpected(ResolveError{resolve::Io{dir, os_error()}});
    const auto unsafe = [&](resolve::UnsafeReason reason) {
        return std::unexpected(ResolveError{resolve::UnsafeSettingsDirectory{dir, reason}});
    };
    if (!S_ISDIR(info.st_mode)) return unsafe(resolve::UnsafeReason::NotDirectory);
    if (info.st_uid != ::geteuid()) return unsafe(resolve::UnsafeReason::ForeignOwner);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return unsafe(resolve::UnsafeReason::SharedWritable);
    return {};
}

// Components as the comparison sees them: a root, a leading ".", then the named parts.
std::vector<std::string_view> components(const std::filesystem::path& path) {
    std::string_view rest{path.native()};
    std::vector<std::string_view> parts;
    if (rest.starts_with('/')) {
        parts.emplace_back("/");
    } else if (rest == "." || rest.starts_with("./")) {
        parts.emplace_back(".");
        rest.remove_prefix(1);
    }
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto part = rest.substr(0, slash);
        if (!part.empty() && part != ".") parts.push_back(part);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return parts;
}

}  // namespace

std::expected<std::filesystem::path, ResolveError> settings_dir() {
    if (const auto dir = environment("QUORVEL_SETTINGS_DIR"))
        return std::filesystem::path{std::string{*dir}};
    if (!environment("HOME")) {
        // One name per user: a folder another user made first under a shared name would
        // otherwise be refused as unsafe and leave this user without settings.
        const auto dir = join(environment("TMPDIR").value_or("/tmp"),
                              fmt::format("Quorvel-{}", ::geteuid()));
        if (auto safe = ensure_private_directory(dir); !safe)
            return std::unexpected(std::move(safe.error()));
        return dir;
    }
    if (const auto config = environment("XDG_CONFIG_HOME")) return join(*config, "quorvel");
    return join(*environment("HOME"), ".config/quorvel");
}

std::filesystem::path quorvel_ini_path(const std::filesystem::path& settings_dir) {
    return settings_dir / quorvel_ini_name;
}

std::expected<std::optional<std::string>, std::error_code> read_quorvel_ini(
    const std::filesystem::path& settings_dir) {
    auto text = read_text_file(quorvel_ini_path(settings_dir));
    if (text) return std::optional<std::string>{std::move(*text)};
    if (text.error() == std::errc::no_such_file_or_directory) return std::nullopt;
    return std::unexpected(text.error());
}

std::optional<std::string> configured_game_data(std::string_view quorvel_ini,
                                                std::string_view key) {
    for (auto& value : ini_values(quorvel_ini, game_data_section, key))
        if (!value.empty()) return std::move(value);
    return std::nullopt;
}

std::expected<void, ResolveError> update_quorvel_ini(const std::filesystem::path& settings_dir,
                                                     std::span<const ConfigEntry> entries) {
    const auto path = quorvel_ini_path(settings_dir);
    auto text = read_quorvel_ini(settings_dir);
    if (!text) return std::unexpected(ResolveError{resolve::Io{path, text.error()}});
    const auto updated = QUORVEL_TRY(update_ini(text->value_or(""), entries));
    return write_derived_file_atomically(path, updated);
}

bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b) {
    return components(a) == components(b);
}

bool same_existing_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (same_path_components(a, b)) return true;
    std::error_code error;
    const auto canonical_a = std::filesystem::canonical(a, error);
    if (error) return false;
    const auto canonical_b = std::filesystem::canonical(b, error);
    if (error) return false;
    return same_path_components(canonical_a, canonical_b);
}

}  // namespace quorvel::package
