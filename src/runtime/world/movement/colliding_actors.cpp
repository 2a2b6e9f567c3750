/*
 * Finds every live actor whose upright collision cylinder a sphere reaches. It reads each actor's
 * collision values straight from its properties, with no cached shapes. The acting actor's values
 * come from the map passed in, and every other actor's come from actor_properties. Results come
 * back in ascending actor index.
 */
#include "runtime/world/script_runtime.h"

#include <algorithm>
#include <cmath>

namespace quorvel::world {

std::expected<std::vector<ActorIndex>, std::string> ScriptRuntime::colliding_actors(
    runtime::Vector centre, float radius, ActorIndex actor, const PropertyMap& properties) {
    std::vector<ActorIndex> out;
    for (const auto& [other, class_id] : actor_classes) {
        if (destroyed_actors.contains(other)) continue;
        const PropertyMap* map = &properties;
        if (other != actor) {
            const auto it = actor_properties.find(other);
            if (it == actor_properties.end()) continue;  // its code runs: its shape is in use
            map = &it->second;
        }
        auto class_object = resolve_object(class_id);
        if (!class_object) return std::unexpected(class_object.error().to_string());
        const auto collides = QUORVEL_TRY(optional_actor_bool(*class_object, *map, "bCollideActors"));
        // An actor whose bCollideActors is false, or that has none stored, is never reported.
        if (!collides.value_or(false)) continue;
        const auto location = QUORVEL_TRY(actor_vector(*class_object, *map, "Location"));
        const float cylinder_radius = QUORVEL_TRY(actor_float(*class_object, *map, "CollisionRadius"));
        const float height = QUORVEL_TRY(actor_float(*class_object, *map, "CollisionHeight"));
        // The sphere meets the upright cylinder when the nearest point of the cylinder lies
        // within its radius.
        const float dx = location.x - centre.x, dy = location.y - centre.y;
        // The horizontal gap from the centre to the cylinder's side is clamped to zero once the
        // centre is within the radius. For example, dx 30, dy 40 and CollisionRadius 20 give 50 -
        // 20 = 30.
        const float across = std::max(std::sqrt(dx * dx + dy * dy) - cylinder_radius, 0.0f);
        // CollisionHeight acts as the distance from the centre to the top. The test compares
        // squared gaps, so across 3 and up 4 just meet a sphere of radius 5.
        const float up = std::max(std::fabs(location.z - centre.z) - height, 0.0f);
        if (across * across + up * up <= radius * radius) out.push_back(other);
    }
    // Sorting gives ascending indices whatever order actor_classes is walked in.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace quorvel::world
