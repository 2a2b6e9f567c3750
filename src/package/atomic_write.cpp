/*
 * Replaces a file's contents so readers never see a partial file. write_temporary_sibling creates
 * the parent folders, writes the bytes to a uniquely named hidden file beside the target and
 * flushes it to disk. replace_with_temporary then renames that file over the target and flushes
 * the folder. write_derived_file_atomically checks the path, runs the two steps in that order, and
 * turns any ReplaceFailure into a writing Io error. The helpers read errno right after a failing
 * system call, so each os_error() must come before any other call that could change errno.
 */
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

using Step = ReplaceFailure::Step;

// Call this directly after the failing system call, before anything else can overwrite errno.
std::error_code os_error() { return std::error_code{errno, std::generic_category()}; }

std::unexpected<ReplaceFailure> failed(Step step, std::filesystem::path path,
                                       std::error_code error) {
    return std::unexpected(ReplaceFailure{step, std::move(path), error});
}

ResolveError invalid_path(const std::filesystem::path& path) {
    return ResolveError{resolve::InvalidConfigPath{path}};
}

// Process id and clock keep concurrent writers (the game and the launcher) apart; creating
// with O_EXCL makes a clash fail instead of two writers sharing one temporary file.
std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
    // The clock reading is clamped at 0 when it lies before the epoch, so the unsigned conversion
    // cannot wrap. Example: target "/cfg/User.ini", pid 4100 and 17 ns give
    // "/cfg/.User.ini.4100.17.tmp".
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const auto nanos = since_epoch < 0 ? 0u : static_cast<std::uint64_t>(since_epoch);
    return target.parent_path() /
           fmt::format(".{}.{}.{}.tmp", target.filename().native(), ::getpid(), nanos);
}

// Loops because write may put fewer bytes than asked. Example: with 10 bytes, a write of 6 shrinks
// the span to the last 4 and writes again. EINTR retries; any other error returns false with errno
// left for the caller. An empty span returns true without writing.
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

// A rename is durable only once the folder holding the new name is on disk too.
std::error_code flush_folder(const std::filesystem::path& folder) {
    // An empty parent means the target was a bare name in the working directory, so "." is
    // flushed.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return os_error();
    std::error_code error;
    if (::fsync(fd) != 0) error = os_error();
    ::close(fd);
    return error;
}

}  // namespace

std::expected<std::filesystem::path, ReplaceFailure> write_temporary_sibling(
    const std::filesystem::path& target, std::span<const std::byte> bytes) {
    const auto parent = target.parent_path();
    // A bare file name has an empty parent and needs no folder created.
    if (!parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error) return failed(Step::CreateFolder, parent, error);
    }

    auto temporary = temporary_sibling(target);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return failed(Step::CreateTemporary, std::move(temporary), os_error());
    std::error_code error;
    // fsync before the rename makes the data durable before the new name can point at it.
    // write_all returns right after a failed write, so errno still holds that write's error.
    if (!write_all(fd, bytes) || ::fsync(fd) != 0) error = os_error();
    // A failing close can still mean lost data on some file systems.
    if (::close(fd) != 0 && !error) error = os_error();
    // On any failure the temporary file is removed, and the first error found is reported.
    if (error) {
        ::unlink(temporary.c_str());
        return failed(Step::WriteTemporary, std::move(temporary), error);
    }
    return temporary;
}

std::expected<void, ReplaceFailure> replace_with_temporary(const std::filesystem::path& temporary,
                                                           const std::filesystem::path& target) {
    // rename replaces an existing target in one step, so readers see either the old file or the
    // new one.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        // errno is captured before unlink, which could change it.
        const auto error = os_error();
        ::unlink(temporary.c_str());
        return failed(Step::Rename, target, error);
    }
    const auto folder = target.parent_path();
    // The target already has the new content here; only whether it survives a crash is in doubt.
    if (const auto error = flush_folder(folder)) return failed(Step::FlushFolder, folder, error);
    return {};
}

std::expected<void, ResolveError> write_derived_file_atomically(
    const std::filesystem::path& path, std::span<const std::byte> bytes) {
    // The root and the empty path have no parent; "name" alone has the working directory.
    if (path.empty() || !path.has_relative_path()) return std::unexpected(invalid_path(path));
    const auto name = path.filename().native();
    // The file name must be a real name and valid UTF-8, or the path is rejected before anything
    // is written.
    if (name.empty() || name == "." || name == ".." || !base::is_valid_utf8(name))
        return std::unexpected(invalid_path(path));

    // Every failure here is one of writing, whatever the call that failed.
    const auto io = [](ReplaceFailure failure) {
        return std::unexpected(
            ResolveError{resolve::Io{std::move(failure.path), failure.error, true}});
    };
    // The rename is only attempted with a complete, flushed temporary file.
    auto temporary = write_temporary_sibling(path, bytes);
    if (!temporary) return io(std::move(temporary.error()));
    auto replaced = replace_with_temporary(*temporary, path);
    if (!replaced) return io(std::move(replaced.error()));
    return {};
}

std::expected<void, ResolveError> write_derived_file_atomically(const std::filesystem::path& path,
                                                                std::string_view text) {
    // Views the text's characters as bytes without copying them.
    return write_derived_file_atomically(path, std::as_bytes(std::span{text.data(), text.size()}));
}

}  // namespace quorvel::package
