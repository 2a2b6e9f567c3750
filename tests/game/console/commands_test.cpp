/*
 * Tests the developer console's command layer. parse_invocation splits a line into a command word
 * and the rest, and find_command looks that word up in the developer_commands table. resolve_level
 * maps a level argument to a package directly inside the current level's Maps folder. The
 * ConsoleLevel fixture runs whole lines against a sample scene and exposes what they change: the
 * queued level, fly mode, the camera, the player's actor, engine console actions and the mover
 * trace. The last test drives lines through DeveloperConsole::submit and run_queued_commands to
 * check ordering and echoes.
 */
#include "game/app/console/commands.h"

#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/app/console/developer_console.h"
#include "level_fixture.h"
#include "runtime/console/action.h"

namespace quorvel::game {
namespace {

namespace fs = std::filesystem;
using testing::ConsoleLevel;

// The error text a command failed with, or "ok: <reply>".
std::string outcome(const CommandResult& result) {
    // A success gets the prefix "ok: ", so an empty reply reads "ok: " and cannot be mistaken for
    // an error with empty text.
    return result ? "ok: " + *result : result.error().message();
}

TEST(ParseInvocation, SplitsTheWordFromTheTrimmedRest) {
    struct Case {
        const char* line;
        Invocation expected;
    };
    // The separators include tab, newline and a multibyte space. Spacing inside the rest is kept
    // ("fly  now"), and blank or empty lines give an empty word and an empty rest.
    const Case cases[] = {
        {"fly", {"fly", ""}},
        {"  help   fly  now ", {"help", "fly  now"}},
        {"load\tLev_Tut1\n", {"load", "Lev_Tut1"}},
        {"report\xC2\xA0" "door stuck", {"report", "door stuck"}},  // a no-break space
        {"   ", {"", ""}},
        {"", {"", ""}},
    };
    // The streamed line names the failing case.
    for (const auto& c : cases) EXPECT_EQ(parse_invocation(c.line), c.expected) << c.line;
}

TEST(CommandTable, FindsWholeNamesWithoutRegardToAsciiCase) {
    std::vector<std::string_view> names;
    for (const auto& command : developer_commands()) names.push_back(command.name);
    // The table is in alphabetical order, and help lists commands in this same order.
    EXPECT_EQ(names, (std::vector<std::string_view>{"fly", "help", "here", "load", "movertrace",
                                                    "play", "report", "reset", "respawn"}));
    ASSERT_NE(find_command("FLY"), nullptr);
    EXPECT_EQ(find_command("FLY")->name, "fly");
    EXPECT_EQ(find_command("MoverTrace")->name, "movertrace");
    // Only whole names match, so prefixes, longer words, the empty word and non-ASCII bytes all
    // give nullptr.
    for (const char* word : {"flyer", "fl", "", "\xC3\x9F"})
        EXPECT_EQ(find_command(word), nullptr) << word;
}

TEST(ConsoleCommands, HelpListsTheCommandsOrDescribesOne) {
    ConsoleLevel level;
    // Each usage is padded to 17 columns, so "fly" is followed by 14 spaces. The movertrace usage
    // is 19 characters, already past that width, so only one space follows it.
    EXPECT_EQ(outcome(level.run("help")),
              "ok: fly              Enter no-clip fly camera mode.\n"
              "help [command]   List commands or describe one command.\n"
              "here             Move the player to the current fly camera position.\n"
              "load <level>     Load a level from the installed Maps directory.\n"
              "movertrace <on|off> Capture moving-brush collision decisions in gameplay "
              "reports.\n"
              "play             Return from the fly camera to the player camera.\n"
              "report <issue>   Write a compact gameplay and capability-debug report.\n"
              "reset            Restart the current level from the beginning.\n"
              "respawn          Respawn from the latest save point in this level.");
    // With one argument, help finds the command in any case and prints its single line. An extra
    // word or an unknown name is an error. An unknown word at the start of a line adds the hint to
    // type help, even when the line is empty.
    const std::pair<const char*, const char*> cases[] = {
        {"HELP movertrace",
         "ok: movertrace <on|off> Capture moving-brush collision decisions in gameplay reports."},
        {"help Respawn", "ok: respawn          Respawn from the latest save point in this level."},
        {"help fly now", "unexpected extra input `now`; usage: help [command]"},
        {"help flyer", "unknown command `flyer`"},
        {"flyer", "unknown command `flyer`; type `help` for available commands"},
        {"", "unknown command ``; type `help` for available commands"},
    };
    for (const auto& [line, expected] : cases) EXPECT_EQ(outcome(level.run(line)), expected);
}

TEST(ResolveLevel, TakesOnePlainUnrNameFromTheMapsFolder) {
    const fs::path maps = "/games/sample/Maps";
    // One matching map, one file with the wrong extension, one map in a sibling folder and one in
    // a subfolder of Maps.
    const std::vector<fs::path> packages{
        "/games/sample/Maps/Entry.unr",
        "/games/sample/Maps/Lev_Tut1.UNR",
        "/games/sample/Maps/Notes.txt",
        "/games/sample/Other/Lev_Tut2.unr",
        "/games/sample/Maps/sub/Lev_Tut3.unr",
    };
    // The Maps folder searched is the current level's own folder; the loop over elsewhere shows
    // that a level outside a folder named Maps is refused.
    const fs::path current = maps / "Entry.unr";
    struct Case {
        const char* argument;
        const char* expected;  // the path, or the error
    };
    // The argument is trimmed, the .unr extension is optional, and name and extension match in any
    // case, so "  lev_tut1.UNR " finds Lev_Tut1.UNR. Path separators, dot names and blanks are
    // refused before lookup, and any other extension is refused, including an empty one after a
    // trailing dot.
    const Case cases[] = {
        {"Lev_Tut1", "/games/sample/Maps/Lev_Tut1.UNR"},
        {"  lev_tut1.UNR ", "/games/sample/Maps/Lev_Tut1.UNR"},
        {"../Lev_Tut1", "level name must be a file in the installed Maps directory"},
        {"Maps/Lev_Tut1", "level name must be a file in the installed Maps directory"},
        {"Maps\\Lev_Tut1", "level name must be a file in the installed Maps directory"},
        {"..", "level name must be a file in the installed Maps directory"},
        {".", "level name must be a file in the installed Maps directory"},
        {"  ", "level name must be a file in the installed Maps directory"},
        {"Lev_Tut1.txt", "level must be an .unr map"},
        {"Lev_Tut1.", "level must be an .unr map"},
        {"Notes", "level `Notes` was not found in /games/sample/Maps"},
        // Packages outside the Maps folder itself are not levels to load.
        {"Lev_Tut2", "level `Lev_Tut2` was not found in /games/sample/Maps"},
        {"Lev_Tut3", "level `Lev_Tut3` was not found in /games/sample/Maps"},
    };
    for (const auto& c : cases) {
        // Folds the path or the error text into one string so each case needs one expected column.
        const auto resolved = resolve_level(current, packages, c.argument);
        EXPECT_EQ(resolved ? resolved->string() : resolved.error().message(), c.expected)
            << c.argument;
    }
    // A current level in a folder named Levels, or with no parent folder at all, leaves no Maps
    // directory to search.
    for (const fs::path& elsewhere : {fs::path{"/games/sample/Levels/Entry.unr"},
                                     fs::path{"Entry.unr"}}) {
        const auto resolved = resolve_level(elsewhere, packages, "Lev_Tut1");
        ASSERT_FALSE(resolved);
        EXPECT_EQ(resolved.error().message(),
                  "current level is not inside the installed Maps directory");
    }
    // The Maps folder's own name is matched without regard to case.
    const auto lower = resolve_level("/g/maps/Entry.unr", std::vector<fs::path>{"/g/maps/A.unr"},
                                     "a");
    ASSERT_TRUE(lower);
    EXPECT_EQ(*lower, "/g/maps/A.unr");
}

TEST(ConsoleCommands, LoadAndResetQueueALevelForTheNextFrame) {
    ConsoleLevel level;
    const auto map = level.scene().map_path;
    // The fixture's current map is Gatehouse.unr, so a lower-case name with an upper-case
    // extension queues that same path, and the reply uses the file's own spelling.
    EXPECT_EQ(outcome(level.run("load gatehouse.UNR")), "ok: Loading Gatehouse.unr.");
    EXPECT_EQ(level.queued_level, map);

    level.queued_level.reset();
    // Every refusal, including reset given extra input, must leave queued_level empty.
    const char* refused[] = {"load ../Gatehouse", "load Maps/Gatehouse", "load Gatehouse.txt",
                             "load", "load Missing", "reset now"};
    for (const char* line : refused) {
        EXPECT_FALSE(level.run(line)) << line;
        EXPECT_EQ(level.queued_level, std::nullopt) << line << " leaves nothing queued";
    }
    EXPECT_EQ(outcome(level.run("reset now")), "usage: reset");

    // A map whose file name is not UTF-8 cannot be named in the reply.
    level.scene().map_paths.push_back(map.parent_path() / "Caf\xE9.unr");
    // The name still matches, but the reply cannot be built from a non-UTF-8 file name, so the
    // command fails and nothing is queued.
    EXPECT_EQ(outcome(level.run("load caf\xE9")), "resolved level has no valid file name");
    EXPECT_EQ(level.queued_level, std::nullopt);

    // reset succeeds with an empty reply and queues the current map again.
    EXPECT_EQ(outcome(level.run("RESET")), "ok: ");
    EXPECT_EQ(level.queued_level, map);
}

TEST(ConsoleCommands, RespawnLoadsTheLatestSaveThroughTheEngineConsole) {
    ConsoleLevel level;
    // With no save slot recorded, respawn fails and queues no engine action.
    EXPECT_EQ(outcome(level.run("respawn")), "no save point has been reached in this level");
    EXPECT_TRUE(level.console().take_actions().empty());
    EXPECT_EQ(outcome(level.run("respawn 3")), "usage: respawn");

    // Once a slot is known, respawn does not load anything itself. It hands exactly one LoadGame
    // action carrying that slot to the engine console.
    level.current_slot = 7;
    EXPECT_EQ(outcome(level.run("respawn")), "ok: Respawning from the latest save point.");
    const auto actions = level.console().take_actions();
    ASSERT_EQ(actions.size(), 1u);
    const auto* load = std::get_if<console::ConsoleCommandAction::LoadGame>(&actions[0].kind);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->slot, 7u);
}

TEST(ConsoleCommands, FlyHereAndPlayMoveBetweenTheFreeCameraAndThePlayer) {
    ConsoleLevel level;
    const auto player = level.player;
    EXPECT_EQ(outcome(level.run("here")), "`here` requires fly camera mode");
    // play outside fly mode succeeds with an empty reply and changes nothing.
    EXPECT_EQ(outcome(level.run("play")), "ok: ") << "play without fly mode does nothing";
    EXPECT_EQ(outcome(level.run("fly please")), "usage: fly");
    EXPECT_FALSE(level.fly_mode);

    EXPECT_EQ(outcome(level.run("fly")), "ok: Fly camera enabled.");
    // Entering fly mode while already in it succeeds again, and the command name matches in any
    // case.
    EXPECT_EQ(outcome(level.run("Fly")), "ok: Fly camera enabled.");
    EXPECT_TRUE(level.fly_mode);

    // The camera flies to a free spot in the hall (render axes: world (x, y, z) is (y, z, -x)).
    const glm::vec3 spot{-200.0f, 64.0f, 60.0f};
    // Worked through the axis mapping: the world spot (-200, 64, 60) becomes the render position
    // (64, 60, 200).
    level.camera.position = {spot.y, spot.z, -spot.x};
    level.camera.yaw = 1.0f;
    EXPECT_EQ(outcome(level.run("here")), "ok: ");
    EXPECT_TRUE(level.fly_mode) << "here keeps the fly camera";
    const auto placed = level.scene().actors.at(player).location;
    EXPECT_NEAR(placed.x, spot.x, 1.0f);
    EXPECT_NEAR(placed.y, spot.y, 1.0f);
    EXPECT_NEAR(placed.z, spot.z, 1.0f);

    // A camera gone astray (a position that is not a number) is the world's to refuse:
    // nothing moves.
    level.camera.position = {std::nanf(""), 60.0f, 0.0f};
    // A NaN camera position is rejected with a message containing "is invalid". The player keeps
    // the location the previous here gave it.
    const auto refused = level.run("here");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("is invalid"), std::string::npos)
        << refused.error().message();
    EXPECT_EQ(level.scene().actors.at(player).location, placed);

