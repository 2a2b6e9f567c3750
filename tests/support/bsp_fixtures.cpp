/*
 * Builds small BSP models in memory for tests by appending to the model a BspBuilder holds: nodes,
 * surfaces, vertex-pool entries, points, vectors and the words of the leaf-hull stream. add_node
 * and add_split each push one node, and add_solid and add_room chain such nodes through
 * set_children before add_hull records each solid's planes and bounds. Node indices are positions
 * in the node list, so the fixture functions rely on the exact order of their calls: a room always
 * takes nodes 0..5, the next solid starts at 6, and children such as 6, 18 or first_split are
 * written before those nodes exist. Each fixture ends by adding the two zones its nodes refer to
 * and moving the model out.
 */
#include "support/bsp_fixtures.h"

#include <bit>
#include <cmath>

namespace quorvel::support {

namespace {

// Set on a hull's plane entry to use that node's plane reversed, as in add_room, where earlier
// walls bound a later wall's solid from their front side.
constexpr std::int32_t flip = 0x40000000;

}  // namespace

// The returned index is the node count before the push, so it stays valid as later nodes are
// added; children are left as BspNode's defaults for set_children to fill.
std::int32_t BspBuilder::add_node(const Face& face) {
    auto& m = m_model;
    const auto index = static_cast<std::int32_t>(m.nodes.size());
    map::BspNode node;
    node.plane = {face.normal.x, face.normal.y, face.normal.z, face.w};
    // The face's corners are the vertex_count pool entries starting here, appended by the loop
    // below.
    node.vertex_pool_start = static_cast<std::int32_t>(m.vertex_pool.size());
    node.vertex_count = static_cast<std::uint8_t>(face.polygon.size());
    node.surface = static_cast<std::int32_t>(m.surfaces.size());
    node.zones = {0, 1};
    map::BspSurface surface;
    // base_point is the index of the first corner, which the loop pushes next.
    surface.base_point = static_cast<std::int32_t>(m.points.size());
    surface.normal = static_cast<std::int32_t>(m.vectors.size());
    // One vector entry is pushed per face, and the normal and both texture axes all refer to it.
    surface.texture_u = surface.normal;
    surface.texture_v = surface.normal;
    m.vectors.push_back(face.normal);
    for (const glm::vec3& corner : face.polygon) {
        // Each pool entry refers to the point about to be pushed for this corner, with 0 as its
        // second field.
        m.vertex_pool.push_back({static_cast<std::int32_t>(m.points.size()), 0});
        m.points.push_back(corner);
    }
    m.surfaces.push_back(surface);
    m.nodes.push_back(node);
    return index;
}

std::int32_t BspBuilder::add_split(glm::vec3 normal, float w, std::int32_t back,
                                   std::int32_t front) {
    const auto index = static_cast<std::int32_t>(m_model.nodes.size());
    map::BspNode node;
    node.plane = {normal.x, normal.y, normal.z, w};
    // No surface and no vertices mark a node without a polygon, and zones {1, 1} put both sides in
    // the same zone.
    node.surface = -1;
    node.vertex_count = 0;
    node.back = back;
    node.front = front;
    node.zones = {1, 1};
    m_model.nodes.push_back(node);
    return index;
}

// Indexes the node list directly, so `node` must be an index already returned by this builder.
void BspBuilder::set_children(std::int32_t node, std::int32_t back, std::int32_t front) {
    m_model.nodes[static_cast<std::size_t>(node)].back = back;
    m_model.nodes[static_cast<std::size_t>(node)].front = front;
}

// Forwards to the vector overload by copying the list.
void BspBuilder::add_hull(std::int32_t node, std::initializer_list<std::int32_t> plane_entries,
                          glm::vec3 min, glm::vec3 max) {
    add_hull(node, std::vector<std::int32_t>(plane_entries), min, max);
}

// One hull in leaf_hulls is its plane entries, a -1 terminator, then six floats stored as their
// bit patterns, min x, y, z before max x, y, z. A box from add_solid_box lists six entries, so its
// hull takes 6 + 1 + 6 = 13 words.
void BspBuilder::add_hull(std::int32_t node, const std::vector<std::int32_t>& plane_entries,
                          glm::vec3 min, glm::vec3 max) {
    auto& stream = m_model.leaf_hulls;
    // Recorded before anything is appended, so it is the offset of the hull's first plane entry.
    m_model.nodes[static_cast<std::size_t>(node)].collision_bound =
        static_cast<std::int32_t>(stream.size());
    stream.insert(stream.end(), plane_entries.begin(), plane_entries.end());
    stream.push_back(-1);
    for (const float bound : {min.x, min.y, min.z, max.x, max.y, max.z})
        stream.push_back(std::bit_cast<std::int32_t>(bound));
}

// Chains the face nodes through back children: every front child is -1, and the last node's back
// child -1 is the solid leaf, whose hull lists all faces unflipped. For a box placed after a room,
// nodes 6..11 get backs 7..11 and then -1, and node 11 owns the hull. `faces` must not be empty,
// since the first and last nodes are taken.
std::int32_t BspBuilder::add_solid(const std::vector<Face>& faces, glm::vec3 min,
                                   glm::vec3 max) {
    std::vector<std::int32_t> nodes;
    for (const Face& face : faces) nodes.push_back(add_node(face));
    for (std::size_t i = 0; i < nodes.size(); ++i)
        set_children(nodes[i], i + 1 < nodes.size() ? nodes[i + 1] : -1, -1);
    add_hull(nodes.back(), nodes, min, max);
    return nodes.front();
}

// Each w equals the normal dotted with any corner of its face, so the −X face of a box from a =
// (-64, -64, 0) gets w = 64.
std::vector<BspBuilder::Face> box_faces(glm::vec3 a, glm::vec3 b) {
    return {
        {{1, 0, 0}, b.x, {{b.x, a.y, a.z}, {b.x, b.y, a.z}, {b.x, b.y, b.z}, {b.x, a.y, b.z}}},
        {{-1, 0, 0}, -a.x, {{a.x, a.y, a.z}, {a.x, a.y, b.z}, {a.x, b.y, b.z}, {a.x, b.y, a.z}}},
        {{0, 1, 0}, b.y, {{a.x, b.y, a.z}, {a.x, b.y, b.z}, {b.x, b.y, b.z}, {b.x, b.y, a.z}}},
        {{0, -1, 0}, -a.y, {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, a.y, b.z}, {a.x, a.y, b.z}}},
        {{0, 0, 1}, b.z, {{a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}}},
        {{0, 0, -1}, -a.z, {{a.x, a.y, a.z}, {a.x, b.y, a.z}, {b.x, b.y, a.z}, {b.x, a.y, a.z}}},
    };
}

