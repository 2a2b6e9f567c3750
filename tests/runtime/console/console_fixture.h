#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "package/resolver.h"
#include "runtime/console/console_commands.h"
#include "support/game_folder.h"

namespace quorvel::console::test {

using Action = ConsoleCommandAction;

// A game folder with a Default.ini (plus `extra_ini`) and a console over it: 640x480 and
// 800x600 available, 800x600 current.
struct ConsoleFixture {
    explicit ConsoleFixture(std::string_view extra_ini = {}, bool persist = true) {
        game.system_file("Default.ini",
                         support::GameFolder::default_ini("", {"*.u"}) + std::string{extra_ini});
        auto store = package::PackageStore::scan_game_root_with_language(game.root(),
                                                                         game.settings(), {});
        if (!store) throw std::runtime_error{store.error().message()};
        console.emplace(ConsoleCommands::from_store(std::move(*store), 800, 600,
                                                    {{640, 480}, {800, 600}}, persist));
    }

    ConsoleReply run(std::string_view line) { return console->console_command(0, "Test", line); }

    // The user copy the console writes for a configuration: System is "Quorvel.ini" here, as
    // the folder holds no game executable to name it.
    [[nodiscard]] std::string user_copy(std::string_view file) const {
        std::ifstream in{game.settings() / file, std::ios::binary};
        return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
    }

    support::GameFolder game;
    std::optional<ConsoleCommands> console;
};

}  // namespace quorvel::console::test
