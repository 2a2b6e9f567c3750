/*
 * Raises the contact events of movement. These are Touch and UnTouch as actors start and stop
 * overlapping, Bump from a mover, and EncroachingOn with EncroachedBy when a moving brush overlaps
 * actors. Pairs in contact are kept in touching as ordered (low, high) pairs, and the player
 * pawn's contacts are kept separately in player_touches. Pair events are queued as ActorActions.
 * call_movement_touch and dispatch_contact_bump run another actor's script at once, lending the
 * acting actor's map to actor_properties for that call and taking it back afterwards.
 */
#include "runtime/world/script_runtime.h"

#include <algorithm>

#include <fmt/format.h>

#include "runtime/world/detail/movement_calls.h"
#include "runtime/world/detail/movement_math.h"

namespace quorvel::world {

namespace {

using detail::to_glm;
using runtime::Value;
using runtime::ValueKind;

std::string already_active(ActorIndex actor) {
    return DispatchError{dispatch::ActiveActorContext{actor}}.to_string();
}

// Orders a pair so that (a, b) and (b, a) name the same entry in touching; for example, (7, 3)
// becomes (3, 7).
std::pair<ActorIndex, ActorIndex> pair_of(ActorIndex a, ActorIndex b) {
    return a < b ? std::pair{a, b} : std::pair{b, a};
}

// Whether `other` lies wholly outside the box low..high on any axis but +X, which the
// partition point over the index has already excluded.
bool outside_box(const physics::WorldBox& other, glm::vec3 low, glm::vec3 high) {
    const glm::vec3 other_low = other.centre - other.half_extents;
    const glm::vec3 other_high = other.centre + other.half_extents;
    // The comparisons are strict, so boxes that only share a face still count as inside.
    return other_high.x < low.x || other_high.y < low.y || other_high.z < low.z ||
           other_low.y > high.y || other_low.z > high.z;
}

// Formats indices as [3, 7] for the mover trace.
std::string handle_list(const std::vector<ActorIndex>& actors) {
    std::string out = "[";
    for (std::size_t i = 0; i < actors.size(); ++i)
        out += fmt::format("{}{}", i == 0 ? "" : ", ", actors[i]);
    return out + "]";
}

// The mover's answer to EncroachingOn for `other`: false without running script when the
// event is disabled or ignored in its state, or when it has no such function.
std::expected<bool, std::string> mover_encroaching_on(ScriptRuntime& world, ActorIndex mover,
                                                      const ResolvedObject& class_object,
                                                      PropertyMap& properties, ActorIndex other,
                                                      ActorActions& actions) {
    constexpr std::string_view event = "EncroachingOn";
    std::optional<std::string_view> state;
    if (const auto it = world.actor_states.find(mover); it != world.actor_states.end() &&
                                                         it->second)
        state = *it->second;
    // The checks run in order, and the first that applies returns false without running script.
    if (event_disabled(world.disabled_events, mover, state, event)) return false;
    const auto ignored = world.state_ignores_event(mover, class_object, event);
    if (!ignored) return std::unexpected(ignored.error().to_string());
    if (*ignored) return false;
    const auto function = world.find_actor_function(mover, class_object, event);
    if (!function) return std::unexpected(function.error().to_string());
    if (!*function) return false;
    // other reaches the script as an object handle, so an actor without an object identity fails
    // here.
    const std::int32_t handle = QUORVEL_TRY(detail::actor_object_handle(world, other, "actor"));
    const Value argument = Value::object(handle);
    const Value answer = QUORVEL_TRY(detail::run_actor_question(
        world, mover, class_object, **function, {&argument, 1}, properties, actions));
    const auto* refused = answer.get_if<ValueKind::Bool>();
    // Any answer that is not a bool fails the whole encroachment check rather than reading as
    // false.
    if (!refused)
        return std::unexpected(fmt::format("Mover.EncroachingOn returned {}", answer.kind_name()));
    return *refused;
}

}  // namespace

namespace detail {

std::expected<Value, std::string> run_actor_question(ScriptRuntime& world, ActorIndex actor,
                                                     const ResolvedObject& class_object,
                                                     const ResolvedObject& function,
                                                     std::span<const Value> arguments,
                                                     PropertyMap& properties,
                                                     ActorActions& actions) {
    // The actor is marked active for the call. The entry is popped before any result is checked,
    // so active_actors stays balanced whether or not the thread started or the function failed.
    world.active_actors.push_back(actor);
    std::expected<Value, DispatchError> result = Value{};
    const bool ran = ScriptRuntime::run_script_work([&] {
        result = world.execute_function_with_outputs(actor, class_object, function, arguments,
                                                     properties, actions, 0, nullptr);
    });
    world.active_actors.pop_back();
    if (!ran) return std::unexpected(std::string{"the script thread could not be started"});
    if (!result) return std::unexpected(result.error().to_string());
    return std::move(*result);
}

std::expected<std::int32_t, std::string> actor_object_handle(ScriptRuntime& world,
                                                             ActorIndex actor,
                                                             std::string_view what) {
    // Maps an actor index to its object identity and then to the script handle for that object;
    // `what` only names the actor in the error text.
    const auto identity = world.actor_ids.find(actor);
    if (identity == world.actor_ids.end())
        return std::unexpected(fmt::format("{} {} has no object identity", what, actor));
    const auto handle = world.object_handle(identity->second);
    if (!handle) return std::unexpected(handle.error().to_string());
    return *handle;
}

}  // namespace detail

std::expected<void, std::string> ScriptRuntime::queue_pair_event(ActorActions& actions,
                                                                 ActorIndex receiver,
                                                                 ActorIndex other,
                                                                 std::string_view event) {
    const std::int32_t handle =
        QUORVEL_TRY(detail::actor_object_handle(*this, other, "runtime actor"));
    // The receiver's event is queued with other's handle as its single argument; nothing runs
    // here.
    actions.push_back(
        ActorAction::QueueEvent{{Value::object(handle)}, std::string{event}, receiver});
    return {};
}

// Runs Touch on actor at once with other as the argument, then, if the pair still stands, runs
// Touch on other with actor as the argument.
std::expected<void, std::string> ScriptRuntime::call_movement_touch(
    ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
    ActorIndex other, ActorActions& actions) {
    const std::int32_t other_handle =
        QUORVEL_TRY(detail::actor_object_handle(*this, other, "runtime actor"));
    QUORVEL_TRY(call_actor_event(actor, class_object, properties, "Touch",
                                 {Value::object(other_handle)}, actions));
    // The first handler may have destroyed the partner or ended the touch.
    if (destroyed_actors.contains(other) || !touching.contains(pair_of(actor, other))) return {};
    const std::int32_t handle =
        QUORVEL_TRY(detail::actor_object_handle(*this, actor, "runtime actor"));
    // The actor's values live in the caller's map and are lent to actor_properties for other's
    // script. An entry already there is reported as an active-actor error.
    if (actor_properties.contains(actor)) return std::unexpected(already_active(actor));
    actor_properties.emplace(actor, std::move(properties));
    // The caller's map is left empty while its contents are lent.
    properties = {};
    auto raised = call_other_actor_event(other, "Touch", {Value::object(handle)}, actions);
    auto back = actor_properties.extract(actor);
    // If other's script removed the entry, properties stays empty and the call fails.
    if (back.empty()) return std::unexpected(already_active(actor));
    properties = std::move(back.mapped());
    // The result of other's Touch is returned only after the map has been given back.
    return raised;
}

std::expected<void, std::string> ScriptRuntime::queue_ended_touches(
    ActorIndex actor, const physics::CollisionActor& shape, runtime::Vector location,
    const PropertyMap& properties, ActorActions& actions) {
    std::vector<ActorIndex> partners;
    for (const auto& [a, b] : touching) {
        if (a == actor) partners.push_back(b);
        // The a != actor test keeps a pair of an actor with itself from being listed twice.
        if (b == actor && a != actor) partners.push_back(a);
    }
    // The set's order depends on hashing: end the touches by partner so that the queued
    // UnTouch events, and the scripts they run, come in one order.
    std::sort(partners.begin(), partners.end());
    // The actor's shape is tested at the new location against each partner's cached shape.
    physics::CollisionActor placed = shape;
    placed.location = to_glm(location);
    for (const ActorIndex other : partners) {
        // After the first build, this call only prunes destroyed actors from the index.
        QUORVEL_TRY(ensure_collision_actors(actor, properties));
        // A partner with no cached slot counts as not overlapping, and its touch ends.
        if (other < collision_actors.size() && collision_actors[other] &&
            physics::collision_actors_overlap(placed, collision_actors[other]->shape))
            continue;
        touching.erase(pair_of(actor, other));
        // UnTouch is queued on both sides, each naming the other actor.
        QUORVEL_TRY(queue_pair_event(actions, actor, other, "UnTouch"));
        QUORVEL_TRY(queue_pair_event(actions, other, actor, "UnTouch"));
    }
    return {};
}

std::expected<void, std::string> ScriptRuntime::queue_location_touches(
    ActorIndex actor, const physics::CollisionActor& shape, const PropertyMap& properties,
    ActorActions& actions) {
    // Brush actors and actors without bCollideActors start no touches.
    if (!shape.b_collide_actors || shape.brush) return {};
    QUORVEL_TRY(ensure_collision_actors(actor, properties));
    const glm::vec3 extent = physics::collision_actor_world_extents(shape);
    const glm::vec3 low = shape.location - extent;
    const glm::vec3 high = shape.location + extent;
    // Candidates are the index entries up to the partition on high.x; outside_box then screens the
    // other sides.
    const std::vector<ActorIndex> candidates(
        collision_index.begin(),
        collision_index.begin() + static_cast<std::ptrdiff_t>(collision_partition(high.x)));
    for (const ActorIndex other : candidates) {
        if (other == actor || destroyed_actors.contains(other)) continue;
        if (other >= collision_actors.size() || !collision_actors[other]) continue;
        const physics::CollisionActor other_shape = collision_actors[other]->shape;
        const auto bounds = physics::collision_actor_world_bounds(other_shape);
        if (!bounds || other_shape.brush || outside_box(*bounds, low, high) ||
            !other_shape.b_collide_actors)
            continue;
        // Actors joined through a chain of bases never touch each other.
        const auto shared = actors_share_base_chain(actor, other);
        if (!shared) return std::unexpected(shared.error().to_string());
        if (*shared) continue;
        // insert reports false for a pair already present, so a pair already touching queues no
        // second Touch.
        if (physics::collision_actors_overlap(shape, other_shape) &&
            touching.insert(pair_of(actor, other)).second) {
            QUORVEL_TRY(queue_pair_event(actions, actor, other, "Touch"));
            QUORVEL_TRY(queue_pair_event(actions, other, actor, "Touch"));
        }
    }
    return {};
}

// Runs the mover's Bump with actor as the argument while actor's Location reads as the contact
// point. It lends actor's map to actor_properties for the call, then restores the original
// Location, or its absence.
std::expected<void, std::string> ScriptRuntime::dispatch_contact_bump(
    ActorIndex mover, ActorIndex actor, const ResolvedObject& class_object,
    PropertyMap& properties, runtime::Vector contact, ActorActions& actions) {
    const auto mover_class = actor_classes.find(mover);
    if (mover_class == actor_classes.end())
        return std::unexpected(fmt::format("mover {} has no class", mover));
    const std::int32_t handle = QUORVEL_TRY(detail::actor_object_handle(*this, actor, "actor"));
    const auto location = find_property(class_object, "Location");
    if (!location) return std::unexpected(location.error().to_string());
    if (!*location)
        return std::unexpected(fmt::format("actor {} has no Location property", actor));
    // This call places actor's map in actor_properties itself, so an entry already there stops it.
    if (actor_properties.contains(actor))
        return std::unexpected(fmt::format("moving actor {} instance is already stored", actor));
    // The mover's script sees the actor at the point of contact, not where the move ends.
    std::optional<StoredValue> replaced;
    if (const auto it = properties.find(**location); it != properties.end())
        replaced = it->second;
    properties.insert_or_assign(**location, Value::vector(contact.x, contact.y, contact.z));
    // The map, with the contact Location, is copied in for the mover's script to read.
    actor_properties.emplace(actor, properties);
    auto bumped = dispatch_event_with_arguments(mover, mover_class->second, "Bump",
                                                {Value::object(handle)});
    auto back = actor_properties.extract(actor);
    if (back.empty())
        return std::unexpected(fmt::format("moving actor {} instance was removed", actor));
    properties = std::move(back.mapped());
    // The caller's own Location is put back, or erased if the actor held none before.
    if (replaced)
        properties.insert_or_assign(**location, std::move(*replaced));
    else
        properties.erase(**location);
    // Actions from Bump are kept even when it failed, and the failure is returned after them.
    for (auto& action : bumped.actions) actions.push_back(std::move(action));
    if (!bumped.ok()) return std::unexpected(bumped.result.error().to_string());
    return {};
}

// Finds the actors a moving brush overlaps and splits them into blocking and touching. It asks the
// mover's EncroachingOn about each blocker and returns true at the first true answer. Otherwise it
// sends EncroachedBy to every blocker, starts new touches and returns false. shape must carry a
// brush.
std::expected<bool, std::string> ScriptRuntime::moving_brush_encroached(
    ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
    const physics::CollisionActor& shape, ActorActions& actions) {
    // A brush that neither blocks nor collides encroaches on nothing.
    if (!shape.b_block_players && !shape.b_block_actors && !shape.b_collide_actors) return false;
    QUORVEL_TRY(ensure_collision_actors(actor, properties));
    const auto brush_box = physics::collision_actor_world_bounds(shape);
    if (!brush_box) return false;
    const glm::vec3 low = brush_box->centre - brush_box->half_extents;
    const glm::vec3 high = brush_box->centre + brush_box->half_extents;
    const std::vector<ActorIndex> candidates(
        collision_index.begin(),
        collision_index.begin() + static_cast<std::ptrdiff_t>(collision_partition(high.x)));
    std::vector<ActorIndex> blocking;
    std::vector<ActorIndex> touched;
    for (const ActorIndex other : candidates) {
        if (other == actor || destroyed_actors.contains(other)) continue;
        if (other >= collision_actors.size() || !collision_actors[other]) continue;
        const physics::CollisionActor& other_shape = collision_actors[other]->shape;
        // Other movable brushes are skipped; brushes marked bStatic are still tested.
        if (other_shape.brush && !other_shape.b_static) continue;
        // The test point is the location, unless the actor collides by its visual bounds. In that
        // case the bounds' midpoint is rotated into the world and added with pre_pivot. For
        // example, min (-10, 0, 0) and max (30, 0, 0) with identity axes give location + pre_pivot
        // + (10, 0, 0).
        glm::vec3 point = other_shape.location;
        if (other_shape.visual_bounds &&
            other_shape.collide_type == physics::collide_visual_bounds) {
            const glm::vec3 middle =
                (other_shape.visual_bounds->min + other_shape.visual_bounds->max) * 0.5f;
            point = other_shape.location + other_shape.pre_pivot +
                    middle.x * other_shape.rotation_axes[0] +
                    middle.y * other_shape.rotation_axes[1] +
                    middle.z * other_shape.rotation_axes[2];
        }
        const glm::vec3 extent = physics::collision_actor_world_extents(other_shape);
        // This is a cheap box rejection. As in outside_box, the far +X side is left to the
        // partition.
        if (low.x > point.x + extent.x || low.y > point.y + extent.y ||
            point.y - extent.y > high.y || low.z > point.z + extent.z ||
            point.z - extent.z > high.z)
            continue;
        // The exact test is the mover's BSP, placed by its location, rotation, pre-pivot and
        // scale, against the actor's box at point.
        if (!shape.brush->overlaps_transformed_aabb(point, extent, shape.location,
                                                    shape.rotation_axes, shape.pre_pivot,
                                                    shape.scale))
            continue;
        (physics::collision_actors_block(shape, other_shape) ? blocking : touched)
            .push_back(other);
    }
    if (blocking.empty() && touched.empty()) return false;
    // A trace line is written only when something overlaps.
    record_mover_trace(fmt::format("encroachment actor=#{} location=[{}, {}, {}] blocking={} "
                                   "touching={}",
                                   actor, shape.location.x, shape.location.y, shape.location.z,
                                   handle_list(blocking), handle_list(touched)));
    // Blockers are asked in index order, and the first that the mover answers true for ends the
    // check.
    for (const ActorIndex other : blocking)
        if (QUORVEL_TRY(mover_encroaching_on(*this, actor, class_object, properties, other,
                                             actions)))
            return true;
    // Reaching here means the mover answered false for every blocker, so each of them receives
    // EncroachedBy.
    if (!blocking.empty()) {
        const std::int32_t handle =
            QUORVEL_TRY(detail::actor_object_handle(*this, actor, "mover"));
        for (const ActorIndex other : blocking)
            QUORVEL_TRY(call_other_actor_event(other, "EncroachedBy", {Value::object(handle)},
                                               actions));
    }
    for (const ActorIndex other : touched) {
        // Only pairs not already in touching queue Touch.
        if (!touching.insert(pair_of(actor, other)).second) continue;
        QUORVEL_TRY(queue_pair_event(actions, actor, other, "Touch"));
        QUORVEL_TRY(queue_pair_event(actions, other, actor, "Touch"));
    }
    return false;
}

// Recomputes the set of actors the player pawn touches at location and swaps it into
// player_touches. It then queues events in both directions: Touch for new contacts and then
// UnTouch for lost ones, each in ascending index.
std::expected<ActorActions, DispatchError> ScriptRuntime::update_player_touches(
    runtime::Vector location) {
    if (!detail::finite(location))
        return fail(dispatch::InvalidPlayerLocation{{location.x, location.y, location.z}});
    // Without a player pawn there is nothing to do, and player_touches is left as it was.
    if (!player_pawn) return ActorActions{};
    const ActorIndex pawn = *player_pawn;
    const auto class_id = actor_classes.find(pawn);
    if (class_id == actor_classes.end()) return fail(dispatch::UnregisteredActor{pawn});
    const auto class_object = QUORVEL_TRY(resolve_object(class_id->second));
    const auto map = actor_properties.find(pawn);
    if (map == actor_properties.end()) return fail(dispatch::ActiveActorContext{pawn});
    const PropertyMap properties = map->second;
    const auto collision_failed = [](std::string message) {
        return fail(dispatch::PlayerTouchCollision{std::move(message)});
    };
    auto shape = collision_actor(pawn, class_object, properties);
    if (!shape) return collision_failed(std::move(shape.error()));
    // The pawn's shape is moved for this test only; its cached slot keeps its old location.
    shape->location = to_glm(location);
    if (auto built = ensure_collision_actors(pawn, properties); !built)
        return collision_failed(std::move(built.error()));
    ActorSet touched_now;
    if (shape->b_collide_actors && !shape->brush) {
        const glm::vec3 extent = physics::collision_actor_world_extents(*shape);
        const glm::vec3 low = shape->location - extent;
        const glm::vec3 high = shape->location + extent;
        const std::size_t count = collision_partition(high.x);
        for (std::size_t i = 0; i < count; ++i) {
            const ActorIndex other = collision_index[i];
            if (other == pawn || destroyed_actors.contains(other)) continue;
            const auto& other_shape = collision_actors[other]->shape;
            const auto bounds = physics::collision_actor_world_bounds(other_shape);
            if (!bounds || other_shape.brush || outside_box(*bounds, low, high)) continue;
            // Blocking actors are not counted as touched; only overlapping actors that do not
            // block enter the set.
            if (physics::collision_actors_block(*shape, other_shape)) continue;
            if (physics::collision_actors_overlap(*shape, other_shape)) touched_now.insert(other);
        }
    }
    // The new set replaces the old one before any event is queued.
    const ActorSet before = std::exchange(player_touches, touched_now);
    std::vector<ActorIndex> started;
    std::vector<ActorIndex> ended;
    for (const ActorIndex other : touched_now)
        if (!before.contains(other)) started.push_back(other);
    for (const ActorIndex other : before)
        if (!touched_now.contains(other)) ended.push_back(other);
    std::sort(started.begin(), started.end());
    std::sort(ended.begin(), ended.end());
    ActorActions actions;
    for (const auto& [list, event] : {std::pair{&started, "Touch"}, std::pair{&ended, "UnTouch"}})
        for (const ActorIndex other : *list) {
            auto queued = queue_pair_event(actions, pawn, other, event);
            if (queued) queued = queue_pair_event(actions, other, pawn, event);
            // A failure returns the error, and the actions queued so far are not returned.
            if (!queued) return collision_failed(std::move(queued.error()));
        }
    return actions;
}

}  // namespace quorvel::world