    // Back to the player's own view, shaped by the window (at most 4:3 wide).
    level.camera_actor = 12345;
    // camera_actor holds an unrelated id, so play must set it back to the player. The 1600 x 900
    // window is 16:9, wider than the 4:3 cap.
    level.window_size = {1600, 900};
    const float far = level.camera.far;
    EXPECT_EQ(outcome(level.run("PLAY")), "ok: ");
    EXPECT_FALSE(level.fly_mode);
    EXPECT_EQ(level.camera_actor, player);
    const float eye = support::sample_game::eye_height;
    EXPECT_NEAR(level.camera.position.x, placed.y, 1.0f);
    // The view sits at the player's location raised by the eye height, mapped back through the
    // same axes: render (x, y, z) is world (y, z + eye, -x).
    EXPECT_NEAR(level.camera.position.y, placed.z + eye, 1.0f);
    EXPECT_NEAR(level.camera.position.z, -placed.x, 1.0f);
    EXPECT_NEAR(level.camera.roll, 0.0f, 1e-6f);
    // Yaw is stored in units where 32768 is half a turn and converted to radians, so 16384 gives
    // pi/2.
    const float player_yaw = static_cast<float>(level.scene().actors.at(player).rotation.yaw) *
                             std::numbers::pi_v<float> / 32768.0f;
    EXPECT_NEAR(level.camera.yaw, player_yaw, 1e-3f);
    // The sample player sees 90 degrees across: at 4:3 that is 2 atan(3/4) upright.
    EXPECT_NEAR(level.camera.fov_y, 2.0f * std::atan(0.75f), 1e-4f);
    // play sets the near plane to 1 but keeps the far distance the fly camera had.
    EXPECT_EQ(level.camera.near, 1.0f);
    EXPECT_EQ(level.camera.far, far) << "the far distance stays";
}

