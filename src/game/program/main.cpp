// quorvel-game: plays the played game's levels in one window.

#include <string>
#include <vector>

#include <fmt/format.h>

#include "game/main.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    const auto result = quorvel::game::run_game(arguments);
    if (!result) {
        // The error alone, then its cause on a line of its own; none of it goes to the log.
        fmt::print(stderr, "Error: {}\n", result.error().message());
        if (const auto cause = result.error().source()) fmt::print(stderr, "Caused by: {}\n", *cause);
        return 1;
    }
    return 0;
}
