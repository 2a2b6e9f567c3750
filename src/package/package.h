#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "package/object.h"
#include "package/summary.h"

namespace quorvel::package {

using SharedBytes = std::shared_ptr<const std::vector<std::byte>>;

// One package file held whole in memory with its parsed summary. Immutable once opened and
// shared read-only (std::shared_ptr<const Package>); readers it hands out borrow it.
struct Package {
    PackageSummary summary;  // summary.package is the display name
    SharedBytes bytes;

    // Reads the whole file and parses its summary. Every message, a failed read's included,
    // names the package by `display_name` ("Engine.u" rather than the full path); when that
    // is empty, by the path's text as given (invalid UTF-8 replaced). Errors: Io, or any
    // summary error.
    [[nodiscard]] static std::expected<Package, Error> open(const std::filesystem::path& path,
                                                            std::string_view display_name = {});
    // The same over bytes already in memory.
    [[nodiscard]] static std::expected<Package, Error> from_bytes(std::vector<std::byte> bytes,
                                                                  std::string display_name);

    // A reader over export `index`'s serialized bytes. Errors: InvalidExportIndex,
    // ExportHasNoData.
    [[nodiscard]] std::expected<ObjectReader, Error> export_reader(std::size_t index) const;

    [[nodiscard]] const SharedText& name() const { return summary.package; }
};

}  // namespace quorvel::package
