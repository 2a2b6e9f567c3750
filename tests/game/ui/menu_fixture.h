#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "game/app/ui/game_ui.h"
#include "gui/context.h"
#include "package/resolver.h"
#include "support/menu_catalogue.h"
#include "support/temp_dir.h"

namespace quorvel::game::test {

// The GUI context every test of a program uploads into; its registry needs no GPU.
inline gui::GuiContext& test_gui() {
    static gui::GuiContext gui = [] {
        auto made = gui::GuiContext::create();
        if (!made) throw std::runtime_error{made.error().message()};
        return std::move(*made);
    }();
    return gui;
}

// A game folder holding only the menus' catalogue (small pictures), with a settings folder and
// a Saves folder beside it.
struct MenuGame {
    support::TempDir dir;
    std::filesystem::path root = dir.path() / "Game";
    std::filesystem::path settings = dir.path() / "settings";
    std::filesystem::path saves = settings / "Saves";

    explicit MenuGame(const support::MenuCatalogueWriter& catalogue = support::MenuCatalogueWriter{}) {
        support::write_menu_game(root, catalogue);
        std::filesystem::create_directories(saves);
    }

    [[nodiscard]] MenuPaths paths(std::string_view map = "Maps/Gatehouse.unr") const {
        return {root, root / map, settings, saves};
    }
    [[nodiscard]] package::PackageStore store() const {
        auto scanned = package::PackageStore::scan_game_root_with_settings_dir(root, settings);
        if (!scanned) throw std::runtime_error{scanned.error().message()};
        return std::move(*scanned);
    }
};

// The folder of the whole small catalogue, written once per program.
inline const MenuGame& shared_menu_game() {
    static const MenuGame game;
    return game;
}

}  // namespace quorvel::game::test
