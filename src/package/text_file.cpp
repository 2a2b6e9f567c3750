#include "package/text_file.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"

namespace quorvel::package {

std::expected<std::string, std::error_code> read_text_file(const std::filesystem::path& path) {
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
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error());
        }
        if (got == 0) break;
        if (static_cast<std::size_t>(got) > max_text_file_size - text.size())
            return std::unexpected(std::make_error_code(std::errc::file_too_large));
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (!base::is_valid_utf8(text))
        return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    return text;
}

}  // namespace quorvel::package
