#pragma once

#include <expected>
#include <span>
#include <string>

#include "runtime/world/script_runtime.h"

namespace quorvel::world::detail {

// Runs `function` for `actor` on the map the caller holds and gives its return value, with the
// actor counted as running for the call. Used for the questions the movement code asks of
// movers (IsRelevant, EncroachingOn). Errors: the call's failure as its text.
[[nodiscard]] std::expected<runtime::Value, std::string> run_actor_question(
    ScriptRuntime& world, ActorIndex actor, const ResolvedObject& class_object,
    const ResolvedObject& function, std::span<const runtime::Value> arguments,
    PropertyMap& properties, ActorActions& actions);

// The script object handle of a registered actor, or "{what} {} has no object identity".
[[nodiscard]] std::expected<std::int32_t, std::string> actor_object_handle(
    ScriptRuntime& world, ActorIndex actor, std::string_view what);

}  // namespace quorvel::world::detail
