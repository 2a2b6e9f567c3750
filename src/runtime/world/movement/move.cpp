/*
 * Moves actors through the world with collision. movement_hit sweeps a shape against level
 * geometry and nearby collision actors, then picks the earliest blocking contact.
 * try_move_actor_inner turns that contact into a stopping fraction and moves the actor. It then
 * carries and turns the actors based on it, undoes a brush move that encroaches, and queues Bump
 * and touch events. move_actor, move_actor_smooth and test_move_actor are the entry points; the
 * last passes no actions, which makes the move a query on a copy of the properties. Spare
 * candidate and contact lists are pooled in the runtime, so repeated moves reuse their storage.
 */
#include "runtime/world/script_runtime.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "physics/kinematics.h"
#include "physics/placement.h"
#include "runtime/world/detail/movement_calls.h"
#include "runtime/world/detail/movement_math.h"
#include "runtime/world/detail/physics_modes.h"

namespace quorvel::world {

namespace {

using detail::add;
using detail::scale;
using detail::sub;
using detail::to_glm;
using detail::to_vector;
using runtime::Value;
using runtime::ValueKind;
using runtime::Vector;

// Below this squared length a delta counts as no movement.
constexpr float no_movement = 1e-8f;
// How far an actor stops short of what it runs into; brushes stop at the contact.
constexpr float contact_pad = 2.0f;

// A hit at time 0, meaning the actor did not move at all.
MovementHit stopped() {
    MovementHit hit;
    hit.time = 0.0f;
    return hit;
}
// A default-constructed hit, returned where the move needs no sweep.
MovementHit travelled() { return MovementHit{}; }

// Trace text for an optional index, written as Some(n) or None.
std::string optional_index(const std::optional<std::size_t>& index) {
    return index ? fmt::format("Some({})", *index) : std::string{"None"};
}

std::string vector_text(glm::vec3 v) { return fmt::format("[{}, {}, {}]", v.x, v.y, v.z); }

// Subtracts through unsigned arithmetic so overflow wraps instead of being undefined; going from
// INT32_MAX to INT32_MIN gives a change of 1.
std::int32_t wrapping_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) -
                                     static_cast<std::uint32_t>(b));
}

// Restores a counter when a nested carry ends, however it ends.
struct DepthGuard {
    explicit DepthGuard(std::size_t& depth) : m_depth{&depth} { ++*m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    ~DepthGuard() { --*m_depth; }
    std::size_t* m_depth;
};

// A list taken from a pool of spare lists, empty, and given back, keeping its capacity.
template <typename T>
class PooledList {
public:
    // Takes the last spare list and clears it. With an empty pool the list starts new, and the
    // destructor still adds it to the pool.
    explicit PooledList(std::vector<std::vector<T>>& pool) : m_pool{&pool} {
        if (!pool.empty()) {
            list = std::move(pool.back());
            pool.pop_back();
            list.clear();
        }
    }
    PooledList(const PooledList&) = delete;
    PooledList& operator=(const PooledList&) = delete;
    ~PooledList() { m_pool->push_back(std::move(list)); }

