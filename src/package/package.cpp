#include "package/package.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"
#include "package/tables.h"

namespace quorvel::package {

namespace {

// One read of the whole file, with the operating system's own error on failure.
std::expected<std::vector<std::byte>, std::error_code> read_file(
    const std::filesystem::path& path) {
    const auto os_error = [] { return std::error_code{errno, std::generic_category()}; };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error());
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::unexpected(os_error());
    if (S_ISDIR(info.st_mode))
        return std::unexpected(std::make_error_code(std::errc::is_a_directory));
    std::vector<std::byte> bytes;
    std::byte buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error());
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

}  // namespace

std::expected<Package, Error> Package::open(const std::filesystem::path& path) {
    const std::string display = base::utf8_lossy(std::string_view{path.native()});
    auto bytes = read_file(path);
    if (!bytes) return std::unexpected(Error{Io{display, bytes.error()}});
    return from_bytes(std::move(*bytes), display);
}

std::expected<Package, Error> Package::from_bytes(std::vector<std::byte> bytes,
                                                  std::string display_name) {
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
    if (!entry.serial_offset)
        return std::unexpected(Error{ExportHasNoData{summary.package, index}});
    const std::span<const std::byte> all{*bytes};
    return ObjectReader{all.subspan(*entry.serial_offset, entry.serial_size), summary,
                        *entry.serial_offset};
}

}  // namespace quorvel::package
