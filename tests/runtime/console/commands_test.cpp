/*
 * Checks ConsoleCommands::console_command line by line: each case runs one console line on a fresh
 * ConsoleFixture and compares the reply, the actions queued for the shell and the ini writes held
 * pending. Further tests show that get and keybinding consult pending writes before the files, and
 * that setres changes the current size only when it is applied. The PrintTo overloads let gtest
 * print failing actions and replies readably.
 */
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "runtime/console/console_commands.h"
#include "runtime/console/console_fixture.h"

namespace quorvel::console {

// Readable actions in failure messages.
void PrintTo(const ConsoleCommandAction& action, std::ostream* out) {
    using A = ConsoleCommandAction;
    // Empty optionals print as none, e.g. a Screenshot without a number prints Screenshot none.
    const auto opt = [](const auto& value) {
        return value ? fmt::format("{}", *value) : std::string{"none"};
    };
    *out << std::visit(
        [&](const auto& a) -> std::string {
            using T = std::decay_t<decltype(a)>;
            // Each alternative of the action variant needs its own branch here; otherwise the
            // lambda reaches its end without returning a string for that type.
            if constexpr (std::is_same_v<T, A::Quit>) return "Quit";
            if constexpr (std::is_same_v<T, A::OpenUrl>) return "OpenUrl " + a.url;
            if constexpr (std::is_same_v<T, A::SaveGame>) return fmt::format("SaveGame {}", a.slot);
            if constexpr (std::is_same_v<T, A::LoadGame>) return fmt::format("LoadGame {}", a.slot);
            if constexpr (std::is_same_v<T, A::Screenshot>) return "Screenshot " + opt(a.number);
            if constexpr (std::is_same_v<T, A::SetResolution>)
                return fmt::format("SetResolution {}x{}", a.size.width, a.size.height);
            if constexpr (std::is_same_v<T, A::SetMusicVolume>)
                return fmt::format("SetMusicVolume {}", a.volume);
            if constexpr (std::is_same_v<T, A::SetSoundVolume>)
                return fmt::format("SetSoundVolume {}", a.volume);
            if constexpr (std::is_same_v<T, A::ApplyBrightness>)
                return "ApplyBrightness " + opt(a.brightness);
        },
        action.kind);
}

// {:?} prints the text quoted and escaped, so empty or whitespace replies stay visible.
void PrintTo(const ConsoleReply& reply, std::ostream* out) {
    *out << fmt::format("{{{:?}, {}}}", reply.text, reply.handled ? "handled" : "not handled");
}

namespace test {
namespace {

using namespace std::string_literals;

// Appended to Default.ini by EveryCommandRow: URL holds the key that get reads, and
// Engine.Engine's AudioDevice names the class that ini:Engine.Engine.AudioDevice resolves to,
// recorded lower-cased as sound.ouraudio.
const std::string game_ini =
    "[URL]\nLocalMap=Entry.unr\n"
    "[Engine.Engine]\nAudioDevice=Sound.OurAudio\n";
// Written as User.ini in every case so keybinding F1 has a value.
const std::string user_ini = "[Engine.Input]\nF1=Help\n";

ConsoleReply reply(std::string text = {}) { return {std::move(text), true}; }
// A default reply has empty text and is not handled.
const ConsoleReply not_handled{};

IniTarget system(std::string section, std::string key) { return {"system", section, key}; }
// Input targets always name the section engine.input in lower case; system targets take the
// section as given.
IniTarget user(std::string key) { return {"user", "engine.input", key}; }

struct Case {
    std::string line;
    ConsoleReply reply;
    std::vector<Action> actions;
    PendingIniWrites pending;
};

// A new fixture per case keeps queued actions and pending writes from carrying over between lines.
void expect_cases(const std::vector<Case>& cases, std::string_view extra_ini = {}) {
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("line {:?}", c.line));
        ConsoleFixture f{extra_ini};
        f.game.system_file("User.ini", user_ini);
        EXPECT_EQ(f.run(c.line), c.reply);
        EXPECT_EQ(f.console->take_actions(), c.actions);
        EXPECT_EQ(f.console->pending_ini_writes(), c.pending);
    }
}

// Every command word, each with its accepted forms and the argument counts it refuses.
TEST(ConsoleCommand, EveryCommandRow) {
    // Command words ignore case and surrounding whitespace, but extra words make quit and get
    // unhandled; volumes queue an action only for 0 to 255 though every set is recorded, with
    // whitespace runs in the value collapsed (1 \t 2 becomes 1 2); ini:Engine.Engine.X resolves to
    // the class configured under X, or windrv.windowsclient for ViewportManager, while the INI:
    // row stays a literal section; setres takes only listed sizes with a lower-case x and ignores
    // a depth; savegame accepts 0 to 4294967295 only; open/start map saveN.usa to LoadGame and
    // URL-like targets to OpenUrl.
    expect_cases({
        {"", not_handled, {}, {}},
        {" \t\r\n\f ", not_handled, {}, {}},
        {"frobnicate", not_handled, {}, {}},
        {"  quit  ", reply(), {{Action::Quit{}}}, {}},
        {"EXIT", reply(), {{Action::Quit{}}}, {}},
        {"quit now", not_handled, {}, {}},

        {"get UDPSERVERUPLINK anything", reply("False"), {}, {}},
        {"get URL LocalMap", reply("Entry.unr"), {}, {}},
        {"get url localmap", reply("Entry.unr"), {}, {}},
        {"get URL Missing", reply(), {}, {}},
        {"get Engine.Engine", not_handled, {}, {}},
        {"get URL LocalMap x", not_handled, {}, {}},

        {"set Foo SoundVolume +7", reply(), {{Action::SetSoundVolume{7}}},
         {{system("foo", "soundvolume"), "+7"}}},
        {"SET foo MUSICVOLUME 255", reply(), {{Action::SetMusicVolume{255}}},
         {{system("foo", "musicvolume"), "255"}}},
        {"set Foo MusicVolume 256", reply(), {}, {{system("foo", "musicvolume"), "256"}}},
        {"set Foo MusicVolume 1 \t 2", reply(), {}, {{system("foo", "musicvolume"), "1 2"}}},
        {"set ini:Engine.Engine.AudioDevice Volume 3", reply(), {},
         {{system("sound.ouraudio", "volume"), "3"}}},
        {"set ini:Engine.Engine.ViewportManager Brightness 0.8", reply(), {},
         {{system("windrv.windowsclient", "brightness"), "0.8"}}},
        {"set INI:Engine.Engine.AudioDevice Key Value", reply(), {},
         {{system("ini:engine.engine.audiodevice", "key"), "Value"}}},
        {"set input Jump", reply(), {}, {{user("jump"), ""}}},
        {"SET INPUT Fire Space Bar", reply(), {}, {{user("fire"), "Space Bar"}}},
        {"set Foo Bar", not_handled, {}, {}},
        {"set input", not_handled, {}, {}},

        {"getres", reply("640x480 800x600"), {}, {}},
        {"GetRes ignored words", reply("640x480 800x600"), {}, {}},
        {"setres 640x480x16", reply(), {{Action::SetResolution{{640, 480}}}}, {}},
        {"setres 801x600", not_handled, {}, {}},
        {"setres 640X480", not_handled, {}, {}},
        {"setres", not_handled, {}, {}},
        {"getcurrentres", reply("800x600"), {}, {}},
        {"getcolordepths", reply("32 16"), {}, {}},
        {"getcurrentcolordepth 8", reply("32"), {}, {}},
        {"getping", reply("0"), {}, {}},
        {"getloss", reply("0"), {}, {}},

        {"keyname 65", reply("A"), {}, {}},
        {"keyname +238", reply("Unknown10E"), {}, {}},
        {"keyname 255", reply(), {}, {}},
        {"keyname 300", reply(), {}, {}},
        {"keyname", not_handled, {}, {}},
        {"keybinding F1", reply("Help"), {}, {}},
        {"keybinding Missing", reply(), {}, {}},
        {"keybinding", not_handled, {}, {}},

        {"flush", reply(), {{Action::ApplyBrightness{}}}, {}},
        {"FLUSH anything", reply(), {{Action::ApplyBrightness{}}}, {}},

        {"savegame 99", reply(), {{Action::SaveGame{99}}}, {}},
        {"savegame 4294967295", reply(), {{Action::SaveGame{4294967295u}}}, {}},
        {"savegame -1", not_handled, {}, {}},
        {"savegame +", not_handled, {}, {}},
        {"savegame 4294967296", not_handled, {}, {}},
        {"savegame 1.5", not_handled, {}, {}},
        {"shot", reply(), {{Action::Screenshot{}}}, {}},
        {"shot 1", not_handled, {}, {}},
        {"snap +7", reply(), {{Action::Screenshot{7}}}, {}},
        {"snap", not_handled, {}, {}},

        {"open SAVE12.USA", reply(), {{Action::LoadGame{12}}}, {}},
        {"start save03.usa", reply(), {{Action::LoadGame{3}}}, {}},
        {"open save.usa", not_handled, {}, {}},
        {"open save1.usa2", not_handled, {}, {}},
        {"start MAILTO:someone", reply(), {{Action::OpenUrl{"MAILTO:someone"}}}, {}},
        {"open www.example.com", reply(), {{Action::OpenUrl{"www.example.com"}}}, {}},
        {"open https://example.com/a?b=c%20d", reply(),
         {{Action::OpenUrl{"https://example.com/a?b=c%20d"}}}, {}},
        {"open Entry.unr", not_handled, {}, {}},
        {"open a b", not_handled, {}, {}},
    }, game_ini);
}

// Scripts pass their own texts to "set": what the ini files could not store and read back as
// the same setting, the package search paths and the recorded game folder are refused whole.
TEST(ConsoleCommand, SetRefusesWhatTheIniFilesCannotHold) {
    // Refused whole, with nothing queued or recorded: names holding =, [, ], ; or control, DEL or
    // invalid UTF-8 bytes, a bare ini: prefix, values with control bytes, Core.System Paths in any
    // spelling (including ini: and a trailing no-break space) and Quorvel.GameData Root and
    // Language. The last three rows show values may carry ; = [ ], Core.System's other keys stay
    // writable, and valid UTF-8 is kept in names and values.
    expect_cases({
        {"set Foo a=b 1", not_handled, {}, {}},
        {"set Foo [a] 1", not_handled, {}, {}},
        {"set Fo]o a 1", not_handled, {}, {}},
        {"set Fo[o a 1", not_handled, {}, {}},
        {"set Foo ;a 1", not_handled, {}, {}},
        {"set Fo=o a 1", not_handled, {}, {}},
        {"set Foo MusicVolume\x01 5", not_handled, {}, {}},
        {"set Foo a\vb 1", not_handled, {}, {}},
        {"set Foo a b\0c"s, not_handled, {}, {}},
        {"set Foo a b\x7f", not_handled, {}, {}},
        {"set Foo a \xff\xfe", not_handled, {}, {}},
        {"set Foo \xc3 1", not_handled, {}, {}},
        {"set ini: a 1", not_handled, {}, {}},
        {"set input a=b c", not_handled, {}, {}},
        {"set input Jump \x1b", not_handled, {}, {}},
        {"set Core.System Paths ../../*.u", not_handled, {}, {}},
        {"set ini:CORE.SYSTEM paths x", not_handled, {}, {}},
        {"set Core.System Paths\u00a0 x", not_handled, {}, {}},
        {"set Quorvel.GameData Root /elsewhere", not_handled, {}, {}},
        {"set quorvel.gamedata Language int", not_handled, {}, {}},
        // Values may hold the characters that only matter in names.
        {"set Foo Key a;b=c[d]", reply(), {}, {{system("foo", "key"), "a;b=c[d]"}}},
        {"set Core.System CachePath ../Cache", reply(), {},
         {{system("core.system", "cachepath"), "../Cache"}}},
        {"set Foo K\u00e9y caf\u00e9", reply(), {},
         {{system("foo", "k\u00e9y"), "caf\u00e9"}}},
    });
}

TEST(ConsoleCommand, SectionsWithoutAConfiguredClassUseTheDefaults) {
    // No game_ini here, so no AudioDevice class is configured: the write lands in
    // galaxy.galaxyaudiosubsystem and the music volume action is still queued.
    expect_cases({
        {"set ini:Engine.Engine.AudioDevice MusicVolume 128", reply(),
         {{Action::SetMusicVolume{128}}},
         {{system("galaxy.galaxyaudiosubsystem", "musicvolume"), "128"}}},
        {"set ini:Engine.Engine.ViewportManager Brightness 0.8", reply(), {},
         {{system("windrv.windowsclient", "brightness"), "0.8"}}},
    });
}

// "get" and "keybinding" see the console's own writes before any flush; the shell's direct
// reads do not.
TEST(ConsoleCommand, ReadsSeePendingWritesFirst) {
    ConsoleFixture f;
    f.game.system_file("User.ini", user_ini);
    // The second write to the same key replaces the first; get through either the ini: alias or
    // the resolved class name sees 64, matching the key case-insensitively.
    EXPECT_EQ(f.run("set ini:Engine.Engine.AudioDevice MusicVolume 128"), reply());
    EXPECT_EQ(f.run("set ini:Engine.Engine.AudioDevice MusicVolume 64"), reply());
    EXPECT_EQ(f.run("get ini:Engine.Engine.AudioDevice MusicVolume"), reply("64"));
    EXPECT_EQ(f.run("get Galaxy.GalaxyAudioSubsystem MUSICVOLUME"), reply("64"));
    // config_value reads only the files, where nothing has been flushed yet.
    EXPECT_EQ(f.console->config_value("System", "Galaxy.GalaxyAudioSubsystem", "MusicVolume"),
              std::nullopt);

    EXPECT_EQ(f.run("set input F1 Jump"), reply());
    EXPECT_EQ(f.run("keybinding f1"), reply("Jump"));
    EXPECT_EQ(f.console->config_value("User", "Engine.Input", "F1"), "Help");
    // One pending entry per key: the repeated MusicVolume counts once beside F1.
    EXPECT_EQ(f.console->pending_ini_writes().size(), 2u);
}

TEST(ConsoleCommand, SetResChangesTheCurrentSizeOnlyWhenApplied) {
    ConsoleFixture f;
    // 640x480 is listed, so it is applied and becomes current; 1024x768 is not listed, is refused
    // and leaves the current size alone.
    EXPECT_EQ(f.run("setres 640x480"), reply());
    EXPECT_EQ(f.run("getcurrentres"), reply("640x480"));
    EXPECT_EQ(f.run("setres 1024x768"), not_handled);
    EXPECT_EQ(f.console->current_resolution(), (Resolution{640, 480}));
}

}  // namespace
}  // namespace test
}  // namespace quorvel::console
