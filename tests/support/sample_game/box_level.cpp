/*
 * Turns a list of axis-aligned rooms into a compiled level model. The rooms' walls cut space into
 * a grid whose cells are either solid or carry a room's zone. Compiler then splits that grid
 * recursively into a BSP tree of axis planes, with merged rectangular polygons, solid-leaf
 * collision hulls and empty leaves. BoxLevel::build gives each polygon its vertices, texture
 * surface and lightmap, and lists the lights that reach each polygon and leaf. Per lightmap texel,
 * a light counts only if BoxLevel::clear finds the segment between them stays inside the union of
 * rooms. Rooms and style rules must be added before build, which throws without them.
 */
#include "support/sample_game/box_level.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vector_relational.hpp>

namespace quorvel::support {

namespace {

// Solid space this far around the rooms closes the level.
constexpr float margin = 256.0f;
// Or-ed into a node index in a hull plane entry; Compiler::build sets it when the node's normal
// points into the child region that entry bounds.
constexpr std::int32_t flip_bit = 0x40000000;

// The grid that the rooms' coordinates cut space into, and the zone of every cell (0: solid).
struct Grid {
    // Sorted, distinct cut positions per axis, including the margin bounds; N positions give N - 1
    // cells.
    std::array<std::vector<float>, 3> coords;

    [[nodiscard]] std::size_t cells(int axis) const { return coords[axis].size() - 1; }
    [[nodiscard]] std::size_t index(std::size_t i, std::size_t j, std::size_t k) const {
        // Cells are stored with X fastest, then Y, then Z; e.g. with 4 x 3 cells on X and Y, cell
        // (1, 2, 1) is at (1 * 3 + 2) * 4 + 1 = 21.
        return (k * cells(1) + j) * cells(0) + i;
    }
    // One zone per cell in index order: 0 for solid, otherwise the zone of the room whose interior
    // holds the cell centre.
    std::vector<std::int32_t> zones;
    [[nodiscard]] std::int32_t zone(std::array<std::size_t, 3> c) const {
        return zones[index(c[0], c[1], c[2])];
    }
};

// A box of grid cells, [lo, hi) on each axis.
struct Region {
    std::array<std::size_t, 3> lo, hi;
};

// Facing values are read as axis * 2, plus 1 for the negative side; axis_of and positive below
// undo this packing.
[[nodiscard]] Facing facing_of(int axis, bool positive) {
    return static_cast<Facing>(axis * 2 + (positive ? 0 : 1));
}
[[nodiscard]] int axis_of(Facing f) { return static_cast<int>(f) / 2; }
[[nodiscard]] bool positive(Facing f) { return static_cast<int>(f) % 2 == 0; }
[[nodiscard]] glm::vec3 normal_of(Facing f) {
    glm::vec3 n{0.0f};
    n[axis_of(f)] = positive(f) ? 1.0f : -1.0f;
    return n;
}

// The in-plane axes of a facing, wound so that a1 x a2 is the normal: a polygon walked along
// a1, then a2, is counter-clockwise seen from its front.
[[nodiscard]] std::pair<int, int> plane_axes(Facing f) {
    // For example, PosY walks Z then X, and z x x = y; NegY reverses the pair to get -y.
    switch (f) {
    case Facing::PosX: return {1, 2};
    case Facing::NegX: return {2, 1};
    case Facing::PosY: return {2, 0};
    case Facing::NegY: return {0, 2};
    case Facing::PosZ: return {0, 1};
    case Facing::NegZ: return {1, 0};
    }
    return {0, 1};
}

// Texture axes of a facing: walls run their U along the wall and their V downward; floors and
// ceilings lie along X and Y.
[[nodiscard]] std::pair<glm::vec3, glm::vec3> texture_axes(Facing f) {
    // In every pair U x V equals the facing's normal; e.g. the ceiling (NegZ) runs V along -Y
    // because x x (-y) = -z.
    switch (f) {
    case Facing::PosX: return {{0, -1, 0}, {0, 0, -1}};
    case Facing::NegX: return {{0, 1, 0}, {0, 0, -1}};
    case Facing::PosY: return {{1, 0, 0}, {0, 0, -1}};
    case Facing::NegY: return {{-1, 0, 0}, {0, 0, -1}};
    case Facing::PosZ: return {{1, 0, 0}, {0, 1, 0}};
    case Facing::NegZ: return {{1, 0, 0}, {0, -1, 0}};
    }
    return {{1, 0, 0}, {0, 1, 0}};
}

// One polygon of the shell: a rectangle on a grid plane, its facing, style and front zone.
struct Polygon {
    // Node that carries the polygon, filled in by add_polygons.
    std::int32_t node = 0;
    Facing facing = Facing::PosX;
    // Index into the level's style rules, as returned by style_of.
    std::size_t style = 0;
    // Opposite corners of the rectangle; both hold the plane's coordinate on the facing's axis.
    glm::vec3 min{0.0f}, max{0.0f};
    // Zone on the polygon's front side, the room it faces into.
    std::int32_t zone = 0;
};

// The leaf on one side of a node: a node index, or a leaf (solid or a room's zone).
struct Child {
    // Index of the child node, or -1 when the child is a leaf.
    std::int32_t node = -1;
    std::int32_t zone = 0;  // for leaves; 0 is solid
    // Cells the child covers; used for leaf boxes and hull boxes.
    Region region{};
};

// A plane that bounds the region being built, as a hull plane entry.
using Bounds = std::array<std::optional<std::int32_t>, 6>;  // by side: axis * 2 + (max side)

// Builds the BSP tree into m_model.nodes by recursive splitting, and collects the shell polygons
// and empty leaves for BoxLevel::build to finish. style_of must be set before build is called,
// because add_polygons calls it.
class Compiler {
public:
    Compiler(const Grid& grid, ModelSpec& model) : m_grid{grid}, m_model{model} {}