    std::vector<T> list;

private:
    std::vector<std::vector<T>>* m_pool;
};

// Asks mover `mover` whether the contact with `other` matters to it (IsRelevant). The moving
// actor's map, held by the caller, is lent to the world for the call when the mover is
// another actor, so that the script sees and may change it.
std::expected<bool, std::string> mover_is_relevant(ScriptRuntime& world, ActorIndex mover,
                                                   ActorIndex other, ActorIndex moving,
                                                   PropertyMap& properties,
                                                   ActorActions& actions) {
    const auto class_id = world.actor_classes.find(mover);
    if (class_id == world.actor_classes.end())
        return std::unexpected(fmt::format("mover {} has no class", mover));
    const auto class_object = world.resolve_object(class_id->second);
    if (!class_object) return std::unexpected(class_object.error().to_string());
    const auto function = world.find_actor_function(mover, *class_object, "IsRelevant");
    if (!function) return std::unexpected(function.error().to_string());
    if (!*function)
        return std::unexpected(fmt::format("mover {} has no IsRelevant function", mover));
    // The contacted actor reaches the script as an object handle; failing to get one ends the call
    // with that error.
    const std::int32_t handle = QUORVEL_TRY(detail::actor_object_handle(world, other, "actor"));
    const Value argument = Value::object(handle);
    std::expected<Value, std::string> answer = Value{};
    // Here the mover is the moving actor itself, so its map is the caller's and is passed straight
    // through.
    if (mover == moving) {
        answer = detail::run_actor_question(world, mover, *class_object, **function,
                                            {&argument, 1}, properties, actions);
    } else {
        // Extracting removes the mover's map from the world while its script runs. An empty node
        // means no map is stored, which is reported as the instance already being in use.
        auto mover_map = world.actor_properties.extract(mover);
        if (mover_map.empty())
            return std::unexpected(fmt::format("mover {} instance is active", mover));
        // The moving actor's map is lent as a copy only when the world holds none for it.
        // Afterwards that copy, with any changes the script made, replaces the caller's map.
        const bool lend = !world.actor_properties.contains(moving);
        if (lend) world.actor_properties.emplace(moving, properties);
        answer = detail::run_actor_question(world, mover, *class_object, **function,
                                            {&argument, 1}, mover_map.mapped(), actions);
        // Both maps go back before the answer is checked, so a failed script call still leaves
        // them in place.
        world.actor_properties.insert_or_assign(mover, std::move(mover_map.mapped()));
        if (lend) {
            auto lent = world.actor_properties.extract(moving);
            if (lent.empty())
                return std::unexpected(fmt::format("moving actor {} instance was removed", moving));
            properties = std::move(lent.mapped());
        }
    }
    if (!answer) return std::unexpected(answer.error());
    // Any answer that is not a Bool is an error rather than false.
    const auto* relevant = answer->get_if<ValueKind::Bool>();
    if (!relevant)
        return std::unexpected(fmt::format("Mover.IsRelevant returned {}", answer->kind_name()));
    return *relevant;
}

}  // namespace

// Whether actor_has_class reports the actor as a Mover; lookup failures become the error text.
std::expected<bool, std::string> ScriptRuntime::actor_is_mover(ActorIndex actor) {
    const auto is = actor_has_class(actor, "Mover");
    if (!is) return std::unexpected(is.error().to_string());
    return *is;
}

