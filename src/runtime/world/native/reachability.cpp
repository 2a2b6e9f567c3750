/*
 * Provides the actorReachable native. It resolves its one actor operand's handle to a world actor
 * and asks ScriptRuntime::actor_reachable on behalf of the calling actor named in the native
 * context, returning a boolean.
 */
#include "runtime/world/native/reachability.h"

#include <fmt/format.h>

#include "runtime/world/script_runtime.h"

namespace quorvel::world {

namespace {

using runtime::Value;
using runtime::ValueKind;

constexpr std::uint16_t actor_reachable_number = 520;

// actorReachable(actor): none or the none object is never reachable and asks nothing.
std::expected<Value, std::string> actor_reachable(ScriptRuntime& world,
                                                  const NativeContext& context,
                                                  std::span<const Value> arguments) {
    // Exactly one argument is taken. None, or an object with handle 0, answers false without
    // asking the world; other kinds or an unknown handle are errors.
    if (arguments.size() != 1)
        return std::unexpected(
            fmt::format("actorReachable expects one actor, found {}", arguments.size()));
    if (arguments[0].is_none()) return Value::boolean(false);
    const auto* object = arguments[0].get_if<ValueKind::Object>();
    if (!object)
        return std::unexpected(
            fmt::format("actorReachable actor is {}", arguments[0].kind_name()));
    if (object->handle == 0) return Value::boolean(false);
    const auto target = world.actor_for_handle(object->handle);
    if (!target) return std::unexpected(target.error().to_string());
    const bool reachable = QUORVEL_TRY(
        world.actor_reachable(context.actor, context.class_object, context.properties, *target));
    return Value::boolean(reachable);
}

}  // namespace

void install_reachability_natives(NativeTable& natives) {
    // Binds the function to number 520 in the table.
    natives.set(actor_reachable_number, actor_reachable);
}

}  // namespace quorvel::world
