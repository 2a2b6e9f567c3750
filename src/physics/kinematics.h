#pragma once

#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>

namespace quorvel::physics {

// Pure functions of vectors, rotators and scalars behind the physics step, the latent
// movement commands and the actor moves: curves, rotator blends, turning, braking, the roll of
// a moving pawn, sliding along walls and the trace points of a mount. They touch no world.
// Float-to-integer conversions truncate toward zero and saturate (NaN gives 0) unless a
// function says it rounds; rounding goes to the nearest integer, ties to even.

// A rotation in units of 65,536 per turn.
struct Rotator {
    std::int32_t pitch = 0;
    std::int32_t yaw = 0;
    std::int32_t roll = 0;

    friend bool operator==(const Rotator&, const Rotator&) = default;
};

// The cubic Bézier curve through control points p0..p3 at t, and its derivative.
[[nodiscard]] glm::vec3 bezier_vector(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 p3,
                                      float t);
[[nodiscard]] glm::vec3 bezier_tangent(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 p3,
                                       float t);

// The smooth blend of four interpolation points with the weights (1 − u²/4)² at u = t + 1, t,
// t − 1 and t − 2, normalised by their sum. It does not pass through p1 at t = 0.
[[nodiscard]] glm::vec3 spline_vector(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 p3,
                                      float t);
// The same weights per rotator component, each weighted term converted to an integer.
[[nodiscard]] Rotator spline_rotator(Rotator r0, Rotator r1, Rotator r2, Rotator r3, float t);

// a·(1 − t) + b·t per component as plain integers: no wrap-around at a full turn.
[[nodiscard]] Rotator lerp_rotator(Rotator a, Rotator b, float t);

// One angle turned toward `desired` by at most `rate` the short way round; the result lies in
// 0..65535. A half turn goes down when desired ≥ current (mod 65,536), up otherwise.
[[nodiscard]] std::int32_t turn_to_shortest(std::int32_t current, std::int32_t desired,
                                            std::int32_t rate);

// The next roll of a pawn leaning into its turns: toward a target set by the sideways part of
// `velocity` (along the rotation's Y axis `y_axis`), limited to ±maximum_roll, eased by delta.
[[nodiscard]] std::int32_t pawn_roll(std::int32_t roll, glm::vec3 velocity, glm::vec3 y_axis,
                                     std::int32_t maximum_roll, float acceleration_rate,
                                     float delta);

// The unit direction of one MoveTo step, or none when the destination counts as reached (or
// the move has timed out, remaining < 0). Walking ignores height and stops within 16 units.
[[nodiscard]] std::optional<glm::vec3> move_to_direction(bool walking, glm::vec3 to_target,
                                                         glm::vec3 velocity, float remaining);

// Ground friction without acceleration: the speed drops by 2·friction·speed·delta, and a
// velocity slower than 10 units per second stops.
[[nodiscard]] glm::vec3 brake_ground_velocity(glm::vec3 velocity, float friction, float delta);

// The rest of a move slid along the wall it hit, or none when nothing is left or the slide
// would turn back against the move.
[[nodiscard]] std::optional<glm::vec3> smooth_remaining_delta(glm::vec3 delta, glm::vec3 normal,
                                                              float time);

// The slide after a second wall: along the crease of two walls that meet at 90 degrees or
// sharper, else along the new wall, never against the desired direction.
[[nodiscard]] glm::vec3 two_wall_adjust(glm::vec3 delta, glm::vec3 normal,
                                        glm::vec3 previous_normal, glm::vec3 desired,
                                        float time);

// The three points a mount test traces through: up by the maximum mount height, over the
// ledge into the wall, and down again.
struct MountTrace {
    glm::vec3 start{0.0f};
    glm::vec3 middle{0.0f};
    glm::vec3 end{0.0f};
};
[[nodiscard]] MountTrace mount_trace_points(glm::vec3 location, glm::vec3 wall_normal,
                                            float collision_radius, float maximum_mount_height);

}  // namespace quorvel::physics
