/*
 * Covers how a ConsoleCommands is built and what state it keeps: the resolution list made from the
 * window size and the given sizes, the action queue and pending writes shared by copies,
 * construction from a game root with the settings folder named by QUORVEL_SETTINGS_DIR, and the
 * shell's own configuration values, saved and removed directly in the ini files or not at all when
 * persistence is off.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/resolver.h"
#include "runtime/console/console_commands.h"
#include "runtime/console/console_fixture.h"
#include "support/env_guard.h"
#include "support/game_folder.h"

namespace quorvel::console::test {
namespace {

using support::GameFolder;

// Scans the folder with an empty language and builds the console with persistence on; the given
// sizes are passed unordered.
ConsoleCommands console_with(const GameFolder& game, std::uint32_t width, std::uint32_t height,
                             std::vector<Resolution> resolutions) {
    auto store =
        package::PackageStore::scan_game_root_with_language(game.root(), game.settings(), {});
    EXPECT_TRUE(store) << store.error().message();
    return ConsoleCommands::from_store(std::move(*store), width, height, std::move(resolutions),
                                       true);
}

TEST(ConsoleState, ResolutionsAreSortedUniqueAndHoldTheWindowSize) {
    GameFolder game;
    game.system_file("Default.ini", GameFolder::default_ini("", {"*.u"}));
    struct Case {
        Resolution window;
        std::vector<Resolution> given, listed;
    };
    // Rows read as window, given, listed: sizes come back ordered by width then height with the
    // duplicate 1280x720 dropped, and the window size is added when absent, as 1000x700 alone and
    // 4000x1 after 640x480 show.
    const Case cases[] = {
        {{1000, 700}, {}, {{1000, 700}}},
        {{800, 600},
         {{1280, 960}, {1280, 720}, {800, 600}, {1024, 768}, {1280, 720}},
         {{800, 600}, {1024, 768}, {1280, 720}, {1280, 960}}},
        {{4000, 1}, {{640, 480}}, {{640, 480}, {4000, 1}}},
    };
    for (const auto& c : cases) {
        const auto console = console_with(game, c.window.width, c.window.height, c.given);
        EXPECT_EQ(console.resolutions(), c.listed);
        EXPECT_EQ(console.current_resolution(), c.window);
    }
}

// Copies are handles of one state: what one queues, another takes, once.
TEST(ConsoleState, CopiesShareOneQueue) {
    ConsoleFixture f;
    // The copy is taken before anything is queued yet sees later actions, so copies share one
    // state.
    auto other = *f.console;
    EXPECT_TRUE(other.take_actions().empty());
    ASSERT_TRUE(f.run("shot").handled);
    ASSERT_TRUE(other.console_command(7, "PlayerPawn", "snap 2").handled);
    ASSERT_TRUE(f.run("set Foo Key 1").handled);
    EXPECT_EQ(other.take_actions(),
              (std::vector<Action>{{Action::Screenshot{}}, {Action::Screenshot{2}}}));
    // Taking through one handle empties the queue for every handle.
    EXPECT_TRUE(f.console->take_actions().empty());
    EXPECT_EQ(other.pending_ini_writes().size(), 1u);
}

TEST(ConsoleState, BuildsFromTheGameFolderWithTheUsersSettings) {
    GameFolder game;
    game.system_file("Default.ini", GameFolder::default_ini("", {"*.u"}));
    support::EnvGuard env;
    env.set("QUORVEL_SETTINGS_DIR", game.settings().string());
    const auto console = ConsoleCommands::from_game_root(game.root(), 640, 480, {}, true);
    ASSERT_TRUE(console) << console.error().message();
    EXPECT_EQ(console->settings_dir(), game.settings());

    const auto missing = ConsoleCommands::from_game_root(game.root() / "nowhere", 640, 480, {},
                                                         true);
    ASSERT_FALSE(missing);
    const auto scanned = package::PackageStore::scan_game_root_with_settings_dir(
        game.root() / "nowhere", game.settings());
    ASSERT_FALSE(scanned);
    // A missing root fails with exactly the store scan's message, tagged as a Store error.
    EXPECT_EQ(missing.error().message(), scanned.error().message());
    EXPECT_TRUE(missing.error().is<Store>());
}

// The shell's own settings go straight to the files, beside the pending writes.
TEST(ConsoleConfig, SavesAndRemovesTheShellsSettings) {
    ConsoleFixture f;
    ASSERT_TRUE(f.run("set Foo Key 1").handled);
    const std::vector<ConfigPair> pairs{{"Width", "1024"}, {"Height", "768"}};
    // Saved straight to the files, so the pending count stays at the one set above.
    ASSERT_TRUE(f.console->save_config_values("System", "Quorvel.Video", pairs));
    const std::vector<ConfigPair> legacy{{"Legacy", "1"}};
    ASSERT_TRUE(f.console->save_config_values("System", "Quorvel.Graphics", legacy));
    // Lookups match file, section and key case-insensitively.
    EXPECT_EQ(f.console->config_value("system", "quorvel.video", "width"), "1024");
    EXPECT_EQ(f.console->config_value("System", "Quorvel.Video", "Height"), "768");
    EXPECT_EQ(f.console->pending_ini_writes().size(), 1u);

    EXPECT_EQ(f.console->config_value("System", "Quorvel.Graphics", "Legacy"), "1");
    // Removing one section leaves the others, such as Core.System Paths from Default.ini.
    ASSERT_TRUE(f.console->remove_config_section("System", "quorvel.graphics"));
    EXPECT_EQ(f.console->config_value("System", "Quorvel.Graphics", "Legacy"), std::nullopt);
    EXPECT_EQ(f.console->config_value("System", "Core.System", "Paths"), "*.u");

    // An invalid file name reads as nullopt, fails to save with a message quoting it, and cannot
    // be removed; a path such as ../up is refused too.
    EXPECT_EQ(f.console->config_value("not a name", "Core.System", "Paths"), std::nullopt);
    const auto bad = f.console->save_config_values("not a name", "A", pairs);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "`not a name` is not a valid configuration name");
    EXPECT_FALSE(f.console->remove_config_section("../up", "A"));
}

TEST(ConsoleConfig, WithoutPersistenceWritesNothing) {
    ConsoleFixture f{{}, false};
    const std::vector<ConfigPair> pairs{{"Width", "1024"}};
    EXPECT_TRUE(f.console->save_config_values("System", "Quorvel.Video", pairs));
    EXPECT_TRUE(f.console->remove_config_section("System", "Core.System"));
    // With persistence off the calls still report success, but the settings folder is never
    // created and the saved value does not read back.
    EXPECT_FALSE(std::filesystem::exists(f.game.settings()));
    EXPECT_EQ(f.console->config_value("System", "Quorvel.Video", "Width"), std::nullopt);
}

}  // namespace
}  // namespace quorvel::console::test
