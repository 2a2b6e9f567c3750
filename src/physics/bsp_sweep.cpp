/*
 * Answers swept and overlap queries of points, boxes and cylinders against a brush's convex hulls.
 * Each query first checks its input. Then visit_reached_hulls walks the BSP tree with a bounded
 * stack and hands over the hulls of the non-empty leaves that the swept box can reach. The callers
 * cull each hull by its bounding box and clip the shape against the hull's planes, with a separate
 * analytic path for upright cylinders against box-shaped hulls. The transformed variants move the
 * query into the brush frame with to_local, run the plain query, and turn the hit normal back with
 * world_normal.
 */
#include "physics/bsp.h"

#include "physics/actor.h"
#include "physics/detail/fixed_stack.h"
#include "physics/detail/float_math.h"
#include "physics/detail/sweep_cursor.h"

#include <glm/common.hpp>

#include <algorithm>
#include <cmath>

namespace quorvel::physics {

using detail::dot;
using detail::finite;
using detail::tiny;
using detail::valid_size;

namespace {

// Node flags of a node whose plane does not divide empty from solid space in hull walks.
constexpr std::uint8_t not_dividing_flags = 0x21;

// The node of the first hull plane facing `normal` (within 1e-5 per component).
std::optional<std::uint32_t> plane_node_facing(std::span<const HullPlane> planes,
                                               glm::vec3 normal) {
    // Returns the first match in hull-plane order, so when two normals are nearly equal the
    // earlier plane's node wins; nullopt when no plane is within the tolerance.
    for (const HullPlane& plane : planes) {
        const glm::vec3 off = plane.normal - normal;
        if (std::abs(off.x) <= 1e-5f && std::abs(off.y) <= 1e-5f && std::abs(off.z) <= 1e-5f)
            return plane.node;
    }
    return std::nullopt;
}

// The comparisons are strict, so boxes that only touch along a face are not apart and the hull is
// still clipped. Example: hull max.x 10 and query min.x 10 give false.
bool apart(const ConvexHull& hull, glm::vec3 min, glm::vec3 max) {
    return hull.max.x < min.x || hull.max.y < min.y || hull.max.z < min.z ||
           hull.min.x > max.x || hull.min.y > max.y || hull.min.z > max.z;
}

// local(q) = (Rᵀ·(q − location)) ÷ scale + pre-pivot.
glm::vec3 to_local(glm::vec3 q, glm::vec3 location, const glm::mat3& rotation,
                   glm::vec3 pre_pivot, glm::vec3 scale) {
    const glm::vec3 offset = q - location;
    // Dotting the offset with each column of rotation applies the transpose of rotation.
    const glm::vec3 turned{dot(rotation[0], offset), dot(rotation[1], offset),
                           dot(rotation[2], offset)};
    // Example: location (10,0,0), identity rotation, scale (2,2,2) and zero pre-pivot turn q =
    // (14,0,0) into offset (4,0,0) and local (2,0,0).
    return turned / scale + pre_pivot;
}

// The checks shared by the placed-brush queries: a finite placement with no scale axis
// collapsed to (near) zero.
bool valid_placement(glm::vec3 location, const glm::mat3& rotation, glm::vec3 pre_pivot,
                     glm::vec3 scale) {
    // A scale axis at or below tiny in magnitude would divide to infinity in to_local and
    // world_normal, so such placements are rejected; negative scales pass.
    return finite(location) && finite(rotation) && finite(pre_pivot) && finite(scale) &&
           std::abs(scale.x) > tiny && std::abs(scale.y) > tiny && std::abs(scale.z) > tiny;
}

// A hit normal of the brush frame turned into the world: normalise(R·(n ÷ s)).
glm::vec3 world_normal(glm::vec3 n, const glm::mat3& rotation, glm::vec3 scale) {
    // Dividing by scale before rotating applies the inverse transpose of R·diag(s), which keeps
    // normals perpendicular to non-uniformly scaled planes. Example: n = (1,0,0) with scale
    // (2,1,1) becomes (0.5,0,0), then normalises back to unit length after rotation.
    const glm::vec3 v = n / scale;
    const glm::vec3 w = rotation[0] * v.x + rotation[1] * v.y + rotation[2] * v.z;
    return w / detail::length(w);
}

}  // namespace

// Walks the tree depth first over the nodes that a box of half size extents can reach while moving
// from start to end, and calls visit with each reached leaf's hull index; visit returns false to
// end the walk early. The outside flag tracks known empty space: the root starts with
// m_root_outside, the front of a dividing plane is always empty, and its back is empty only when
// the parent region was. A full stack ends the walk without error.
template <typename Visit>
void BspCollision::visit_reached_hulls(glm::vec3 start, glm::vec3 end, glm::vec3 extents,
                                       Visit&& visit) const {
    const std::size_t count = m_nodes.size();
    if (count == 0) return;
    // A leaf item stands for the leaf under `node`: test that node's hull unless the leaf is
    // empty space.
    struct Item {
        // The node to split next; for a leaf item, the node whose child that leaf is.
        std::uint32_t node;
        // Set when the item came from a negative child index rather than a node.
        bool leaf;
        // Whether the region is known empty space; an outside leaf visits no hull.
        bool outside;
    };
    // Each level of the tree leaves at most its second side pending.
    detail::FixedStack<Item, max_tree_depth + 2> stack;
    (void)stack.push({0, false, m_root_outside});
    while (!stack.empty()) {
        const Item item = stack.pop();
        if (item.leaf) {
            if (item.outside) continue;
            // The leaf is looked up by its parent's index, so both leaf children of one node read
            // that node's m_node_hulls entry. An entry without a hull visits nothing.
            if (const auto hull = m_node_hulls[item.node])
                if (!visit(*hull)) return;
            continue;
        }
        const map::BspNode& node = m_nodes[item.node];
        const glm::vec3 n{node.plane.x, node.plane.y, node.plane.z};
        // r is the box's half size projected onto the plane normal, padded by 10%. Example: normal
        // (0,0,1) and extents (16,16,24) give r = 1.1 × 24 = 26.4.
        const float r = 1.1f * (std::abs(n.x) * extents.x + std::abs(n.y) * extents.y +
                                std::abs(n.z) * extents.z);
        const float ds = map::plane_side(node.plane, start);
        const float de = map::plane_side(node.plane, end);
        // A plane divides only when its node has a polygon and none of the not_dividing_flags bits
        // are set.
        const bool divides = node.vertex_count != 0 && (node.node_flags & not_dividing_flags) == 0;
        const bool front_outside = item.outside || divides;
        const bool back_outside = item.outside && !divides;

        // Negative children are leaves and become leaf items tied to this node; indices past the
        // node list are dropped.
        const auto side = [&](std::int32_t child, bool outside) -> std::optional<Item> {
            if (child < 0) return Item{item.node, true, outside};
            if (static_cast<std::size_t>(child) >= count) return std::nullopt;
            return Item{static_cast<std::uint32_t>(child), false, outside};
        };
        // The front is visited first unless the start lies more than r behind the plane.
        const bool front_first = ds >= -r;
        const auto first = front_first ? side(node.front, front_outside)
                                       : side(node.back, back_outside);
        std::optional<Item> second;
        // Example with r = 26.4: ds = 30 and de = 10 visit the front and then the back, because
        // the end comes within r. ds = 30 and de = 40 visit only the front.
        if (front_first && (ds <= r || de <= r))
            second = side(node.back, back_outside);
        else if (!front_first && de >= -r)
            second = side(node.front, front_outside);
        // Pushed second side first, so that the first side's whole subtree comes before it.
        if (second && !stack.push(*second)) return;
        if (first && !stack.push(*first)) return;
    }
}

std::optional<BspHit> BspCollision::sweep_point(glm::vec3 start, glm::vec3 end) const {
    // A point sweep takes the hull-clipping path with a zero-size box. A zero-size sweep_aabb goes
    // to the polygon trace instead.
    if (!finite(start) || !finite(end)) return std::nullopt;
    return sweep_shape(start, end, SweepShape::box(glm::vec3{0.0f}));
}

std::optional<BspHit> BspCollision::sweep_aabb(glm::vec3 start, glm::vec3 end,
                                               glm::vec3 half_extents) const {
    if (!finite(start) || !finite(end) || !valid_size(half_extents)) return std::nullopt;
    // Only a box with all three half extents zero takes line_trace; one non-zero axis is enough
    // for hull clipping.
    if (half_extents.x != 0.0f || half_extents.y != 0.0f || half_extents.z != 0.0f)
        return sweep_shape(start, end, SweepShape::box(half_extents));
    return line_trace(start, end);
}

std::optional<BspHit> BspCollision::sweep_shape(glm::vec3 start, glm::vec3 end,
                                                const SweepShape& shape) const {
    const glm::vec3 extents = shape.half_extents();
    const float length = detail::length(end - start);
    // A sweep shorter than tiny reports no hit, even when it starts inside a hull.
    if (length <= tiny) return std::nullopt;
    // This box covers the whole movement and skips any hull whose bounds it misses before plane
    // clipping starts.
    const glm::vec3 swept_min = glm::min(start, end) - extents;
    const glm::vec3 swept_max = glm::max(start, end) + extents;
    const auto upright = shape.axis_aligned_cylinder();

    std::optional<BspHit> best;
    // Keeps the earliest hit over all hulls; on equal times the hull offered first stays.
    const auto offer = [&](BspHit hit) {
        if (!best || hit.time < best->time) best = hit;
    };
    // Every visit returns true, so the walk covers every reached hull, because the nearest hit is
    // known only at the end.
    visit_reached_hulls(start, end, extents, [&](std::uint32_t index) {
        const ConvexHull& hull = m_hulls[index];
        if (apart(hull, swept_min, swept_max)) return true;
        const auto hull_planes = planes(hull);
        const glm::vec3 box_min = detail::clip_box_min(hull);
        const glm::vec3 box_max = detail::clip_box_max(hull);
        // When the shape reports an upright cylinder form and the hull is a box, the analytic
        // sweep against the hull's clip box is used. Its time is taken as returned, without the
        // half-unit backoff below, and its node is the plane facing the hit normal, or else the
        // hull's node.
        if (upright && hull_is_axis_aligned_box(hull_planes)) {
            const auto hit = sweep_cylinder_aabb(start, end, (box_min + box_max) / 2.0f,
                                                 (box_max - box_min) / 2.0f, upright->second,
                                                 upright->first);
            if (hit)
                offer({plane_node_facing(hull_planes, hit->normal).value_or(hull.node), hit->time,
                       hit->normal});
            return true;
        }
        detail::SweepCursor cursor{shape, start, end};
        if (!detail::clip_hull(cursor, hull, hull_planes)) return true;
        // Accepts entry above -1, exit after entry and exit after the sweep's start. An entry in
        // (-1, 0] clamps to time 0 below.
        if (!(cursor.entry > -1.0f && cursor.exit > cursor.entry && cursor.exit > 0.0f))
            return true;
        // The hit distance is backed off half a unit and clamped to [0, 1]. Example: length 100
        // and entry 0.3 give (30 − 0.5) / 100 = 0.295; entry 0.004 gives 0.4 − 0.5, which clamps
        // to 0.
        const float time =
            std::min(std::max(std::max(cursor.entry * length, 0.0f) - 0.5f, 0.0f) / length, 1.0f);
        // The reported node prefers the plane the shape entered through, then a plane facing the
        // hit normal, then the hull's own node.
        std::uint32_t node = hull.node;
        if (cursor.entry_plane)
            node = *cursor.entry_plane;
        else if (const auto facing = plane_node_facing(hull_planes, cursor.normal))
            node = *facing;
        offer({node, time, cursor.normal});
        return true;
    });
    return best;
}

std::optional<BspHit> BspCollision::sweep_transformed_aabb(glm::vec3 start, glm::vec3 end,
                                                           glm::vec3 half_extents,
                                                           glm::vec3 location,
                                                           const glm::mat3& rotation,
                                                           glm::vec3 pre_pivot,
                                                           glm::vec3 scale) const {
    if (!finite(start) || !finite(end) || !valid_size(half_extents) ||
        !valid_placement(location, rotation, pre_pivot, scale))
        return std::nullopt;
    // The box keeps the axes of the brush frame and only its half extents are rescaled, by the
    // magnitude of scale. Because to_local is affine, a hit time as a fraction of the local sweep
    // is the same fraction of the world sweep.
    auto hit = sweep_aabb(to_local(start, location, rotation, pre_pivot, scale),
                          to_local(end, location, rotation, pre_pivot, scale),
                          half_extents / glm::abs(scale));
    if (hit) hit->normal = world_normal(hit->normal, rotation, scale);
    return hit;
}

std::optional<BspHit> BspCollision::sweep_transformed_cylinder(
    glm::vec3 start, glm::vec3 end, glm::vec3 location, const glm::mat3& rotation, float radius,
    float half_height, glm::vec3 pre_pivot, glm::vec3 scale) const {
    if (!finite(start) || !finite(end) || !valid_size(radius) || !valid_size(half_height) ||
        !valid_placement(location, rotation, pre_pivot, scale))
        return std::nullopt;
    // Directions of the brush frame are turned into the cylinder's upright frame by
    // R·diag(1/s): the brush's own scale first, then its rotation into the world.
    const glm::mat3 frame{rotation[0] * (1.0f / scale.x), rotation[1] * (1.0f / scale.y),
                          rotation[2] * (1.0f / scale.z)};
    auto hit = sweep_shape(to_local(start, location, rotation, pre_pivot, scale),
                           to_local(end, location, rotation, pre_pivot, scale),
                           SweepShape::cylinder(radius, half_height, frame));
    if (hit) hit->normal = world_normal(hit->normal, rotation, scale);
    return hit;
}

bool BspCollision::overlaps_aabb(glm::vec3 centre, glm::vec3 half_extents) const {
    if (!finite(centre) || !valid_size(half_extents)) return false;
    return overlaps_shape(centre, SweepShape::box(half_extents));
}

bool BspCollision::overlaps_cylinder(glm::vec3 centre, float radius, float half_height) const {
    if (!finite(centre) || !valid_size(radius) || !valid_size(half_height)) return false;
    return overlaps_shape(centre, SweepShape::cylinder(radius, half_height));
}

bool BspCollision::overlaps_shape(glm::vec3 centre, const SweepShape& shape) const {
    const glm::vec3 extents = shape.half_extents();
    const glm::vec3 query_min = centre - extents;
    const glm::vec3 query_max = centre + extents;
    bool found = false;
    // The answer is settled by the first overlapping hull: the walk stops there.
    visit_reached_hulls(centre, centre, extents, [&](std::uint32_t index) {
        const ConvexHull& hull = m_hulls[index];
        if (apart(hull, query_min, query_max)) return true;
        // Start and end coincide, so the cursor tests a stationary shape; only clip_hull's result
        // is used, not the entry or exit values.
        detail::SweepCursor cursor{shape, centre, centre};
        found = detail::clip_hull(cursor, hull, planes(hull));
        return !found;
    });
    return found;
}

bool BspCollision::overlaps_transformed_aabb(glm::vec3 centre, glm::vec3 half_extents,
                                             glm::vec3 location, const glm::mat3& rotation,
                                             glm::vec3 pre_pivot, glm::vec3 scale) const {
    if (!finite(centre) || !valid_size(half_extents) ||
        !valid_placement(location, rotation, pre_pivot, scale))
        return false;
    // As in the transformed sweep, the box stays aligned to the brush frame, with its extents
    // divided by the magnitude of scale.
    return overlaps_aabb(to_local(centre, location, rotation, pre_pivot, scale),
                         half_extents / glm::abs(scale));
}

}  // namespace quorvel::physics
