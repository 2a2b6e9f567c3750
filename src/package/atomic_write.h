#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "package/resolve_error.h"

namespace quorvel::package {

// Replaces the file at `path` with `bytes` so that no reader ever sees a partial file: the
// bytes go to a new temporary file beside it, are flushed to disk, and the temporary file is
// renamed over `path`. Missing parent folders are created. Fails with `InvalidConfigPath` when
// `path` has no parent folder or no UTF-8 file name, and with `Io` naming the parent folder
// (creating it), the temporary file (creating, writing, flushing) or `path` (renaming); the old
// file is then unchanged and no temporary file is left behind.
[[nodiscard]] std::expected<void, ResolveError> write_derived_file_atomically(
    const std::filesystem::path& path, std::span<const std::byte> bytes);
[[nodiscard]] std::expected<void, ResolveError> write_derived_file_atomically(
    const std::filesystem::path& path, std::string_view text);

}  // namespace quorvel::package
