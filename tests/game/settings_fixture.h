#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "package/resolver.h"
#include "runtime/console/console_commands.h"
#include "support/game_folder.h"

namespace quorvel::game::test {

// A game folder whose settings directory holds a Quorvel.ini a test writes, and an engine
// console over it through which the settings are read and written.
struct SettingsFixture {
    explicit SettingsFixture(std::optional<std::string_view> quorvel_ini = std::string_view{},
                             bool persist = true) {
        game.system_file("Default.ini", support::GameFolder::default_ini("", {"*.u"}));
        std::filesystem::create_directories(game.settings());
        if (quorvel_ini) std::ofstream{ini_path(), std::ios::binary} << *quorvel_ini;
        auto scanned = store();
        console.emplace(console::ConsoleCommands::from_store(std::move(scanned), 1024, 768, {},
                                                             persist));
    }

    [[nodiscard]] std::filesystem::path ini_path() const {
        return game.settings() / "Quorvel.ini";
    }
    [[nodiscard]] std::string ini() const {
        std::ifstream in{ini_path(), std::ios::binary};
        return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
    }
    // A fresh store over the folder, as the scene has its own.
    [[nodiscard]] package::PackageStore store() const {
        auto scanned = package::PackageStore::scan_game_root_with_language(game.root(),
                                                                           game.settings(), {});
        if (!scanned) throw std::runtime_error{scanned.error().message()};
        return std::move(*scanned);
    }

    support::GameFolder game;
    std::optional<console::ConsoleCommands> console;
};

}  // namespace quorvel::game::test
