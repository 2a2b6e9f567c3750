#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "runtime/world/detail/movement_math.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::world::detail {

// Physics modes by their Physics byte.
inline constexpr std::uint8_t physics_none = 0;
inline constexpr std::uint8_t physics_walking = 1;
inline constexpr std::uint8_t physics_falling = 2;
inline constexpr std::uint8_t physics_swimming = 3;
inline constexpr std::uint8_t physics_flying = 4;
inline constexpr std::uint8_t physics_rotating = 5;
inline constexpr std::uint8_t physics_rolling = 7;
inline constexpr std::uint8_t physics_trailer = 11;

// A floor this steep or flatter carries a pawn (the hit normal's z, as a 32-bit float).
inline constexpr float walkable_floor_z = 0.7071f;
// The zone's velocity drags walking and falling actors with this weight per second.
inline constexpr float zone_drag = 25.0f;
// A walking or falling slice is cut into at most this many moves, however often the actor
// runs into things: the loops end even when every move is blocked.
inline constexpr int max_mode_moves = 5;

[[nodiscard]] inline runtime::Value vector_value(runtime::Vector v) {
    return runtime::Value::vector(v.x, v.y, v.z);
}

// Sets Velocity to the way the actor travelled since `start` over the `dt` seconds of a slice,
// so that what stopped or deflected the move shows in the velocity.
[[nodiscard]] inline std::expected<void, std::string> velocity_from_travel(
    ScriptRuntime& world, const ResolvedObject& class_object, PropertyMap& properties,
    runtime::Vector start, float dt) {
    const auto now = world.actor_vector(class_object, properties, "Location");
    if (!now) return std::unexpected(now.error());
    return world.set_actor_value(class_object, properties, "Velocity",
                                 vector_value(scale(sub(*now, start), 1.0f / dt)));
}

// Whether the class chain has `name`, with a lookup failure as its text.
[[nodiscard]] inline std::expected<bool, std::string> class_test(
    ScriptRuntime& world, const ResolvedObject& class_object, std::string_view name) {
    const auto answer = world.class_has_name(class_object, name);
    if (!answer) return std::unexpected(answer.error().to_string());
    return *answer;
}

}  // namespace quorvel::world::detail
