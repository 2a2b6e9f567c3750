// Writes the sample game, a small game folder of our own in the played game's layout, into the
// folder named on the command line: the folder the programs play when no installation is
// configured.

#include <cstdio>
#include <exception>

#include <fmt/core.h>

#include "support/sample_game.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fmt::print(stderr, "usage: quorvel-sample-game <folder>\n");
        return 2;
    }
    try {
        quorvel::support::write_sample_game(argv[1]);
    } catch (const std::exception& e) {
        fmt::print(stderr, "could not write the sample game: {}\n", e.what());
        return 1;
    }
    return 0;
}