TEST(ConsoleCommands, PlayFailsWhenThePlayerLeftTheScene) {
    ConsoleLevel level;
    level.fly_mode = true;
    // An index equal to the actor count is one past the last actor, so the player lookup fails and
    // fly mode stays on.
    level.player = level.scene().actors.size();
    EXPECT_EQ(outcome(level.run("play")), "the player disappeared from the scene");
    EXPECT_TRUE(level.fly_mode);
}

TEST(ConsoleCommands, MoverTraceIsSwitchedOnAndOff) {
    ConsoleLevel level;
    EXPECT_EQ(outcome(level.run("movertrace ON")), "ok: Mover trace enabled.");
    // Switching on creates an empty trace; switching on again discards any entries already
    // gathered.
    ASSERT_TRUE(level.world().mover_trace);
    level.world().mover_trace->push_back("an old entry");
    EXPECT_EQ(outcome(level.run("movertrace on")), "ok: Mover trace enabled.");
    ASSERT_TRUE(level.world().mover_trace);
    EXPECT_TRUE(level.world().mover_trace->empty()) << "switching on again starts afresh";
    // A missing, unknown or extra argument prints the usage and leaves the trace running.
    for (const char* line : {"movertrace", "movertrace maybe", "movertrace on off"}) {
        EXPECT_EQ(outcome(level.run(line)), "usage: movertrace <on|off>") << line;
        EXPECT_TRUE(level.world().mover_trace) << line;
    }
    EXPECT_EQ(outcome(level.run("movertrace Off")), "ok: Mover trace disabled.");
    EXPECT_FALSE(level.world().mover_trace);
}

