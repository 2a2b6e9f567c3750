// Runs every line of the input as an engine console command, as a level's scripts could send
// them, over a console whose ini writes are never persisted. Besides not crashing, the console
// must keep its promises: a command it refuses changes nothing; every pending write is one the
// ini files can store (so no flush can fail on what "set" accepted), and none touches where
// packages are loaded from; every queued link is one the link opener may be given.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/text.h"
#include "fuzz/fuzz_input.h"
#include "package/ini.h"
#include "package/resolver.h"
#include "runtime/console/console_commands.h"
#include "runtime/console/link.h"
#include "support/game_folder.h"

using namespace quorvel;

namespace {

// Lines past this many are ignored, so one input cannot run for long.
constexpr std::size_t max_lines = 256;

const package::PackageStore& game_store() {
    static support::GameFolder game;
    static const package::PackageStore store = [] {
        game.system_file("Default.ini",
                         support::GameFolder::default_ini("", {"*.u"}) +
                             "[Engine.Engine]\nAudioDevice=Sound.Audio\n[URL]\nMap=Entry\n");
        game.system_file("User.ini", "[Engine.Input]\nF1=Help\n");
        auto scanned =
            package::PackageStore::scan_game_root_with_language(game.root(), game.settings(), {});
        if (!scanned) fuzz::fail("the fuzz game folder does not scan");
        return std::move(*scanned);
    }();
    return store;
}

void check_pending(const console::PendingIniWrites& pending) {
    for (const auto& [target, value] : pending) {
        if (target.config == "system" &&
            ((target.section == "core.system" &&
              base::trim_unicode_white_space(target.key) == "paths") ||
             target.section == "quorvel.gamedata"))
            fuzz::fail("a script wrote where packages are loaded from");
        const package::ConfigEntry entry{target.section, target.key, {value}};
        if (!fuzz::settle(package::update_ini("", {&entry, 1})))
            fuzz::fail("a pending write cannot be stored, so every flush would fail");
    }
}

void check_actions(const std::vector<console::ConsoleCommandAction>& actions) {
    for (const auto& action : actions) {
        const auto* url = std::get_if<console::ConsoleCommandAction::OpenUrl>(&action.kind);
        if (url == nullptr) continue;
        const auto link = console::openable_link(url->url);
        if (!link) fuzz::fail("a queued link is refused by the link check");
        if (!base::ascii_istarts_with(*link, "http://") &&
            !base::ascii_istarts_with(*link, "https://") &&
            !base::ascii_istarts_with(*link, "mailto:"))
            fuzz::fail("a queued link opens something else than a web page or a mail");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::MemoryBound bound{size};
    auto commands = console::ConsoleCommands::from_store(game_store(), 800, 600,
                                                         {{640, 480}, {1024, 768}}, false);
    std::string_view input{reinterpret_cast<const char*>(data), size};
    for (std::size_t n = 0; n < max_lines && !input.empty(); ++n) {
        const auto end = input.find('\n');
        const auto line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);

        const auto pending = commands.pending_ini_writes();
        const auto current = commands.current_resolution();
        const auto reply = commands.console_command(0, "PlayerPawn", line);
        const auto actions = commands.take_actions();
        if (!reply.handled) {
            if (!reply.text.empty()) fuzz::fail("a refused command replied");
            if (!actions.empty() || commands.pending_ini_writes() != pending ||
                commands.current_resolution() != current)
                fuzz::fail("a refused command changed the console");
        }
        check_pending(commands.pending_ini_writes());
        check_actions(actions);
    }
    return 0;
}
