/*
 * Keeps a per-actor cache of collision shapes and an index of the slots that are live and have a
 * key. The index is held in collision_index_before order, so queries can stop at a partition point
 * instead of scanning every actor. ensure_collision_actors builds the cache once; later calls only
 * drop destroyed actors from the index. refresh_cached_collision_actor and
 * update_cached_collision_property rebuild one slot and put it back through
 * reindex_cached_collision_actor. The sphere query and the sweep here call ensure first, so the
 * cache exists before they read it.
 */
#include "runtime/world/script_runtime.h"

#include <algorithm>

#include <fmt/format.h>

#include "runtime/world/detail/movement_math.h"

namespace quorvel::world {

namespace {

using detail::to_glm;
using detail::to_vector;

// This is the message used for an actor that has no map in actor_properties and is not the one
// whose map the caller supplied.
std::string instance_active(ActorIndex actor) {
    return fmt::format("actor {} instance is active", actor);
}

// The key is taken from the finished shape. A shape without a key is still cached but stays out of
// the index.
CachedCollisionActor cached(physics::CollisionActor shape, CollisionFields fields) {
    const auto key = physics::collision_index_key(shape);
    return CachedCollisionActor{std::move(shape), std::move(fields), key};
}

}  // namespace

// This counts the index entries whose key is at most x by binary search. For example, keys 1, 4
// and 9 with x 5 give 2. It depends on only keyed entries being indexed, which ensure and reindex
// keep, since the lambda reads each key unchecked.
std::size_t ScriptRuntime::collision_partition(float x) const {
    // Every indexed key is finite, so "key <= x" is monotone over the index; a NaN x admits
    // nothing.
    const auto end = std::partition_point(
        collision_index.begin(), collision_index.end(),
        [&](ActorIndex actor) { return *collision_actors[actor]->index_key <= x; });
    return static_cast<std::size_t>(end - collision_index.begin());
}

std::expected<void, std::string> ScriptRuntime::ensure_collision_actors(
    ActorIndex active, const PropertyMap& active_properties) {
    // An empty slot list is what marks the first build; after it, the shapes are kept and only the
    // index is pruned.
    if (!collision_actors.empty()) {
        // Destroyed actors keep their slots but leave the index, whatever destroyed them.
        if (collision_index_destroyed != destroyed_actors.size()) {
            std::erase_if(collision_index,
                          [&](ActorIndex actor) { return destroyed_actors.contains(actor); });
            collision_index_destroyed = destroyed_actors.size();
        }
        return {};
    }
    // Slots are sized so any handle below actor_handle_end can be addressed; a handle with no
    // registered actor keeps an empty slot.
    collision_actors.resize(actor_handle_end);
    std::vector<ActorIndex> actors;
    actors.reserve(actor_classes.size());
    for (const auto& [actor, class_id] : actor_classes) actors.push_back(actor);
    // Shapes are built in ascending actor order, so the first error reported is the lowest failing
    // actor's.
    std::sort(actors.begin(), actors.end());
    // A registered actor lies below actor_handle_end; a slot beyond it would be a fault of
    // registration, but the list grows rather than index past its end.
    if (!actors.empty() && actors.back() >= collision_actors.size())
        collision_actors.resize(actors.back() + 1);
    for (const ActorIndex actor : actors) {
        const auto class_object = resolve_object(actor_classes.at(actor));
        if (!class_object) return std::unexpected(class_object.error().to_string());
        auto fields = QUORVEL_TRY(collision_fields(*class_object));
        const PropertyMap* properties = nullptr;
        // The active actor is read from the caller's map. Any other actor with no map in
        // actor_properties stops the build with an error.
        if (actor == active) {
            properties = &active_properties;
        } else if (const auto it = actor_properties.find(actor); it != actor_properties.end()) {
            properties = &it->second;
        } else {
            return std::unexpected(instance_active(actor));
        }
        auto shape = QUORVEL_TRY(collision_actor_from_fields(actor, *properties, fields));
        collision_actors[actor] = cached(std::move(shape), std::move(fields));
    }
    // The index is rebuilt from scratch: only keyed, undestroyed slots enter, then a single sort
    // orders them.
    collision_index.clear();
    for (ActorIndex actor = 0; actor < collision_actors.size(); ++actor)
        if (collision_actors[actor] && collision_actors[actor]->index_key &&
            !destroyed_actors.contains(actor))
            collision_index.push_back(actor);
    // Recording the destroyed count lets the next call skip the prune until more actors are
    // destroyed.
    collision_index_destroyed = destroyed_actors.size();
    std::sort(collision_index.begin(), collision_index.end(), [&](ActorIndex a, ActorIndex b) {
        return physics::collision_index_before(*collision_actors[a]->index_key, a,
                                               *collision_actors[b]->index_key, b);
    });
    return {};
}

// Nothing happens before the first build, which will read this actor anyway. Otherwise the fields
// are re-read from the given class object, the slot list grows for a handle past its end, and the
// actor is reinserted.
std::expected<void, std::string> ScriptRuntime::refresh_cached_collision_actor(
    ActorIndex actor, const ResolvedObject& class_object, const PropertyMap& properties) {
    if (collision_actors.empty()) return {};
    auto fields = QUORVEL_TRY(collision_fields(class_object));
    if (actor >= collision_actors.size()) collision_actors.resize(actor + 1);
    auto shape = QUORVEL_TRY(collision_actor_from_fields(actor, properties, fields));
    collision_actors[actor] = cached(std::move(shape), std::move(fields));
    reindex_cached_collision_actor(actor);
    return {};
}

// Removing the actor first means it is never listed twice. A destroyed actor, an empty slot or a
// keyless shape therefore ends up out of the index.
void ScriptRuntime::reindex_cached_collision_actor(ActorIndex actor) {
    if (const auto it = std::find(collision_index.begin(), collision_index.end(), actor);
        it != collision_index.end())
        collision_index.erase(it);
    if (actor >= collision_actors.size() || !collision_actors[actor]) return;
    if (destroyed_actors.contains(actor)) return;
    auto& entry = *collision_actors[actor];
    entry.index_key = physics::collision_index_key(entry.shape);
    if (!entry.index_key) return;
    const float key = *entry.index_key;
    // upper_bound compares the new key with each entry's stored key and inserts after equal
    // entries, so the order holds without a resort.
    const auto at = std::upper_bound(
        collision_index.begin(), collision_index.end(), actor, [&](ActorIndex a, ActorIndex b) {
            return physics::collision_index_before(key, a, *collision_actors[b]->index_key, b);
        });
    collision_index.insert(at, actor);
}

// Only a write to one of the fields cached for this slot rebuilds the shape. A null properties
// pointer means the actor's own map in actor_properties is read.
std::expected<void, std::string> ScriptRuntime::update_cached_collision_property(
    ActorIndex actor, const ObjectId& property, const PropertyMap* properties) {
    if (actor >= collision_actors.size() || !collision_actors[actor]) return {};
    if (!collision_actors[actor]->fields.contains(property)) return {};
    if (!properties) {
        const auto it = actor_properties.find(actor);
        if (it == actor_properties.end()) return std::unexpected(instance_active(actor));
        properties = &it->second;
    }
    auto shape = QUORVEL_TRY(
        collision_actor_from_fields(actor, *properties, collision_actors[actor]->fields));
    // Only the shape is replaced; the slot keeps the fields it was first built with.
    collision_actors[actor]->shape = std::move(shape);
    reindex_cached_collision_actor(actor);
    return {};
}

// Builds a shape from the given values without reading or writing the slot cache.
std::expected<physics::CollisionActor, std::string> ScriptRuntime::collision_actor(
    ActorIndex actor, const ResolvedObject& class_object, const PropertyMap& properties) {
    const auto fields = QUORVEL_TRY(collision_fields(class_object));
    return collision_actor_from_fields(actor, properties, fields);
}

std::expected<std::vector<ActorIndex>, std::string> ScriptRuntime::colliding_actors(
    runtime::Vector centre, ActorIndex actor, const PropertyMap& properties, float radius) {
    QUORVEL_TRY(ensure_collision_actors(actor, properties));
    std::vector<ActorIndex> found;
    // Entries whose key exceeds centre.x + radius are never visited. The check below then drops
    // boxes lying wholly below the sphere's smallest x.
    const std::size_t count = collision_partition(centre.x + radius);
    for (std::size_t i = 0; i < count; ++i) {
        const ActorIndex other = collision_index[i];
        if (destroyed_actors.contains(other)) continue;
        const auto& shape = collision_actors[other]->shape;
        const auto bounds = physics::collision_actor_world_bounds(shape);
        if (!bounds || centre.x - radius > bounds->centre.x + bounds->half_extents.x) continue;
        if (physics::sphere_collision_actor_overlap(to_glm(centre), shape, radius))
            found.push_back(other);
    }
    // The index runs in key order, so the hits are resorted into ascending actor order.
    std::sort(found.begin(), found.end());
    return found;
}

std::expected<std::vector<physics::ActorSweep>, std::string>
ScriptRuntime::trace_collision_actors(runtime::Vector start, runtime::Vector end,
                                      runtime::Vector extent, ActorIndex actor,
                                      const PropertyMap& properties, bool trace_actors) {
    QUORVEL_TRY(ensure_collision_actors(actor, properties));
    // The traced box becomes an unrotated probe at start: extent.x gives the radius, extent.y the
    // width and extent.z the height, with bCollideActors set.
    physics::CollisionActor probe;
    probe.actor_index = actor;
    probe.location = to_glm(start);
    probe.collision_height = extent.z;
    probe.collision_radius = extent.x;
    probe.collision_width = extent.y;
    probe.b_collide_actors = true;
    const glm::vec3 delta = to_glm(end) - to_glm(start);
    std::vector<physics::ActorSweep> hits;
    // Unlike the overlap queries, this walks every slot rather than the index, so keyless shapes
    // are swept too.
    for (ActorIndex other = 0; other < collision_actors.size(); ++other) {
        if (other == actor || destroyed_actors.contains(other) || !collision_actors[other])
            continue;
        const auto& shape = collision_actors[other]->shape;
        // Without trace_actors only shapes with a brush are hit, and in either case a shape needs
        // bCollideActors.
        if ((!trace_actors && !shape.brush) || !shape.b_collide_actors) continue;
        const auto contact = physics::sweep_collision_actors(probe, shape, delta);
        if (!contact) continue;
        hits.push_back({.node = contact->node, .actor = other, .time = contact->time,
                        .normal = contact->normal});
    }
    physics::sort_actor_sweeps(hits);
    return hits;
}

}  // namespace quorvel::world
