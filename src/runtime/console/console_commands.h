#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "package/resolver.h"
#include "runtime/console/action.h"
#include "runtime/console/error.h"

namespace quorvel::console {

// What a console command answers: a reply text (mostly empty) and whether the command was
// recognised and carried out. An unknown or malformed command is empty and not handled.
struct ConsoleReply {
    std::string text;
    bool handled = false;
    friend bool operator==(const ConsoleReply&, const ConsoleReply&) = default;
};

// Where a pending ini write goes: configuration name ("system", "user" or a plain ini name),
// section and key, all ASCII-lower-cased. Ordered byte by byte, configuration first.
struct IniTarget {
    std::string config;
    std::string section;
    std::string key;
    friend auto operator<=>(const IniTarget&, const IniTarget&) = default;
};
using PendingIniWrites = std::map<IniTarget, std::string>;

// One key and its value, written by `ConsoleCommands::save_config_values`.
using ConfigPair = std::pair<std::string, std::string>;

class ConsoleState;

// The engine console of one played level: the commands the played game's scripts and the game
// shell issue, the ini writes they make until a "flush", and the side effects queued for the
// host. A cheap handle: every copy shares one state (its own package store, the available and
// current resolutions, the queued actions, the pending ini writes, the persist flag), which
// lives as long as the last copy. Main thread only; no operation calls back into its caller.
class ConsoleCommands {
public:
    // Scans the game folder into a store of the console's own (settings directory of this
    // user). The available resolutions are the given ones plus the current size, sorted by
    // width, then height, without duplicates. Errors: Store, when the scan fails.
    [[nodiscard]] static std::expected<ConsoleCommands, Error> from_game_root(
        const std::filesystem::path& game_root, std::uint32_t width, std::uint32_t height,
        std::vector<Resolution> resolutions, bool persist);
    // The same over a store already scanned.
    [[nodiscard]] static ConsoleCommands from_store(package::PackageStore store,
                                                    std::uint32_t width, std::uint32_t height,
                                                    std::vector<Resolution> resolutions,
                                                    bool persist);

    // Carries out one command line (see the command table in the .cpp). The actor and the
    // script class that issued it are accepted for the world's sake and not used. Never fails:
    // a bad command is an empty reply, not handled, and changes nothing.
    ConsoleReply console_command(std::size_t actor, std::string_view class_name,
                                 std::string_view line);

    // Moves every queued action out, in queue order; the queue is then empty.
    [[nodiscard]] std::vector<ConsoleCommandAction> take_actions();

    // The first value of a key in a configuration's files, user copy first; pending ini writes
    // are not consulted. Nothing for an invalid configuration name or a missing key.
    [[nodiscard]] std::optional<std::string> config_value(std::string_view config,
                                                          std::string_view section,
                                                          std::string_view key) const;
    // Writes the pairs, in order, into the section of the configuration's user copy at once
    // (atomically); does nothing while persistence is off. Pending ini writes stay as they
    // are. Errors: Store, with the store's reason.
    [[nodiscard]] std::expected<void, Error> save_config_values(
        std::string_view config, std::string_view section,
        std::span<const ConfigPair> entries) const;
    // Drops a section from the configuration's user copy; nothing while persistence is off.
    // Errors: Store.
    [[nodiscard]] std::expected<void, Error> remove_config_section(
        std::string_view config, std::string_view section) const;
    // The settings directory of the console's store: saves, screenshots and reports go below.
    [[nodiscard]] std::filesystem::path settings_dir() const;

    // What the shell and tests may look at: the available resolutions (sorted, unique), the
    // current one, and the ini writes waiting for a "flush".
    [[nodiscard]] std::vector<Resolution> resolutions() const;
    [[nodiscard]] Resolution current_resolution() const;
    [[nodiscard]] PendingIniWrites pending_ini_writes() const;

private:
    explicit ConsoleCommands(std::shared_ptr<ConsoleState> state) : m_state{std::move(state)} {}

    std::shared_ptr<ConsoleState> m_state;
};

}  // namespace quorvel::console