std::expected<MovementSweep, std::string> ScriptRuntime::movement_hit(
    const physics::CollisionActor& shape, Vector delta, bool collide_world, ActorIndex actor,
    PropertyMap& properties, MoveOptions options) {
    const glm::vec3 start = shape.location;
    const glm::vec3 swept = to_glm(delta);
    MovementSweep out;
    // Level geometry is swept only for a world-colliding actor. Its hit, of kind 1 with a BSP
    // node, is the time any actor contact must beat.
    if (collide_world) {
        if (!collision)
            return std::unexpected(std::string{"Move requires a configured BSP collision model"});
        if (const auto level = physics::sweep_world_collision(*collision, shape, swept))
            out.hit = MovementHit{.actor = std::nullopt, .kind = 1, .node = level->node,
                                  .time = level->time, .normal = to_vector(level->normal)};
    }
    // Kept apart because out.hit may be replaced below by an earlier actor contact.
    const MovementHit level_hit = out.hit;
    glm::vec3 extent{0.0f};
    // Actors are gathered when either brushes (through collide_world) or other actors (through
    // b_collide_actors) can block the shape.
    if (collide_world || shape.b_collide_actors) {
        QUORVEL_TRY(ensure_collision_actors(actor, properties));
        extent = physics::collision_actor_world_extents(shape);
        // Brush extents shrink by 0.51 on each axis, floored at zero; an extent of 0.3 becomes 0.
        if (shape.brush) extent = glm::max(extent - glm::vec3{0.51f}, glm::vec3{0.0f});
        // The search box spans the start and end positions, grown by the extent plus one unit on
        // every side.
        const glm::vec3 low = glm::min(start, start + swept) - extent - glm::vec3{1.0f};
        const glm::vec3 high = glm::max(start, start + swept) + extent + glm::vec3{1.0f};
        // Scripts asked below may change the index: walk a copy taken before any runs.
        PooledList<ActorIndex> pooled{spare_candidate_lists};
        std::vector<ActorIndex>& candidates = pooled.list;
        // Sized once for the whole index, so that no later move has to grow a list.
        if (candidates.capacity() < collision_index.size())
            candidates.reserve(collision_index.size());
        // Only the prefix of collision_index up to collision_partition(high.x) is walked. The box
        // test below checks every other bound but never whether an actor starts beyond high.x,
        // leaving that cut to the partition.
        candidates.assign(
            collision_index.begin(),
            collision_index.begin() + static_cast<std::ptrdiff_t>(collision_partition(high.x)));
        // The records list reuses a spare from spare_sweep_lists; try_move_actor_inner gives it
        // back when the move ends.
        if (!spare_sweep_lists.empty()) {
            out.records = std::move(spare_sweep_lists.back());
            spare_sweep_lists.pop_back();
            out.records.clear();
        }
        if (out.records.capacity() < candidates.size()) out.records.reserve(candidates.size());
        // A path this short is tested for overlap instead of swept, and its records keep their
        // default time, node and normal.
        const bool still = glm::dot(swept, swept) < no_movement;
        for (const ActorIndex other : candidates) {
            if (other == actor || destroyed_actors.contains(other)) continue;
            if (other >= collision_actors.size() || !collision_actors[other]) continue;
            const physics::CollisionActor other_shape = collision_actors[other]->shape;
            // Brushes count only for a world-colliding shape, and other actors only for a shape
            // that collides with actors.
            const bool considered =
                other_shape.brush ? collide_world : shape.b_collide_actors;
            if (!considered) continue;
            const auto bounds = physics::collision_actor_world_bounds(other_shape);
            if (!bounds) continue;
            const glm::vec3 other_low = bounds->centre - bounds->half_extents;
            const glm::vec3 other_high = bounds->centre + bounds->half_extents;
            if (other_high.x < low.x || other_high.y < low.y || other_high.z < low.z ||
                other_low.y > high.y || other_low.z > high.z)
                continue;
            // Actors based on the moving actor are skipped here, since they are carried along
            // after the move.
            const auto rides_on_mover = actor_is_based_on(other, actor);
            if (!rides_on_mover) return std::unexpected(rides_on_mover.error().to_string());
            if (*rides_on_mover) continue;
            // In a real carried move, the actor's own base is skipped too, so a rider is not
            // stopped by what carries it.
            if (!options.query() && options.carried) {
                const auto carried_by = actor_is_based_on(actor, other);
                if (!carried_by) return std::unexpected(carried_by.error().to_string());
                if (*carried_by) continue;
            }
            physics::ActorSweep record{.node = std::nullopt, .actor = other};
            if (still) {
                if (!physics::collision_actors_overlap(shape, other_shape)) continue;
            } else {
                const auto contact = physics::sweep_collision_actors(shape, other_shape, swept);
                if (!contact) continue;
                record.node = contact->node;
                record.time = contact->time;
                record.normal = contact->normal;
            }
            record.blocking = physics::collision_actors_block(shape, other_shape);
            const bool other_is_mover = QUORVEL_TRY(actor_is_mover(other));
            const bool self_is_mover = QUORVEL_TRY(actor_is_mover(actor));
            // Bumping starts equal to blocking. In a non-query move involving a Mover, a contact
            // also bumps when that mover's IsRelevant answers true.
            record.bumping = record.blocking;
            if (!options.query() && (other_is_mover || self_is_mover)) {
                // When both actors are movers, the other actor is the one asked.
                const ActorIndex mover = other_is_mover ? other : actor;
                const ActorIndex partner = other_is_mover ? actor : other;
                const bool relevant = QUORVEL_TRY(mover_is_relevant(
                    *this, mover, partner, actor, properties, *options.actions));
                record.bumping = record.blocking || relevant;
            }
            out.records.push_back(record);
        }
        physics::sort_actor_sweeps(out.records);
        for (const auto& record : out.records) {
            // Only a blocking record strictly earlier than the level hit replaces it, and the
            // first such record wins. The remaining records stay for bump and touch handling.
            if (!record.blocking || !(record.time < level_hit.time)) continue;
            // Kind 1 marks a contact that carries a BSP node; kind 0 marks a plain actor contact.
            out.hit = MovementHit{.actor = record.actor,
                                  .kind = static_cast<std::uint8_t>(record.node ? 1 : 0),
                                  .node = record.node.value_or(0),
                                  .time = record.time,
                                  .normal = to_vector(record.normal)};
            break;
        }
    }
    // Brush sweeps are logged only while the mover trace is enabled, and the node is printed only
    // for kind 1 hits.
    if (shape.brush && mover_trace) {
        std::string hits;
        for (const auto& record : out.records) {
            if (!hits.empty()) hits += ", ";
            hits += physics::actor_sweep_text(record);
        }
        const std::optional<std::size_t> node =
            out.hit.kind == 1 ? std::optional<std::size_t>{out.hit.node} : std::nullopt;
        record_mover_trace(fmt::format(
            "sweep actor=#{} from={} delta={} extent={} result={:.6f} normal={} actor={} node={} "
            "hits=[{}]",
            actor, vector_text(start), vector_text(swept), vector_text(extent), out.hit.time,
            vector_text(to_glm(out.hit.normal)), optional_index(out.hit.actor),
            optional_index(node), hits));
    }
    return out;
}

