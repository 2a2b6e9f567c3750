/*
 * Builds the read-only collision model of one BSP model from its node array and its leaf-hull
 * stream, and defines the non-query helpers. from_model first decodes every stream entry once
 * (index_stream), then reads the hull at each node's collision bound (read_hull), then checks that
 * the child and coplanar links cannot make the fixed-stack walks run away (check_tree_shape). Only
 * after those checks does it copy the node, point and zone data and resolve surface indices into
 * optional records. zone_at descends the tree to a leaf. SweepShape gives the box and cylinder
 * support distances by which the queries push planes out.
 */
#include "physics/bsp.h"

#include "physics/detail/float_math.h"

#include <bit>
#include <cmath>

namespace quorvel::physics {

using detail::finite;

namespace {

// Bit 30 of a non-negative stream entry marks a node plane used reversed; the other bits are the
// node index. A negative entry ends a hull.
constexpr std::int32_t flipped_plane_bit = 0x40000000;
// The six words after a hull's terminator are float bit patterns: min x, y, z, then max x, y, z.
constexpr std::size_t bound_count = 6;

// Why a plane entry of the hull stream cannot be used.
enum class EntryFault : std::uint8_t { None, MissingNode, NonFinitePlane };

// Per stream position: the entry decoded as a plane (meaningful where the fault is None and
// the entry is not negative), its fault, and where the next terminator and the next faulty
// entry lie. Computing these once keeps the build linear however the hulls of the nodes
// overlap in the stream.
struct StreamIndex {
    std::vector<HullPlane> planes;
    std::vector<EntryFault> faults;
    std::vector<std::size_t> next_terminator;
    std::vector<std::size_t> next_fault;
};

// Two passes. The forward pass decodes and faults each entry. The backward pass builds suffix
// tables, so that for stream [3, 5, -1, …] next_terminator[0] is 2. The bound words after a
// terminator are decoded as if they were planes too. Their faults never count, because read_hull
// only looks before the terminator.
StreamIndex index_stream(const map::Model& model) {
    const auto& stream = model.leaf_hulls;
    const std::size_t length = stream.size();
    StreamIndex index;
    index.planes.resize(length);
    index.faults.resize(length, EntryFault::None);
    for (std::size_t i = 0; i < length; ++i) {
        const std::int32_t entry = stream[i];
        if (entry < 0) continue;
        const auto plane_node = static_cast<std::size_t>(entry & ~flipped_plane_bit);
        if (plane_node >= model.nodes.size()) {
            index.faults[i] = EntryFault::MissingNode;
            continue;
        }
        const glm::vec4& plane = model.nodes[plane_node].plane;
        if (!finite(plane.x) || !finite(plane.y) || !finite(plane.z) || !finite(plane.w)) {
            index.faults[i] = EntryFault::NonFinitePlane;
            continue;
        }
        HullPlane& out = index.planes[i];
        out.node = static_cast<std::uint32_t>(plane_node);
        if ((entry & flipped_plane_bit) != 0) {
            out.normal = {-plane.x, -plane.y, -plane.z};
            out.w = -plane.w;
        } else {
            out.normal = {plane.x, plane.y, plane.z};
            out.w = plane.w;
        }
    }
    // One extra slot holds `length`, so a start offset equal to the stream length still has a
    // lookup, meaning "none".
    index.next_terminator.resize(length + 1, length);
    index.next_fault.resize(length + 1, length);
    // `i-- > 0` runs i from length − 1 down to 0 without unsigned wrap-around.
    for (std::size_t i = length; i-- > 0;) {
        index.next_terminator[i] = stream[i] < 0 ? i : index.next_terminator[i + 1];
        index.next_fault[i] =
            index.faults[i] != EntryFault::None ? i : index.next_fault[i + 1];
    }
    return index;
}

// Caller guarantees the offset is non-negative. With start == length the terminator lookup gives
// length, so the hull is reported as unterminated.
std::expected<ConvexHull, Error> read_hull(const map::Model& model, const StreamIndex& index,
                                           std::size_t node) {
    const auto& stream = model.leaf_hulls;
    const std::size_t length = stream.size();
    const std::int32_t offset = model.nodes[node].collision_bound;
    const auto start = static_cast<std::size_t>(offset);
    if (start > length) return std::unexpected(Error{InvalidHullOffset{node, offset}});
    const std::size_t terminator = index.next_terminator[start];
    if (terminator == length) return std::unexpected(Error{UnterminatedHull{node, offset}});
    // The terminator plus six bound words must fit: with length 10 and the terminator at 3, 10 − 3
    // = 7 passes and the bounds occupy positions 4..9.
    if (length - terminator < 1 + bound_count)
        return std::unexpected(Error{MissingHullBounds{node, offset}});

    std::array<float, bound_count> bounds{};
    for (std::size_t i = 0; i < bound_count; ++i)
        bounds[i] = std::bit_cast<float>(stream[terminator + 1 + i]);
    for (const float bound : bounds)
        if (!finite(bound)) return std::unexpected(Error{NonFiniteHullBounds{node}});
    const glm::vec3 min{bounds[0], bounds[1], bounds[2]};
    const glm::vec3 max{bounds[3], bounds[4], bounds[5]};
    // Any axis with min greater than max rejects the hull; equal min and max (a flat bound) is
    // accepted.
    if (!(min.x <= max.x && min.y <= max.y && min.z <= max.z))
        return std::unexpected(Error{InvertedHullBounds{node}});

    // Bound errors are reported before plane errors. Of the faulty entries, only the first one
    // before the terminator decides which plane error is returned.
    const std::size_t fault = index.next_fault[start];
    if (fault < terminator) {
        if (index.faults[fault] == EntryFault::MissingNode) {
            const auto plane = static_cast<std::size_t>(stream[fault] & ~flipped_plane_bit);
            return std::unexpected(Error{InvalidHullPlane{node, plane}});
        }
        return std::unexpected(Error{NonFiniteHullPlane{node}});
    }
    // plane_count is zero when the offset points straight at a terminator. first_plane indexes the
    // shared plane pool, which is the decoded stream itself.
    return ConvexHull{
        .first_plane = static_cast<std::uint32_t>(start),
        .plane_count = static_cast<std::uint32_t>(terminator - start),
        .node = static_cast<std::uint32_t>(node),
        .min = min,
        .max = max,
    };
}

// The queries walk child links with fixed stacks and follow coplanar chains to their end:
// refuse trees in which either could run away.
std::expected<void, Error> check_tree_shape(std::span<const map::BspNode> nodes) {
    // Walks front/back links depth-first from node 0, with the root at depth 1. Out-of-range
    // children count as leaves. Nodes the root never reaches are not checked by this walk.
    const std::size_t count = nodes.size();
    if (count == 0) return {};
    const auto in_range = [&](std::int32_t index) {
        return index >= 0 && static_cast<std::size_t>(index) < count;
    };

    std::vector<bool> reached(count, false);
    struct Pending {
        std::size_t node, depth;
    };
    std::vector<Pending> stack{{0, 1}};
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        // A second visit means either a cycle or a node with two parents; both are refused.
        if (reached[node]) return std::unexpected(Error{RepeatedTreeNode{node}});
        reached[node] = true;
        if (depth > BspCollision::max_tree_depth)
            return std::unexpected(Error{TreeTooDeep{BspCollision::max_tree_depth}});
        for (const std::int32_t child : {nodes[node].front, nodes[node].back})
            if (in_range(child)) stack.push_back({static_cast<std::size_t>(child), depth + 1});
    }

