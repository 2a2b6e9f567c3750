/*
 * Binds native numbers 278 and 279 to the runtime's spawn_actor and destroy_actor. Each passes
 * along the calling actor, its class and properties, and the action list from the native context.
 */
#include "runtime/world/native/spawn.h"

#include "runtime/world/script_runtime.h"

namespace quorvel::world {

namespace {

using runtime::Value;
using Result = std::expected<Value, std::string>;
using Arguments = std::span<const Value>;

constexpr std::uint16_t spawn_number = 278;
constexpr std::uint16_t destroy_number = 279;

}  // namespace

void install_spawn_natives(NativeTable& natives) {
    natives.set(spawn_number,
                [](ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
                    // Spawn's result comes straight from spawn_actor, which also receives the
                    // caller's package and all of the operands.
                    return world.spawn_actor(context.actor, context.class_object, context.package,
                                             arguments, context.properties, context.actions);
                });
    // Destroy takes no arguments; any given are ignored.
    natives.set(destroy_number,
                [](ScriptRuntime& world, const NativeContext& context, Arguments) -> Result {
                    // A failure from destroy_actor is returned as is; otherwise whether the actor
                    // was destroyed becomes the bool result.
                    const bool destroyed = QUORVEL_TRY(world.destroy_actor(
                        context.actor, context.class_object, context.properties,
                        context.actions));
                    return Value::boolean(destroyed);
                });
}

}  // namespace quorvel::world