std::expected<MovementHit, std::string> ScriptRuntime::try_move_actor_inner(
    ActorIndex actor, const ResolvedObject& class_object, Vector delta,
    std::optional<runtime::Rotator> rotation, bool carried, PropertyMap& properties,
    ActorActions* actions) {
    // A static or immovable actor reports time 0 without being swept.
    if (QUORVEL_TRY(actor_bool(class_object, properties, "bStatic"))) return stopped();
    if (!QUORVEL_TRY(actor_bool(class_object, properties, "bMovable"))) return stopped();
    const float q = detail::dot(delta, delta);
    // A squared length under 1e-8 means a length under 1e-4; with no rotation either, nothing
    // changes.
    if (q < no_movement && !rotation) return travelled();
    physics::CollisionActor shape = QUORVEL_TRY(collision_actor(actor, class_object, properties));
    const Vector start = to_vector(shape.location);
    runtime::Rotator old_rotation;
    if (rotation) {
        old_rotation = QUORVEL_TRY(actor_rotator(class_object, properties, "Rotation"));
        // A pure rotation to the same rotator does nothing. A non-brush with no riders just takes
        // the new rotation, and a query (null actions) sets nothing.
        if (q < no_movement) {
            if (*rotation == old_rotation) return travelled();
            if (!shape.brush && QUORVEL_TRY(based_actors(actor)).empty()) {
                if (actions)
                    QUORVEL_TRY(
                        set_actor_rotation(actor, class_object, properties, *rotation, *actions));
                return travelled();
            }
        }
        // Any other rotation is applied to the swept shape, so collisions use the new orientation.
        shape.rotation_axes = detail::rotation_matrix(*rotation);
    }
    const bool collide_world = QUORVEL_TRY(actor_bool(class_object, properties, "bCollideWorld"));
    const float length = std::sqrt(q);
    // Non-brush actors sweep two units past the delta so they can be stopped short of a contact;
    // brushes and near-zero moves get no pad.
    const float pad = !shape.brush && length > 1e-4f ? contact_pad : 0.0f;
    const float inverse = 1.0f / length;
    // A zero length gives an infinite inverse, in which case the direction falls back to zero.
    const Vector direction =
        std::isfinite(inverse) && inverse > 0 ? scale(delta, inverse) : Vector{};
    const Vector swept = add(delta, scale(direction, pad));

    MovementSweep sweep;
    float t = 1.0f;
    // A rotation without translation (a brush, or an actor with riders) skips the sweep but still
    // needs collision actors. A query ends here.
    if (q < no_movement) {
        QUORVEL_TRY(ensure_collision_actors(actor, properties));
        if (!actions) return travelled();
    } else {
        sweep = QUORVEL_TRY(movement_hit(shape, swept, collide_world, actor, properties,
                                         MoveOptions{.carried = carried, .actions = actions}));
        t = sweep.hit.time;
        if (pad == contact_pad && t < 1.0f) {
            // Back off along the path so that the actor stops two units short of the contact.
            t = ((length + contact_pad) * t - contact_pad) / length;
            // Example: a length of 10 hit at 0.5 of the 12-unit swept path gives (12·0.5−2)/10 =
            // 0.4. A contact within two units, such as t 0.1, gives −0.08 and becomes 0.
            if (t <= 1e-4f) t = 0.0f;
        }
        // A query returns the records list to the pool at once and reports the backed-off time
        // without moving anything.
        if (!actions) {
            spare_sweep_lists.push_back(std::move(sweep.records));
            sweep.hit.time = t;
            return sweep.hit;
        }
    }
    ActorActions& out = *actions;
    // The contact list goes back to the spares however the move ends.
    struct GiveBack {
        std::vector<std::vector<physics::ActorSweep>>& pool;
        std::vector<physics::ActorSweep>& records;
        ~GiveBack() { pool.push_back(std::move(records)); }
    } give_back{spare_sweep_lists, sweep.records};

    std::vector<ActorIndex> contact_bumped;
    // Before moving, each non-blocking Mover contact reached before t gets a contact bump at its
    // point along the unpadded delta. These actors are remembered so the Bump loop below skips
    // their bump toward the mover.
    for (const auto& record : sweep.records) {
        // The loop stops at the first record not strictly before t.
        if (!(t > record.time)) break;
        if (!record.bumping || record.blocking) continue;
        if (!QUORVEL_TRY(actor_is_mover(record.actor))) continue;
        QUORVEL_TRY(dispatch_contact_bump(record.actor, actor, class_object, properties,
                                          add(start, scale(delta, record.time)), out));
        contact_bumped.push_back(record.actor);
    }

    const Vector moved = scale(delta, t);
    const Vector end = add(start, moved);
    // Location changes only for a real translation, using t on the unpadded delta.
    if (q >= no_movement) QUORVEL_TRY(set_actor_location(actor, class_object, properties, end, out));
    // Rotation applies only when the move finished with t exactly 1; a pure rotation keeps t at 1.
    const bool turned = t == 1.0f && rotation;
    if (turned) QUORVEL_TRY(set_actor_rotation(actor, class_object, properties, *rotation, out));

    // Riders move by the distance the actor actually travelled, as carried moves, which makes
    // their sweeps ignore this base.
    const auto riders = QUORVEL_TRY(based_actors(actor));
    if (!riders.empty()) {
        // Nested carries are capped at max_chain_depth; DepthGuard counts this level and restores
        // the count on every exit.
        if (carry_depth >= max_chain_depth)
            return std::unexpected(DispatchError{dispatch::CallDepth{}}.to_string());
        DepthGuard nested{carry_depth};
        for (const ActorIndex rider : riders) {
            const auto class_id = actor_classes.find(rider);
            if (class_id == actor_classes.end())
                return std::unexpected(DispatchError{dispatch::UnregisteredActor{rider}}.to_string());
            const auto rider_class = resolve_object(class_id->second);
            if (!rider_class) return std::unexpected(rider_class.error().to_string());
            // The rider's map is taken out during its move and put back before its result is
            // checked, so an error still leaves it stored.
            auto held = actor_properties.extract(rider);
            if (held.empty())
                return std::unexpected(fmt::format("based actor {} instance is active", rider));
            auto carried_move = try_move_actor_inner(rider, *rider_class, moved, std::nullopt,
                                                     true, held.mapped(), &out);
            actor_properties.insert_or_assign(rider, std::move(held.mapped()));
            if (!carried_move) return std::unexpected(std::move(carried_move.error()));
        }
    }
    if (turned) {
        // The per-component change uses wrapping subtraction, so crossing the int32 range still
        // yields the short difference.
        const runtime::Rotator change{wrapping_sub(rotation->pitch, old_rotation.pitch),
                                      wrapping_sub(rotation->yaw, old_rotation.yaw),
                                      wrapping_sub(rotation->roll, old_rotation.roll)};
        QUORVEL_TRY(turn_based_actors(actor, end, change, out));
    }

    // A moved brush is checked at its end position. A refused move restores location and rotation
    // and returns before any Bump or touch events are queued.
    if (shape.brush) {
        physics::CollisionActor placed = shape;
        placed.location = to_glm(end);
        if (QUORVEL_TRY(moving_brush_encroached(actor, class_object, properties, placed, out))) {
            // Refused: the mover goes back, its riders stay where they were carried.
            QUORVEL_TRY(set_actor_location(actor, class_object, properties, start, out));
            if (rotation)
                QUORVEL_TRY(
                    set_actor_rotation(actor, class_object, properties, old_rotation, out));
            return stopped();
        }
    }

    // The stopping actor and the mover bump each other, unless they share a base chain.
    if (sweep.hit.actor) {
        const auto shared = actors_share_base_chain(actor, *sweep.hit.actor);
        if (!shared) return std::unexpected(shared.error().to_string());
        if (!*shared) {
            QUORVEL_TRY(queue_pair_event(out, *sweep.hit.actor, actor, "Bump"));
            QUORVEL_TRY(queue_pair_event(out, actor, *sweep.hit.actor, "Bump"));
        }
    }
    // Each bumping contact reached before t gets a Bump from the mover. It also sends a Bump back,
    // unless it already had a contact bump.
    for (const auto& record : sweep.records) {
        if (!(t > record.time)) break;
        if (!record.bumping) continue;
        if (std::find(contact_bumped.begin(), contact_bumped.end(), record.actor) ==
            contact_bumped.end())
            QUORVEL_TRY(queue_pair_event(out, record.actor, actor, "Bump"));
        QUORVEL_TRY(queue_pair_event(out, actor, record.actor, "Bump"));
    }
    // Contacts that neither block nor bump become touches. Each pair is stored smaller index
    // first, so only a new pair calls call_movement_touch.
    for (const auto& record : sweep.records) {
        if (!(t > record.time)) break;
        if (record.blocking || record.bumping) continue;
        const auto pair = std::minmax(actor, record.actor);
        if (touching.insert({pair.first, pair.second}).second)
            QUORVEL_TRY(call_movement_touch(actor, class_object, properties, record.actor, out));
    }
    QUORVEL_TRY(queue_ended_touches(actor, shape, end, properties, out));

    // A pawn's point regions follow it into the zones it moved to.
    const auto& class_export = class_object.package->summary.exports[class_object.export_index];
    // Point regions update only with a collision model, a class export with serialized data, and a
    // Pawn class.
    if (collision && class_export.serial_size != 0 &&
        QUORVEL_TRY(detail::class_test(*this, class_object, "Pawn")))
        QUORVEL_TRY(update_pawn_regions(actor, class_object, properties, out));

    // The returned hit keeps the contact actor and normal but carries the backed-off time t.
    MovementHit hit = sweep.hit;
    hit.time = t;
    return hit;
}