TEST(ConsoleCommands, QueuedLinesRunInOrderEachResultAfterItsEcho) {
    ConsoleLevel level;
    DeveloperConsole console;
    // All four lines are submitted before any runs. Each echo ("> fly" and so on) is added at
    // once, and each reply is appended only when run_queued_commands reaches that line.
    for (const char* line : {"fly", "bogus", "here", "help reset"}) {
        console.input = line;
        console.submit();
    }
    // The render position (0, 60, 200) is world x = -200, which the check after the run expects
    // here to have moved the player to.
    level.camera.position = {0.0f, 60.0f, 200.0f};
    auto target = level.target();
    run_queued_commands(console, target);
    EXPECT_TRUE(console.pending().empty());
    std::vector<std::string> texts;
    for (const auto& line : console.lines()) texts.push_back(line.text);
    // Each command ran before the next one was looked at: `here` found fly mode on.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Quorvel developer console. Type `help` for commands.", "> fly",
                         "> bogus", "> here", "> help reset", "Fly camera enabled.",
                         "error: unknown command `bogus`; type `help` for available commands",
                         "reset            Restart the current level from the beginning."}));
    // Entry six is the reply to bogus. It carries the "error: " prefix and is marked as an error
    // line.
    EXPECT_EQ(console.lines()[6].kind, ConsoleLineKind::Error);
    EXPECT_NEAR(level.scene().actors.at(level.player).location.x, -200.0f, 1.0f);
}

}  // namespace
}  // namespace quorvel::game
