/*
 * Writes the message of each launcher failure and defines the launcher Error through the shared
 * error macro.
 */
#include "launcher/error.h"

#include "base/error_define.h"

#include <fmt/format.h>

namespace quorvel::launcher::failure {

std::string failure_text(const LocateLauncher&) { return "failed to locate the Quorvel launcher"; }
std::string failure_text(const NoParentDirectory&) {
    return "the Quorvel launcher has no parent directory";
}
std::string failure_text(const GameMissing& e) {
    return fmt::format("could not find {}", e.path.string());
}
std::string failure_text(const LaunchFailed& e) {
    return fmt::format("failed to launch {}", e.path.string());
}

// A failed start gives the system's reason, not the GUI layer's whole message.
std::optional<std::string> error_source(const LaunchFailed& e) {
    // For a failed spawn, the nested system error's message is reported instead of the GUI error's
    // own message.
    if (const auto* spawn = e.source.get_if<gui::failure::Spawn>())
        return spawn->source.message();
    return e.source.message();
}

}  // namespace quorvel::launcher::failure

QUORVEL_DEFINE_ERROR(quorvel::launcher::Error);
