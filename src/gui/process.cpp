/*
 * Starts a program through posix_spawn or posix_spawnp and wraps the child in a ChildProcess that
 * owns its process id and, when standard output is captured, the read end of a pipe. spawn_process
 * builds argv and an environment array that point into strings it keeps alive until the spawn call
 * returns, then hands the pid and read end to the handle. wait, try_wait and wait_with_output reap
 * the child and set the pid to -1, so it is reaped only once. detach and the destructor give the
 * child up without blocking.
 */
#include "gui/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace quorvel::gui {

namespace {

// Wraps an errno-style code in the generic category, so the error compares equal to the matching
// std::errc value.
std::error_code os_error(int code) { return {code, std::generic_category()}; }

// Decodes a raw waitpid status: a normal exit fills code, a terminating signal fills signal,
// anything else leaves both empty so success() is false. Example: a child that calls exit(3) gives
// code 3.
ExitStatus status_of(int raw) {
    if (WIFEXITED(raw)) return {.code = WEXITSTATUS(raw)};
    if (WIFSIGNALED(raw)) return {.signal = WTERMSIG(raw)};
    return {};
}

// Closes a descriptor when it goes out of scope.
struct FileDescriptor {
    int fd = -1;
    FileDescriptor() = default;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    // Hands the descriptor to the caller and leaves -1, so the destructor no longer closes it.
    int release() { return std::exchange(fd, -1); }
};

// Frees the spawn attributes and actions however spawn_process leaves.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

std::expected<ChildProcess, Error> spawn_process(const std::filesystem::path& program,
                                                 std::span<const std::string> arguments,
                                                 const SpawnOptions& options) {
    const std::string path = program.string();
    std::vector<char*> argv;
    // argv[0] is the program as given; the const_casts only satisfy posix_spawn's char* array, and
    // every pointer stays valid because path and arguments outlive the spawn call.
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnActions actions;
    // Whatever is not released closes on return: the parent always drops the write end, so the
    // reader sees end-of-file once the child closes its copy; on a failed spawn the read end
    // closes too.
    FileDescriptor read_end, write_end;
    if (options.capture_stdout) {
        std::array<int, 2> fds{};
        // Close-on-exec, so that no other child started meanwhile inherits them; the dup2
        // below gives the child its own copy without the flag.
        if (::pipe2(fds.data(), O_CLOEXEC) != 0)
            return std::unexpected(Error{failure::Spawn{program, os_error(errno)}});
        read_end.fd = fds[0];
        write_end.fd = fds[1];
        // The file action runs only in the child, making the write end its standard output.
        posix_spawn_file_actions_adddup2(&actions.actions, write_end.fd, STDOUT_FILENO);
    }
    // Our environment, less the variables changed, plus those given a value.
    std::vector<std::string> changed;
    std::vector<char*> environment;
    // Keeps each inherited entry whose name no change mentions; an entry without '=' counts wholly
    // as its name. Example: with a change PATH=/bin, the inherited PATH=/usr/bin is dropped here
    // and PATH=/bin is added below.
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view entry{*variable};
        const auto name = entry.substr(0, entry.find('='));
        const bool replaced =
            std::any_of(options.environment_changes.begin(), options.environment_changes.end(),
                        [&](const auto& change) { return change.first == name; });
        if (!replaced) environment.push_back(*variable);
    }
    // A change without a value only removes: its old entry was filtered above and nothing is added
    // here.
    for (const auto& [name, value] : options.environment_changes)
        if (value) changed.push_back(name + "=" + *value);
    // changed is complete before any data() pointer is taken, so no later growth can invalidate
    // them.
    for (auto& entry : changed) environment.push_back(entry.data());
    environment.push_back(nullptr);

