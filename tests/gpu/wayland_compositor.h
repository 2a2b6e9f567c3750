#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "gpu/surface_source.h"

namespace quorvel::gpu::testing {

// A headless Wayland compositor of the test's own and one toplevel surface on it, talked to
// through libwayland-client alone. The compositor runs in a private runtime folder and is
// stopped, and the folder removed, when this object goes.
class TestCompositor {
public:
    TestCompositor() = default;  // not running; see start()
    TestCompositor(const TestCompositor&) = delete;
    TestCompositor& operator=(const TestCompositor&) = delete;
    ~TestCompositor();

    // None, with the reason in `why`, when no compositor can be started or reached.
    static std::unique_ptr<TestCompositor> start(int width, int height, std::string& why);

    [[nodiscard]] SurfaceSource source() const;

private:
    struct Client;
    // Starts the compositor and waits for its socket; false with `why` filled on failure.
    bool launch(int width, int height, std::string& why);
    [[nodiscard]] std::string log_tail() const;

    std::filesystem::path m_runtime_dir;
    pid_t m_pid = -1;
    std::unique_ptr<Client> m_client;
};

}  // namespace quorvel::gpu::testing