    // Coplanar links give every node at most one successor: colour each chain as it is
    // followed, and a chain that meets its own colour loops.
    enum : std::uint8_t { unseen, on_chain, done };
    // Each node turns done exactly once, so the chain check stays linear. For a chain 0 → 2 → 0,
    // node 0 is met again while still on_chain, which reports a loop at 0.
    std::vector<std::uint8_t> colour(count, unseen);
    for (std::size_t first = 0; first < count; ++first) {
        std::int32_t at = static_cast<std::int32_t>(first);
        while (in_range(at) && colour[static_cast<std::size_t>(at)] == unseen) {
            colour[static_cast<std::size_t>(at)] = on_chain;
            at = nodes[static_cast<std::size_t>(at)].coplanar;
        }
        if (in_range(at) && colour[static_cast<std::size_t>(at)] == on_chain)
            return std::unexpected(Error{CyclicCoplanarChain{static_cast<std::size_t>(at)}});
        // Re-walks the chain just followed and marks it done. A later chain that joins it then
        // stops there instead of being taken for a loop.
        at = static_cast<std::int32_t>(first);
        while (in_range(at) && colour[static_cast<std::size_t>(at)] == on_chain) {
            colour[static_cast<std::size_t>(at)] = done;
            at = nodes[static_cast<std::size_t>(at)].coplanar;
        }
    }
    return {};
}

}  // namespace

