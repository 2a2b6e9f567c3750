/*
 * Saves a variable's value the first time set or unset touches it, then applies the change. The
 * destructor walks the saved list newest first, restoring old values and unsetting names that were
 * absent.
 */
#include "support/env_guard.h"

#include <algorithm>
#include <cstdlib>

namespace quorvel::support {

EnvGuard::~EnvGuard() {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

EnvGuard& EnvGuard::set(const std::string& name, std::string_view value) {
    remember(name);
    ::setenv(name.c_str(), std::string{value}.c_str(), 1);
    return *this;
}

EnvGuard& EnvGuard::unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
    return *this;
}

void EnvGuard::remember(const std::string& name) {
    // A name already saved keeps its first value, so changing one variable twice still restores
    // what it held before the guard.
    const bool known = std::any_of(m_saved.begin(), m_saved.end(),
                                   [&](const auto& saved) { return saved.first == name; });
    if (known) return;
    const char* value = std::getenv(name.c_str());
    m_saved.emplace_back(name, value ? std::optional<std::string>{value} : std::nullopt);
}

}  // namespace quorvel::support
