#pragma once

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include <optional>

namespace quorvel::physics {

// Closed-form tests between the simple collision shapes of actors. Heights are half heights
// and every shape is centred on its given centre. Invalid input (a non-finite coordinate, a
// negative or non-finite size) answers no overlap or no hit: queries never fail.

// One hit of a shape sweep: the fraction of the movement before contact (pulled back 1 unit
// along the movement) and the unit normal pointing from the obstacle towards the mover.
struct ShapeHit {
    float time = 0.0f;
    glm::vec3 normal{0.0f};
};

// Whether two upright cylinders overlap; touching cylinders do not.
[[nodiscard]] bool cylinders_overlap(glm::vec3 centre_a, glm::vec3 centre_b, float half_height_a,
                                     float radius_a, float half_height_b, float radius_b);

// Whether an axis-aligned box a overlaps box b, whose rotation columns are its axes in world
// space. Only b's three axes separate; touching boxes do not overlap.
[[nodiscard]] bool boxes_overlap(glm::vec3 centre_a, glm::vec3 half_extents_a, glm::vec3 centre_b,
                                 glm::vec3 half_extents_b, const glm::mat3& rotation_b);

// An upright cylinder moved from start to end against another upright cylinder. A mover that
// already overlaps the other gets no hit, so that overlapping actors can separate.
[[nodiscard]] std::optional<ShapeHit> sweep_cylinder(glm::vec3 start, glm::vec3 end,
                                                     glm::vec3 other_centre, float half_height,
                                                     float radius, float other_half_height,
                                                     float other_radius);

// An upright cylinder moved against an axis-aligned box. The caller has already checked its
// input for finiteness and sizes. A start overlap hits at time 0 only when moving inwards.
[[nodiscard]] std::optional<ShapeHit> sweep_cylinder_aabb(glm::vec3 start, glm::vec3 end,
                                                          glm::vec3 box_centre,
                                                          glm::vec3 box_half_extents,
                                                          float half_height, float radius);

// An axis-aligned box moved against an oriented box (rotation columns are its world axes).
// A start strictly inside, or touching, the grown box gets no hit.
[[nodiscard]] std::optional<ShapeHit> sweep_box(glm::vec3 start, glm::vec3 end,
                                                glm::vec3 half_extents, glm::vec3 other_centre,
                                                glm::vec3 other_half_extents,
                                                const glm::mat3& other_rotation);

}  // namespace quorvel::physics
