// quorvel-launcher: chooses the played game's folder and language, and starts quorvel-game.

#include <cstdio>
#include <utility>

#include "launcher/launcher.h"

int main() {
    quorvel::launcher::LauncherOptions options;
    options.on_frame = quorvel::launcher::test_hook_from_environment();
    const auto result = quorvel::launcher::run(std::move(options));
    if (!result) {
        std::fprintf(stderr, "quorvel-launcher: %s\n", result.error().message().c_str());
        return 1;
    }
    return 0;
}
