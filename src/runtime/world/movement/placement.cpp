/*
 * Decides where an actor may stand when it is spawned or moved, using the level's BSP collision
 * model. find_spawn_location reads the actor's Location and, if the actor fits against the level,
 * asks the physics placement search for a nearby spot that fits. set_actor_location_placing runs
 * the same search, then writes the location through set_actor_location and queues touch begin and
 * end actions for the new position. place_actor is the dispatch entry. It takes the actor's
 * property map out of actor_properties for the call and puts it back before any placement error is
 * reported, so a failed placement still leaves the map registered.
 */
#include "runtime/world/script_runtime.h"

#include <fmt/format.h>

#include "base/float_text.h"
#include "physics/placement.h"
#include "runtime/world/detail/movement_math.h"

namespace quorvel::world {

namespace {

// Whether the actor must fit against the level where it is put: bCollideWorld, else
// bCollideWhenPlacing (read only when the first is false).
std::expected<bool, std::string> placed_against_level(ScriptRuntime& world,
                                                      const ResolvedObject& class_object,
                                                      const PropertyMap& properties) {
    // An error reading bCollideWorld is returned as is. When bCollideWorld is true,
    // bCollideWhenPlacing is never read.
    if (QUORVEL_TRY(world.actor_bool(class_object, properties, "bCollideWorld"))) return true;
    return world.actor_bool(class_object, properties, "bCollideWhenPlacing");
}

// The index a shape carries for an actor that has no handle yet.
constexpr std::size_t unregistered_actor = ~std::size_t{0};

}  // namespace

std::expected<std::optional<runtime::Vector>, std::string> ScriptRuntime::find_spawn_location(
    const ResolvedObject& class_object, const PropertyMap& properties) {
    // actor_vector refuses a missing, non-vector or non-finite Location, so the search below
    // always starts from a real point.
    const runtime::Vector location =
        QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
    // An actor that fits against nothing keeps its Location unchanged, and no collision model is
    // needed for it.
    if (!QUORVEL_TRY(placed_against_level(*this, class_object, properties))) return location;
    const CollisionFields fields = QUORVEL_TRY(collision_fields(class_object));
    physics::CollisionActor shape =
        QUORVEL_TRY(collision_actor_from_fields(unregistered_actor, properties, fields));
    // The collision model is checked only after the shape is built, so a bad collision field is
    // reported first.
    if (!collision)
        return std::unexpected(std::string{"Spawn requires a configured BSP collision model"});
    const auto found =
        physics::find_placement_location(*collision, shape, detail::to_glm(location));
    // An empty result means no spot fits. Errors are reserved for bad data or missing
    // configuration.
    if (!found) return std::nullopt;
    return detail::to_vector(*found);
}

// Returns false, with location untouched, when no spot fits. Otherwise location is updated in
// place to the spot actually used.
std::expected<bool, std::string> ScriptRuntime::set_actor_location_placing(
    ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
    runtime::Vector& location, ActorActions& actions) {
    const CollisionFields fields = QUORVEL_TRY(collision_fields(class_object));
    physics::CollisionActor shape =
        QUORVEL_TRY(collision_actor_from_fields(actor, properties, fields));
    if (QUORVEL_TRY(placed_against_level(*this, class_object, properties))) {
        if (!collision)
            return std::unexpected(
                std::string{"SetLocation requires a configured BSP collision model"});
        // The search moves the shape it is given; work on a copy so a refusal changes nothing.
        physics::CollisionActor probe = shape;
        const auto found =
            physics::find_placement_location(*collision, probe, detail::to_glm(location));
        if (!found) return false;
        location = detail::to_vector(*found);
    }
    // The shape must hold the final location before the touch queries run, or they would test the
    // old position.
    shape.location = detail::to_glm(location);
    // The location is stored and queued first; touches begun at the new spot and touches ended
    // there are queued after it, in that order.
    QUORVEL_TRY(set_actor_location(actor, class_object, properties, location, actions));
    QUORVEL_TRY(queue_location_touches(actor, shape, properties, actions));
    QUORVEL_TRY(queue_ended_touches(actor, shape, location, properties, actions));
    return true;
}

std::expected<std::pair<bool, ActorActions>, DispatchError> ScriptRuntime::place_actor(
    ActorIndex actor, runtime::Vector location) {
    // A NaN or infinite coordinate is refused before any lookup, with each component printed in
    // debug form.
    if (!detail::finite(location))
        return fail(dispatch::ActorPlacement{
            actor, fmt::format("location [{}, {}, {}] is invalid",
                               base::float_debug_text(location.x),
                               base::float_debug_text(location.y),
                               base::float_debug_text(location.z))});
    const auto class_id = actor_classes.find(actor);
    if (class_id == actor_classes.end()) return fail(dispatch::UnregisteredActor{actor});
    const ResolvedObject class_object = QUORVEL_TRY(resolve_object(class_id->second));
    // An empty node means the actor's map is already out of the registry, held by a call still
    // running for it.
    auto held = actor_properties.extract(actor);
    if (held.empty()) return fail(dispatch::ActiveActorContext{actor});
    ActorActions actions;
    auto placed =
        set_actor_location_placing(actor, class_object, held.mapped(), location, actions);
    // The map goes back before the result is checked, so the error path cannot leave the actor
    // without its properties.
    actor_properties.insert(std::move(held));
    if (!placed) return fail(dispatch::ActorPlacement{actor, std::move(placed.error())});
    // The flag tells whether the actor moved. The actions list is non-empty only when it did.
    return std::pair{*placed, std::move(actions)};
}

}  // namespace quorvel::world
