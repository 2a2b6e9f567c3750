/*
 * Loads a package file whole into memory, parses its summary and hands out ObjectReaders over
 * single exports. open reads the file and passes the bytes to from_bytes, which moves them into
 * shared, immutable storage before parsing the summary from that storage.
 */
#include "package/package.h"

#include "base/text.h"
#include "package/detail/read_file.h"
#include "package/tables.h"

namespace quorvel::package {

std::expected<Package, Error> Package::open(const std::filesystem::path& path,
                                            std::string_view display_name) {
    // An empty display name falls back to the path's own bytes, with invalid UTF-8 replaced.
    const std::string display = display_name.empty()
                                    ? base::utf8_lossy(std::string_view{path.native()})
                                    : std::string{display_name};
    std::vector<std::byte> bytes;
    const auto read = detail::read_whole_file(path, bytes);
    if (!read) return std::unexpected(Error{Io{display, read.error()}});
    return from_bytes(std::move(bytes), display);
}

std::expected<Package, Error> Package::from_bytes(std::vector<std::byte> bytes,
                                                  std::string display_name) {
    // Parsing reads the shared copy, the same buffer later export readers borrow.
    auto shared = std::make_shared<const std::vector<std::byte>>(std::move(bytes));
    auto summary = tables::read_summary(*shared, make_shared_text(std::move(display_name)));
    if (!summary) return std::unexpected(std::move(summary.error()));
    return Package{std::move(*summary), std::move(shared)};
}

std::expected<ObjectReader, Error> Package::export_reader(std::size_t index) const {
    if (index >= summary.exports.size())
        return std::unexpected(
            Error{InvalidExportIndex{summary.package, index, summary.exports.size()}});
    const Export& entry = summary.exports[index];
    // An export with no serial offset has no bytes to read.
    if (!entry.serial_offset)
        return std::unexpected(Error{ExportHasNoData{summary.package, index}});
    const std::span<const std::byte> all{*bytes};
    // The export's serial offset is also the reader's base, so positions it reports are offsets in
    // the whole file.
    return ObjectReader{all.subspan(*entry.serial_offset, entry.serial_size), summary,
                        *entry.serial_offset};
}

}  // namespace quorvel::package