// Nodes with a negative collision bound have no hull. Hulls are kept in node order, and the first
// bad hull ends the build before the tree check runs.
std::expected<BspCollision, Error> BspCollision::from_model(const map::Model& model) {
    BspCollision out;
    StreamIndex index = index_stream(model);
    for (std::size_t node = 0; node < model.nodes.size(); ++node) {
        if (model.nodes[node].collision_bound < 0) continue;
        auto hull = read_hull(model, index, node);
        if (!hull) return std::unexpected(std::move(hull.error()));
        out.m_hulls.push_back(*hull);
    }
    if (auto shape = check_tree_shape(model.nodes); !shape)
        return std::unexpected(std::move(shape.error()));

    // Moved only after every read_hull call, because those calls read index.planes' sibling tables
    // from the same index.
    out.m_plane_pool = std::move(index.planes);
    // Maps each node to the position of its hull in m_hulls, or none.
    out.m_node_hulls.assign(model.nodes.size(), std::nullopt);
    for (std::size_t k = 0; k < out.m_hulls.size(); ++k)
        out.m_node_hulls[out.m_hulls[k].node] = static_cast<std::uint32_t>(k);

    out.m_nodes = model.nodes;
    out.m_points = model.points;
    out.m_vertex_pool = model.vertex_pool;
    out.m_zone_actors.reserve(model.zones.size());
    for (const auto& zone : model.zones)
        out.m_zone_actors.push_back(zone.actor.is_export() ? std::optional{zone.actor.index}
                                                           : std::nullopt);
    out.m_node_surfaces.reserve(model.nodes.size());
    for (const auto& node : model.nodes) {
        std::optional<NodeSurface> surface;
        // A surface index that is negative or past the end leaves the node without a surface.
        if (node.surface >= 0 && static_cast<std::size_t>(node.surface) < model.surfaces.size()) {
            const auto& s = model.surfaces[static_cast<std::size_t>(node.surface)];
            surface = NodeSurface{s.texture, static_cast<std::uint32_t>(node.surface),
                                  s.poly_flags};
        }
        out.m_node_surfaces.push_back(surface);
    }
    out.m_surfaces.reserve(model.surfaces.size());
    for (std::size_t i = 0; i < model.surfaces.size(); ++i) {
        const auto& s = model.surfaces[i];
        std::optional<SurfaceGeometry> geometry;
        // Geometry exists only when both the base point and the normal index are in range.
        if (s.base_point >= 0 && static_cast<std::size_t>(s.base_point) < model.points.size() &&
            s.normal >= 0 && static_cast<std::size_t>(s.normal) < model.vectors.size()) {
            geometry = SurfaceGeometry{s.texture, static_cast<std::uint32_t>(i), s.poly_flags,
                                       model.points[static_cast<std::size_t>(s.base_point)],
                                       model.vectors[static_cast<std::size_t>(s.normal)]};
        }
        out.m_surfaces.push_back(geometry);
    }
    out.m_root_outside = model.first_flag;
    return out;
}

// With no nodes the loop never runs and the answer is none.
std::optional<std::size_t> BspCollision::zone_at(glm::vec3 point) const {
    const std::size_t count = m_nodes.size();
    std::size_t at = 0;
    // A tree visits each node at most once on the way down.
    for (std::size_t step = 0; step < count; ++step) {
        const map::BspNode& node = m_nodes[at];
        const float d = map::plane_side(node.plane, point);
        std::int32_t next;
        // A point exactly on the plane goes front when a front child exists, otherwise back. A NaN
        // distance fails both tests and falls to the leaf branch.
        if (d >= 0.0f && node.front >= 0) {
            next = node.front;
        } else if (d <= 0.0f && node.back >= 0) {
            next = node.back;
        } else {
            // At a leaf, the front side reads zones[1] and the back side zones[0]: d = −2 with no
            // back child picks zones[0].
            const std::int32_t zone = d >= 0.0f ? node.zones[1] : node.zones[0];
            if (zone < 0 || static_cast<std::size_t>(zone) >= m_zone_actors.size())
                return std::nullopt;
            return static_cast<std::size_t>(zone);
        }
        // next is non-negative here because both branches required it; only the upper bound is
        // left to check.
        if (static_cast<std::size_t>(next) >= count) return std::nullopt;
        at = static_cast<std::size_t>(next);
    }
    return std::nullopt;
}

