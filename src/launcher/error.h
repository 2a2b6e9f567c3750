#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "base/error.h"
#include "gui/error.h"

// Why the launcher could not start the game program. Each failure lists its fields once, from
// which its debugging form is made; its message is written by hand in error.cpp.
namespace quorvel::launcher::failure {

// The path of the running launcher could not be read.
struct LocateLauncher {
    std::error_code source;
    QUORVEL_FIELDS(source)
};
struct NoParentDirectory {};
// No regular file `quorvel-game` beside the launcher.
struct GameMissing {
    std::filesystem::path path;
    QUORVEL_FIELDS(path)
};
// The game program is there but could not be started.
struct LaunchFailed {
    std::filesystem::path path;
    gui::Error source;
    QUORVEL_FIELDS(path, source)
};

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

QUORVEL_DECLARE_ERROR(quorvel::launcher::Error);