std::int32_t BspBuilder::add_solid_box(glm::vec3 min, glm::vec3 max) {
    return add_solid(box_faces(min, max), min, max);
}

// Walls are pushed floor, ceiling, −X, +X, −Y, +Y, each as a node whose back child -1 is the solid
// slab behind it and whose front child leads to the next wall, the last to `inside`.
std::int32_t BspBuilder::add_room(glm::vec3 a, glm::vec3 b, std::int32_t inside,
                                  float thickness) {
    // Each wall faces into the room; the solid behind it reaches `thickness` beyond.
    const glm::vec3 outer_min = a - thickness;
    const glm::vec3 outer_max = b + thickness;
    // Pairs a wall's face with the bounds of the solid slab behind it.
    struct Wall {
        Face face;
        glm::vec3 min, max;
    };
    // The floor and ceiling slabs span the whole outer x and y; the ±X slabs the whole outer y but
    // only z from a.z to b.z; the ±Y slabs only x from a.x to b.x, so the six boxes meet without
    // overlapping.
    const std::vector<Wall> walls = {
        {{{0, 0, 1}, a.z, {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z}}},
         outer_min, {outer_max.x, outer_max.y, a.z}},
        {{{0, 0, -1}, -b.z, {{a.x, a.y, b.z}, {a.x, b.y, b.z}, {b.x, b.y, b.z}, {b.x, a.y, b.z}}},
         {outer_min.x, outer_min.y, b.z}, outer_max},
        {{{1, 0, 0}, a.x, {{a.x, a.y, a.z}, {a.x, b.y, a.z}, {a.x, b.y, b.z}, {a.x, a.y, b.z}}},
         {outer_min.x, outer_min.y, a.z}, {a.x, outer_max.y, b.z}},
        {{{-1, 0, 0}, -b.x, {{b.x, a.y, a.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {b.x, b.y, a.z}}},
         {b.x, outer_min.y, a.z}, {outer_max.x, outer_max.y, b.z}},
        {{{0, 1, 0}, a.y, {{a.x, a.y, a.z}, {a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, a.y, a.z}}},
         {a.x, outer_min.y, a.z}, {b.x, a.y, b.z}},
        {{{0, -1, 0}, -b.y, {{a.x, b.y, a.z}, {b.x, b.y, a.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}}},
         {a.x, b.y, a.z}, {b.x, outer_max.y, b.z}},
    };
    std::vector<std::int32_t> nodes;
    for (const Wall& wall : walls) nodes.push_back(add_node(wall.face));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        set_children(nodes[i], -1, i + 1 < nodes.size() ? nodes[i + 1] : inside);
        // The solid behind wall i lies in front of every earlier wall: those planes bound it
        // flipped.
        std::vector<std::int32_t> entries;
        for (std::size_t j = 0; j < i; ++j) entries.push_back(nodes[j] | flip);
        entries.push_back(nodes[i]);
        // Wall i's hull lists i + 1 entries: the third wall (−X, node 2) gets node 0 flipped, node
        // 1 flipped and node 2.
        add_hull(nodes[i], entries, walls[i].min, walls[i].max);
    }
    return nodes.front();
}