// Each plane must match exactly one of the six slots axis·2 + (negative ? 1 : 0), so −Y goes to
// slot 3. A repeated slot fails, so six matched planes cover all six faces.
bool hull_is_axis_aligned_box(std::span<const HullPlane> planes) {
    if (planes.size() != 6) return false;
    std::array<bool, 6> seen{};
    for (const HullPlane& plane : planes) {
        bool matched = false;
        for (int axis = 0; axis < 3 && !matched; ++axis) {
            for (const float sign : {1.0f, -1.0f}) {
                glm::vec3 direction{0.0f};
                direction[axis] = sign;
                const glm::vec3 off = plane.normal - direction;
                if (std::abs(off.x) <= 1e-5f && std::abs(off.y) <= 1e-5f &&
                    std::abs(off.z) <= 1e-5f) {
                    const std::size_t slot = static_cast<std::size_t>(axis) * 2 +
                                             (sign < 0.0f ? 1 : 0);
                    if (seen[slot]) return false;
                    seen[slot] = true;
                    matched = true;
                    // Leaves the sign loop; `!matched` in the axis loop's condition then ends the
                    // axis loop as well.
                    break;
                }
            }
        }
        if (!matched) return false;
    }
    return true;
}

SweepShape SweepShape::box(glm::vec3 half_extents) {
    SweepShape shape;
    shape.m_half_extents = half_extents;
    return shape;
}

// A box's radius and half height stay zero, and a cylinder's box extents stay zero; m_cylinder
// selects which fields are read.
SweepShape SweepShape::cylinder(float radius, float half_height, const glm::mat3& frame) {
    SweepShape shape;
    shape.m_cylinder = true;
    shape.m_radius = radius;
    shape.m_half_height = half_height;
    shape.m_frame = frame;
    return shape;
}

namespace {

// v = M·n as the sum X·n.x + Y·n.y + Z·n.z of the columns, in that order.
glm::vec3 apply(const glm::mat3& m, glm::vec3 n) {
    return {m[0].x * n.x + m[1].x * n.y + m[2].x * n.z, m[0].y * n.x + m[1].y * n.y + m[2].y * n.z,
            m[0].z * n.x + m[1].z * n.y + m[2].z * n.z};
}

// Support of an upright cylinder along v is h·|v.z| + r·|v.xy|. For r = 2, h = 3 and v = (0.6, 0,
// 0.8) this gives 2.4 + 1.2 = 3.6.
float cylinder_support(float radius, float half_height, glm::vec3 v) {
    return half_height * std::abs(v.z) + radius * std::sqrt(v.x * v.x + v.y * v.y);
}

}  // namespace

// A box's support is the sum of half extents times |n| per axis: extents (1, 2, 3) with n = (0, 0,
// −1) give 3. A cylinder first turns n into its own frame.
float SweepShape::support(glm::vec3 n) const {
    if (m_cylinder) return cylinder_support(m_radius, m_half_height, apply(m_frame, n));
    return m_half_extents.x * std::abs(n.x) + m_half_extents.y * std::abs(n.y) +
           m_half_extents.z * std::abs(n.z);
}

glm::vec3 SweepShape::half_extents() const {
    if (!m_cylinder) return m_half_extents;
    // apply(frame, unit axis) is that frame column, so these are the cylinder's supports along the
    // model x, y and z axes.
    return {cylinder_support(m_radius, m_half_height, m_frame[0]),
            cylinder_support(m_radius, m_half_height, m_frame[1]),
            cylinder_support(m_radius, m_half_height, m_frame[2])};
}

std::optional<std::pair<float, float>> SweepShape::axis_aligned_cylinder() const {
    if (!m_cylinder) return std::nullopt;
    const glm::vec3 x = m_frame[0];
    const glm::vec3 y = m_frame[1];
    const glm::vec3 z = m_frame[2];
    const float x_length = std::sqrt(x.x * x.x + x.y * x.y);
    const float y_length = std::sqrt(y.x * y.x + y.y * y.y);
    // The x and y columns must have no z part, the z column no xy part (the test is on the squared
    // length), and the x and y columns must be perpendicular and of equal length in xy. Frame
    // diag(2, 2, 0.5) with r = 1, h = 4 yields (2, 2).
    if (std::abs(x.z) <= 1e-5f && std::abs(y.z) <= 1e-5f && z.x * z.x + z.y * z.y <= 1e-10f &&
        std::abs(x_length - y_length) <= 1e-5f && std::abs(x.x * y.x + x.y * y.y) <= 1e-5f)
        return std::pair{m_radius * x_length, m_half_height * std::abs(z.z)};
    return std::nullopt;
}

}  // namespace quorvel::physics