    // Maps a face's facing and centre to a style rule index; throws when no rule covers the face.
    std::function<std::size_t(Facing, glm::vec3)> style_of;
    std::vector<Polygon> polygons;
    struct Leaf {
        Region region;
        std::int32_t zone;
    };
    std::vector<Leaf> leaves;

    // Returns a leaf child for a single-zone region; otherwise appends a node on the best shell
    // plane and recurses into both halves, upper first. bounds holds, per side, the nearest
    // ancestor plane closing r, and is handed down to the hulls of solid leaves.
    Child build(const Region& r, const Bounds& bounds) {
        if (const auto zone = uniform(r)) return Child{-1, *zone, r};

        const auto [axis, split] = choose_split(r);
        Region lower = r, upper = r;
        lower.hi[axis] = split;
        upper.lo[axis] = split;
        // Whether each half is already a leaf decides the node's direction below.
        const auto upper_zone = uniform(upper);
        const auto lower_zone = uniform(lower);

        // Faces on the plane inside the region, by facing.
        const float c = m_grid.coords[axis][split];
        // The two in-plane axes, taken cyclically; add_polygons uses the same pair, so the face
        // keys agree.
        const int u_axis = (axis + 1) % 3, v_axis = (axis + 2) % 3;
        std::map<std::pair<std::size_t, std::size_t>, std::pair<Facing, std::int32_t>> faces;
        float area_pos = 0.0f, area_neg = 0.0f;
        for (std::size_t u = r.lo[u_axis]; u < r.hi[u_axis]; ++u)
            for (std::size_t v = r.lo[v_axis]; v < r.hi[v_axis]; ++v) {
                std::array<std::size_t, 3> below{}, above{};
                below[axis] = split - 1;
                above[axis] = split;
                below[u_axis] = above[u_axis] = u;
                below[v_axis] = above[v_axis] = v;
                const std::int32_t zb = m_grid.zone(below), za = m_grid.zone(above);
                const float area = (m_grid.coords[u_axis][u + 1] - m_grid.coords[u_axis][u]) *
                                   (m_grid.coords[v_axis][v + 1] - m_grid.coords[v_axis][v]);
                // Solid below and empty above gives a face looking along +axis that takes the zone
                // above; the reverse case looks along -axis. Two solid cells, or cells of two
                // rooms, make no face.
                if (zb == 0 && za != 0) {
                    faces[{u, v}] = {facing_of(axis, true), za};
                    area_pos += area;
                } else if (zb != 0 && za == 0) {
                    faces[{u, v}] = {facing_of(axis, false), zb};
                    area_neg += area;
                }
            }

        // The front of a node is empty: a leaf child fixes which way the node looks.
        bool normal_positive = area_pos >= area_neg;
        // A leaf child must be in front if empty and behind if solid. So an upper leaf turns the
        // normal toward itself when it is empty; failing that, a lower leaf decides. Only when
        // neither half is a leaf does face area choose: 3 square units facing +axis against 1
        // facing -axis gives +axis.
        if (upper_zone)
            normal_positive = *upper_zone != 0;
        else if (lower_zone)
            normal_positive = *lower_zone == 0;

        // The node is appended before its children, so its index is lower than those of its whole
        // subtree.
        const auto node = static_cast<std::int32_t>(m_model.nodes.size());
        m_model.nodes.emplace_back();
        {
            // This reference lives only in this block, because add_polygons and the recursive
            // calls append nodes and can move the vector's storage; the node is looked up again by
            // index after the children are built.
            NodeSpec& n = m_model.nodes.back();
            const float s = normal_positive ? 1.0f : -1.0f;
            n.plane = glm::vec4{0.0f};
            // Planes are stored as dot(normal, p) = w: a cut at X = 64 looking along -X becomes
            // (-1, 0, 0, -64).
            n.plane[axis] = s;
            n.plane.w = s * c;
        }
        add_polygons(node, axis, split, r, faces, normal_positive);

        // Children: the upper side is in front when the node looks along +axis.
        Bounds upper_bounds = bounds, lower_bounds = bounds;
        // The upper child is closed from below (side axis * 2) and the lower one from above (side
        // axis * 2 + 1). The flag goes to the side the normal points into: the upper child when
        // the node looks along +axis, otherwise the lower child.
        upper_bounds[static_cast<std::size_t>(axis * 2)] = node | (normal_positive ? flip_bit : 0);
        lower_bounds[static_cast<std::size_t>(axis * 2 + 1)] =
            node | (normal_positive ? 0 : flip_bit);
        const Child up = build(upper, upper_bounds);
        const Child down = build(lower, lower_bounds);
        const Child& front = normal_positive ? up : down;
        const Child& back = normal_positive ? down : up;
        const Bounds& back_bounds = normal_positive ? lower_bounds : upper_bounds;

        NodeSpec& n = m_model.nodes[static_cast<std::size_t>(node)];
        n.front = front.node;
        n.back = back.node;
        // zones[0], the back side, is solid; zones[1] keeps the zone set by add_polygons unless a
        // front leaf replaces it.
        n.zones = {0, n.zones[1]};
        if (front.node < 0) {
            // Upholds the rule that the direction choice above relies on.
            if (front.zone == 0) throw std::logic_error{"a node's front leaf must be empty"};
            n.zones[1] = front.zone;
            n.leaves[1] = add_leaf(front);
        }
        if (back.node < 0) {
            if (back.zone != 0) throw std::logic_error{"a node's back leaf must be solid"};
            // A solid back leaf becomes a collision hull, closed by the ancestor planes gathered
            // in back_bounds.
            n.collision_bound = add_hull(back.region, back_bounds);
        }
        return Child{node, 0, r};
    }

private:
    // Returns the region's single zone, or nullopt if its cells differ; the region must hold at
    // least one cell.
    [[nodiscard]] std::optional<std::int32_t> uniform(const Region& r) const {
        const std::int32_t first = m_grid.zone(r.lo);
        for (std::size_t k = r.lo[2]; k < r.hi[2]; ++k)
            for (std::size_t j = r.lo[1]; j < r.hi[1]; ++j)
                for (std::size_t i = r.lo[0]; i < r.hi[0]; ++i)
                    if (m_grid.zone({i, j, k}) != first) return std::nullopt;
        return first;
    }

