#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "runtime/value.h"
#include "runtime/world/action.h"
#include "runtime/world/console_host.h"
#include "runtime/world/state_frame.h"

namespace quorvel::world {

// Whether the arguments are exactly of these kinds, in order.
[[nodiscard]] bool arguments_are(std::span<const runtime::Value> arguments,
                                 std::initializer_list<runtime::ValueKind> kinds);

// The natives known by name that need no more of the world than the actors' state frames, the
// action list and the console host: ClientTravel, GetPlayerNetworkAddress, StopWaiting and
// ConsoleCommand. Names compare ASCII case-insensitively. None when the pair, or the
// arguments, match no entry, or ConsoleCommand finds no console host.
[[nodiscard]] std::optional<runtime::Value> named_native(
    std::unordered_map<std::size_t, StateFrame>& state_frames, std::size_t actor,
    std::string_view outer, std::string_view function, std::span<const runtime::Value> arguments,
    ActorActions& actions, ConsoleCommandHost* console_host);

}  // namespace quorvel::world