std::expected<Value, std::string> ScriptRuntime::move_actor(ActorIndex actor,
                                                            const ResolvedObject& class_object,
                                                            Vector delta, PropertyMap& properties,
                                                            ActorActions& actions) {
    const auto hit = QUORVEL_TRY(
        try_move_actor_inner(actor, class_object, delta, std::nullopt, false, properties, &actions));
    // True only when the whole delta was travelled.
    return Value::boolean(hit.time == 1.0f);
}

std::expected<Value, std::string> ScriptRuntime::move_actor_smooth(
    ActorIndex actor, const ResolvedObject& class_object, Vector delta, PropertyMap& properties,
    ActorActions& actions) {
    const auto move = [&](Vector by) {
        return try_move_actor_inner(actor, class_object, by, std::nullopt, false, properties,
                                    &actions);
    };
    const MovementHit first = QUORVEL_TRY(move(delta));
    // A first time of 1 or more ends the move, answering true only for exactly 1.
    if (first.time >= 1.0f) return Value::boolean(first.time == 1.0f);
    const glm::vec3 d = to_glm(delta);
    const glm::vec3 n1 = to_glm(first.normal);
    // Removes the delta's part along the hit normal and scales by the fraction left. For example,
    // d (10,10,0), normal (−1,0,0) and time 0.5 give (0,10,0)·0.5 = (0,5,0).
    const glm::vec3 slide = (d - n1 * glm::dot(d, n1)) * (1.0f - first.time);
    // A slide pointing against the delta, or one with NaN, ends the move with false.
    if (!(glm::dot(slide, d) >= 0.0f)) return Value::boolean(false);
    const MovementHit second = QUORVEL_TRY(move(to_vector(slide)));
    if (!(second.time < 1.0f)) return Value::boolean(second.time == 1.0f);
    const float length = std::sqrt(glm::dot(d, d));
    const float inverse = 1.0f / length;
    const glm::vec3 direction =
        std::isfinite(inverse) && inverse > 0 ? d * inverse : glm::vec3{0.0f};
    // After a second hit, two_wall_adjust combines both normals, the original direction and the
    // second time into a third delta, whose result decides the answer.
    const glm::vec3 adjusted = physics::two_wall_adjust(slide, to_glm(second.normal), n1,
                                                        direction, second.time);
    const MovementHit third = QUORVEL_TRY(move(to_vector(adjusted)));
    return Value::boolean(third.time == 1.0f);
}

std::expected<MovementHit, std::string> ScriptRuntime::test_move_actor(
    ActorIndex actor, const ResolvedObject& class_object, Vector delta,
    const PropertyMap& properties) {
    // With a copied map and null actions, the move reports its hit and backed-off time without
    // setting location or queuing events.
    PropertyMap copy = properties;
    return try_move_actor_inner(actor, class_object, delta, std::nullopt, false, copy, nullptr);
}

}  // namespace quorvel::world
