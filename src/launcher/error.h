#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <variant>

#include "base/error.h"
#include "gui/error.h"

// Why the launcher could not start the game program. Each failure lists its fields once in
// `fields`, from which its debugging form is made; its message is written by hand.
namespace quorvel::launcher::failure {

#define QUORVEL_LAUNCHER_FIELDS(...) \
    auto fields() const { return std::make_tuple(__VA_ARGS__); }

// The path of the running launcher could not be read.
struct LocateLauncher {
    static constexpr std::string_view debug_name = "LocateLauncher";
    std::error_code source;
    QUORVEL_LAUNCHER_FIELDS(std::pair{"source", source.message()})
};
struct NoParentDirectory {
    static constexpr std::string_view debug_name = "NoParentDirectory";
    QUORVEL_LAUNCHER_FIELDS()
};
// No regular file `quorvel-game` beside the launcher.
struct GameMissing {
    static constexpr std::string_view debug_name = "GameMissing";
    std::filesystem::path path;
    QUORVEL_LAUNCHER_FIELDS(std::pair{"path", path.string()})
};
// The game program is there but could not be started.
struct LaunchFailed {
    static constexpr std::string_view debug_name = "LaunchFailed";
    std::filesystem::path path;
    gui::Error source;
    QUORVEL_LAUNCHER_FIELDS(std::pair{"path", path.string()},
                            std::pair{"source", source.message()})
};

#undef QUORVEL_LAUNCHER_FIELDS

std::string failure_text(const LocateLauncher&);
std::string failure_text(const NoParentDirectory&);
std::string failure_text(const GameMissing&);
std::string failure_text(const LaunchFailed&);

// The debugging forms come from `fields`, as in the GUI library's errors.
using gui::failure::failure_debug;

// The operating system's reason, which the launcher's status line leaves out.
std::optional<std::string> error_source(const LocateLauncher&);
std::optional<std::string> error_source(const LaunchFailed&);

}  // namespace quorvel::launcher::failure

namespace quorvel::launcher {

// The launcher's one error: one alternative per failure, in this order.
class Error : public base::ErrorBase<Error, std::variant<failure::LocateLauncher,
                                                       failure::NoParentDirectory,
                                                       failure::GameMissing,
                                                       failure::LaunchFailed>> {
public:
    using ErrorBase::ErrorBase;
};

}  // namespace quorvel::launcher
