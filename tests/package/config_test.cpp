/*
 * Exercises the configuration side of PackageStore: which ini files a configuration name selects,
 * how lookups go through the user copy in the settings folder and then the game's System files,
 * and how saves and section removals write only the user copy. Each test builds a GameFolder,
 * scans it with scan() and checks paths, values or files on disk.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "package/resolver.h"
#include "support/game_folder.h"

namespace quorvel::package {
namespace {

using support::GameFolder;

std::string read(const std::filesystem::path& path) {
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

// Scans with no language and turns a failure into an exception, so each test can use the store
// directly.
PackageStore scan(const GameFolder& game) {
    auto store = PackageStore::scan_game_root_with_language(game.root(), game.settings(), {});
    if (!store) throw std::runtime_error{store.error().message()};
    return std::move(*store);
}

TEST(SystemIniStem, PicksTheFirstExecutableIgnoringCase) {
    struct Case { std::vector<std::string> files; std::string stem; };
    const Case cases[] = {
        {{}, "Quorvel"},
        {{"Setup.EXE", "Game.exe"}, "Game"},
        {{"readme.txt", "tool.exe.bak", ".exe"}, "Quorvel"},
    };
    for (const auto& c : cases) {
        GameFolder game;
        for (const auto& f : c.files) game.system_file(f, "MZ");
        EXPECT_EQ(system_ini_stem(game.system()), c.stem);
    }
    GameFolder linked;
    // A file named like an executable that is a symbolic link does not count.
    linked.system_file("Real.bin", "MZ").symlink("System/Real.bin", "System/Linked.exe");
    EXPECT_EQ(system_ini_stem(linked.system()), "Quorvel");
}

TEST(Config, NamesSelectFiles) {
    GameFolder game;
    game.system_file("Default.ini", GameFolder::default_ini("", {"*.u"}))
        .system_file("Game.exe", "MZ")
        .system_file("defuser.INI", "");
    const auto store = scan(game);
    for (const char* name : {"system", "SYSTEM", ""}) {
        const auto files = store.config_files(name).value();
        // The system name, in any case or left empty, maps to a user copy named after the
        // executable's stem. The game files list System/Game.ini ahead of Default.ini even though
        // no such file was written.
        EXPECT_EQ(files.user_copy, game.settings() / "Game.ini");
        EXPECT_EQ(files.game_files, (std::vector<std::filesystem::path>{
                                        game.system() / "Game.ini", game.system() / "Default.ini"}));
    }
    const auto user = store.config_files("User").value();
    // defuser.INI is found ignoring case and is returned with its spelling on disk.
    EXPECT_EQ(user.game_files, (std::vector<std::filesystem::path>{game.system() / "User.ini",
                                                                   game.system() / "defuser.INI"}));
    EXPECT_EQ(store.config_files("Quorvel").value().user_copy, game.settings() / "Quorvel.ini");
    for (const char* bad : {"sys.tem", "User.ini", "a b", "../x", "caf\xC3\xA9"}) {
        const auto files = store.config_files(bad);
        ASSERT_FALSE(files) << bad;
        EXPECT_EQ(files.error().message(),
                  fmt::format("`{}` is not a valid configuration name", bad));
    }
}

TEST(Config, UserCopyIsReadFirstAndWholly) {
    GameFolder game;
    game.system_file("Default.ini", GameFolder::default_ini("", {"*.u"}) +
                                        "[URL]\nLocalMap=Entry.unr\nClass=Default\n");
    auto store = scan(game);
    EXPECT_EQ(store.config_value("URL", "LocalMap"), "Entry.unr");
    EXPECT_FALSE(store.config_value("URL", "Missing"));
    EXPECT_TRUE(store.config_values("bad name", "URL", "LocalMap").empty());

    // The store was scanned before this file existed, yet the lookups below see it. An empty value
    // in the user copy wins, while a key missing from it is still found in Default.ini.
    std::filesystem::create_directories(game.settings());
    std::ofstream{game.settings() / "Quorvel.ini"} << "[URL]\nLocalMap=\n";
    EXPECT_EQ(store.config_value("URL", "LocalMap"), "");
    EXPECT_EQ(store.config_value("URL", "Class"), "Default");
}

TEST(Config, SaveStartsFromTheGameFileAndWritesOnlyTheUserCopy) {
    GameFolder game;
    const std::string defaults = GameFolder::default_ini("", {"*.u"}) + "[Audio]\nVolume=5\n";
    game.system_file("Default.ini", defaults);
    const auto store = scan(game);
    const ConfigEntry volume[] = {{"Audio", "Volume", {"7"}}};
    ASSERT_TRUE(store.save_config("System", volume));
    EXPECT_EQ(read(game.system() / "Default.ini"), defaults);
    const std::string copy = read(game.settings() / "Quorvel.ini");
    // The user copy starts from the text of Default.ini, so untouched entries such as Paths are
    // carried over.
    EXPECT_NE(copy.find("Volume=7\n"), std::string::npos);
    EXPECT_NE(copy.find("Paths=*.u\n"), std::string::npos);
    EXPECT_EQ(store.config_value("Audio", "Volume"), "7");

    ASSERT_TRUE(store.save_config("a/b", {}));  // nothing to write: the name is not checked
    // The same bad name is refused once there is an entry to write.
    EXPECT_FALSE(store.save_config("a/b", volume));

    ASSERT_TRUE(store.remove_config_section("System", "Audio"));
    // Removing the section from the user copy lets the lookup fall back to the 5 in Default.ini.
    EXPECT_EQ(store.config_value("Audio", "Volume"), "5");
    ASSERT_TRUE(store.remove_config_section("Missing", "Audio"));
    // Removing from a configuration that has no user copy succeeds and creates none.
    EXPECT_FALSE(std::filesystem::exists(game.settings() / "Missing.ini"));
}

TEST(Config, SaveRefusesAnUnreadableBase) {
    GameFolder game;
    game.system_file("Default.ini", GameFolder::default_ini("", {"*.u"}))
        .system_file("Broken.ini", "[A]\nB=\xFF\n");
    const auto store = scan(game);
    const ConfigEntry entry[] = {{"A", "B", {"c"}}};
    const auto saved = store.save_config("Broken", entry);
    ASSERT_FALSE(saved);
    // Broken.ini holds a 0xFF byte. The save fails with an Io error and no user copy is written.
    EXPECT_TRUE(saved.error().is<resolve::Io>());
    EXPECT_FALSE(std::filesystem::exists(game.settings() / "Broken.ini"));
}

}  // namespace
}  // namespace quorvel::package
