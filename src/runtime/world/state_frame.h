#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include "runtime/frame/frame.h"
#include "runtime/world/object_id.h"

namespace quorvel::world {

// What an actor's suspended state code waits for. The actor of the waiting forms names the
// actor the action waits for or moves (the latent natives store the actor running the code).
struct LatentAction {
    using Actor = std::size_t;

    struct None {};     // ready: runs in this tick
    struct Halted {};   // never resumed; only a state change replaces the frame
    struct Sleep {
        float remaining = 0;  // seconds, counted down each tick; ready at 0
    };
    struct FinishAnim {
        Actor actor = 0;  // released by the end of that actor's animation
    };
    struct FinishInterpolation {
        Actor actor = 0;  // ready when the actor is no longer interpolating
    };
    struct MoveTo {
        Actor actor = 0;
    };
    struct MoveToward {
        Actor actor = 0;
    };
    struct TurnTo {
        Actor actor = 0;
    };
    struct TurnToward {
        Actor actor = 0;
    };

    // In tag order 0 to 8; save games store the tag.
    using Kind = std::variant<None, Halted, Sleep, FinishAnim, FinishInterpolation, MoveTo,
                              MoveToward, TurnTo, TurnToward>;

    LatentAction() = default;
    template <typename V>
        requires std::is_constructible_v<Kind, V&&>
    LatentAction(V variant) : kind{std::move(variant)} {}  // NOLINT: implicit

    [[nodiscard]] std::uint8_t tag() const { return static_cast<std::uint8_t>(kind.index()); }
    template <typename V>
    [[nodiscard]] bool is() const {
        return std::holds_alternative<V>(kind);
    }
    template <typename V>
    [[nodiscard]] const V* get_if() const {
        return std::get_if<V>(&kind);
    }
    // The actor of the waiting forms (FinishAnim to TurnToward).
    [[nodiscard]] std::optional<Actor> actor() const;

    Kind kind;
};

// An actor's state code between ticks: the state whose code runs, where it stopped, and what
// it waits for. One per actor with a state, in the world's `state_frames`.
struct StateFrame {
    ObjectId code_owner;  // the State export
    runtime::FrameSnapshot snapshot;
    LatentAction latent;
};

}  // namespace quorvel::world
