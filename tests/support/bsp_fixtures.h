#pragma once

#include "map/model.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace quorvel::support {

// Builds decoded BSP models in memory for collision, movement and scene tests: nodes with
// their polygons, surfaces and zones, and the leaf-hull stream of the solid regions.
//
// The trees follow the data's conventions: the front of a dividing plane is empty, the back
// solid. A solid convex region is a chain of its face nodes linked through back children,
// the last back child the solid leaf, its hull owned by the last node. A room is a chain of
// inward-facing nodes linked through front children, each back child a solid leaf with a hull.
class BspBuilder {
public:
    // One face: the outward plane of the solid (normal, and w = normal·point) and its polygon.
    struct Face {
        glm::vec3 normal;
        float w;
        std::vector<glm::vec3> polygon;
    };

    // Adds a node for the face with its own surface; children none, zones (0 behind, 1 front).
    std::int32_t add_node(const Face& face);
    // Adds a node without a polygon, which does not divide empty from solid space.
    std::int32_t add_split(glm::vec3 normal, float w, std::int32_t back, std::int32_t front);
    void set_children(std::int32_t node, std::int32_t back, std::int32_t front);
    // Appends a hull owned by `node`: its plane entries (node index, | 0x40000000 to flip),
    // the terminator and the six bounds.
    void add_hull(std::int32_t node, std::initializer_list<std::int32_t> plane_entries,
                  glm::vec3 min, glm::vec3 max);
    void add_hull(std::int32_t node, const std::vector<std::int32_t>& plane_entries,
                  glm::vec3 min, glm::vec3 max);

    // A solid convex region from its outward faces; returns its first node.
    std::int32_t add_solid(const std::vector<Face>& faces, glm::vec3 min, glm::vec3 max);
    // A solid axis-aligned box; returns its first node.
    std::int32_t add_solid_box(glm::vec3 min, glm::vec3 max);
    // The walls of a room with interior [min, max], `thickness` units of solid around it; the
    // interior continues at node `inside` (negative: an empty leaf). Returns its first node.
    std::int32_t add_room(glm::vec3 min, glm::vec3 max, std::int32_t inside,
                          float thickness = 64.0f);

    map::Model& model() { return m_model; }
    [[nodiscard]] map::Model take() { return std::move(m_model); }

private:
    map::Model m_model;
};

// The faces of an axis-aligned box, outward, in the order +X, −X, +Y, −Y, +Z, −Z.
[[nodiscard]] std::vector<BspBuilder::Face> box_faces(glm::vec3 min, glm::vec3 max);

// A box room: interior [-512, 512] × [-512, 512] × [0, 256]. Nodes 0..5 are the floor,
// ceiling, −X, +X, −Y and +Y walls, each facing into the room.
[[nodiscard]] map::Model box_room();

// The box room with a pillar [-64, 64] × [-64, 64] × [0, 128] in its middle; the pillar's
// faces are nodes 6..11 in the order of box_faces.
[[nodiscard]] map::Model room_with_pillar();

// A box room `ceiling` high with a ledge to climb: a platform [-512, -256] × [-512, 512] ×
// [0, 64] whose +X face (node 6) carries the ledge poly flag 0x1000.
[[nodiscard]] map::Model ledge_room(float ceiling = 256.0f);

// The box room with a ramp rising along +X from (0, y, 0) to (256, y, 128) for |y| <= 128;
// node 6 is the slope (normal (-1, 0, 2)/√5), then its +X back, ±Y sides and bottom.
[[nodiscard]] map::Model ramp_room();

// The box room with thin shelves [-256, 256] × [-256, 256], `thickness` thick, their
// undersides at `heights` (ascending, at least one), kept apart by non-dividing split planes
// halfway between them.
[[nodiscard]] map::Model room_with_shelves(const std::vector<float>& heights, float thickness);

// The box room as a walking course: a step [128, 512] × [-512, 512] × [0, 16] on the +X side
// and a platform [-512, -256] × [-512, 512] × [0, 64] on the −X side, with a ledge at x = −256.
[[nodiscard]] map::Model stepped_room();

// A room of columns × rows cells of 256 × 256 units, each cell with a pillar of 64 × 64 × 128
// at its centre, the cells separated by a balanced tree of non-dividing split planes. Cell
// (i, j) spans x from 256·i, y from 256·j; the interior is 192 high.
[[nodiscard]] map::Model room_grid(int columns, int rows);

}  // namespace quorvel::support
