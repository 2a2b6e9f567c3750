#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "map/decode.h"
#include "map/error.h"
#include "package/object.h"
#include "package/package.h"

namespace quorvel::map {

// A coordinate frame as stored: origin and three axes.
struct Coords {
    glm::vec3 origin{0.0f};
    glm::vec3 x_axis{0.0f};
    glm::vec3 y_axis{0.0f};
    glm::vec3 z_axis{0.0f};
};

// The MultiSkins slots an actor may set; a tag for a higher slot is ignored, so a damaged
// array index cannot grow the list without bound.
inline constexpr std::size_t max_multi_skins = 256;

// The actor properties scene loading reads, each absent until the property block supplies
// it; consumers apply their own defaults. Owns its data; nothing points into the package.
struct ActorProperties {
    std::optional<glm::vec3> location;
    std::optional<Rotator> rotation;
    std::optional<glm::vec3> pre_pivot;
    std::optional<glm::vec3> main_scale;
    std::optional<Coords> warp_coords;
    std::optional<float> draw_scale;
    std::optional<float> scale_glow;
    std::optional<float> opacity;
    std::optional<float> collision_height;
    std::optional<float> anim_frame;
    std::optional<float> anim_rate;
    std::optional<float> tex_u_pan_speed;
    std::optional<float> tex_v_pan_speed;
    std::optional<std::uint8_t> draw_type;
    std::optional<std::uint8_t> style;
    std::optional<std::uint8_t> physics;
    std::optional<std::uint8_t> collide_type;
    std::optional<std::uint8_t> ambient_glow;
    std::optional<std::uint8_t> light_type;
    std::optional<std::uint8_t> light_brightness;
    std::optional<std::uint8_t> light_hue;
    std::optional<std::uint8_t> light_saturation;
    std::optional<std::uint8_t> light_radius;
    std::optional<std::uint8_t> volume_radius;
    std::optional<bool> hidden;
    std::optional<bool> unlit;
    std::optional<bool> corona;
    std::optional<bool> collide_world;
    std::optional<bool> align_bottom;
    std::optional<bool> mesh_enviro_map;
    std::optional<package::ObjectReference> mesh;
    std::optional<package::ObjectReference> skel_anim;
    std::optional<package::ObjectReference> skin;
    std::vector<std::optional<package::ObjectReference>> multi_skins;  // slot by array index
    std::optional<package::ObjectReference> texture;
    std::optional<package::ObjectReference> default_texture;
    std::optional<package::ObjectReference> environment_map;
    std::optional<package::ObjectReference> brush;
    std::optional<std::string> anim_sequence;

    // Reads a tagged property block from the reader's position through its closing name;
    // later tags replace earlier ones. Errors: Package (a read past a value, a bad name).
    [[nodiscard]] static std::expected<ActorProperties, Error> decode(
        package::ObjectReader& reader);
};

// One actor export's properties with the index of the export they came from.
struct Actor {
    ActorProperties properties;
    std::size_t export_index = 0;

    // Decodes export `export_index` (its class is not checked). Errors: Package.
    [[nodiscard]] static std::expected<Actor, Error> decode(const package::Package& package,
                                                            std::size_t export_index);
};

}  // namespace quorvel::map
