/*
 * Turns physics contacts into script events and reads zone physics. phys_landed and call_hit_wall
 * raise Landed and HitWall with the surface's object; a hit actor without a recorded identity is
 * passed as none. fell_out_of_world raises the event for an actor that left the world, and a
 * basePelloran also has its physics stopped first. zone_physics finds the point's zone actor,
 * falling back to the level info, and copies its properties into a ZonePhysics. It returns none
 * outside every zone and in kill zones.
 */
#include "runtime/world/script_runtime.h"

#include <fmt/format.h>

#include "runtime/world/detail/movement_math.h"
#include "runtime/world/detail/physics_modes.h"

namespace quorvel::world {

namespace {

using detail::physics_falling;
using detail::physics_none;
using detail::physics_walking;
using detail::vector_value;
using runtime::Value;

}  // namespace

std::expected<void, std::string> ScriptRuntime::phys_landed(
    ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
    runtime::Vector normal, std::optional<ActorIndex> hit_actor, ActorActions& actions) {
    // A failing Landed event does not stop landing: its error becomes a ScriptDiagnostic action,
    // and processing continues.
    if (auto landed = call_actor_event(actor, class_object, properties, "Landed",
                                       {vector_value(normal)}, actions);
        !landed)
        actions.push_back(
            ActorAction::ScriptDiagnostic{fmt::format("Landed: {}", landed.error()), actor});
    // The event may have changed the mode; then landing is its business.
    if (QUORVEL_TRY(actor_byte(class_object, properties, "Physics")) != physics_falling) return {};
    // Pawns switch to walking and keep their velocity; other actors stop moving physics and have
    // Velocity zeroed below.
    const bool pawn = QUORVEL_TRY(detail::class_test(*this, class_object, "Pawn"));
    QUORVEL_TRY(set_actor_physics(actor, class_object, properties,
                                  pawn ? physics_walking : physics_none, actions));
    std::optional<ObjectId> base;
    // Without a recorded hit actor the lander gets no base; unlike HitWall, there is no fallback
    // to the level.
    if (hit_actor)
        if (const auto identity = actor_ids.find(*hit_actor); identity != actor_ids.end())
            base = identity->second;
    QUORVEL_TRY(set_actor_base(actor, class_object, properties, base, actions));
    if (!pawn)
        QUORVEL_TRY(set_actor_value(class_object, properties, "Velocity", Value::vector(0, 0, 0)));
    return {};
}

std::expected<void, std::string> ScriptRuntime::call_hit_wall(
    ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
    runtime::Vector normal, std::optional<ActorIndex> hit_actor, ActorActions& actions) {
    std::optional<ObjectId> wall;
    // A hit actor with no recorded identity leaves wall as none; only a hit with no actor at all
    // names the Level.
    if (hit_actor) {
        if (const auto identity = actor_ids.find(*hit_actor); identity != actor_ids.end())
            wall = identity->second;
    } else {
        wall = QUORVEL_TRY(actor_object(class_object, properties, "Level"));
    }
    std::int32_t handle = 0;  // the none object
    if (wall) {
        const auto made = object_handle(*wall);
        if (!made) return std::unexpected(made.error().to_string());
        handle = *made;
    }
    return call_actor_event(actor, class_object, properties, "HitWall",
                            {vector_value(normal), Value::object(handle)}, actions);
}

std::expected<void, std::string> ScriptRuntime::fell_out_of_world(
    ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
    ActorActions& actions) {
    // A basePelloran gets KillPelloran(true) instead of FellOutOfWorld, with its physics set to
    // none first.
    if (!QUORVEL_TRY(detail::class_test(*this, class_object, "basePelloran")))
        return call_actor_event(actor, class_object, properties, "FellOutOfWorld", {}, actions);
    QUORVEL_TRY(set_actor_physics(actor, class_object, properties, physics_none, actions));
    return call_actor_event(actor, class_object, properties, "KillPelloran",
                            {Value::boolean(true)}, actions);
}

std::expected<std::optional<ZonePhysics>, std::string> ScriptRuntime::zone_physics(
    runtime::Vector point, ActorIndex actor, const PropertyMap& properties) {
    // A missing collision model is an error, not merely a point outside every zone.
    if (!collision)
        return std::unexpected(std::string{"physics requires a configured BSP collision model"});
    const auto zone = collision->zone_at(detail::to_glm(point));
    if (!zone) return std::nullopt;
    std::optional<ActorIndex> zone_actor;
    const auto zone_actors = collision->zone_actors();
    // The zone's actor is used only when the index is inside the table, the entry is present and a
    // level package is known. It is then looked up by that package and entry.
    if (*zone < zone_actors.size() && zone_actors[*zone] && level_package) {
        const auto found = actor_handles.find(ObjectId{level_package, *zone_actors[*zone]});
        if (found != actor_handles.end()) zone_actor = found->second;
    }
    // If the zone has no actor of its own, the level info answers. Without either, the result is
    // the same as being outside every zone.
    if (!zone_actor) zone_actor = level_info;
    if (!zone_actor) return std::nullopt;
    const auto class_id = actor_classes.find(*zone_actor);
    if (class_id == actor_classes.end())
        return std::unexpected(
            DispatchError{dispatch::UnregisteredActor{*zone_actor}}.to_string());
    const auto zone_class = resolve_object(class_id->second);
    if (!zone_class) return std::unexpected(zone_class.error().to_string());
    // When the zone actor is the querying actor itself, the properties passed in are read. Any
    // other zone actor must have its properties in actor_properties, or the query fails.
    const PropertyMap* map = &properties;
    if (*zone_actor != actor) {
        const auto found = actor_properties.find(*zone_actor);
        if (found == actor_properties.end())
            return std::unexpected(fmt::format("zone actor {} instance is active", *zone_actor));
        map = &found->second;
    }
    const ResolvedObject& c = *zone_class;
    // A kill zone yields none, so walking_step treats the actor as having fallen out of the world.
    if (QUORVEL_TRY(optional_actor_bool(c, *map, "bKillZone")).value_or(false))
        return std::nullopt;
    ZonePhysics out;
    out.gravity = QUORVEL_TRY(actor_vector(c, *map, "ZoneGravity"));
    out.velocity = QUORVEL_TRY(actor_vector(c, *map, "ZoneVelocity"));
    out.ground_friction = QUORVEL_TRY(actor_float(c, *map, "ZoneGroundFriction"));
    out.fluid_friction = QUORVEL_TRY(actor_float(c, *map, "ZoneFluidFriction"));
    out.terminal_velocity = QUORVEL_TRY(actor_float(c, *map, "ZoneTerminalVelocity"));
    out.water_zone = QUORVEL_TRY(actor_bool(c, *map, "bWaterZone"));
    // bPainZone and DamageType may be absent; every other zone property is required, and its
    // absence is an error.
    out.pain_zone = QUORVEL_TRY(optional_actor_bool(c, *map, "bPainZone")).value_or(false);
    out.damage_type = QUORVEL_TRY(optional_actor_name(c, *map, "DamageType"));
    return out;
}

}  // namespace quorvel::world
