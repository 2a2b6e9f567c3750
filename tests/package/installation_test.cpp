/*
 * Covers finding and recording the game installation. validate_game_root checks a folder and says
 * why it cannot be used. write_game_installation and the configure call record the root and
 * language in the settings Quorvel.ini. The resolve functions try the recorded root and then res
 * folders in the places they search. make_playable builds a folder that passes, with a fre copy of
 * Default.ini and an Entry map. Each test changes that folder or the settings and checks the
 * result or the exact error message.
 */
#include "package/installation.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/env_guard.h"
#include "support/game_folder.h"
#include "support/package_writer.h"
#include "support/working_directory.h"

namespace quorvel::package {
namespace {

using support::GameFolder;
using support::WorkingDirectory;

// A playable folder: System with Default.ini naming Entry as its start map, and Maps/Entry.unr.
void make_playable(GameFolder& game, std::string_view local_map = "Entry.unr") {
    // LocalMap is a parameter so the refusal cases can set an empty or unknown map in an otherwise
    // playable folder.
    game.system_file("Default.ini", GameFolder::default_ini("", {"../Maps/*.unr"}) +
                                        "[URL]\nLocalMap=" + std::string{local_map} + "\n")
        .system_file("fre/Default.ini", GameFolder::default_ini("fre", {"../Maps/*.unr"}) +
                                            "[URL]\nLocalMap=Entry.unr\n")
        .package("Maps/Entry.unr", support::PackageWriter{69});
}

std::string read(const std::filesystem::path& path) {
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

TEST(Installation, ValidatesAPlayableFolder) {
    GameFolder game;
    make_playable(game);
    // The language is given as FRE and comes back lower-case, with int listed first among the
    // languages found.
    const auto found = validate_game_root(game.root(), game.settings(), "FRE");
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(found->root, game.root());
    // Scanned packages carry their canonical path.
    EXPECT_EQ(found->startup_map, std::filesystem::canonical(game.root() / "Maps/Entry.unr"));
    EXPECT_EQ(found->language, "fre");
    EXPECT_EQ(found->languages, (std::vector<std::string>{"int", "fre"}));
}

TEST(Installation, RefusesFoldersWithReasons) {
    const auto message = [](const GameFolder& game, std::optional<std::string_view> language = {}) {
        const auto found = validate_game_root(game.root(), game.settings(), language);
        return found ? std::string{"valid"} : found.error().message();
    };
    const auto root = [](const GameFolder& game) { return game.root().string(); };
    {
        GameFolder game;
        make_playable(game);
        // An unknown language is refused, and the message lists the languages that are present.
        EXPECT_EQ(message(game, "esp"),
                  fmt::format("language `esp` is not available in `{}`; available languages: "
                              "int, fre",
                              root(game)));
        // A relative root is refused, with a reason that refers to Quorvel.ini.
        EXPECT_EQ(validate_game_root("relative/game", game.settings(), {}).error().message(),
                  "game root `relative/game` is invalid: Quorvel.ini requires an absolute path");
    }
    struct Case { std::string local_map, reason; };
    // An empty LocalMap is not a package name. A LocalMap that matches no scanned package is
    // reported as a missing startup map.
    const Case cases[] = {
        {"", "LocalMap `` is not a valid package name"},
        {"Maps/Other.unr", "could not find configured startup map `Maps/Other.unr`"},
    };
    for (const auto& c : cases) {
        GameFolder game;
        make_playable(game, c.local_map);
        EXPECT_EQ(message(game), fmt::format("game root `{}` is invalid: {}", root(game), c.reason));
    }
    GameFolder no_map;
    no_map.system_file("Default.ini", GameFolder::default_ini("", {"*.u"}));
    EXPECT_EQ(message(no_map), fmt::format("game root `{}` is invalid: Default.ini has no [URL] "
                                           "LocalMap entry",
                                           root(no_map)));
    GameFolder empty;
    std::filesystem::remove_all(empty.system());
    // The reason repeats the root, because the missing System folder error sits inside the
    // invalid-root message.
    EXPECT_EQ(message(empty), fmt::format("game root `{0}` is invalid: game root `{0}` has no "
                                          "System directory",
                                          root(empty)));
}

TEST(Installation, WritesRootAndLanguageKeepingOtherLines) {
    GameFolder game;
    make_playable(game);
    std::filesystem::create_directories(game.settings());
    // The existing file mixes CRLF and LF line ends and has two Root lines.
    std::ofstream{game.settings() / "Quorvel.ini"}
        << "[Quorvel.Renderer]\r\nMode=modern\r\n[Quorvel.GameData]\nRoot=/old\nRoot=/older\n";
    const auto found = validate_game_root(game.root(), game.settings(), {}).value();
    ASSERT_TRUE(write_game_installation(game.settings(), found));
    // Other sections are kept with LF line ends, both Root lines become the single new one, and
    // Language is added as int because no language was asked for.
    EXPECT_EQ(read(game.settings() / "Quorvel.ini"),
              fmt::format("[Quorvel.Renderer]\nMode=modern\n[Quorvel.GameData]\nRoot={}\n"
                          "Language=int\n",
                          game.root().string()));

    GameInstallation broken = found;
    // A line break in the root cannot be written as one ini line, so the write is refused.
    broken.root = game.root() / "line\nbreak";
    const auto refused = write_game_installation(game.settings(), broken);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              fmt::format("game root `{}` is invalid: the path cannot be represented in "
                          "Quorvel.ini",
                          broken.root.string()));
}

TEST(Installation, ConfiguringValidatesThenRecords) {
    GameFolder game;
    make_playable(game);
    const auto ini = game.settings() / "Quorvel.ini";
    const auto chosen = configure_game_installation_with_settings_dir(game.root(), "fre",
                                                                      game.settings());
    ASSERT_TRUE(chosen) << chosen.error().message();
    EXPECT_EQ(chosen->language, "fre");
    // With no earlier file, the settings ini holds only the GameData section.
    EXPECT_EQ(read(ini), fmt::format("[Quorvel.GameData]\nRoot={}\nLanguage=fre\n",
                                     game.root().string()));
    // An invalid language writes nothing.
    const auto refused =
        configure_game_installation_with_settings_dir(game.root(), "xyz", game.settings());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<installation::InvalidLanguage>());
    EXPECT_EQ(read(ini), fmt::format("[Quorvel.GameData]\nRoot={}\nLanguage=fre\n",
                                     game.root().string()));
    // A settings directory that cannot be written returns the error, not the installation.
    support::TempDir blocked;
    const auto file = blocked.write("settings", "not a folder");
    // The settings folder would have to be created below a regular file, which fails.
    const auto unwritable =
        configure_game_installation_with_settings_dir(game.root(), {}, file / "inner");
    ASSERT_FALSE(unwritable);
}

TEST(Installation, SearchOrder) {
    const auto configure = [](const GameFolder& game, const std::string& text) {
        std::filesystem::create_directories(game.settings());
        std::ofstream{game.settings() / "Quorvel.ini"} << text;
    };
    {
        GameFolder nothing;
        // Nothing is recorded and neither searched place holds a res folder.
        const auto found = resolve_game_installation_in(nothing.settings(), nothing.root(),
                                                        nothing.root());
        ASSERT_FALSE(found);
        EXPECT_TRUE(found.error().is<installation::NotConfigured>());
        EXPECT_EQ(found.error().message(),
                  "Quorvel could not find the original game files; configure the folder "
                  "containing `Maps` and `System`");
    }
    {
        // A configured root with a language it lacks fails, unless a res folder validates; the
        // res folder is retried without the language.
        GameFolder game;
        make_playable(game);
        configure(game, fmt::format("[Quorvel.GameData]\nRoot={}\nLanguage=esp\n",
                                    game.root().string()));
        // The recorded root lacks esp and no res folder is found, so the language error is
        // returned.
        const auto failed = resolve_game_installation_in(game.settings(), "/nonexistent", {});
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().is<installation::InvalidLanguage>());

        GameFolder res;
        make_playable(res);
        std::filesystem::rename(res.root(), res.root().parent_path() / "res");
        // The res folder in the searched place is chosen with the default language int and is
        // recorded as the new Root.
        const auto found = resolve_game_installation_in(game.settings(), res.root().parent_path(), {});
        ASSERT_TRUE(found) << found.error().message();
        EXPECT_EQ(found->root, res.root().parent_path() / "res");
        EXPECT_EQ(found->language, "int");
        EXPECT_NE(read(game.settings() / "Quorvel.ini")
                      .find("Root=" + (res.root().parent_path() / "res").string()),
                  std::string::npos);
    }
    {
        GameFolder game;
        // With two Root lines, the first empty, the error names relative and not the empty value.
        configure(game, "[Quorvel.GameData]\nRoot=\nRoot=relative\n");
        const auto found = resolve_game_installation_in(game.settings(), "/nonexistent", {});
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().message(),
                  "game root `relative` is invalid: Quorvel.ini requires an absolute path");
    }
}

