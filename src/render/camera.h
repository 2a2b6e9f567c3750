#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "scene/render.h"

namespace quorvel::render {

// Render axes: the played game's point (X, Y, Z) is (Y, Z, -X) here (scene::to_render_axes),
// so y is up and the played game's +X is -z. This is the way back.
[[nodiscard]] constexpr glm::vec3 to_game_axes(const glm::vec3& render) {
    return {-render.z, render.x, render.y};
}

// One viewpoint of the renderer, filled by the game shell each frame from the player's view;
// every view and projection matrix is derived from it. Angles in radians.
struct Camera {
    glm::vec3 position{0.0f};  // eye, render axes
    float yaw = 0.0f;          // 0 looks along -z; positive turns towards +x
    float pitch = 0.0f;        // positive looks up (+y)
    float roll = 0.0f;         // about the viewing direction
    float fov_y = 1.5707964f;  // vertical field of view
    float near = 1.0f;
    float far = 65536.0f;

    // The unit viewing direction.
    [[nodiscard]] glm::vec3 forward() const;
    // The rolled up direction of the view.
    [[nodiscard]] glm::vec3 up() const;
    // World to view: looks along -z of view space with y up.
    [[nodiscard]] glm::mat4 view() const;
    // The eye and view matrix of this camera seen in a mirror through `plane_point` with
    // `plane_normal` (any length).
    struct Reflected {
        glm::vec3 position;
        glm::mat4 view;
    };
    [[nodiscard]] Reflected reflected_view(const glm::vec3& plane_point,
                                           const glm::vec3& plane_normal) const;
};

// An already derived view: where the eye is, its axes and its matrix. Mirrors and warp
// portals carry one into the next.
struct DerivedView {
    glm::vec3 position{0.0f};
    glm::vec3 forward{0.0f, 0.0f, -1.0f};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
    glm::mat4 view{1.0f};
};

// Right-handed perspective mapping depth 0 at `near` to 1 at `far`; aspect is width / height.
[[nodiscard]] glm::mat4 perspective(float fov_y, float aspect, float near, float far);

// The affine reflection about a plane; a zero or non-finite normal gives the identity.
[[nodiscard]] glm::mat4 reflection(const glm::vec3& plane_point, const glm::vec3& plane_normal);

// A derived view seen in a mirror: the position maps as a point, forward and up as directions,
// and the matrix becomes view x reflection. It mirrors handedness.
[[nodiscard]] DerivedView reflected_view(const DerivedView& view, const glm::vec3& plane_point,
                                         const glm::vec3& plane_normal);

// A derived view carried through a warp portal from the `source` warp zone's frame into the
// `destination`'s (frames in the played game's axes): the carried eye and axes, and the view
// matrix x the inverse of the frame map.
[[nodiscard]] DerivedView warp_view(const DerivedView& view,
                                    const scene::WarpCoordinates& source,
                                    const scene::WarpCoordinates& destination);

// The right-handed look-along matrix from `position` along `forward` with `up`.
[[nodiscard]] glm::mat4 look_along(const glm::vec3& position, const glm::vec3& forward,
                                   const glm::vec3& up);

}  // namespace quorvel::render
