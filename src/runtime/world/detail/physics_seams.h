#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "runtime/world/script_runtime.h"

// Stand-ins for the zone physics, wall-hit, fell-out-of-world and set-physics operations that
// the movement modes of this library call. They carry the behaviour those modes rely on and
// are to be replaced by the full operations of the same names.
namespace quorvel::world::detail {

// The physics values of the zone a point lies in.
struct ZonePhysics {
    runtime::Vector gravity;
    runtime::Vector zone_velocity;
    float ground_friction = 0;
    float fluid_friction = 0;
    float terminal_velocity = 0;
    bool water_zone = false;
    bool pain_zone = false;
};

// The zone physics at `point`: none outside every zone, in a kill zone, or without a zone
// actor and LevelInfo. `actor` and `properties` are the caller's, in case the zone actor is
// the caller itself. Errors: "physics requires a configured BSP collision model", readers.
[[nodiscard]] std::expected<std::optional<ZonePhysics>, std::string> zone_physics(
    ScriptRuntime& world, runtime::Vector point, ActorIndex actor, const PropertyMap& properties);

// HitWall(normal, wall) on the actor in hand; the wall is the hit actor, else its Level.
[[nodiscard]] std::expected<void, std::string> call_hit_wall(
    ScriptRuntime& world, ActorIndex actor, const ResolvedObject& class_object,
    PropertyMap& properties, runtime::Vector normal, std::optional<ActorIndex> hit_actor,
    ActorActions& actions);

// KillPelloran(true) after Physics none for that class chain, else FellOutOfWorld.
[[nodiscard]] std::expected<void, std::string> fell_out_of_world(
    ScriptRuntime& world, ActorIndex actor, const ResolvedObject& class_object,
    PropertyMap& properties, ActorActions& actions);

// Writes Physics and tells the host.
[[nodiscard]] std::expected<void, std::string> set_actor_physics(
    ScriptRuntime& world, ActorIndex actor, const ResolvedObject& class_object,
    PropertyMap& properties, std::uint8_t physics, ActorActions& actions);

}  // namespace quorvel::world::detail