    // The grid plane inside the region that carries the most shell area; ties go to the lower
    // axis and coordinate.
    [[nodiscard]] std::pair<int, std::size_t> choose_split(const Region& r) const {
        // Starts below zero so that a zero-area plane still gets recorded, and is then rejected
        // below.
        float best_area = -1.0f;
        std::pair<int, std::size_t> best{0, 0};
        for (int axis = 0; axis < 3; ++axis) {
            const int u_axis = (axis + 1) % 3, v_axis = (axis + 2) % 3;
            // Only planes strictly inside the region are tried; its outer faces lie on ancestor
            // planes.
            for (std::size_t s = r.lo[axis] + 1; s < r.hi[axis]; ++s) {
                float area = 0.0f;
                for (std::size_t u = r.lo[u_axis]; u < r.hi[u_axis]; ++u)
                    for (std::size_t v = r.lo[v_axis]; v < r.hi[v_axis]; ++v) {
                        std::array<std::size_t, 3> below{}, above{};
                        below[axis] = s - 1;
                        above[axis] = s;
                        below[u_axis] = above[u_axis] = u;
                        below[v_axis] = above[v_axis] = v;
                        // Only boundaries between solid and empty count, in either direction.
                        if ((m_grid.zone(below) == 0) != (m_grid.zone(above) == 0))
                            area += (m_grid.coords[u_axis][u + 1] - m_grid.coords[u_axis][u]) *
                                    (m_grid.coords[v_axis][v + 1] - m_grid.coords[v_axis][v]);
                    }
                if (area > best_area) {
                    best_area = area;
                    best = {axis, s};
                }
            }
        }
        // Reached when no inner plane separates solid from empty, e.g. a region holding only cells
        // of two touching rooms.
        if (best_area <= 0.0f) throw std::logic_error{"a mixed region without a shell plane"};
        return best;
    }

