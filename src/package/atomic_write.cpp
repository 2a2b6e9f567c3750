#include "package/atomic_write.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/text.h"

namespace quorvel::package {

namespace {

std::error_code os_error() { return std::error_code{errno, std::generic_category()}; }

// Every failure here is one of writing, whatever the call that failed.
ResolveError io(std::filesystem::path path, std::error_code source) {
    return ResolveError{resolve::Io{std::move(path), source, true}};
}

ResolveError invalid_path(const std::filesystem::path& path) {
    return ResolveError{resolve::InvalidConfigPath{path}};
}

// Process id and clock keep concurrent writers (the game and the launcher) apart; creating
// with O_EXCL makes a clash fail instead of two writers sharing one temporary file.
std::filesystem::path temporary_sibling(const std::filesystem::path& parent,
                                        std::string_view file_name) {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const auto nanos = since_epoch < 0 ? 0u : static_cast<std::uint64_t>(since_epoch);
    return parent / fmt::format(".{}.{}.{}.tmp", file_name, ::getpid(), nanos);
}

bool write_all(int fd, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
    return true;
}

}  // namespace

std::expected<void, ResolveError> write_derived_file_atomically(
    const std::filesystem::path& path, std::span<const std::byte> bytes) {
    // The root and the empty path have no parent; "name" alone has the working directory.
    if (path.empty() || !path.has_relative_path()) return std::unexpected(invalid_path(path));
    const auto name = path.filename().native();
    if (name.empty() || name == "." || name == ".." || !base::is_valid_utf8(name))
        return std::unexpected(invalid_path(path));

    const auto parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error) return std::unexpected(io(parent, error));
    }

    const auto temporary = temporary_sibling(parent, name);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(io(temporary, os_error()));
    const auto abandon = [&](std::error_code error) {
        ::unlink(temporary.c_str());
        return std::unexpected(io(temporary, error));
    };
    if (!write_all(fd, bytes)) {
        const auto error = os_error();
        ::close(fd);
        return abandon(error);
    }
    if (::fsync(fd) != 0) {
        const auto error = os_error();
        ::close(fd);
        return abandon(error);
    }
    // A failing close can still mean lost data on some file systems.
    if (::close(fd) != 0) return abandon(os_error());

    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const auto error = os_error();
        ::unlink(temporary.c_str());
        return std::unexpected(io(path, error));
    }
    return {};
}

std::expected<void, ResolveError> write_derived_file_atomically(const std::filesystem::path& path,
                                                                std::string_view text) {
    return write_derived_file_atomically(path, std::as_bytes(std::span{text.data(), text.size()}));
}

}  // namespace quorvel::package
