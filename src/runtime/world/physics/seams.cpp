/*
 * Holds the helpers the physics modes share: zone lookup, immediate HitWall and FellOutOfWorld
 * events, and setting the Physics byte. zone_physics maps a point to a zone through the BSP
 * collision model and finds that zone's actor, falling back to level_info. It then reads the zone
 * properties from that actor's property map. An empty result means the point lies outside every
 * zone or in a kill zone, and callers treat both as leaving the world. The event helpers call
 * script through call_actor_event directly rather than queueing an ActorAction.
 */
#include "runtime/world/detail/physics_seams.h"

#include <fmt/format.h>

#include "runtime/world/detail/movement_calls.h"
#include "runtime/world/detail/movement_math.h"

namespace quorvel::world::detail {

using runtime::Value;

std::expected<std::optional<ZonePhysics>, std::string> zone_physics(
    ScriptRuntime& world, runtime::Vector point, ActorIndex actor,
    const PropertyMap& properties) {
    // Without a collision model no zone can be found, so this is an error rather than a result of
    // no zone.
    if (!world.collision)
        return std::unexpected(std::string{"physics requires a configured BSP collision model"});
    const auto zone = world.collision->zone_at(to_glm(point));
    if (!zone) return std::nullopt;
    std::optional<ActorIndex> zone_actor;
    const auto zone_actors = world.collision->zone_actors();
    // The zone index must be in range and name an actor, and a level package must be known.
    // Otherwise, or when that actor has no handle, level_info stands in.
    if (*zone < zone_actors.size() && zone_actors[*zone] && world.level_package) {
        const auto it = world.actor_handles.find(ObjectId{world.level_package, *zone_actors[*zone]});
        if (it != world.actor_handles.end()) zone_actor = it->second;
    }
    if (!zone_actor) zone_actor = world.level_info;
    if (!zone_actor) return std::nullopt;
    const auto class_id = world.actor_classes.find(*zone_actor);
    if (class_id == world.actor_classes.end())
        return std::unexpected(
            DispatchError{dispatch::UnregisteredActor{*zone_actor}}.to_string());
    const auto zone_class = world.resolve_object(class_id->second);
    if (!zone_class) return std::unexpected(zone_class.error().to_string());
    // During a step the stepping actor's map is out of actor_properties, so the caller's map is
    // used when the zone actor is the actor itself. Any other zone actor whose map is missing is
    // an error.
    const PropertyMap* map = &properties;
    if (*zone_actor != actor) {
        const auto held = world.actor_properties.find(*zone_actor);
        if (held == world.actor_properties.end())
            return std::unexpected(fmt::format("zone actor {} instance is active", *zone_actor));
        map = &held->second;
    }
    // A kill zone yields no zone, so a projectile in one is destroyed and a rolling actor falls
    // out of the world.
    if (QUORVEL_TRY(world.optional_actor_bool(*zone_class, *map, "bKillZone")).value_or(false))
        return std::nullopt;
    ZonePhysics out;
    // Only bKillZone and bPainZone may be absent, defaulting to false; every other missing zone
    // property fails the lookup.
    out.gravity = QUORVEL_TRY(world.actor_vector(*zone_class, *map, "ZoneGravity"));
    out.zone_velocity = QUORVEL_TRY(world.actor_vector(*zone_class, *map, "ZoneVelocity"));
    out.ground_friction = QUORVEL_TRY(world.actor_float(*zone_class, *map, "ZoneGroundFriction"));
    out.fluid_friction = QUORVEL_TRY(world.actor_float(*zone_class, *map, "ZoneFluidFriction"));
    out.terminal_velocity =
        QUORVEL_TRY(world.actor_float(*zone_class, *map, "ZoneTerminalVelocity"));
    out.water_zone = QUORVEL_TRY(world.actor_bool(*zone_class, *map, "bWaterZone"));
    out.pain_zone =
        QUORVEL_TRY(world.optional_actor_bool(*zone_class, *map, "bPainZone")).value_or(false);
    return out;
}

// The wall argument is the hit actor's identity, or the actor's Level for level geometry; a
// missing identity or Level sends handle 0.
std::expected<void, std::string> call_hit_wall(ScriptRuntime& world, ActorIndex actor,
                                               const ResolvedObject& class_object,
                                               PropertyMap& properties, runtime::Vector normal,
                                               std::optional<ActorIndex> hit_actor,
                                               ActorActions& actions) {
    std::optional<ObjectId> wall;
    if (hit_actor) {
        if (const auto id = world.actor_ids.find(*hit_actor); id != world.actor_ids.end())
            wall = id->second;
    } else {
        wall = QUORVEL_TRY(world.actor_object(class_object, properties, "Level"));
    }
    std::int32_t handle = 0;
    if (wall) {
        const auto made = world.object_handle(*wall);
        if (!made) return std::unexpected(made.error().to_string());
        handle = *made;
    }
    return world.call_actor_event(actor, class_object, properties, "HitWall",
                                  {Value::vector(normal.x, normal.y, normal.z),
                                   Value::object(handle)},
                                  actions);
}

std::expected<void, std::string> fell_out_of_world(ScriptRuntime& world, ActorIndex actor,
                                                   const ResolvedObject& class_object,
                                                   PropertyMap& properties,
                                                   ActorActions& actions) {
    // Classes with the name basePelloran get physics 0 and KillPelloran(true) instead of
    // FellOutOfWorld.
    const auto special = world.class_has_name(class_object, "basePelloran");
    if (!special) return std::unexpected(special.error().to_string());
    if (*special) {
        QUORVEL_TRY(set_actor_physics(world, actor, class_object, properties, 0, actions));
        return world.call_actor_event(actor, class_object, properties, "KillPelloran",
                                      {Value::boolean(true)}, actions);
    }
    return world.call_actor_event(actor, class_object, properties, "FellOutOfWorld", {},
                                  actions);
}

// Records the mode in both the property and the action list, but unlike
// ScriptRuntime::set_actor_physics it never looks for a floor base.
std::expected<void, std::string> set_actor_physics(ScriptRuntime& world, ActorIndex actor,
                                                   const ResolvedObject& class_object,
                                                   PropertyMap& properties,
                                                   std::uint8_t physics,
                                                   ActorActions& actions) {
    QUORVEL_TRY(world.set_actor_value(class_object, properties, "Physics", Value::byte(physics)));
    actions.push_back(ActorAction::SetPhysics{actor, physics});
    return {};
}

}  // namespace quorvel::world::detail
