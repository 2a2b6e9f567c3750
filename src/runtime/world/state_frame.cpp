#include "runtime/world/state_frame.h"

namespace quorvel::world {

// Gives the actor held by FinishAnim through TurnToward, chosen by whether the alternative has an
// `actor` member; None, Halted and Sleep give none.
std::optional<LatentAction::Actor> LatentAction::actor() const {
    return std::visit(
        [](const auto& v) -> std::optional<Actor> {
            if constexpr (requires { v.actor; })
                return v.actor;
            else
                return std::nullopt;
        },
        kind);
}

}  // namespace quorvel::world