namespace {

// Zone indices 0 and 1, used by add_node and add_split, refer to these two entries.
void add_zones(map::Model& model) {
    model.zones.push_back({});
    model.zones.push_back({package::ObjectReference::export_at(3), 0, 0});
}

}  // namespace

map::Model box_room() {
    BspBuilder b;
    // An `inside` of -1 makes the room's interior a single empty leaf.
    b.add_room({-512, -512, 0}, {512, 512, 256}, -1);
    add_zones(b.model());
    return b.take();
}

map::Model room_with_pillar() {
    BspBuilder b;
    // The pillar's first node becomes node 6 because the room has taken nodes 0..5.
    b.add_room({-512, -512, 0}, {512, 512, 256}, 6);
    b.add_solid_box({-64, -64, 0}, {64, 64, 128});
    add_zones(b.model());
    return b.take();
}

// `heights` must hold at least one entry, or the room's interior would point at node 6, which
// would not exist.
map::Model room_with_shelves(const std::vector<float>& heights, float thickness) {
    BspBuilder b;
    const auto count = static_cast<std::int32_t>(heights.size());
    // Room walls are nodes 0..5, shelf k has nodes 6 + 6k.., the splits follow them.
    const std::int32_t first_split = 6 + 6 * count;
    b.add_room({-512, -512, 0}, {512, 512, 256}, count > 1 ? first_split : 6);
    for (const float z : heights) b.add_solid_box({-256, -256, z}, {256, 256, z + thickness});
    for (std::int32_t j = 0; j + 1 < count; ++j) {
        const auto at = static_cast<std::size_t>(j);
        // Midway between the top of shelf j and the underside of shelf j + 1: heights 64 and 160
        // with thickness 8 give (64 + 8 + 160) / 2 = 116.
        const float between = (heights[at] + thickness + heights[at + 1]) / 2.0f;
        // With three shelves, split 24 sends its front to split 25, and split 25 sends its front
        // to the last shelf, node 18.
        const std::int32_t above = j + 2 < count ? first_split + j + 1 : 6 + 6 * (j + 1);
        b.add_split({0, 0, 1}, between, 6 + 6 * j, above);
    }
    add_zones(b.model());
    return b.take();
}

map::Model stepped_room() {
    BspBuilder b;
    // Room walls are nodes 0..5, the platform 6..11, the step 12..17; the split at x = 0 that
    // keeps them apart is node 18.
    b.add_room({-512, -512, 0}, {512, 512, 256}, 18);
    b.add_solid_box({-512, -512, 0}, {-256, 512, 64});
    b.add_solid_box({128, -512, 0}, {512, 512, 16});
    // Points with x below 0 go to the platform's nodes from 6, the others to the step's nodes from
    // 12.
    b.add_split({1, 0, 0}, 0.0f, 6, 12);
    add_zones(b.model());
    return b.take();
}

