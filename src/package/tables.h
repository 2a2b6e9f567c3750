#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

#include "package/archive.h"
#include "package/summary.h"

namespace quorvel::package::tables {

// Parses the header and the name, import and export tables of a whole package file held in
// memory. `package` is the display name put into the summary and every error.
[[nodiscard]] std::expected<PackageSummary, Error> read_summary(std::span<const std::byte> bytes,
                                                                SharedText package);

// One i32 table offset: negative, or beyond `file_length`, is InvalidOffset naming `field`.
[[nodiscard]] std::expected<std::size_t, Error> read_offset(Archive& archive,
                                                            std::string_view field,
                                                            std::size_t file_length);

// A compact-index object reference.
[[nodiscard]] std::expected<ObjectReference, Error> read_object_reference(Archive& archive);

}  // namespace quorvel::package::tables