// The entry point the programs call finds the settings, the working directory and the
// program's own folder by itself.
TEST(Installation, EntryPointLooksBesideTheWorkingDirectoryAndTheProgram) {
    namespace fs = std::filesystem;
    GameFolder game;
    make_playable(game);
    // The game becomes place/res, next to an empty folder that serves as a working directory
    // without res.
    const fs::path place = game.root().parent_path() / "place";
    fs::create_directories(place / "empty");
    fs::rename(game.root(), place / "res");
    support::EnvGuard env;
    // The entry point reads the settings folder from this variable.
    env.set("QUORVEL_SETTINGS_DIR", game.settings().native());

    {
        SCOPED_TRACE("a res folder in the working directory");
        const WorkingDirectory cwd{place};
        const auto found = resolve_game_installation();
        ASSERT_TRUE(found) << found.error().message();
        EXPECT_EQ(found->root, fs::current_path() / "res");
        EXPECT_NE(read(game.settings() / "Quorvel.ini").find("Root=" + found->root.string()),
                  std::string::npos);
        // The recorded root is removed so the next block cannot succeed through it.
        fs::remove(game.settings() / "Quorvel.ini");
    }
    {
        SCOPED_TRACE("a res folder beside the program");
        const fs::path beside = fs::read_symlink("/proc/self/exe").parent_path() / "res";
        // The program's folder comes from /proc/self/exe. An existing res there is left alone, and
        // GTEST_SKIP ends the whole test, so the last block then does not run either.
        if (fs::exists(fs::symlink_status(beside)))
            GTEST_SKIP() << beside << " exists already; not touching it";
        std::error_code ec;
        fs::create_directory_symlink(place / "res", beside, ec);
        if (ec) GTEST_SKIP() << "cannot link " << beside << ": " << ec.message();
        const WorkingDirectory cwd{place / "empty"};
        const auto found = resolve_game_installation();
        // The link is removed before the assertions, since a failing one would return early and
        // leave it behind.
        fs::remove(beside);
        ASSERT_TRUE(found) << found.error().message();
        // The root is the link's own path, not the folder it points to.
        EXPECT_EQ(found->root, beside);
        fs::remove(game.settings() / "Quorvel.ini");
    }
    {
        SCOPED_TRACE("neither");
        const WorkingDirectory cwd{place / "empty"};
        // Both earlier blocks removed the settings file, and neither the working directory nor the
        // program's folder has res.
        const auto found = resolve_game_installation();
        ASSERT_FALSE(found);
        EXPECT_TRUE(found.error().is<installation::NotConfigured>()) << found.error().debug();
    }
}

}  // namespace
}  // namespace quorvel::package
