#pragma once

#include <cerrno>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::package::detail {

// Appends a whole file to `out` (a std::string or a byte vector) in one pass, with the
// operating system's own error on failure: a folder is is_a_directory, and more than
// `max_size` bytes is file_too_large.
template <typename Buffer>
std::expected<void, std::error_code> read_whole_file(
    const std::filesystem::path& path, Buffer& out,
    std::size_t max_size = std::numeric_limits<std::size_t>::max()) {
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
    using Unit = typename Buffer::value_type;
    Unit buffer[1 << 16];
    std::size_t total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error());
        }
        if (got == 0) return {};
        const auto count = static_cast<std::size_t>(got);
        if (count > max_size - total)
            return std::unexpected(std::make_error_code(std::errc::file_too_large));
        out.insert(out.end(), buffer, buffer + count);
        total += count;
    }
}

}  // namespace quorvel::package::detail