    // Merges the faces of one facing and style into rectangles and hangs them on the node: the
    // first one facing the node's way is the node's own polygon, the others coplanar nodes.
    void add_polygons(
        std::int32_t node, int axis, std::size_t split, const Region& r,
        const std::map<std::pair<std::size_t, std::size_t>, std::pair<Facing, std::int32_t>>& faces,
        bool normal_positive) {
        const int u_axis = (axis + 1) % 3, v_axis = (axis + 2) % 3;
        const float c = m_grid.coords[axis][split];
        std::map<std::pair<std::size_t, std::size_t>, std::tuple<Facing, std::size_t, std::int32_t>>
            styled;
        // Each face cell is styled by its centre on the plane, so neighbouring cells merge only
        // when facing, style and zone all agree.
        for (const auto& [cell, face] : faces) {
            glm::vec3 centre{0.0f};
            centre[axis] = c;
            centre[u_axis] =
                0.5f * (m_grid.coords[u_axis][cell.first] + m_grid.coords[u_axis][cell.first + 1]);
            centre[v_axis] = 0.5f * (m_grid.coords[v_axis][cell.second] +
                                     m_grid.coords[v_axis][cell.second + 1]);
            styled[cell] = {face.first, style_of(face.first, centre), face.second};
        }
        const Facing own = facing_of(axis, normal_positive);
        std::vector<Polygon> same, opposite;
        std::map<std::pair<std::size_t, std::size_t>, bool> taken;
        // Greedy merge. From each untaken face cell, grow along u while cells match, then add
        // whole rows along v while every cell in the row matches; e.g. a 3 x 2 block of matching
        // cells becomes one polygon.
        for (std::size_t u = r.lo[u_axis]; u < r.hi[u_axis]; ++u)
            for (std::size_t v = r.lo[v_axis]; v < r.hi[v_axis]; ++v) {
                const auto start = styled.find({u, v});
                if (start == styled.end() || taken[{u, v}]) continue;
                const auto key = start->second;
                const auto matches = [&](std::size_t a, std::size_t b) {
                    const auto it = styled.find({a, b});
                    return it != styled.end() && it->second == key && !taken[{a, b}];
                };
                std::size_t u_end = u + 1;
                while (u_end < r.hi[u_axis] && matches(u_end, v)) ++u_end;
                std::size_t v_end = v + 1;
                for (;; ++v_end) {
                    if (v_end >= r.hi[v_axis]) break;
                    bool row = true;
                    for (std::size_t a = u; a < u_end && row; ++a) row = matches(a, v_end);
                    if (!row) break;
                }
                for (std::size_t a = u; a < u_end; ++a)
                    for (std::size_t b = v; b < v_end; ++b) taken[{a, b}] = true;
                Polygon p;
                p.facing = std::get<0>(key);
                p.style = std::get<1>(key);
                p.zone = std::get<2>(key);
                p.min[axis] = p.max[axis] = c;
                p.min[u_axis] = m_grid.coords[u_axis][u];
                p.max[u_axis] = m_grid.coords[u_axis][u_end];
                p.min[v_axis] = m_grid.coords[v_axis][v];
                p.max[v_axis] = m_grid.coords[v_axis][v_end];
                (p.facing == own ? same : opposite).push_back(p);
            }
        // Each node needs at least one polygon facing its own way to serve as its own polygon.
        if (same.empty()) throw std::logic_error{"a dividing node without a polygon"};

        // The first same-facing polygon goes on the node itself. Each further polygon, same-facing
        // ones before opposite ones, gets a new node on the plane of its own normal, chained from
        // the previous one through coplanar. An opposite-facing polygon's node therefore carries
        // the flipped plane.
        std::int32_t previous = -1;
        for (std::size_t i = 0; i < same.size() + opposite.size(); ++i) {
            Polygon p = i < same.size() ? same[i] : opposite[i - same.size()];
            std::int32_t at = node;
            if (i > 0) {
                at = static_cast<std::int32_t>(m_model.nodes.size());
                NodeSpec coplanar;
                const glm::vec3 n = normal_of(p.facing);
                // w = dot(n, p.min), the same plane form that build uses.
                coplanar.plane = glm::vec4{n, glm::dot(n, p.min)};
                coplanar.zones = {0, p.zone};
                m_model.nodes.push_back(coplanar);
                m_model.nodes[static_cast<std::size_t>(previous)].coplanar = at;
            } else {
                m_model.nodes[static_cast<std::size_t>(node)].zones = {0, p.zone};
            }
            p.node = at;
            previous = at;
            polygons.push_back(p);
        }
    }

