#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/resolver.h"
#include "runtime/console/action.h"
#include "runtime/console/console_commands.h"

namespace quorvel::console {

// The state every copy of one `ConsoleCommands` handle shares. Reached only through the
// handle, which takes shared access to read it and exclusive access to change it.
class ConsoleState {
public:
    ConsoleState(package::PackageStore store, std::vector<Resolution> resolutions,
                 Resolution current, bool persist)
        : store{std::move(store)},
          resolutions{std::move(resolutions)},
          current{current},
          persist{persist} {}

    package::PackageStore store;
    std::vector<Resolution> resolutions;  // sorted, unique, fixed after construction
    std::vector<ConsoleCommandAction> actions;
    PendingIniWrites pending;
    Resolution current;
    bool persist = true;
    // The text of the last failed flush, logged once; a successful flush clears it.
    std::optional<std::string> flush_failure;

private:
    friend class StateAccess;
    int m_readers = 0;
    bool m_writing = false;
};

// Marks one operation's use of the state for as long as it lives. Operations never call back
// into the console, so an overlap of a change with any other access is a bug of ours: it
// stops the program rather than let one operation see the other's half-made change.
class StateAccess {
public:
    enum class Mode { Shared, Exclusive };
    StateAccess(ConsoleState& state, Mode mode);
    ~StateAccess();
    StateAccess(const StateAccess&) = delete;
    StateAccess& operator=(const StateAccess&) = delete;

private:
    ConsoleState& m_state;
    Mode m_mode;
};

// The command interpreter, run with exclusive access.
ConsoleReply run_console_command(ConsoleState& state, std::string_view line);

}  // namespace quorvel::console
