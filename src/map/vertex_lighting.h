#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "map/bsp.h"
#include "map/model.h"

namespace quorvel::map {

// One level light as actor vertex lighting sees it.
struct VertexLight {
    std::size_t export_index = 0;  // the light actor's export: its identity
    glm::vec3 location{0.0f};
    glm::vec3 color{0.0f};  // at the current brightness
    float radius = 0.0f;    // world units
    std::uint8_t light_hue = 0;
    std::uint8_t light_saturation = 255;
    std::uint8_t light_effect = 0;
    bool dark_light = false;  // subtracts instead of adding
};

// The lights and ambient colours that reach one actor; built per actor, owned by the caller.
struct ActorVertexLighting {
    std::vector<VertexLight> lights;
    glm::vec3 ambient{0.0f};  // zone ambient plus glow
    float scale_glow = 1.0f;

    // The colour of a vertex; with `unlit`, the ambient alone. Channels are not clamped: dark
    // lights can drive them below zero.
    [[nodiscard]] glm::vec3 color(const glm::vec3& position, const glm::vec3& normal,
                                  bool unlit) const;
};

// A level's lights and ambient colours, gathered once per level by Model::vertex_lighting and
// owned by scene loading for the level's lifetime. Its size follows the file, one colour per
// stored zone and one light per distinct light export, so it needs no budget of its own.
struct VertexLighting {
    std::vector<glm::vec3> zone_ambients;  // one per zone of the model
    std::vector<VertexLight> lights;       // in the order of the model's light list
    glm::vec3 level_ambient{0.0f};

    // The lights that reach an actor at `position` (in range and not hidden behind solid
    // polygons) and its ambient. `ambient_glow` 255 stands for a fixed glow of 0.2.
    [[nodiscard]] ActorVertexLighting for_actor(const Model& model, const glm::vec3& position,
                                                std::uint8_t ambient_glow,
                                                float scale_glow) const;

    // Recolours every light of that export for a new brightness; true when a colour changed.
    bool set_light_brightness(std::size_t light_export_index, std::uint8_t brightness);
};

// The distance along `direction` at which the segment from `origin` of length `length` hits
// the triangle (either face), or nothing.
[[nodiscard]] std::optional<float> ray_triangle(const glm::vec3& origin,
                                                const glm::vec3& direction, const glm::vec3& a,
                                                const glm::vec3& b, const glm::vec3& c,
                                                float length);

// The leaves a sphere touches, each once, in the order the tree walk reaches them, and whether
// the walk covered the tree. Links that loop back use up its step budget (two steps a node):
// the walk then stops and says the list is partial.
struct SphereLeaves {
    std::vector<std::size_t> leaves;
    bool complete = true;  // false: damaged links ended the walk early
};

// As below, with the walk's completeness. No leaves for a radius that is not finite and positive.
[[nodiscard]] SphereLeaves bsp_sphere_walk(std::span<const BspNode> nodes,
                                           const glm::vec3& center, float radius);

// The leaves of bsp_sphere_walk alone: a partial list on a damaged tree. Callers that must
// tell a partial list apart use bsp_sphere_walk.
[[nodiscard]] std::vector<std::size_t> bsp_sphere_leaves(std::span<const BspNode> nodes,
                                                         const glm::vec3& center, float radius);

}  // namespace quorvel::map
