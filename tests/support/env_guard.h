#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::support {

// Changes environment variables for one test and puts every one it touched back, set to its
// old value or unset again, when the guard goes away. Not for tests that run threads.
class EnvGuard {
public:
    EnvGuard() = default;
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

    EnvGuard& set(const std::string& name, std::string_view value);
    EnvGuard& unset(const std::string& name);

private:
    // Keeps the value a variable had before this guard first changed it.
    void remember(const std::string& name);

    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace quorvel::support
