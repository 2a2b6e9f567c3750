/*
 * Checks how player settings, menu labels and the brellball unlock level are read from a game's
 * ini files, and how the unlock level is written back. `IniGame` builds a game folder holding only
 * a Default.ini, and each test writes ini files into its system or settings folder. A fresh
 * `PackageStore` is scanned after each write, so every read sees the files as they are at that
 * moment.
 */
#include "game/app/ui/labels.h"
#include "game/app/ui/league.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "menu_fixture.h"
#include "support/game_folder.h"

namespace quorvel::game {
namespace {

namespace fs = std::filesystem;

// Parent folders are created first. Binary mode writes the text byte for byte, with no newline
// conversion.
void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream{path, std::ios::binary} << text;
}

std::string read_text(const fs::path& path) {
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

// A game folder of ini files only, with a settings folder.
struct IniGame {
    support::GameFolder game;
    // The Default.ini is built with an empty first argument and a single "*.u" pattern.
    IniGame() { game.system_file("Default.ini", support::GameFolder::default_ini("", {"*.u"})); }
    package::PackageStore store(const fs::path& settings) const {
        auto scanned =
            package::PackageStore::scan_game_root_with_language(game.root(), settings, {});
        // A failed scan throws with the store's message, so the test stops instead of reading from
        // an empty store.
        if (!scanned) throw std::runtime_error{scanned.error().message()};
        return std::move(*scanned);
    }
};

// The slider is (value - 0.2) / 9.8, clamped to 0..1. For example, 5.1 gives 0.5, 10.0 gives 1,
// and 0.1 clamps to 0. Text that is missing or unreadable, and "nan", give 0.5. " 5" also gives
// 0.5 rather than the 0.49 that 5 would give, so a leading space is not accepted.
TEST(MenuPlayerSettings, SensitivityAndSwitches) {
    const struct {
        std::optional<std::string_view> stored;
        float slider;
    } sensitivities[] = {{"5.1", 0.5f}, {"0.1", 0.0f}, {"20", 1.0f}, {"10.0", 1.0f},
                         {"0.2", 0.0f}, {" 5", 0.5f}, {"abc", 0.5f}, {std::nullopt, 0.5f},
                         {"nan", 0.5f}, {"4.9", (4.9f - 0.2f) / 9.8f}};
    for (const auto& c : sensitivities)
        EXPECT_EQ(sensitivity_slider(c.stored), c.slider) << c.stored.value_or("(none)");

    IniGame ini;
    // Only "1" and "true" in any letter case switch auto-jump on. "yes", "on", "2" and an empty
    // value all read as off.
    for (const auto& [value, on] : std::initializer_list<std::pair<const char*, bool>>{
             {"1", true}, {"true", true}, {"TRUE", true}, {"yes", false}, {"on", false},
             {"2", false}, {"", false}}) {
        write_text(ini.game.system() / "User.ini",
                   std::string{"[Engine.PlayerPawn]\nbAutoJump="} + value +
                       "\nbInvertBroomPitch=1\n");
        const auto player = load_player_settings(ini.store(ini.game.settings()));
        EXPECT_EQ(player.auto_jump, on) << value;
        EXPECT_FALSE(player.invert_broom_pitch) << "read from PMBase.basePelloran only";
    }
    // The settings folder's User.ini is read before the system one, and only this copy sets the
    // broom pitch under PMBase.basePelloran.
    write_text(ini.game.settings() / "User.ini",
               "[PMBase.basePelloran]\nbInvertBroomPitch=True\n[Engine.PlayerPawn]\n"
               "MouseSensitivity=0.1\n");
    const auto player = load_player_settings(ini.store(ini.game.settings()));
    EXPECT_TRUE(player.invert_broom_pitch) << "the user copy comes first";
    // A sensitivity of 0.1 is below 0.2, so it clamps to the slider's left end.
    EXPECT_EQ(player.sensitivity, 0.0f);
}

TEST(MenuLabels, APickupLabelIsReadFromPickupOnly) {
    IniGame ini;
    ini.game.system_file("PMMenu.int", "[text]\nvideoText=Video\n");
    ini.game.system_file("Pickup.int", "[all]\nAutoJumpText=Jump\n");
    const auto store = ini.store(ini.game.settings());
    // The key exists only in PMMenu.int, so the lookup fails. Pickup labels come only from
    // Pickup.int's [all] section.
    const auto label = pickup_label(store, "videoText");
    ASSERT_FALSE(label);
    EXPECT_EQ(label.error().message(), "Pickup.int is missing [all] videoText");
    EXPECT_EQ(*pickup_label(store, "AutoJumpText"), "Jump");
    // An objective that is absent reads as an empty string, not as an error.
    EXPECT_EQ(card_objective(store), "");
}

// A leading plus sign is accepted, and 7 reads as 2. A minus sign, trailing characters, an empty
// value and 300 all read as 0. A file without the key also gives 0.
TEST(LeagueUnlock, StoredLevels) {
    IniGame ini;
    const struct {
        const char* stored;
        std::uint8_t level;
    } cases[] = {{"+2", 2}, {"-1", 0}, {"300", 0}, {"7", 2}, {"", 0}, {"+", 0}, {"1x", 0},
                 {"1", 1}};
    for (const auto& c : cases) {
        write_text(ini.game.system() / "PM.ini",
                   std::string{"[PMMenu.FEBrellMatchPage]\nunlocked="} + c.stored + "\n");
        EXPECT_EQ(brellball_unlock(ini.store(ini.game.settings())), c.level) << c.stored;
    }
    fs::remove(ini.game.system() / "PM.ini");
    EXPECT_EQ(brellball_unlock(ini.store(ini.game.settings())), 0) << "no key";
}

// The higher of the settings level and the saves level is used. When the saves level is higher, it
// is written into the settings PM.ini. When it is not higher, that file is left byte for byte,
// comment included.
TEST(LeagueUnlock, TheSavesFolderRaisesTheStartingLevel) {
    IniGame ini;
    const fs::path settings = ini.game.settings(), saves = settings / "Saves";
    const auto stored = [](std::uint8_t level) {
        return "[PMMenu.FEBrellMatchPage]\nunlocked=" + std::to_string(level) + "\n";
    };
    write_text(settings / "PM.ini", stored(1));
    write_text(saves / "PM.ini", stored(2));
    auto level = starting_unlock_level(ini.store(settings), ini.game.root(), saves);
    ASSERT_TRUE(level) << level.error().message();
    EXPECT_EQ(*level, 2);
    EXPECT_NE(read_text(settings / "PM.ini").find("unlocked=2"), std::string::npos);

    write_text(saves / "PM.ini", stored(1));
    write_text(settings / "PM.ini", stored(2) + "; kept as it is\n");
    level = starting_unlock_level(ini.store(settings), ini.game.root(), saves);
    ASSERT_TRUE(level);
    EXPECT_EQ(*level, 2);
    EXPECT_EQ(read_text(settings / "PM.ini"), stored(2) + "; kept as it is\n") << "nothing written";

    // A write that cannot be made is reported.
    const fs::path blocked = ini.game.root() / "not-a-folder";
    // A plain file stands where the settings folder's parent should be, so the raised level cannot
    // be written and `UnlockNotSaved` is returned.
    write_text(blocked, "a file where the settings folder should be");
    write_text(saves / "PM.ini", stored(2));
    level = starting_unlock_level(ini.store(blocked / "settings"), ini.game.root(), saves);
    ASSERT_FALSE(level);
    EXPECT_TRUE(level.error().is<failure::UnlockNotSaved>()) << level.error().message();
}

TEST(LeagueUnlock, ScriptsRaiseTheLevelAndNeverLowerIt) {
    IniGame ini;
    const fs::path settings = ini.game.settings();
    const fs::path stored = settings / "PM.ini";
    std::uint8_t level = 0;
    // The lambda passes `level` by reference, so each call may raise the test's level and write it
    // to dir/PM.ini.
    const auto unlock = [&](std::uint8_t to, const fs::path& dir) {
        return raise_unlock_level(level, to, ini.game.root(), dir);
    };

    ASSERT_TRUE(unlock(1, settings));
    EXPECT_EQ(level, 1);
    EXPECT_EQ(brellball_unlock(ini.store(settings)), 1);
    // A request above 2 is stored as 2.
    ASSERT_TRUE(unlock(5, settings)) << "5 counts as 2";
    EXPECT_EQ(level, 2);
    EXPECT_EQ(brellball_unlock(ini.store(settings)), 2);
    const std::string after_two = read_text(stored);
    // A lower request leaves the level and the file untouched.
    ASSERT_TRUE(unlock(1, settings));
    EXPECT_EQ(level, 2);
    EXPECT_EQ(read_text(stored), after_two) << "nothing written";

    // A write that cannot be made leaves the level as it was.
    const fs::path blocked = ini.game.root() / "blocked";
    // PM.ini is made a folder here, so writing the file fails.
    fs::create_directories(blocked / "PM.ini" / "a folder where the file should be");
    level = 1;
    const auto failed = unlock(2, blocked);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<failure::UnlockNotSaved>()) << failed.error().message();
    EXPECT_EQ(level, 1);
}

}  // namespace
}  // namespace quorvel::game
