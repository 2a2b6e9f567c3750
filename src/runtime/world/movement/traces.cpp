/*
 * Sight, trace and surface queries for actors. level_clear is a zero-extent sweep through the
 * level's BSP model, and every line is open when there is no model. line_of_sight_to, can_see and
 * player_can_see_me measure from an eye point, Location raised by BaseEyeHeight. The target's
 * cached shape comes from collision_actors, which ensure_collision_actors fills first, and
 * actor_is_visible finishes each test. floor_height_at, single_line_check_actor and
 * single_line_check_between sweep boxes against the level and other actors and return the nearest
 * hit. movement_hit_has_poly_flag re-traces such a hit to read the surface flags.
 * world_collision_box gives an actor's world-space box.
 */
#include "runtime/world/script_runtime.h"

#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "physics/collision_actor.h"
#include "runtime/world/detail/movement_math.h"

namespace quorvel::world {

namespace {

using detail::sub;
using detail::to_glm;
using detail::to_vector;
using runtime::Value;
using runtime::ValueKind;
using runtime::Vector;

// The surface flag a mount looks for on the wall it met.
constexpr std::uint32_t mountable_poly_flag = 0x1000;

// Whether the level leaves a line open; without a level model every line is open.
bool level_clear(const physics::BspCollision* level, Vector from, Vector to) {
    return !level || !level->sweep_aabb(to_glm(from), to_glm(to), glm::vec3{0.0f});
}

// Euclidean distance between two points.
float distance(Vector a, Vector b) {
    const Vector d = sub(a, b);
    return std::sqrt(detail::dot(d, d));
}

// The forward vector of a rotation: its X axis.
glm::vec3 forward(const runtime::Rotator& rotation) {
    return detail::rotation_matrix(rotation)[0];
}

}  // namespace

std::expected<Value, std::string> ScriptRuntime::fast_trace_native(
    const ResolvedObject& class_object, std::span<const Value> arguments,
    const PropertyMap& properties) {
    // An empty list is reported with a count of 0. A non-vector first argument is reported with
    // the actual count.
    if (arguments.empty() || arguments[0].kind() != ValueKind::Vector)
        return std::unexpected(fmt::format(
            "FastTrace expects a trace end and an optional trace start, found {} arguments",
            arguments.size()));
    if (arguments.size() > 2)
        return std::unexpected(
            fmt::format("FastTrace expects at most 2 arguments, found {}", arguments.size()));
    const Vector end = *arguments[0].get_if<ValueKind::Vector>();
    Vector start;
    // A None second argument counts as absent, so the trace starts at the actor's Location.
    if (arguments.size() == 2 && !arguments[1].is_none()) {
        const auto* vector = arguments[1].get_if<ValueKind::Vector>();
        if (!vector)
            return std::unexpected(fmt::format("FastTrace start is {}", arguments[1].kind_name()));
        start = *vector;
    } else {
        start = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
    }
    // Script-supplied vectors are not finite-checked when read, so both ends are tested here.
    if (!detail::finite(start) || !detail::finite(end))
        return std::unexpected(std::string{"FastTrace coordinates are not finite"});
    return Value::boolean(level_clear(collision.get(), start, end));
}

// Without a level model every target is visible.
bool ScriptRuntime::actor_is_visible(const physics::BspCollision* level, Vector eye,
                                     const physics::CollisionActor& target) {
    if (!level) return true;
    const Vector centre = to_vector(target.location);
    // Example: a centre at z 100 with collision_height 78 tries z 100, 139 and 61, stopping at the
    // first clear line.
    const float half = target.collision_height * 0.5f;
    // The top first after the centre: a target behind a low wall still shows its head.
    for (const float dz : {0.0f, half, -half})
        if (level_clear(level, eye, {centre.x, centre.y, centre.z + dz})) return true;
    return false;
}

std::expected<bool, std::string> ScriptRuntime::line_of_sight_to(
    ActorIndex actor, const ResolvedObject& class_object, const PropertyMap& properties,
    ActorIndex other) {
    // The cached shapes must exist before other is looked up in collision_actors.
    QUORVEL_TRY(ensure_collision_actors(actor, properties));
    // An actor with no cached shape cannot be seen.
    if (other >= collision_actors.size() || !collision_actors[other]) return false;
    // The shape is copied, so later queries cannot change what this test compares.
    const physics::CollisionActor target = collision_actors[other]->shape;
    const Vector location = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
    const float sight = QUORVEL_TRY(actor_float(class_object, properties, "SightRadius"));
    // A NaN distance does not stop the test here.
    if (distance(location, to_vector(target.location)) > sight) return false;
    const float eye = QUORVEL_TRY(actor_float(class_object, properties, "BaseEyeHeight"));
    // The eye is the viewer's Location raised by BaseEyeHeight.
    return actor_is_visible(collision.get(), {location.x, location.y, location.z + eye}, target);
}

std::expected<bool, std::string> ScriptRuntime::can_see(ActorIndex actor,
                                                        const ResolvedObject& class_object,
                                                        const PropertyMap& properties,
                                                        ActorIndex other) {
    QUORVEL_TRY(ensure_collision_actors(actor, properties));
    if (other >= collision_actors.size() || !collision_actors[other]) return false;
    const physics::CollisionActor target = collision_actors[other]->shape;
    const Vector location = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
    const float eye_height = QUORVEL_TRY(actor_float(class_object, properties, "BaseEyeHeight"));
    const Vector eye{location.x, location.y, location.z + eye_height};
    const float sight = QUORVEL_TRY(actor_float(class_object, properties, "SightRadius"));
    // PeripheralVision is read directly because actor_float would refuse a negative value. Here
    // only a non-finite value is refused.
    const StoredValue stored =
        QUORVEL_TRY(required_actor_property(class_object, properties, "PeripheralVision"));
    const auto* value = stored.get_if<Value>();
    const auto* peripheral = value ? value->get_if<ValueKind::Float>() : nullptr;
    if (!peripheral || !std::isfinite(*peripheral))
        return std::unexpected(
            fmt::format("actor property PeripheralVision is {}", debug_text(stored)));
    const auto rotation = QUORVEL_TRY(actor_rotator(class_object, properties, "Rotation"));
    // The target must be in range and within the viewing angle around the Rotation's forward axis
    // before the occlusion traces are run.
    if (!physics::within_sight(to_glm(eye), target.location, forward(rotation), sight,
                               *peripheral))
        return false;
    return actor_is_visible(collision.get(), eye, target);
}

std::expected<bool, std::string> ScriptRuntime::player_can_see_me(
    ActorIndex actor, const ResolvedObject& class_object, const PropertyMap& properties) {
    // The seen point is the actor's Location itself, with no eye height.
    const Vector seen = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
    const auto level = QUORVEL_TRY(actor_object(class_object, properties, "Level"));
    if (!level) return std::unexpected(std::string{"PlayerCanSeeMe actor has no Level"});
    // The Level reference must name a registered actor, because its map holds the head of
    // PawnList.
    const auto level_actor = actor_handles.find(*level);
    if (level_actor == actor_handles.end())
        return std::unexpected(std::string{"PlayerCanSeeMe Level is not a registered actor"});
    // Another actor's class and map, read in place: nothing below runs script code.
    const auto held = [&](ActorIndex other, std::string_view what)
        -> std::expected<std::pair<ResolvedObject, const PropertyMap*>, std::string> {
        const auto class_id = actor_classes.find(other);
        if (class_id == actor_classes.end())
            return std::unexpected(fmt::format("PlayerCanSeeMe {} {} has no class", what, other));
        auto other_class = resolve_object(class_id->second);
        if (!other_class) return std::unexpected(other_class.error().to_string());
        const auto map = actor_properties.find(other);
        if (map == actor_properties.end())
            return std::unexpected(
                fmt::format("PlayerCanSeeMe {} {} instance is active", what, other));
        return std::pair{std::move(*other_class), &map->second};
    };
    const auto [level_class, level_map] = QUORVEL_TRY(held(level_actor->second, "Level actor"));
    std::optional<ObjectId> next = QUORVEL_TRY(actor_object(level_class, *level_map, "PawnList"));
    // Guards the walk against a PawnList that loops back on itself.
    std::unordered_set<ActorIndex> visited;
    while (next) {
        const auto found = actor_handles.find(*next);
        if (found == actor_handles.end())
            return std::unexpected(std::string{"PlayerCanSeeMe PawnList has an unregistered pawn"});
        const ActorIndex pawn = found->second;
        // Every step visits a new pawn, so the walk ends within the registry's size.
        if (!visited.insert(pawn).second)
            return std::unexpected(std::string{"PlayerCanSeeMe PawnList has a cycle"});
        // The actor itself is never its own viewer. Its next link comes from the caller's map,
        // since its own map is out of the registry.
        if (pawn == actor) {
            next = QUORVEL_TRY(actor_object(class_object, properties, "nextPawn"));
            continue;
        }
        const auto [pawn_class, pawn_map] = QUORVEL_TRY(held(pawn, "pawn"));
        // The next link is read before the destroyed check, so a destroyed pawn still passes the
        // walk on.
        next = QUORVEL_TRY(actor_object(pawn_class, *pawn_map, "nextPawn"));
        if (destroyed_actors.contains(pawn)) continue;
        const Vector location = QUORVEL_TRY(actor_vector(pawn_class, *pawn_map, "Location"));
        const auto view = QUORVEL_TRY(actor_rotator(pawn_class, *pawn_map, "ViewRotation"));
        const bool behind = QUORVEL_TRY(actor_bool(pawn_class, *pawn_map, "bBehindView"));
        // A cheap position and facing test, taking bBehindView into account, decides whether a
        // trace is worth running.
        if (!physics::player_can_see_me_candidate(to_glm(location), to_glm(seen), forward(view),
                                                  behind))
            continue;
        const float eye = QUORVEL_TRY(actor_float(pawn_class, *pawn_map, "BaseEyeHeight"));
        // Any single pawn whose eye has a clear line to the seen point is enough.
        if (level_clear(collision.get(), {location.x, location.y, location.z + eye}, seen))
            return true;
    }
    // The list ended with no pawn that could see the actor.
    return false;
}

std::expected<std::optional<float>, std::string> ScriptRuntime::floor_height_at(
    ActorIndex actor, const PropertyMap& properties, Vector point, float reach, float radius) {
    // The box travels straight down, from reach above the point to reach below it.
    const Vector start{point.x, point.y, point.z + reach};
    const Vector end{point.x, point.y, point.z - reach};
    // The box is radius wide on each side and 1 unit tall in z.
    const Vector extent{radius, radius, 1.0f};
    std::optional<float> best;
    const auto hits =
        QUORVEL_TRY(trace_collision_actors(start, end, extent, actor, properties, true));
    // The first actor hit returned becomes the candidate.
    if (!hits.empty()) best = hits.front().time;
    if (collision) {
        // A level hit replaces the actor candidate when it is no later, so the level wins ties.
        if (const auto level = collision->sweep_aabb(to_glm(start), to_glm(end), to_glm(extent));
            level && (!best || level->time <= *best))
            best = level->time;
    }
    if (!best) return std::nullopt;
    // The hit time is turned back into a height. Example: point z 0 and reach 100 give start 100
    // and end -100; time 0.25 yields -100*0.25 + 100*0.75 = 50.
    return end.z * *best + start.z * (1.0f - *best);
}

// Sweeps the actor's own shape by delta and returns the first hit, without moving the actor.
std::expected<MovementHit, std::string> ScriptRuntime::single_line_check_actor(
    ActorIndex actor, const ResolvedObject& class_object, Vector delta, PropertyMap& properties) {
    const physics::CollisionActor shape =
        QUORVEL_TRY(collision_actor(actor, class_object, properties));
    const bool collide_world = QUORVEL_TRY(actor_bool(class_object, properties, "bCollideWorld"));
    // A query asks no mover and writes nothing, so the caller's map serves as is.
    MovementSweep sweep = QUORVEL_TRY(
        movement_hit(shape, delta, collide_world, actor, properties, MoveOptions{}));
    // The sweep's record list is handed to spare_sweep_lists instead of being dropped.
    spare_sweep_lists.push_back(std::move(sweep.records));
    return sweep.hit;
}

std::expected<MovementHit, std::string> ScriptRuntime::single_line_check_between(
    ActorIndex actor, const ResolvedObject& class_object, const PropertyMap& properties,
    Vector start, Vector end) {
    physics::CollisionActor shape = QUORVEL_TRY(collision_actor(actor, class_object, properties));
    // The box defaults to the collision cylinder's extents. Visual bounds, or a turned box's
    // width, replace them below when the shape uses them.
    glm::vec3 extent{shape.collision_radius, shape.collision_radius, shape.collision_height};
    if (shape.collide_type == physics::collide_visual_bounds && shape.visual_bounds)
        extent = (shape.visual_bounds->max - shape.visual_bounds->min) * 0.5f;
    else if (shape.collide_type == physics::collide_turned_box && shape.collision_width != 0.0f)
        extent.y = shape.collision_width;
    MovementHit best;
    if (collision) {
        // The level hit sets the first candidate, with no actor.
        if (const auto hit = collision->sweep_aabb(to_glm(start), to_glm(end), extent))
            best = MovementHit{.actor = std::nullopt, .kind = 1, .node = hit->node,
                               .time = hit->time, .normal = to_vector(hit->normal)};
    }
    QUORVEL_TRY(ensure_collision_actors(actor, properties));
    shape.location = to_glm(start);
    const glm::vec3 delta = to_glm(sub(end, start));
    // Only actors other than this one, with a cached shape, not destroyed, that are movers with a
    // collidable brush, are swept against.
    for (ActorIndex other = 0; other < collision_actors.size(); ++other) {
        if (other == actor || !collision_actors[other] || destroyed_actors.contains(other))
            continue;
        if (!QUORVEL_TRY(actor_is_mover(other))) continue;
        // The slot may have changed while the class was looked up; copy it now.
        if (!collision_actors[other]) continue;
        const physics::CollisionActor mover = collision_actors[other]->shape;
        if (!mover.b_collide_actors || !mover.brush) continue;
        const auto contact = physics::sweep_collision_actors(shape, mover, delta);
        // Strictly earlier only: the level keeps a tie, and among movers the lower index keeps it.
        if (contact && contact->time < best.time)
            best = MovementHit{.actor = other, .kind = 1, .node = contact->node.value_or(0),
                               .time = contact->time, .normal = to_vector(contact->normal)};
    }
    return best;
}

std::expected<bool, std::string> ScriptRuntime::movement_hit_has_poly_flag(
    ActorIndex actor, const PropertyMap& properties, const MovementHit& hit, Vector point,
    float depth) {
    // Kind 0 means the move met nothing, so there is no surface to read.
    if (hit.kind == 0) return false;
    // The probe sits depth units behind the surface. Example: point (0,0,0), normal (1,0,0) and
    // depth 2 give (-2,0,0).
    const Vector probe = sub(point, detail::scale(hit.normal, depth));
    std::uint32_t node = hit.node;
    std::shared_ptr<const physics::BspCollision> model;
    // A hit on an actor is re-traced in that actor's brush, placed with its location, rotation,
    // pivot and scale. If the trace finds nothing, the hit's own node is kept.
    if (hit.actor) {
        QUORVEL_TRY(ensure_collision_actors(actor, properties));
        if (*hit.actor >= collision_actors.size() || !collision_actors[*hit.actor]) return false;
        const physics::CollisionActor& shape = collision_actors[*hit.actor]->shape;
        if (!shape.brush) return false;
        model = shape.brush;
        if (const auto found = model->sweep_transformed_aabb(
                to_glm(point), to_glm(probe), glm::vec3{0.0f}, shape.location,
                shape.rotation_axes, shape.pre_pivot, shape.scale))
            node = found->node;
    } else {
        // A hit on the level needs the level model to read its surfaces.
        if (!collision)
            return std::unexpected(
                std::string{"surface lookup requires a configured BSP collision model"});
        model = collision;
        if (const auto found = model->line_trace(to_glm(point), to_glm(probe))) node = found->node;
    }
    const auto surfaces = model->node_surfaces();
    // A node outside the surface table, or one without a surface, has no flag.
    return node < surfaces.size() && surfaces[node] &&
           (surfaces[node]->poly_flags & mountable_poly_flag) != 0;
}

// Visual bounds are used only when requested and recorded for this actor. Otherwise the collision
// shape's bounds are used, and an error is returned when the shape has none.
std::expected<std::pair<Vector, Vector>, std::string> ScriptRuntime::world_collision_box(
    ActorIndex actor, const ResolvedObject& class_object, const PropertyMap& properties,
    bool use_visual_bounds) {
    const physics::CollisionActor shape =
        QUORVEL_TRY(collision_actor(actor, class_object, properties));
    if (use_visual_bounds) {
        if (const auto bounds = visual_bounds.find(actor); bounds != visual_bounds.end()) {
            // Visual bounds are placed at the location plus the pre-pivot, turned by the shape's
            // axes.
            const auto [low, high] = physics::transform_visual_bounds(
                to_glm(bounds->second.min), to_glm(bounds->second.max),
                shape.location + shape.pre_pivot, shape.rotation_axes);
            return std::pair{to_vector(low), to_vector(high)};
        }
    }
    const auto box = physics::collision_actor_world_bounds(shape);
    if (!box) return std::unexpected(fmt::format("actor {} has no collision bounds", actor));
    // The box is returned as its low and high corners: centre minus and plus half extents.
    return std::pair{to_vector(box->centre - box->half_extents),
                     to_vector(box->centre + box->half_extents)};
}

}  // namespace quorvel::world