    pid_t pid = -1;
    const int result = options.search_path
                           ? posix_spawnp(&pid, path.c_str(), &actions.actions, nullptr,
                                          argv.data(), environment.data())
                           : posix_spawn(&pid, path.c_str(), &actions.actions, nullptr,
                                         argv.data(), environment.data());
    // The spawn functions return the error number instead of setting errno, so result itself is
    // the reason.
    if (result != 0) return std::unexpected(Error{failure::Spawn{program, os_error(result)}});
    // The read end moves to the handle (-1 when not captured); write_end closes as this function
    // returns.
    return ChildProcess{pid, read_end.release()};
}

// The source is left with -1 for both, so its destructor does nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid{std::exchange(other.m_pid, -1)}, m_stdout{std::exchange(other.m_stdout, -1)} {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // Gives up this handle's own child and pipe before taking the other's.
        let_go();
        m_pid = std::exchange(other.m_pid, -1);
        m_stdout = std::exchange(other.m_stdout, -1);
    }
    return *this;
}

ChildProcess::~ChildProcess() { let_go(); }

void ChildProcess::let_go() {
    close_stdout();
    // A child that has already ended is reaped; one that runs is left running.
    if (m_pid > 0) {
        // WNOHANG never blocks; exchanging the pid first means this handle never looks at the
        // child again.
        int raw = 0;
        ::waitpid(std::exchange(m_pid, -1), &raw, WNOHANG);
    }
}

void ChildProcess::close_stdout() {
    if (m_stdout >= 0) ::close(std::exchange(m_stdout, -1));
}

std::expected<ExitStatus, Error> ChildProcess::wait() {
    // Dropping our read end first means a child still writing is not left blocked on a full pipe
    // nobody reads while we wait.
    close_stdout();
    // The pid is -1 after an earlier wait or detach, reported as ECHILD.
    if (m_pid <= 0) return std::unexpected(Error{failure::ChildIo{m_pid, os_error(ECHILD)}});
    int raw = 0;
    // Only an interrupting signal retries; any other failure leaves the pid set.
    for (;;) {
        if (::waitpid(m_pid, &raw, 0) == m_pid) break;
        if (errno != EINTR) return std::unexpected(Error{failure::ChildIo{m_pid, os_error(errno)}});
    }
    // Marks the child reaped so a later wait reports ECHILD and the destructor skips it.
    m_pid = -1;
    return status_of(raw);
}

std::expected<std::optional<ExitStatus>, Error> ChildProcess::try_wait() {
    if (m_pid <= 0) return std::unexpected(Error{failure::ChildIo{m_pid, os_error(ECHILD)}});
    int raw = 0;
    // With WNOHANG, 0 means the child still runs; the pipe stays open then so its output can still
    // be read.
    const pid_t ended = ::waitpid(m_pid, &raw, WNOHANG);
    if (ended < 0) return std::unexpected(Error{failure::ChildIo{m_pid, os_error(errno)}});
    if (ended == 0) return std::nullopt;
    m_pid = -1;
    close_stdout();
    return std::optional{status_of(raw)};
}

// Reads in 4096-byte chunks until end-of-file, which comes once every writer of the pipe has
// closed it, then waits; without a captured pipe it only waits.
std::expected<ChildProcess::Output, Error> ChildProcess::wait_with_output() {
    Output out;
    if (m_stdout >= 0) {
        std::array<char, 4096> buffer{};
        for (;;) {
            const ssize_t got = ::read(m_stdout, buffer.data(), buffer.size());
            if (got > 0) {
                out.stdout_text.append(buffer.data(), static_cast<std::size_t>(got));
                continue;
            }
            if (got == 0) break;
            if (errno == EINTR) continue;
            // errno is saved before close_stdout, which may change it.
            const int code = errno;
            close_stdout();
            return std::unexpected(Error{failure::ChildIo{m_pid, os_error(code)}});
        }
    }
    auto status = wait();
    // A failed wait drops the text read so far.
    if (!status) return std::unexpected(std::move(status.error()));
    out.status = *status;
    return out;
}

// Forgets the pid without reaping; the child runs on unwaited by this handle.
void ChildProcess::detach() {
    close_stdout();
    m_pid = -1;
}

}  // namespace quorvel::gui
