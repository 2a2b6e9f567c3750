/*
 * Builds and serves the engine console's shared state: from_game_root scans a game folder and
 * hands the store to from_store, which merges the current size into the resolution list and wraps
 * everything in one ConsoleState behind a shared pointer. Each handle method opens a StateAccess
 * guard for its whole body, exclusive for console_command and take_actions and shared for the
 * others, so an operation that overlaps a change aborts the program. Reads return copies of the
 * state's fields, and config writes go straight to the store and are skipped while persistence is
 * off.
 */
#include "runtime/console/console_commands.h"

#include <algorithm>
#include <cstdlib>

#include "base/log.h"
#include "runtime/console/detail/state.h"

namespace quorvel::console {

StateAccess::StateAccess(ConsoleState& state, Mode mode) : m_state{state}, m_mode{mode} {
    // A running change conflicts with every other access, while existing readers only conflict
    // with a new exclusive user, so any number of shared guards may be open at once.
    const bool overlap = m_state.m_writing || (mode == Mode::Exclusive && m_state.m_readers > 0);
    if (overlap) {
        base::logger("quorvel_console::console_commands")
            ->critical("console state used while another operation changes it");
        // Aborts instead of throwing, so no caller can continue past the overlap.
        std::abort();
    }
    if (mode == Mode::Exclusive)
        m_state.m_writing = true;
    else
        ++m_state.m_readers;
}

StateAccess::~StateAccess() {
    // Undoes exactly what the constructor did for the stored mode; copying is deleted, so each
    // guard releases its mark once.
    if (m_mode == Mode::Exclusive)
        m_state.m_writing = false;
    else
        --m_state.m_readers;
}

namespace {

using Mode = StateAccess::Mode;

}  // namespace

std::expected<ConsoleCommands, Error> ConsoleCommands::from_game_root(
    const std::filesystem::path& game_root, std::uint32_t width, std::uint32_t height,
    std::vector<Resolution> resolutions, bool persist) {
    auto store = package::PackageStore::scan_game_root(game_root);
    if (!store) return std::unexpected(Error{Store{std::move(store.error())}});
    return from_store(std::move(*store), width, height, std::move(resolutions), persist);
}

ConsoleCommands ConsoleCommands::from_store(package::PackageStore store, std::uint32_t width,
                                            std::uint32_t height,
                                            std::vector<Resolution> resolutions, bool persist) {
    const Resolution current{width, height};
    // Example: given 1024x768 and 800x600 with a current size of 800x600, the push adds a
    // duplicate, sorting puts the two 800x600 entries side by side, and unique then erase leaves
    // 800x600, 1024x768.
    resolutions.push_back(current);
    std::sort(resolutions.begin(), resolutions.end());
    resolutions.erase(std::unique(resolutions.begin(), resolutions.end()), resolutions.end());
    return ConsoleCommands{std::make_shared<ConsoleState>(std::move(store), std::move(resolutions),
                                                          current, persist)};
}

ConsoleReply ConsoleCommands::console_command(std::size_t /*actor*/,
                                              std::string_view /*class_name*/,
                                              std::string_view line) {
    // Held until the interpreter returns, so the whole command runs as one exclusive change.
    const StateAccess access{*m_state, Mode::Exclusive};
    return run_console_command(*m_state, line);
}

std::vector<ConsoleCommandAction> ConsoleCommands::take_actions() {
    const StateAccess access{*m_state, Mode::Exclusive};
    // Swaps in an empty vector and returns the old one, so actions queued later start a fresh
    // list.
    return std::exchange(m_state->actions, {});
}

std::optional<std::string> ConsoleCommands::config_value(std::string_view config,
                                                         std::string_view section,
                                                         std::string_view key) const {
    const StateAccess access{*m_state, Mode::Shared};
    auto values = m_state->store.config_values(config, section, key);
    if (values.empty()) return std::nullopt;
    return std::move(values.front());
}

std::expected<void, Error> ConsoleCommands::save_config_values(
    std::string_view config, std::string_view section,
    std::span<const ConfigPair> entries) const {
    const StateAccess access{*m_state, Mode::Shared};
    // Reports success without touching the store when persistence is off.
    if (!m_state->persist) return {};
    std::vector<package::ConfigEntry> written;
    for (const auto& [key, value] : entries)
        written.push_back({std::string{section}, key, {value}});
    auto saved = m_state->store.save_config(config, written);
    if (!saved) return std::unexpected(Error{Store{std::move(saved.error())}});
    return {};
}

std::expected<void, Error> ConsoleCommands::remove_config_section(std::string_view config,
                                                                  std::string_view section) const {
    const StateAccess access{*m_state, Mode::Shared};
    if (!m_state->persist) return {};
    auto removed = m_state->store.remove_config_section(config, section);
    if (!removed) return std::unexpected(Error{Store{std::move(removed.error())}});
    return {};
}

std::filesystem::path ConsoleCommands::settings_dir() const {
    const StateAccess access{*m_state, Mode::Shared};
    return m_state->store.settings_dir();
}

std::vector<Resolution> ConsoleCommands::resolutions() const {
    const StateAccess access{*m_state, Mode::Shared};
    return m_state->resolutions;
}

Resolution ConsoleCommands::current_resolution() const {
    const StateAccess access{*m_state, Mode::Shared};
    return m_state->current;
}

PendingIniWrites ConsoleCommands::pending_ini_writes() const {
    const StateAccess access{*m_state, Mode::Shared};
    return m_state->pending;
}

}  // namespace quorvel::console
