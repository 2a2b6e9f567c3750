#include "physics/placement.h"

#include "physics/detail/float_math.h"

#include <glm/common.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace quorvel::physics {

using detail::rotated_extents;

namespace {

// A probe from `from` by `offset` through the level's solid hulls: on a hit, `from` moves out
// along the hit normal by `reach` scaled with how early the probe hit. A probe of length 0 has
// an infinite 1/L, so a hit still moves it by 0.05·reach.
void push_out(const BspCollision& level, glm::vec3& from, glm::vec3 offset, float reach) {
    const glm::vec3 to = from + offset;
    const auto hit = level.sweep_point(from, to);
    if (!hit) return;
    const float probe_length = detail::length(to - from);
    const float factor = 1.05f - std::min(hit->time + 1.0f / probe_length, 1.0f);
    from = from + hit->normal * factor * reach;
}

}  // namespace

bool bsp_placement_blocked(const BspCollision& level, const CollisionActor& actor) {
    if (collision_actor_is_box(actor))
        return level.overlaps_aabb(
            collision_actor_centre(actor),
            rotated_extents(actor.rotation_axes, collision_actor_local_extents(actor)));
    return level.overlaps_cylinder(actor.location, actor.collision_radius,
                                   actor.collision_height);
}

std::optional<glm::vec3> find_placement_location(const BspCollision& level,
                                                 CollisionActor& actor, glm::vec3 target) {
    actor.location = target;
    // The level queries answer "no overlap" for a position that is not finite; that is no
    // place to put an actor.
    if (!detail::finite(target)) return std::nullopt;
    if (!bsp_placement_blocked(level, actor)) return target;

    const glm::vec3 e = collision_actor_local_extents(actor);
    glm::vec3 p = target;
    const std::array<glm::vec3, 6> axis_probes{
        glm::vec3{-e.x, 0.0f, 0.0f}, glm::vec3{0.0f, -e.y, 0.0f}, glm::vec3{0.0f, 0.0f, -e.z},
        glm::vec3{e.x, 0.0f, 0.0f},  glm::vec3{0.0f, e.y, 0.0f},  glm::vec3{0.0f, 0.0f, e.z},
    };
    for (std::size_t i = 0; i < axis_probes.size(); ++i)
        push_out(level, p, axis_probes[i], e[static_cast<glm::length_t>(i % 3)]);
    actor.location = p;
    if (!bsp_placement_blocked(level, actor)) return p;

    const float reach = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z) + 2.0f;
    for (const float s : {-e.x, e.x}) {
        for (const glm::vec3 corner : {glm::vec3{s, -e.y, -e.z}, glm::vec3{s, -e.y, e.z},
                                       glm::vec3{s, e.y, -e.z}, glm::vec3{s, e.y, e.z}})
            push_out(level, p, corner, reach);
    }
    actor.location = p;
    // An unordered distance (a non-finite position) is refused like a far one.
    if (!(detail::length(p - target) <= 1.5f * reach)) return std::nullopt;
    if (bsp_placement_blocked(level, actor)) return std::nullopt;
    return p;
}

std::optional<BspHit> sweep_world_collision(const BspCollision& level,
                                            const CollisionActor& actor, glm::vec3 delta) {
    if (actor.brush) {
        return level.sweep_aabb(actor.location, actor.location + delta,
                                detail::brush_shrunk_extents(collision_actor_local_extents(actor)));
    }
    const glm::vec3 start = collision_actor_centre(actor);
    return level.sweep_aabb(start, start + delta, collision_actor_world_extents(actor));
}

}  // namespace quorvel::physics
