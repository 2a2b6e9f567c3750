#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "package/resolve_error.h"

namespace quorvel::package {

// Replaces the file at `path` with `bytes` so that no reader ever sees a partial file: the
// bytes go to a new temporary file beside it, are flushed to disk, and the temporary file is
// renamed over `path`. Missing parent folders are created. Fails with `InvalidConfigPath` when
// `path` has no parent folder or no UTF-8 file name, and with `Io` naming the parent folder
// (creating it, flushing it after the rename), the temporary file (creating, writing,
// flushing) or `path` (renaming); but for the folder's flush, the old file is then unchanged
// and no temporary file is left behind.
[[nodiscard]] std::expected<void, ResolveError> write_derived_file_atomically(
    const std::filesystem::path& path, std::span<const std::byte> bytes);
[[nodiscard]] std::expected<void, ResolveError> write_derived_file_atomically(
    const std::filesystem::path& path, std::string_view text);

// The two halves of such a replacement, for callers with failure texts of their own.

// Which step of a replacement failed, on which path, and the operating system's error.
struct ReplaceFailure {
    enum class Step {
        CreateFolder,     // path: the parent folder
        CreateTemporary,  // path: the temporary file
        WriteTemporary,   // path: the temporary file (writing, flushing or closing it)
        Rename,           // path: the target
        FlushFolder,      // path: the parent folder, after the rename took place
    };
    Step step;
    std::filesystem::path path;
    std::error_code error;
};

// Writes `bytes` to a new hidden sibling of `target`, ".<name>.<process id>.<ns since the
// epoch>.tmp", created only if no such file exists, mode 0666 before the process mask, and
// flushes it to disk; missing parent folders are created first. `target` must name a file
// (a non-empty name other than "." and ".."). Returns the temporary file's path; on failure
// no temporary file is left.
[[nodiscard]] std::expected<std::filesystem::path, ReplaceFailure> write_temporary_sibling(
    const std::filesystem::path& target, std::span<const std::byte> bytes);

// Renames a temporary file written by write_temporary_sibling over `target` in one step, then
// flushes the folder so that the new name survives a crash. A failed rename removes the
// temporary file and leaves `target` as it was.
[[nodiscard]] std::expected<void, ReplaceFailure> replace_with_temporary(
    const std::filesystem::path& temporary, const std::filesystem::path& target);

}  // namespace quorvel::package