    // Records an empty leaf's cells and zone and returns its index for the node's leaves entry.
    std::int32_t add_leaf(const Child& leaf) {
        leaves.push_back(Leaf{leaf.region, leaf.zone});
        return static_cast<std::int32_t>(leaves.size() - 1);
    }

    // The solid region's hull: the nearest node plane on each side, then the region's box.
    std::int32_t add_hull(const Region& r, const Bounds& bounds) {
        // Hull layout in leaf_hulls: up to six plane entries (a node index, with flip_bit where
        // set), then -1, then the box lo.xyz and hi.xyz as float bit patterns. The returned start
        // index finds the hull again.
        auto& stream = m_model.leaf_hulls;
        const auto start = static_cast<std::int32_t>(stream.size());
        for (const auto& bound : bounds)
            if (bound) stream.push_back(*bound);
        stream.push_back(-1);
        const glm::vec3 lo{m_grid.coords[0][r.lo[0]], m_grid.coords[1][r.lo[1]],
                           m_grid.coords[2][r.lo[2]]};
        const glm::vec3 hi{m_grid.coords[0][r.hi[0]], m_grid.coords[1][r.hi[1]],
                           m_grid.coords[2][r.hi[2]]};
        for (const float v : {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z})
            stream.push_back(std::bit_cast<std::int32_t>(v));
        return start;
    }

