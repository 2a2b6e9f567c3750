/*
 * Traces lines through a brush's BSP tree and answers related polygon queries. line_trace finds
 * the nearest solid polygon that a segment crosses. It walks every node the segment can reach,
 * tests each node's polygon and coplanar chain as triangle fans, and keeps the smallest distance
 * in a TraceBest. single_line_clear splits the segment at each plane it crosses and asks whether
 * every piece ends in empty space, under its own rule for which planes divide. node_overlaps_quad
 * clips a quad by a polygon's edges, and transformed_bounds gives a padded world box over all
 * hulls.
 */
#include "physics/bsp.h"

#include "physics/detail/fixed_stack.h"
#include "physics/detail/float_math.h"

#include <glm/common.hpp>

#include <algorithm>
#include <cmath>

namespace quorvel::physics {

using detail::cross;
using detail::dot;
using detail::finite;
using detail::tiny;

namespace {

// Poly flag of a surface whose polygons line traces pass through.
constexpr std::uint32_t not_solid_flag = 0x08;
// Node flags of a node whose plane does not divide empty from solid space for visibility.
constexpr std::uint8_t not_dividing_for_sight = 0x27;
// Points within this distance of a plane count as on its front for visibility.
constexpr float sight_plane_slack = 0.001f;

glm::vec3 normal_of(const map::BspNode& node) {
    return {node.plane.x, node.plane.y, node.plane.z};
}

bool in_range(std::int32_t index, std::size_t size) {
    // Negative indices are rejected before the unsigned comparison, where they would wrap to huge
    // values.
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

}  // namespace

// The running best of one line trace: found stays false until a polygon is hit, distance is
// measured in world units along the unit direction, and hit holds the node and normal, with time
// filled in later by line_trace.
struct BspCollision::TraceBest {
    bool found = false;
    float distance = 0.0f;
    BspHit hit;
};

std::optional<BspHit> BspCollision::line_trace(glm::vec3 start, glm::vec3 end) const {
    const glm::vec3 delta = end - start;
    const float length = detail::length(delta);
    // A segment shorter than tiny or an empty tree hits nothing; this path does not check start
    // and end for finiteness.
    if (length <= tiny || m_nodes.empty()) return std::nullopt;
    const glm::vec3 dir = delta / length;
    TraceBest best;
    line_trace_node(0, start, dir, length, best);
    if (!best.found) return std::nullopt;
    // Stop half a unit short of the polygon, so that the next trace from here starts clear.
    BspHit hit = best.hit;
    // Example: length 200 and a hit 50 units along give (50 − 0.5) / 200 = 0.2475; a hit within
    // half a unit gives 0.
    hit.time = std::min(std::max(best.distance - 0.5f, 0.0f) / length, 1.0f);
    return hit;
}

void BspCollision::line_trace_node(std::uint32_t root, glm::vec3 start, glm::vec3 dir,
                                   float length, TraceBest& best) const {
    const std::size_t count = m_nodes.size();
    const glm::vec3 end = start + dir * length;

    // The nearest hit, as distance along dir, of the ray with one node's polygon (a triangle
    // fan in vertex-pool order); none when the polygon is skipped or missed.
    const auto polygon_hit = [&](const map::BspNode& node,
                                 std::size_t index) -> std::optional<float> {
        const auto& surface = m_node_surfaces[index];
        // Polygons whose surface has not_solid_flag set, and polygons with fewer than three
        // vertices, never block; a node without a surface counts as solid.
        if ((surface && (surface->poly_flags & not_solid_flag) != 0) || node.vertex_count < 3)
            return std::nullopt;
        const float ds = map::plane_side(node.plane, start);
        const float de = map::plane_side(node.plane, end);
        // The segment can cross the polygon only when its ends lie on opposite sides of the plane
        // or one end touches it.
        if (!(de == 0.0f || ds == 0.0f || std::signbit(ds) != std::signbit(de)))
            return std::nullopt;
        // The whole vertex range must fit in the pool, or the polygon is skipped.
        const std::int32_t first = node.vertex_pool_start;
        if (first < 0 ||
            static_cast<std::size_t>(first) + node.vertex_count > m_vertex_pool.size())
            return std::nullopt;
        const auto vertex = [&](std::size_t i) {
            return m_vertex_pool[static_cast<std::size_t>(first) + i].point;
        };
        if (!in_range(vertex(0), m_points.size()) || !in_range(vertex(1), m_points.size()))
            return std::nullopt;
        const glm::vec3 v0 = m_points[static_cast<std::size_t>(vertex(0))];
        glm::vec3 previous = m_points[static_cast<std::size_t>(vertex(1))];
        std::optional<float> nearest;
        // The fan triangles are (v0, v[i−1], v[i]). Each is tested by solving for barycentric u, v
        // and ray distance t. A det near zero means the ray runs parallel to the triangle, and u
        // or v out of range means it passes outside.
        for (std::size_t i = 2; i < node.vertex_count; ++i) {
            // A vertex outside the point list leaves the polygon unusable as a whole.
            if (!in_range(vertex(i), m_points.size())) return std::nullopt;
            const glm::vec3 current = m_points[static_cast<std::size_t>(vertex(i))];
            const glm::vec3 e1 = previous - v0;
            const glm::vec3 e2 = current - v0;
            previous = current;
            const glm::vec3 p = cross(dir, e2);
            const float det = dot(e1, p);
            if (std::abs(det) < tiny) continue;
            const glm::vec3 s = start - v0;
            const float u = dot(s, p) / det;
            if (u < 0.0f || u > 1.0f) continue;
            const glm::vec3 q = cross(s, e1);
            const float v = dot(dir, q) / det;
            if (v < 0.0f || u + v > 1.0f) continue;
            const float t = dot(e2, q) / det;
            // t must lie in (tiny, length], so hits at the start point or past the end are
            // ignored, and a trace starting on a polygon does not hit that polygon.
            if (t <= tiny || t > length) continue;
            if (!nearest || t < *nearest) nearest = t;
        }
        return nearest;
    };

    // A full stack returns from the walk and keeps the best hit found so far.
    detail::FixedStack<std::uint32_t, max_tree_depth + 2> stack;
    (void)stack.push(root);
    while (!stack.empty()) {
        const std::uint32_t index = stack.pop();
        if (index >= count) continue;
        // The node's own polygon, then every polygon of its coplanar chain. The build refused
        // looping chains; the step bound only guards that promise.
        std::size_t at = index;
        for (std::size_t step = 0; step < count; ++step) {
            const map::BspNode& node = m_nodes[at];
            // The strict comparison keeps the polygon found first when two hits are equally far.
            if (const auto t = polygon_hit(node, at); t && (!best.found || *t < best.distance)) {
                glm::vec3 normal = normal_of(node);
                // The plane normal is flipped to face against the trace direction, so the hit
                // normal opposes the motion or is perpendicular to it.
                if (dot(dir, normal) > 0.0f) normal = -normal;
                best = {true, *t, BspHit{static_cast<std::uint32_t>(at), 0.0f, normal}};
            }
            if (!in_range(node.coplanar, count)) break;
            at = static_cast<std::size_t>(node.coplanar);
        }
        const map::BspNode& node = m_nodes[index];
        // The back is skipped only when both ends are strictly in front, and the front only when
        // both are strictly behind; a segment lying in the plane visits both.
        const float ds = map::plane_side(node.plane, start);
        const float de = map::plane_side(node.plane, end);
        // Back pushed first: the front subtree is searched before the back one.
        if (node.back >= 0 && !(ds > 0.0f && de > 0.0f))
            if (!stack.push(static_cast<std::uint32_t>(node.back))) return;
        if (node.front >= 0 && (ds >= 0.0f || de >= 0.0f))
            if (!stack.push(static_cast<std::uint32_t>(node.front))) return;
    }
}

bool BspCollision::single_line_clear(glm::vec3 start, glm::vec3 end) const {
    // A non-finite segment or an empty tree counts as clear.
    if (!finite(start) || !finite(end) || m_nodes.empty()) return true;
    return single_line_clear_node(0, start, end, m_root_outside);
}

bool BspCollision::single_line_clear_node(std::uint32_t root, glm::vec3 start, glm::vec3 end,
                                          bool outside) const {
    const std::size_t count = m_nodes.size();
    // A pending far part of a split segment; the line is clear when every part ends in
    // empty space.
    struct Part {
        // The child index to descend into next; a negative or out-of-range value ends the descent
        // at a leaf.
        std::int32_t node;
        glm::vec3 start, end;
        // Whether the part's current region is known empty space.
        bool outside;
    };
    detail::FixedStack<Part, max_tree_depth + 2> stack;
    (void)stack.push({static_cast<std::int32_t>(root), start, end, outside});
    while (!stack.empty()) {
        Part part = stack.pop();
        // Follows one part down to a leaf. It descends into a single child while the part lies on
        // one side and splits the part otherwise; the step bound caps the descent at the node
        // count.
        for (std::size_t step = 0; step < count && in_range(part.node, count); ++step) {
            const map::BspNode& node = m_nodes[static_cast<std::size_t>(part.node)];
            // Sight uses its own mask, not_dividing_for_sight, so whether a plane divides space
            // can differ between sight and hull walks.
            const bool divides =
                node.vertex_count != 0 && (node.node_flags & not_dividing_for_sight) == 0;
            const bool front_outside = part.outside || divides;
            const bool back_outside = part.outside && !divides;
            const float a = map::plane_side(node.plane, part.start);
            const float b = map::plane_side(node.plane, part.end);
            // Points within sight_plane_slack of the plane count as on either side; when both ends
            // are that close, the front test runs first and wins.
            if (a >= -sight_plane_slack && b >= -sight_plane_slack) {
                part.outside = front_outside;
                part.node = node.front;
                continue;
            }
            if (a <= sight_plane_slack && b <= sight_plane_slack) {
                part.outside = back_outside;
                part.node = node.back;
                continue;
            }
            const bool near_front = a > 0.0f;
            // a and b have strictly opposite signs here, so a − b is non-zero. Example: a = 3 and
            // b = −1 give t = 0.75, which puts mid three quarters of the way from start to end.
            const float t = a / (a - b);
            const glm::vec3 mid = part.end * t + part.start * (1.0f - t);
            // The far piece waits on the stack while the near piece continues in this loop.
            const Part far{near_front ? node.back : node.front, mid, part.end,
                           near_front ? back_outside : front_outside};
            if (!stack.push(far)) return true;
            part = {near_front ? node.front : node.back, part.start, mid,
                    near_front ? front_outside : back_outside};
        }
        // A part that ends in a region not known to be empty blocks the line.
        if (!part.outside) return false;
    }
    return true;
}

std::vector<std::uint32_t> BspCollision::clipped_surface_nodes(
    std::size_t surface, const std::array<glm::vec3, 4>& quad) const {
    // Collects, in node order, every node that has a polygon, belongs to surface, and overlaps
    // quad.
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < m_nodes.size(); ++i) {
        const map::BspNode& node = m_nodes[i];
        if (node.surface < 0 || static_cast<std::size_t>(node.surface) != surface ||
            node.vertex_count == 0)
            continue;
        if (node_overlaps_quad(node, quad)) out.push_back(static_cast<std::uint32_t>(i));
    }
    return out;
}

bool BspCollision::node_overlaps_quad(const map::BspNode& node,
                                      const std::array<glm::vec3, 4>& quad) const {
    const std::int32_t first = node.vertex_pool_start;
    // An out-of-range vertex range counts as no overlap.
    if (first < 0 || static_cast<std::size_t>(first) + node.vertex_count > m_vertex_pool.size())
        return false;
    std::array<glm::vec3, 255> polygon;
    std::size_t sides = 0;
    for (std::size_t i = 0; i < node.vertex_count; ++i) {
        const std::int32_t point = m_vertex_pool[static_cast<std::size_t>(first) + i].point;
        // Points outside the point list are dropped one by one here, whereas polygon_hit rejects
        // the whole polygon.
        if (in_range(point, m_points.size()))
            polygon[sides++] = m_points[static_cast<std::size_t>(point)];
    }
    if (sides < 3) return false;
    // The centroid only picks each edge's inner side below.
    glm::vec3 centroid = polygon[0];
    for (std::size_t i = 1; i < sides; ++i) centroid += polygon[i];
    centroid = centroid / static_cast<float>(sides);
    const glm::vec3 n = normal_of(node);

    // Clipping a convex polygon by a half-space adds at most one point; the room beyond that
    // absorbs rounding, and points past it are dropped (only emptiness is asked).
    constexpr std::size_t capacity = 4 + 2 * 255;
    std::array<glm::vec3, capacity> buffers[2];
    std::size_t size = 4;
    std::copy(quad.begin(), quad.end(), buffers[0].begin());
    int current = 0;
    for (std::size_t k = 0; k < sides; ++k) {
        const glm::vec3 p = polygon[k];
        // c is perpendicular to both the edge and the node normal, so f(x) = 0 is the plane
        // through the edge along the normal. Clipping by all such planes cuts the quad to the
        // prism over the polygon, which tests overlap as seen along the normal.
        const glm::vec3 c = cross(polygon[(k + 1) % sides] - p, n);
        // sigma makes f positive on the centroid's side, whatever the polygon's winding.
        const float sigma = dot(c, centroid - p) < 0.0f ? -1.0f : 1.0f;
        const auto f = [&](glm::vec3 x) { return sigma * dot(c, x - p); };
        const auto& in = buffers[current];
        auto& out = buffers[1 - current];
        std::size_t out_size = 0;
        const auto push = [&](glm::vec3 x) {
            if (out_size < capacity) out[out_size++] = x;
        };
        glm::vec3 previous = in[size - 1];
        float f_previous = f(previous);
        for (std::size_t i = 0; i < size; ++i) {
            const glm::vec3 point = in[i];
            const float f_point = f(point);
            // When f changes sign between consecutive points, the crossing point is added by
            // linear interpolation. Points with f ≥ 0 are kept, so a quad that only touches an
            // edge still counts.
            if ((f_previous >= 0.0f) != (f_point >= 0.0f))
                push(previous + (point - previous) * f_previous / (f_previous - f_point));
            if (f_point >= 0.0f) push(point);
            previous = point;
            f_previous = f_point;
        }
        // An empty result after any edge means no overlap; surviving every edge means overlap.
        if (out_size == 0) return false;
        size = out_size;
        current = 1 - current;
    }
    return true;
}

std::optional<std::pair<glm::vec3, glm::vec3>> BspCollision::transformed_bounds(
    glm::vec3 location, const glm::mat3& rotation, glm::vec3 pre_pivot, glm::vec3 scale) const {
    // A non-finite placement or no hulls gives none. Scale is not checked against zero here, so a
    // zero axis yields a box that is flat apart from the padding.
    if (!finite(location) || !finite(rotation) || !finite(pre_pivot) || !finite(scale) ||
        m_hulls.empty())
        return std::nullopt;
    // The union of the hull bounding boxes, in the brush frame.
    glm::vec3 min = m_hulls.front().min;
    glm::vec3 max = m_hulls.front().max;
    for (const ConvexHull& hull : m_hulls) {
        min = glm::min(min, hull.min);
        max = glm::max(max, hull.max);
    }
    const glm::vec3 centre = (min + max) / 2.0f;
    const glm::vec3 half = (max - min) / 2.0f;
    // This is the inverse of to_local: world = location + R·(scale·(local − pre-pivot)).
    const glm::vec3 v = scale * (centre - pre_pivot);
    const glm::vec3 world_centre = location + detail::rotate(rotation, v);
    // Each world half extent is padded by 0.1. Example: hulls spanning (0,0,0) to (64,32,16),
    // identity rotation, unit scale, zero pre-pivot and location (100,0,0) give centre (132,16,8)
    // and half (32.1,16.1,8.1).
    const glm::vec3 world_half = detail::rotated_extents(rotation, glm::abs(scale) * half) + 0.1f;
    return std::pair{world_centre, world_half};
}

}  // namespace quorvel::physics