map::Model ledge_room(float ceiling) {
    BspBuilder b;
    b.add_room({-512, -512, 0}, {512, 512, ceiling}, 6);
    b.add_solid_box({-512, -512, 0}, {-256, 512, 64});
    add_zones(b.model());
    auto& model = b.model();
    // Node 6 is the platform's +X face, the first face in box_faces order; `at` throws if the node
    // or surface is absent.
    model.surfaces.at(static_cast<std::size_t>(model.nodes.at(6).surface)).poly_flags |= 0x1000;
    return b.take();
}

map::Model ramp_room() {
    BspBuilder b;
    b.add_room({-512, -512, 0}, {512, 512, 256}, 6);
    // (-1, 0, 2) divided by √5 has unit length, and w = 0 because the slope holds the origin: at
    // (256, y, 128) the dot product is -256/√5 + 256/√5 = 0.
    const float s = std::sqrt(5.0f);
    const glm::vec3 slope{-1.0f / s, 0.0f, 2.0f / s};
    b.add_solid(
        {
            {slope, 0.0f, {{0, -128, 0}, {256, -128, 128}, {256, 128, 128}, {0, 128, 0}}},
            {{1, 0, 0}, 256, {{256, -128, 0}, {256, 128, 0}, {256, 128, 128}, {256, -128, 128}}},
            {{0, 1, 0}, 128, {{0, 128, 0}, {256, 128, 128}, {256, 128, 0}}},
            {{0, -1, 0}, 128, {{0, -128, 0}, {256, -128, 0}, {256, -128, 128}}},
            {{0, 0, -1}, 0, {{0, -128, 0}, {0, 128, 0}, {256, 128, 0}, {256, -128, 0}}},
        },
        {0, -128, 0}, {256, 128, 128});
    add_zones(b.model());
    return b.take();
}

namespace {

// A balanced tree of split planes over cells [c0, c1) × [r0, r1); returns its root node.
// Recursion here walks our own small integer ranges, not file data.
std::int32_t grid_tree(BspBuilder& b, int c0, int c1, int r0, int r1) {
    // A single cell gets a pillar: cell (1, 0) has centre (384, 128, 0) and box (352, 96, 0) to
    // (416, 160, 128). Cell ranges must be non-empty, so room_grid needs at least one column and
    // one row.
    constexpr float cell = 256.0f;
    if (c1 - c0 == 1 && r1 - r0 == 1) {
        const glm::vec3 centre{(static_cast<float>(c0) + 0.5f) * cell,
                               (static_cast<float>(r0) + 0.5f) * cell, 0.0f};
        return b.add_solid_box(centre + glm::vec3{-32, -32, 0}, centre + glm::vec3{32, 32, 128});
    }
    // The split node is pushed before its subtrees so that it takes the lower index (the root of
    // room_grid's tree is node 6); its plane and children are placeholders until the recursion
    // returns.
    const auto split = b.add_split({1, 0, 0}, 0.0f, -1, -1);
    std::int32_t back, front;
    glm::vec3 normal;
    float w;
    // Halves the longer side, columns on a tie: for 3 × 2 cells, mid = 1 puts column 0 behind x =
    // 256 and columns 1 and 2 in front.
    if (c1 - c0 >= r1 - r0) {
        const int mid = (c0 + c1) / 2;
        back = grid_tree(b, c0, mid, r0, r1);
        front = grid_tree(b, mid, c1, r0, r1);
        normal = {1, 0, 0};
        w = static_cast<float>(mid) * cell;
    } else {
        const int mid = (r0 + r1) / 2;
        back = grid_tree(b, c0, c1, r0, mid);
        front = grid_tree(b, c0, c1, mid, r1);
        normal = {0, 1, 0};
        w = static_cast<float>(mid) * cell;
    }
    // The reference is taken only now, because the recursive calls push nodes and could reallocate
    // the node list.
    auto& node = b.model().nodes[static_cast<std::size_t>(split)];
    node.plane = {normal.x, normal.y, normal.z, w};
    node.back = back;
    node.front = front;
    return split;
}

}  // namespace

map::Model room_grid(int columns, int rows) {
    BspBuilder b;
    const glm::vec3 max{static_cast<float>(columns) * 256.0f, static_cast<float>(rows) * 256.0f,
                        192.0f};
    // Interior index 6 is the first node grid_tree pushes: the root split, or the only pillar of a
    // 1 × 1 grid.
    b.add_room({0, 0, 0}, max, 6);
    grid_tree(b, 0, columns, 0, rows);
    add_zones(b.model());
    return b.take();
}

}  // namespace quorvel::support
