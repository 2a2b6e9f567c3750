#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "support/map_writer.h"

namespace quorvel::support {

// The six ways a face of the level's shell can look: along +X, -X, +Y, -Y, +Z or -Z, the side
// its empty space lies on.
enum class Facing : std::uint8_t { PosX, NegX, PosY, NegY, PosZ, NegZ };

[[nodiscard]] constexpr std::uint8_t facing_bit(Facing f) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(f));
}
inline constexpr std::uint8_t any_facing = 0x3F;
inline constexpr std::uint8_t wall_facings = 0x0F;

// How one face of the shell is drawn and lit.
struct FaceStyle {
    std::int32_t texture = 0;  // stored reference in the map package; 0 for none
    std::uint32_t poly_flags = 0;
    float texels_per_unit = 1.0f;  // length of the texture axes
    float lightmap_texel = 0.0f;   // world units per lightmap texel; 0 for no lightmap
};

// A light as the lightmaps and the corona test of the leaves see it.
struct BoxLight {
    std::int32_t actor = 0;  // stored reference of the light actor in the map
    glm::vec3 location{0.0f};
    float radius = 0.0f;  // (LightRadius + 1) * 25 world units
};

// A small level compiler for levels made of axis-aligned rooms: the boxes given are empty, the
// rest of space is solid. It builds the BSP model the played game's levels carry: a tree whose
// dividing nodes hold the shell's polygons (the front of every node is empty, its back solid),
// coplanar chains, convex hulls of the solid leaves for collision, zones and convex leaves with
// the lights that reach them, and one lightmap per polygon with shadow masks traced through
// the rooms. Everything is computed from the grid of the boxes' coordinates, so the same input
// gives the same model, byte for byte.
class BoxLevel {
public:
    // An empty box in `zone` (1 and up). Boxes of different zones must not touch.
    void room(glm::vec3 min, glm::vec3 max, std::int32_t zone);
    // How faces look: the last rule whose box holds a face's centre and whose facing mask has
    // the face's facing decides. The first rule should cover everything.
    void style(glm::vec3 min, glm::vec3 max, std::uint8_t facings, FaceStyle style);
    void light(BoxLight light) { m_lights.push_back(light); }

    // Whether a point lies in one of the rooms.
    [[nodiscard]] bool empty_at(glm::vec3 p) const;
    // Whether the segment stays in the rooms.
    [[nodiscard]] bool clear(glm::vec3 a, glm::vec3 b) const;

    // The model, with zone z's actor `zone_actors[z]` (zone 0 is the solid space).
    [[nodiscard]] ModelSpec build(const std::vector<std::int32_t>& zone_actors) const;

private:
    struct Room {
        glm::vec3 min, max;
        std::int32_t zone;
    };
    struct StyleRule {
        glm::vec3 min, max;
        std::uint8_t facings;
        FaceStyle style;
    };

    std::vector<Room> m_rooms;
    std::vector<StyleRule> m_styles;
    std::vector<BoxLight> m_lights;
};

}  // namespace quorvel::support
