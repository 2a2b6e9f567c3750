/*
 * Runs a private headless weston for tests and connects a Wayland client to it that maps one
 * toplevel surface. start makes a 0700 temporary folder, and launch forks weston with
 * XDG_RUNTIME_DIR pointing there, then waits for its socket. start then connects, and Client::open
 * binds the globals and waits for the first configure. source hands the display and surface to
 * surface creation; those pointers stay owned by Client. The destructor closes the client first,
 * then stops weston and deletes the folder. An early nullptr from start leaves this cleanup to the
 * destroyed unique_ptr.
 */
#include "wayland_compositor.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

extern char** environ;

namespace quorvel::gpu::testing {

namespace {

constexpr const char* socket_name = "quorvel-test";

// WNOHANG makes this a poll: it returns true only once the child has ended, and reaps it at that
// point.
bool exited(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

// The client side: the connection, the globals it binds and the toplevel surface.
struct TestCompositor::Client {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    xdg_wm_base* wm_base = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* shell_surface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    bool configured = false;

    // Children are destroyed before the objects that made them, and the connection is closed last.
    ~Client() {
        if (toplevel) xdg_toplevel_destroy(toplevel);
        if (shell_surface) xdg_surface_destroy(shell_surface);
        if (surface) wl_surface_destroy(surface);
        if (wm_base) xdg_wm_base_destroy(wm_base);
        if (compositor) wl_compositor_destroy(compositor);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
    }

    // Binds wl_compositor at version 4 and xdg_wm_base at version 1; other globals are ignored.
    static void global(void* data, wl_registry* registry, std::uint32_t name,
                       const char* interface, std::uint32_t) {
        auto& client = *static_cast<Client*>(data);
        if (std::strcmp(interface, wl_compositor_interface.name) == 0)
            client.compositor = static_cast<wl_compositor*>(
                wl_registry_bind(registry, name, &wl_compositor_interface, 4));
        else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
            client.wm_base = static_cast<xdg_wm_base*>(
                wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    }
    static void global_remove(void*, wl_registry*, std::uint32_t) {}
    // The compositor may treat a client that leaves pings unanswered as unresponsive, so every
    // ping is answered at once.
    static void ping(void*, xdg_wm_base* base, std::uint32_t serial) {
        xdg_wm_base_pong(base, serial);
    }
    // Acknowledging before setting the flag means the configure is acked by the time open sees
    // configured.
    static void configure(void* data, xdg_surface* surface, std::uint32_t serial) {
        xdg_surface_ack_configure(surface, serial);
        static_cast<Client*>(data)->configured = true;
    }
    // The toplevel events need handlers to fill the listener, but the test keeps whatever size and
    // state the compositor picks.
    static void toplevel_configure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
    static void toplevel_close(void*, xdg_toplevel*) {}
    static void toplevel_bounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
    static void toplevel_capabilities(void*, xdg_toplevel*, wl_array*) {}

    static constexpr wl_registry_listener registry_listener{global, global_remove};
    static constexpr xdg_wm_base_listener wm_base_listener{ping};
    static constexpr xdg_surface_listener surface_listener{configure};
    static constexpr xdg_toplevel_listener toplevel_listener{
        toplevel_configure, toplevel_close, toplevel_bounds, toplevel_capabilities};

    // Binds the globals and maps one toplevel; false with `why` filled on failure.
    bool open(std::string& why) {
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &registry_listener, this);
        // One roundtrip delivers the initial globals, so both binds have happened, or never will,
        // before the check.
        if (wl_display_roundtrip(display) < 0 || !compositor || !wm_base) {
            why = "the compositor offers no wl_compositor or xdg_wm_base";
            return false;
        }
        xdg_wm_base_add_listener(wm_base, &wm_base_listener, this);
        surface = wl_compositor_create_surface(compositor);
        shell_surface = xdg_wm_base_get_xdg_surface(wm_base, surface);
        xdg_surface_add_listener(shell_surface, &surface_listener, this);
        toplevel = xdg_surface_get_toplevel(shell_surface);
        xdg_toplevel_add_listener(toplevel, &toplevel_listener, this);
        xdg_toplevel_set_title(toplevel, "Quorvel Wayland test");
        // The commit with no buffer asks the compositor for the first configure.
        wl_surface_commit(surface);
        // The first buffer may only be attached once the first configure is acknowledged.
        for (int round = 0; round < 100 && !configured; ++round)
            if (wl_display_roundtrip(display) < 0) break;
        // A roundtrip error and 100 roundtrips without a configure both end here with the same
        // message.
        if (!configured) why = "the compositor never configured the surface";
        return configured;
    }
};

std::unique_ptr<TestCompositor> TestCompositor::start(int width, int height, std::string& why) {
    auto out = std::make_unique<TestCompositor>();
    // Takes the error code so a missing temporary directory does not throw; mkdtemp then decides
    // success.
    std::error_code error;
    auto pattern =
        (std::filesystem::temp_directory_path(error) / "quorvel-wayland-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {  // mkdtemp makes the folder 0700, as a runtime folder must be
        why = std::string{"no private runtime folder: "} + std::strerror(errno);
        return nullptr;
    }
    out->m_runtime_dir = pattern;
    if (!out->launch(width, height, why)) return nullptr;
    out->m_client = std::make_unique<Client>();
    // Connects to the socket by full path, so the test's own WAYLAND_DISPLAY plays no part.
    out->m_client->display = wl_display_connect((out->m_runtime_dir / socket_name).c_str());
    if (!out->m_client->display) {
        why = "the compositor's socket does not accept connections";
        return nullptr;
    }
    if (!out->m_client->open(why)) return nullptr;
    return out;
}

// Starts weston headless at the given size with no config, idle timeout 0, and its log in the
// runtime folder. Returns once the socket file exists.
bool TestCompositor::launch(int width, int height, std::string& why) {
    const std::string log = (m_runtime_dir / "weston.log").string();
    std::vector<std::string> args{"weston",
                                  "--backend=headless-backend.so",
                                  std::string{"--socket="} + socket_name,
                                  "--shell=desktop-shell.so",
                                  "--no-config",
                                  "--idle-time=0",
                                  "--width=" + std::to_string(width),
                                  "--height=" + std::to_string(height),
                                  "--log=" + log};
    // The compositor sees our environment but its own runtime folder and no outer display.
    std::vector<std::string> env;
    // Drops XDG_RUNTIME_DIR, every WAYLAND_ variable and DISPLAY, so weston cannot reach an outer
    // display and only sees the private folder added below.
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text{*entry};
        if (text.starts_with("XDG_RUNTIME_DIR=") || text.starts_with("WAYLAND_") ||
            text.starts_with("DISPLAY="))
            continue;
        env.emplace_back(text);
    }
    env.push_back("XDG_RUNTIME_DIR=" + m_runtime_dir.string());
    // argv and envp point into args and env, which must outlive execvpe.
    std::vector<char*> argv, envp;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    // A crashed or killed test must not leave the compositor behind: the child asks to be
    // stopped when the thread that started it ends. Only async-signal-safe calls after fork().
    const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would ever come, so the child
        // quits instead of running orphaned.
        if (getppid() != parent) _exit(127);
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
        if (log_fd >= 0) {
            dup2(log_fd, STDOUT_FILENO);
            dup2(log_fd, STDERR_FILENO);
        }
        execvpe("weston", argv.data(), envp.data());
        // Reached only when exec fails; the parent then sees an early exit and reports it with the
        // log tail.
        _exit(127);
    }
    if (log_fd >= 0) close(log_fd);
    if (m_pid < 0) {
        why = std::string{"weston could not be started: "} + std::strerror(errno);
        return false;
    }
    const auto socket = m_runtime_dir / socket_name;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    // Polls every 20 ms for up to 10 s. Weston exiting first and the deadline passing get separate
    // messages.
    while (!std::filesystem::exists(socket)) {
        if (exited(m_pid)) {
            // The child is already reaped, so clearing the pid keeps the destructor from
            // signalling it.
            m_pid = -1;
            why = "weston stopped at once (is it installed?): " + log_tail();
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            why = "weston did not open its socket in time: " + log_tail();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
    }
    return true;
}

// Returns the last non-empty line of weston's log, or "(no log)" when the file is missing or
// blank.
std::string TestCompositor::log_tail() const {
    std::ifstream in{m_runtime_dir / "weston.log"};
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last.empty() ? "(no log)" : last;
}

SurfaceSource TestCompositor::source() const {
    return {.wayland_display = m_client->display, .wayland_surface = m_client->surface};
}

TestCompositor::~TestCompositor() {
    // The client disconnects before the compositor is signalled.
    m_client.reset();
    if (m_pid > 0) {
        // Sends SIGTERM and polls every 10 ms. After 5 s it sends SIGKILL and waits with blocking
        // waitpid so no zombie remains.
        kill(m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{5};
        while (!exited(m_pid)) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{10});
        }
    }
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing in a destructor. An empty path
    // means mkdtemp never succeeded.
    if (!m_runtime_dir.empty()) std::filesystem::remove_all(m_runtime_dir, error);
}

}  // namespace quorvel::gpu::testing