    const Grid& m_grid;
    ModelSpec& m_model;
};

// Index of a value in a list, appended when new.
template <typename T>
std::int32_t intern(std::vector<T>& list,
                    std::map<std::tuple<float, float, float>, std::int32_t>& index,
                    const glm::vec3& v) {
    // Keys compare floats exactly, so points that differ by any rounding get separate entries.
    const auto key = std::make_tuple(v.x, v.y, v.z);
    if (const auto it = index.find(key); it != index.end()) return it->second;
    const auto at = static_cast<std::int32_t>(list.size());
    list.push_back(v);
    index.emplace(key, at);
    return at;
}

// Distance from a point to a box.
float distance_to_box(glm::vec3 p, glm::vec3 lo, glm::vec3 hi) {
    // Per axis, how far p lies outside [lo, hi], and 0 inside: p = (10, 5, 0) against the box (0,
    // 0, 0)-(4, 4, 4) gives (6, 1, 0) and a distance of sqrt(37).
    const glm::vec3 d = glm::max(glm::max(lo - p, p - hi), glm::vec3{0.0f});
    return glm::length(d);
}

}  // namespace

void BoxLevel::room(glm::vec3 min, glm::vec3 max, std::int32_t zone) {
    // Zone 0 is reserved for solid cells in the grid.
    if (zone < 1) throw std::invalid_argument{"room zones start at 1"};
    m_rooms.push_back(Room{min, max, zone});
}

void BoxLevel::style(glm::vec3 min, glm::vec3 max, std::uint8_t facings, FaceStyle style) {
    // Later rules take precedence, because style_of searches from the end.
    m_styles.push_back(StyleRule{min, max, facings, style});
}

// Bounds are inclusive, so a point on a room's wall, or on a wall shared by two rooms, counts as
// empty.
bool BoxLevel::empty_at(glm::vec3 p) const {
    for (const Room& r : m_rooms)
        if (p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y &&
            p.z >= r.min.z && p.z <= r.max.z)
            return true;
    return false;
}

// The segment is clipped against each room's box slab by slab; it is clear only if the clipped
// stretches, taken together, leave no gap.
bool BoxLevel::clear(glm::vec3 a, glm::vec3 b) const {
    // The stretches of the segment (as fractions 0..1) inside each room must together cover it.
    std::vector<std::pair<float, float>> inside;
    const glm::vec3 d = b - a;
    for (const Room& r : m_rooms) {
        float t0 = 0.0f, t1 = 1.0f;
        for (int axis = 0; axis < 3 && t0 <= t1; ++axis) {
            // The segment runs parallel to this slab, so it lies wholly inside or outside it; 2
            // marks outside because it exceeds any t1.
            if (d[axis] == 0.0f) {
                if (a[axis] < r.min[axis] || a[axis] > r.max[axis]) t0 = 2.0f;
                continue;
            }
            // Entry and exit fractions across the slab: a = 50 and d = 100 against [100, 200] give
            // 0.5 and 1.5, and t1 is then clipped to 1.
            float lo = (r.min[axis] - a[axis]) / d[axis], hi = (r.max[axis] - a[axis]) / d[axis];
            if (lo > hi) std::swap(lo, hi);
            t0 = std::max(t0, lo);
            t1 = std::min(t1, hi);
        }
        if (t0 <= t1) inside.emplace_back(t0, t1);
    }
    // Sorted by start, the stretches must chain from 0 to 1 with gaps under 1e-5; rooms that
    // touch, like [0, 0.5] and [0.5, 1], pass.
    std::sort(inside.begin(), inside.end());
    float reached = 0.0f;
    for (const auto& [from, to] : inside) {
        if (from > reached + 1e-5f) return false;
        reached = std::max(reached, to);
    }
    return reached >= 1.0f - 1e-5f;
}

ModelSpec BoxLevel::build(const std::vector<std::int32_t>& zone_actors) const {
    if (m_rooms.empty() || m_styles.empty())
        throw std::logic_error{"a level needs rooms and styles"};
    Grid grid;
    glm::vec3 lo{m_rooms[0].min}, hi{m_rooms[0].max};
    for (const Room& r : m_rooms) {
        lo = glm::min(lo, r.min);
        hi = glm::max(hi, r.max);
    }
    // The margin makes the outermost cells solid, so the rooms' outer walls have solid space
    // behind them.
    lo -= margin;
    hi += margin;
    for (int axis = 0; axis < 3; ++axis) {
        auto& c = grid.coords[axis];
        // Cut positions on this axis are the two outer bounds and every room's min and max, sorted
        // and deduplicated.
        c = {lo[axis], hi[axis]};
        for (const Room& r : m_rooms) {
            c.push_back(r.min[axis]);
            c.push_back(r.max[axis]);
        }
        std::sort(c.begin(), c.end());
        c.erase(std::unique(c.begin(), c.end()), c.end());
    }
    grid.zones.assign(grid.cells(0) * grid.cells(1) * grid.cells(2), 0);
    for (std::size_t k = 0; k < grid.cells(2); ++k)
        for (std::size_t j = 0; j < grid.cells(1); ++j)
            for (std::size_t i = 0; i < grid.cells(0); ++i) {
                // Room edges are cut positions, so each cell lies wholly inside or outside each
                // room and its centre decides. The strict test keeps edge points out, and the
                // first matching room wins where rooms overlap.
                const glm::vec3 centre{0.5f * (grid.coords[0][i] + grid.coords[0][i + 1]),
                                       0.5f * (grid.coords[1][j] + grid.coords[1][j + 1]),
                                       0.5f * (grid.coords[2][k] + grid.coords[2][k + 1])};
                for (const Room& r : m_rooms)
                    if (glm::all(glm::greaterThan(centre, r.min)) &&
                        glm::all(glm::lessThan(centre, r.max))) {
                        grid.zones[grid.index(i, j, k)] = r.zone;
                        break;
                    }
            }

    ModelSpec model;
    model.bounds = {lo, hi, 1};
    // The bounds include the margin; the sphere is the one through that box's corners.
    model.sphere_center = 0.5f * (lo + hi);
    model.sphere_radius = 0.5f * glm::length(hi - lo);
    Compiler compiler{grid, model};
    compiler.style_of = [this](Facing facing, glm::vec3 centre) {
        for (std::size_t i = m_styles.size(); i-- > 0;) {
            const StyleRule& rule = m_styles[i];
            // A rule applies only to the facings in its mask, and its box test includes its edges.
            if ((rule.facings & facing_bit(facing)) == 0) continue;
            if (glm::all(glm::greaterThanEqual(centre, rule.min)) &&
                glm::all(glm::lessThanEqual(centre, rule.max)))
                return i;
        }
        throw std::logic_error{"a face no style rule covers"};
    };
    // The root region is the whole grid, with no bounding planes yet.
    compiler.build(Region{{0, 0, 0}, {grid.cells(0), grid.cells(1), grid.cells(2)}}, Bounds{});

    // Surfaces, vertices and lightmaps of the polygons.
    std::map<std::tuple<float, float, float>, std::int32_t> point_index, vector_index;
    for (const Polygon& p : compiler.polygons) {
        const FaceStyle& style = m_styles[p.style].style;
        const glm::vec3 n = normal_of(p.facing);
        const int axis = axis_of(p.facing);
        const auto [a1, a2] = plane_axes(p.facing);
        glm::vec3 e1{0.0f}, e2{0.0f};
        e1[a1] = p.max[a1] - p.min[a1];
        e2[a2] = p.max[a2] - p.min[a2];
        // Corners are walked along a1 and then a2, counter-clockwise seen from the front, as
        // plane_axes sets out.
        const glm::vec3 corners[] = {p.min, p.min + e1, p.min + e1 + e2, p.min + e2};

        NodeSpec& node = model.nodes[static_cast<std::size_t>(p.node)];
        node.vertex_pool_start = static_cast<std::int32_t>(model.vertex_pool.size());
        node.vertex_count = 4;
        node.surface = static_cast<std::int32_t>(model.surfaces.size());
        for (const glm::vec3& corner : corners)
            model.vertex_pool.push_back({intern(model.points, point_index, corner), 0});

        // Texture axes through the point of the plane nearest the origin, so neighbouring
        // polygons continue each other's texture.
        const auto [u_dir, v_dir] = texture_axes(p.facing);
        glm::vec3 base{0.0f};
        base[axis] = p.min[axis];
        SurfaceSpec surface{
            .texture = style.texture,
            .poly_flags = style.poly_flags,
            .base_point = intern(model.points, point_index, base),
            .normal = intern(model.vectors, vector_index, n),
            .texture_u = intern(model.vectors, vector_index, u_dir * style.texels_per_unit),
            .texture_v = intern(model.vectors, vector_index, v_dir * style.texels_per_unit)};

        // A style without a positive lightmap texel size gets no lightmap.
        if (style.lightmap_texel > 0.0f) {
            // Texel (c, r) sits at base + u_dir * (u0 + c * L) + v_dir * (v0 + r * L).
            const float step = style.lightmap_texel;
            float u0 = INFINITY, u1 = -INFINITY, v0 = INFINITY, v1 = -INFINITY;
            for (const glm::vec3& corner : corners) {
                u0 = std::min(u0, glm::dot(u_dir, corner - base));
                u1 = std::max(u1, glm::dot(u_dir, corner - base));
                v0 = std::min(v0, glm::dot(v_dir, corner - base));
                v1 = std::max(v1, glm::dot(v_dir, corner - base));
            }
            // Texels span the polygon with one on each edge: a 256-unit extent with step 32 gives
            // ceil(8 - 0.001) + 1 = 9. The 1e-3 keeps float error from adding a column.
            const auto width = static_cast<std::int32_t>(std::ceil((u1 - u0) / step - 1e-3f)) + 1;
            const auto height = static_cast<std::int32_t>(std::ceil((v1 - v0) / step - 1e-3f)) + 1;
            // Pan and scales are in texture units, so the lightmap step L becomes L *
            // texels_per_unit.
            LightMapSpec lightmap{
                .pan = {u0 * style.texels_per_unit, v0 * style.texels_per_unit, 0.0f},
                .width = width,
                .height = height,
                .u_scale = step * style.texels_per_unit,
                .v_scale = step * style.texels_per_unit};
            // One bit per texel, with rows padded to whole bytes: 9 texels take 2 bytes.
            const auto row_bytes = static_cast<std::size_t>((width + 7) / 8);
            for (const BoxLight& light : m_lights) {
                // Lights behind the plane, or within 0.5 in front of it, are skipped.
                if (glm::dot(light.location - p.min, n) <= 0.5f) continue;
                // Lights whose radius does not reach the polygon's box are skipped as well.
                if (distance_to_box(light.location, p.min, p.max) >= light.radius) continue;
                // A negative offset means no light has been added yet; the first light fixes where
                // this lightmap's light list and shadow masks begin.
                if (lightmap.light_list_offset < 0) {
                    lightmap.light_list_offset = static_cast<std::int32_t>(model.lights.size());
                    lightmap.shadow_offset = static_cast<std::int32_t>(model.light_bits.size());
                }
                model.lights.push_back(light.actor);
                const std::size_t mask_at = model.light_bits.size();
                // Each light adds a zeroed mask of height rows, in the same order as its light
                // list.
                model.light_bits.resize(mask_at + row_bytes * static_cast<std::size_t>(height), 0);
                for (std::int32_t r = 0; r < height; ++r)
                    for (std::int32_t col = 0; col < width; ++col) {
                        glm::vec3 at = base + u_dir * (u0 + static_cast<float>(col) * step) +
                                       v_dir * (v0 + static_cast<float>(r) * step);
                        // Texels past the polygon's edge look from its nearest point.
                        at = glm::clamp(at, p.min + 1.0f, p.max - 1.0f);
                        // The sample is lifted 1 unit in front of the plane, so the segment does
                        // not start on the wall itself.
                        at[axis] = p.min[axis] + n[axis];
                        // Lit texels get their bit, least significant bit first: column 10 sets
                        // bit 2 of the row's second byte.
                        if (clear(at, light.location))
                            model.light_bits[mask_at + static_cast<std::size_t>(r) * row_bytes +
                                             static_cast<std::size_t>(col / 8)] |=
                                static_cast<std::uint8_t>(1u << (col % 8));
                    }
            }
            // 0 ends this lightmap's light list in the shared lights array.
            if (lightmap.light_list_offset >= 0) model.lights.push_back(0);
            surface.lightmap = static_cast<std::int32_t>(model.lightmaps.size());
            model.lightmaps.push_back(lightmap);
        }
        model.surfaces.push_back(surface);
    }

    // Convex leaves, each with the lights whose reach meets it (the corona test asks them).
    for (const auto& leaf : compiler.leaves) {
        // The leaf's box is taken from its cells' grid coordinates.
        const glm::vec3 leaf_lo{grid.coords[0][leaf.region.lo[0]],
                                grid.coords[1][leaf.region.lo[1]],
                                grid.coords[2][leaf.region.lo[2]]};
        const glm::vec3 leaf_hi{grid.coords[0][leaf.region.hi[0]],
                                grid.coords[1][leaf.region.hi[1]],
                                grid.coords[2][leaf.region.hi[2]]};
        // A start of -1 means no light reaches the leaf.
        LeafSpec spec{.light_list_start = -1};
        for (const BoxLight& light : m_lights) {
            if (distance_to_box(light.location, leaf_lo, leaf_hi) >= light.radius) continue;
            if (spec.light_list_start < 0)
                spec.light_list_start = static_cast<std::int32_t>(model.lights.size());
            model.lights.push_back(light.actor);
        }
        // Leaf light lists share model.lights with the lightmap lists and also end with 0.
        if (spec.light_list_start >= 0) model.lights.push_back(0);
        model.leaves.push_back(spec);
    }

    // One zone per given actor, in the order given.
    for (const std::int32_t actor : zone_actors) model.zones.push_back(ZoneSpec{.actor = actor});
    return model;
}

}  // namespace quorvel::support
