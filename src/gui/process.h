#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gui/error.h"

namespace quorvel::gui {

// How a child process ended: its exit code, or the signal that ended it.
struct ExitStatus {
    std::optional<int> code = std::nullopt;
    std::optional<int> signal = std::nullopt;
    [[nodiscard]] bool success() const { return code == 0; }
};

struct SpawnOptions {
    // Look a program name without a slash up on PATH (as a shell would, without one).
    bool search_path = false;
    // Read the child's standard output through a pipe (wait_with_output); otherwise it
    // shares ours. Standard input and error and the working folder are always ours.
    bool capture_stdout = false;
    // The child's environment is ours with these variables set (a value) or removed (none).
    std::vector<std::pair<std::string, std::optional<std::string>>> environment_changes = {};
};

// A started program. The caller chooses to wait for it, to reap it later (try_wait), or to
// leave it running (detach, or drop the handle: a child that has ended is reaped then).
class ChildProcess {
public:
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    [[nodiscard]] std::int32_t pid() const { return m_pid; }
    // Blocks until it ends. ChildIo when it cannot be waited for.
    [[nodiscard]] std::expected<ExitStatus, Error> wait();
    // Its status if it has ended, none while it runs; never blocks.
    [[nodiscard]] std::expected<std::optional<ExitStatus>, Error> try_wait();
    // Reads its whole standard output (captured), then waits for it.
    struct Output {
        ExitStatus status;
        std::string stdout_text;
    };
    [[nodiscard]] std::expected<Output, Error> wait_with_output();
    // Gives up the handle; the child runs on and nothing here will wait for it.
    void detach();

private:
    friend std::expected<ChildProcess, Error> spawn_process(const std::filesystem::path&,
                                                            std::span<const std::string>,
                                                            const SpawnOptions&);
    ChildProcess(std::int32_t pid, int stdout_fd) : m_pid{pid}, m_stdout{stdout_fd} {}
    void close_stdout();
    void let_go();

    std::int32_t m_pid = -1;  // -1 once waited for or detached
    int m_stdout = -1;
};

// Starts `program` with `arguments` (argv[1] on; argv[0] is the program as given) through
// posix_spawn, never a shell: no argument is ever read as shell syntax. Spawn, with the
// system's reason, when it cannot be started (missing, not executable).
[[nodiscard]] std::expected<ChildProcess, Error> spawn_process(
    const std::filesystem::path& program, std::span<const std::string> arguments,
    const SpawnOptions& options = {});

}  // namespace quorvel::gui
