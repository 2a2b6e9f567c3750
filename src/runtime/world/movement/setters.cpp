/*
 * Writes an actor's Location or Rotation into its property map, and keeps the actor's cached
 * collision shape, if it has one, matching the new value. After changing the cached shape it calls
 * reindex_cached_collision_actor, so later queries see the new pose. Each setter then appends a
 * SetLocation or SetRotation action for the caller to apply. Both setters fail before writing
 * anything when the class lacks the property.
 */
#include "runtime/world/script_runtime.h"

#include <fmt/format.h>

#include "runtime/world/detail/movement_math.h"

namespace quorvel::world {

namespace {

// The property a setter writes, or the texts of a class that lacks it.
std::expected<ObjectId, std::string> setter_property(ScriptRuntime& world,
                                                     const ResolvedObject& class_object,
                                                     std::string_view name) {
    // Resolves the property on the class, so the setters write only fields the class declares.
    auto found = world.find_property(class_object, name);
    if (!found) return std::unexpected(found.error().to_string());
    if (!*found) return std::unexpected(fmt::format("actor property {} is missing", name));
    return std::move(**found);
}

}  // namespace

std::expected<void, std::string> ScriptRuntime::set_actor_location(
    ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
    runtime::Vector location, ActorActions& actions) {
    const ObjectId property = QUORVEL_TRY(setter_property(*this, class_object, "Location"));
    // The stored value replaces any instance value, including one the class default would
    // otherwise supply.
    properties.insert_or_assign(property, runtime::Value::vector(location.x, location.y,
                                                                 location.z));
    // Actors with no cached collision slot get only the map write and the action.
    if (actor < collision_actors.size() && collision_actors[actor]) {
        collision_actors[actor]->shape.location = detail::to_glm(location);
        // Reindexing follows the shape change, so lookups by position match the new location.
        reindex_cached_collision_actor(actor);
    }
    actions.push_back(ActorAction::SetLocation{actor, location});
    return {};
}

std::expected<void, std::string> ScriptRuntime::set_actor_rotation(
    ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
    runtime::Rotator rotation, ActorActions& actions) {
    // Rotation is stored as given, with no normalisation.
    const ObjectId property = QUORVEL_TRY(setter_property(*this, class_object, "Rotation"));
    properties.insert_or_assign(
        property, runtime::Value::rotator(rotation.pitch, rotation.yaw, rotation.roll));
    if (actor < collision_actors.size() && collision_actors[actor]) {
        // The shape keeps an axis matrix rather than the rotator, so it is rebuilt from the new
        // rotation.
        collision_actors[actor]->shape.rotation_axes = detail::rotation_matrix(rotation);
        reindex_cached_collision_actor(actor);
    }
    actions.push_back(ActorAction::SetRotation{actor, rotation});
    return {};
}

}  // namespace quorvel::world
