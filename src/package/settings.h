#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "package/ini.h"
#include "package/resolve_error.h"

namespace quorvel::package {

// The per-user settings directory holds everything the program writes: `Quorvel.ini`, the
// user copies of the played game's ini files, saves, screenshots, reports and logs.

inline constexpr std::string_view quorvel_ini_name = "Quorvel.ini";
// The section of `Quorvel.ini` that records the played game's folder and language.
inline constexpr std::string_view game_data_section = "Quorvel.GameData";
inline constexpr std::string_view root_key = "Root";
inline constexpr std::string_view language_key = "Language";

// The settings directory, computed from the environment on every call: QUORVEL_SETTINGS_DIR
// whenever it is set (even empty), else `$TMPDIR/Quorvel-<uid>` (or /tmp/Quorvel-<uid>, the
// effective user id) when HOME is unset,
// else `$XDG_CONFIG_HOME/quorvel` when that is set, else `$HOME/.config/quorvel`. Relative
// values stay relative. Only the shared temporary location is created here, mode 0700; it fails
// with `UnsafeSettingsDirectory` when what is there is not a directory of ours that only we may
// write, and with `Io` when it cannot be created or examined.
[[nodiscard]] std::expected<std::filesystem::path, ResolveError> settings_dir();

// `<settings_dir>/Quorvel.ini` (just `Quorvel.ini` for the empty directory).
[[nodiscard]] std::filesystem::path quorvel_ini_path(const std::filesystem::path& settings_dir);

// The whole text of `Quorvel.ini`, or nothing when the file does not exist. Every other failure,
// bytes that are not UTF-8 included, is the operating system's error.
[[nodiscard]] std::expected<std::optional<std::string>, std::error_code> read_quorvel_ini(
    const std::filesystem::path& settings_dir);

// The configured value of `key` in `[Quorvel.GameData]`: its first non-empty value, or nothing.
[[nodiscard]] std::optional<std::string> configured_game_data(std::string_view quorvel_ini,
                                                              std::string_view key);

// Rewrites `Quorvel.ini` with `entries` applied (a missing file counts as empty), keeping every
// other line, and replaces it atomically. Fails with `Io` when the file exists but cannot be
// read, and with the failures of `update_ini` and `write_derived_file_atomically`.
[[nodiscard]] std::expected<void, ResolveError> update_quorvel_ini(
    const std::filesystem::path& settings_dir, std::span<const ConfigEntry> entries);

// Whether two paths are equal component by component: repeated separators, a trailing
// separator and "." components other than a leading one do not count; the rest compare
// byte for byte. Nothing is read from the file system.
[[nodiscard]] bool same_path_components(const std::filesystem::path& a,
                                        const std::filesystem::path& b);

// Whether two paths name the same existing folder: equal components, or equal once both are
// made canonical. A path that cannot be made canonical is "not the same"; never an error.
[[nodiscard]] bool same_existing_path(const std::filesystem::path& a,
                                      const std::filesystem::path& b);

}  // namespace quorvel::package
