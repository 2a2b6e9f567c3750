/*
 * Derives collision shapes, bounds and pairwise tests for actors that are cylinders, turned boxes,
 * visual-bounds boxes or BSP brushes. The centre and extents helpers pick the shape from
 * collide_type and visual_bounds. The pair functions dispatch on which side carries a brush or a
 * box, and forward either to BspCollision queries or to shape sweeps and overlap tests. Sweeps
 * sort by hit time under the IEEE total order, with actor index breaking ties, and collision-index
 * keys use the same rule on the low x of each actor's world box.
 */
#include "physics/collision_actor.h"

#include "base/float_text.h"
#include "physics/detail/float_math.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace quorvel::physics {

using detail::dot;
using detail::finite;
using detail::rotate;
using detail::rotated_extents;

namespace {

bool is_visual_box(const CollisionActor& actor) {
    // Visual bounds count only when the actor asks for them and has them; otherwise the collision
    // radius and height are used.
    return actor.collide_type == collide_visual_bounds && actor.visual_bounds.has_value();
}

// Keys that order like the IEEE total order of floats: -NaN, -inf, …, -0, +0, …, +inf, +NaN.
std::int32_t total_order_key(float value) {
    const auto bits = std::bit_cast<std::int32_t>(value);
    // Negative floats have the sign bit set and read as negative integers; flipping their other
    // bits reverses their order, so larger magnitudes sort lower. Example: −0 maps to −1 and +0 to
    // 0, so −0 sorts just before +0.
    return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

bool sweep_before(const ActorSweep& a, const ActorSweep& b) {
    const std::int32_t ka = total_order_key(a.time);
    const std::int32_t kb = total_order_key(b.time);
    // Equal keys fall back to actor index, so the order is total and does not depend on input
    // order for distinct actors.
    return ka != kb ? ka < kb : a.actor < b.actor;
}

std::string vector_text(glm::vec3 v) {
    return fmt::format("[{}, {}, {}]", base::float_debug_text(v.x), base::float_debug_text(v.y),
                       base::float_debug_text(v.z));
}

}  // namespace

glm::vec3 collision_actor_centre(const CollisionActor& actor) {
    if (!is_visual_box(actor)) return actor.location;
    const VisualBounds& b = *actor.visual_bounds;
    // The bounds' midpoint is rotated into the world, while pre-pivot is added unrotated.
    return actor.location + actor.pre_pivot + rotate(actor.rotation_axes, (b.min + b.max) / 2.0f);
}

bool collision_actor_is_box(const CollisionActor& actor) {
    return actor.collide_type == collide_turned_box || is_visual_box(actor);
}

glm::vec3 collision_actor_local_extents(const CollisionActor& actor) {
    if (is_visual_box(actor)) {
        const VisualBounds& b = *actor.visual_bounds;
        return (b.max - b.min) / 2.0f;
    }
    const float r = actor.collision_radius;
    if (actor.collide_type == collide_turned_box) {
        // A width of exactly 0 means a square box.
        const float width = actor.collision_width == 0.0f ? r : actor.collision_width;
        return {r, width, actor.collision_height};
    }
    // Cylinders use the radius on both horizontal axes and the height on z.
    return {r, r, actor.collision_height};
}

glm::vec3 collision_actor_world_extents(const CollisionActor& actor) {
    const glm::vec3 local = collision_actor_local_extents(actor);
    // Cylinder extents stay as they are; box extents widen to the world-aligned box around the
    // turned box.
    if (!collision_actor_is_box(actor)) return local;
    return rotated_extents(actor.rotation_axes, local);
}

std::optional<WorldBox> collision_actor_world_bounds(const CollisionActor& actor) {
    if (actor.brush) {
        // A brush's bounds come from its hulls and are none when the placement is not finite or
        // the brush has no hulls.
        const auto bounds = actor.brush->transformed_bounds(actor.location, actor.rotation_axes,
                                                            actor.pre_pivot, actor.scale);
        if (!bounds) return std::nullopt;
        return WorldBox{bounds->first, bounds->second};
    }
    return WorldBox{collision_actor_centre(actor), collision_actor_world_extents(actor)};
}

std::pair<glm::vec3, glm::vec3> transform_visual_bounds(glm::vec3 min, glm::vec3 max,
                                                        glm::vec3 location,
                                                        const glm::mat3& rotation) {
    const glm::vec3 centre = location + rotate(rotation, (min + max) / 2.0f);
    // The result is the world-aligned box that encloses the turned bounds, not the turned bounds
    // themselves.
    const glm::vec3 half = rotated_extents(rotation, (max - min) / 2.0f);
    return {centre - half, centre + half};
}

std::optional<ActorContact> sweep_collision_actors(const CollisionActor& mover,
                                                   const CollisionActor& other,
                                                   glm::vec3 movement) {
    const glm::vec3 start = collision_actor_centre(mover);
    const glm::vec3 end = start + movement;
    glm::vec3 extents = collision_actor_world_extents(mover);
    // A brush mover's extents are shrunk before sweeping.
    if (mover.brush) extents = detail::brush_shrunk_extents(extents);
    const bool mover_is_box = collision_actor_is_box(mover);

    const auto shape_contact = [](std::optional<ShapeHit> hit) -> std::optional<ActorContact> {
        if (!hit) return std::nullopt;
        return ActorContact{std::nullopt, hit->time, hit->normal};
    };

    if (other.brush) {
        const BspCollision& model = *other.brush;
        // Against a brush, box and brush movers sweep as a box in the brush frame; cylinders sweep
        // with radius extents.x and half height extents.z.
        const std::optional<BspHit> hit =
            mover_is_box || mover.brush
                ? model.sweep_transformed_aabb(start, end, extents, other.location,
                                               other.rotation_axes, other.pre_pivot, other.scale)
                : model.sweep_transformed_cylinder(start, end, other.location,
                                                   other.rotation_axes, extents.x, extents.z,
                                                   other.pre_pivot, other.scale);
        if (!hit) return std::nullopt;
        // Only brush hits carry a node; shape hits leave it empty.
        return ActorContact{hit->node, hit->time, hit->normal};
    }
    if (collision_actor_is_box(other))
        return shape_contact(sweep_box(start, end, extents, collision_actor_centre(other),
                                       collision_actor_local_extents(other),
                                       other.rotation_axes));
    // A box mover meets a cylinder as an axis-aligned box of that cylinder's radius and height.
    if (mover_is_box)
        return shape_contact(sweep_box(start, end, extents, other.location,
                                       collision_actor_local_extents(other), glm::mat3{1.0f}));
    // Two cylinders use both actors' own radius and height; the mover's world extents are not used
    // here.
    return shape_contact(sweep_cylinder(start, end, other.location, mover.collision_height,
                                        mover.collision_radius, other.collision_height,
                                        other.collision_radius));
}

bool collision_actors_overlap(const CollisionActor& a, const CollisionActor& b) {
    // With a brush on either side, the other actor's world box is tested against the brush; when
    // both are brushes, a acts as the brush and b gives its transformed bounds.
    if (a.brush || b.brush) {
        const CollisionActor& with_brush = a.brush ? a : b;
        const CollisionActor& box_of = a.brush ? b : a;
        const auto bounds = collision_actor_world_bounds(box_of);
        if (!bounds) return false;
        return with_brush.brush->overlaps_transformed_aabb(
            bounds->centre, bounds->half_extents, with_brush.location, with_brush.rotation_axes,
            with_brush.pre_pivot, with_brush.scale);
    }
    const bool a_box = collision_actor_is_box(a);
    const bool b_box = collision_actor_is_box(b);
    if (!a_box && !b_box)
        return cylinders_overlap(a.location, b.location, a.collision_height, a.collision_radius,
                                 b.collision_height, b.collision_radius);
    // One world-aligned box is tested against b's turned box in b's own axes. When both are boxes,
    // a's turned box is first widened to its world box.
    if (b_box)
        return boxes_overlap(collision_actor_centre(a), collision_actor_world_extents(a),
                             collision_actor_centre(b), collision_actor_local_extents(b),
                             b.rotation_axes);
    // Only a is a box here, so b is a cylinder and enters as its upright extents.
    return boxes_overlap(b.location, collision_actor_world_extents(b), collision_actor_centre(a),
                         collision_actor_local_extents(a), a.rotation_axes);
}

bool sphere_collision_actor_overlap(glm::vec3 centre, const CollisionActor& actor,
                                    float radius) {
    // Brush actors, invalid radii and non-finite centres never overlap a sphere.
    if (!detail::valid_size(radius) || !finite(centre) || actor.brush) return false;
    if (!collision_actor_is_box(actor)) {
        const glm::vec3 l = actor.location;
        const float s = std::max(actor.collision_height - actor.collision_radius, 0.0f);
        const float dz = centre.z - l.z;
        // The cylinder acts as a capsule: the vertical offset is clamped to the core segment of
        // half length height − radius. Example: height 40, radius 20 and sphere radius 10 with the
        // centre 50 above give s = 20, z = 30 and reach 30, so 900 ≥ 900 overlaps.
        const float z = dz - std::clamp(dz, -s, s);
        const float dx = centre.x - l.x;
        const float dy = centre.y - l.y;
        const float reach = radius + actor.collision_radius;
        return reach * reach >= z * z + dx * dx + dy * dy;
    }
    const glm::vec3 offset = centre - collision_actor_centre(actor);
    const glm::vec3 half = collision_actor_local_extents(actor);
    float outside = 0.0f;
    // Squared distance from the sphere centre to the nearest point of the box, found by clamping
    // the offset along each box axis.
    for (int i = 0; i < 3; ++i) {
        const float p = dot(offset, actor.rotation_axes[i]);
        const float q = std::clamp(p, -half[i], half[i]);
        outside += (p - q) * (p - q);
    }
    return radius * radius >= outside;
}

bool collision_actors_block(const CollisionActor& a, const CollisionActor& b) {
    // If either actor is player-like, both must block players, and b_block_actors is ignored.
    if (a.player_like || b.player_like) return a.b_block_players && b.b_block_players;
    return a.b_block_actors && b.b_block_actors;
}

bool within_sight(glm::vec3 observer, glm::vec3 target, glm::vec3 facing, float sight_radius,
                  float peripheral_vision) {
    const glm::vec3 d = target - observer;
    const float distance = detail::length(d);
    // The negated form puts a NaN distance or radius out of sight.
    if (!(sight_radius >= distance)) return false;
    // A non-positive peripheral_vision accepts any direction. Otherwise the cosine between facing
    // and the target direction must reach it, and a target at the observer is rejected.
    if (peripheral_vision <= 0.0f) return true;
    if (distance == 0.0f) return false;
    return dot(d / distance, facing) >= peripheral_vision;
}

bool player_can_see_me_candidate(glm::vec3 player, glm::vec3 actor, glm::vec3 facing,
                                 bool behind_view) {
    // The cosine of 75 degrees: the half angle of the view a player is taken to see.
    constexpr float view_cosine = 0.25881904f;
    const glm::vec3 d = actor - player;
    const float squared = dot(d, d);
    // 250000 is 500 squared, so targets farther than 500 units are out.
    if (squared > 250000.0f) return false;
    // behind_view accepts any direction within range, as does a target at the player's own point.
    if (behind_view || squared == 0.0f) return true;
    const float distance = std::sqrt(squared);
    return distance <= 500.0f && dot(d / distance, facing) >= view_cosine;
}

void sort_actor_sweeps(std::span<ActorSweep> sweeps) {
    // Insertion sort: stable and in place, and a move meets only a handful of actors.
    constexpr std::size_t insertion_limit = 32;
    // Past the limit std::stable_sort is used; both paths keep equal elements in their input
    // order.
    if (sweeps.size() > insertion_limit) {
        std::stable_sort(sweeps.begin(), sweeps.end(), sweep_before);
        return;
    }
    for (std::size_t i = 1; i < sweeps.size(); ++i) {
        ActorSweep moving = std::move(sweeps[i]);
        std::size_t j = i;
        for (; j > 0 && sweep_before(moving, sweeps[j - 1]); --j)
            sweeps[j] = std::move(sweeps[j - 1]);
        sweeps[j] = std::move(moving);
    }
}

std::string actor_sweep_text(const ActorSweep& sweep) {
    return fmt::format("#{}@{:.6f} normal={} blocking={} bumping={}", sweep.actor, sweep.time,
                       vector_text(sweep.normal), sweep.blocking, sweep.bumping);
}

std::optional<float> collision_index_key(const CollisionActor& actor) {
    // Actors that do not collide with actors, or that have no world bounds or non-finite bounds,
    // get no key.
    if (!actor.b_collide_actors) return std::nullopt;
    const auto bounds = collision_actor_world_bounds(actor);
    if (!bounds) return std::nullopt;
    const glm::vec3 min = bounds->centre - bounds->half_extents;
    const glm::vec3 max = bounds->centre + bounds->half_extents;
    if (!finite(min) || !finite(max)) return std::nullopt;
    // The key is the low x of the world box.
    return min.x;
}

bool collision_index_before(float key_a, std::size_t actor_a, float key_b,
                            std::size_t actor_b) {
    const std::int32_t ka = total_order_key(key_a);
    const std::int32_t kb = total_order_key(key_b);
    // Same ordering as sweep_before: total order of keys first, then index.
    return ka != kb ? ka < kb : actor_a < actor_b;
}

}  // namespace quorvel::physics
