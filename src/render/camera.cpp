/*
 * Derives the view, projection, mirror and portal matrices of the renderer from a camera's angles
 * and eye in render axes. Camera::forward and Camera::up feed look_along to give Camera::view;
 * reflection builds the plane mirror both reflected_view forms use, and warp_view carries a
 * derived view through a pair of warp zones.
 */
#include "render/camera.h"

#include "render/detail/math.h"

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include <cmath>

namespace quorvel::render {

using detail::normalize_or_zero;

glm::vec3 Camera::forward() const {
    // Unit length by construction: yaw 0, pitch 0 gives (0, 0, -1), and yaw π/2 gives (1, 0, 0),
    // as the yaw field describes.
    return {std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
}

glm::vec3 Camera::up() const {
    const glm::vec3 f = forward();
    const glm::vec3 right = normalize_or_zero(glm::cross(f, glm::vec3{0.0f, 1.0f, 0.0f}));
    glm::vec3 u0 = normalize_or_zero(glm::cross(right, f));
    if (u0 == glm::vec3{0.0f}) {
        // Looking straight up or down there is no horizon to take "up" from: use the heading,
        // which is where the top of the image points as the pitch approaches the vertical.
        const float toward = f.y >= 0.0f ? -1.0f : 1.0f;
        u0 = toward * glm::vec3{std::sin(yaw), 0.0f, -std::cos(yaw)};
    }
    // Rotates u0 about forward by roll with the unit quaternion (v, w) = (f·sin(roll/2),
    // cos(roll/2)); at roll 0, v is zero and w is 1, so u0 comes back unchanged.
    const glm::vec3 v = f * std::sin(roll / 2.0f);
    const float w = std::cos(roll / 2.0f);
    return u0 * (w * w - glm::dot(v, v)) + 2.0f * glm::dot(v, u0) * v +
           2.0f * w * glm::cross(v, u0);
}

glm::mat4 look_along(const glm::vec3& position, const glm::vec3& forward, const glm::vec3& up) {
    glm::vec3 s = normalize_or_zero(glm::cross(forward, up));
    if (s == glm::vec3{0.0f}) {
        // Up is parallel to forward (or missing): any side vector square to forward will do.
        s = normalize_or_zero(glm::cross(forward, glm::vec3{0.0f, 0.0f, 1.0f}));
        if (s == glm::vec3{0.0f}) s = {1.0f, 0.0f, 0.0f};
    }
    const glm::vec3 u = glm::cross(s, forward);
    glm::mat4 m{1.0f};
    // glm indexes columns, so s, u and -forward become the matrix rows, that is view-space x, y
    // and -z.
    m[0] = {s.x, u.x, -forward.x, 0.0f};
    m[1] = {s.y, u.y, -forward.y, 0.0f};
    m[2] = {s.z, u.z, -forward.z, 0.0f};
    m[3] = {-glm::dot(s, position), -glm::dot(u, position), glm::dot(forward, position), 1.0f};
    return m;
}

glm::mat4 Camera::view() const { return look_along(position, forward(), up()); }

glm::mat4 perspective(float fov_y, float aspect, float near, float far) {
    // The cotangent of the half angle: a 90-degree fov gives h = 1.
    const float h = 1.0f / std::tan(fov_y / 2.0f);
    const float w = h / aspect;
    glm::mat4 m{0.0f};
    m[0][0] = w;
    m[1][1] = h;
    // Depth z/w with w = -z: at z = -near this gives 0, and at z = -far it gives far/far = 1.
    m[2][2] = far / (near - far);
    m[2][3] = -1.0f;
    m[3][2] = near * far / (near - far);
    return m;
}

glm::mat4 reflection(const glm::vec3& plane_point, const glm::vec3& plane_normal) {
    const glm::vec3 n = normalize_or_zero(plane_normal);
    glm::mat4 m{1.0f};
    m[0] = {1.0f - 2.0f * n.x * n.x, -2.0f * n.x * n.y, -2.0f * n.x * n.z, 0.0f};
    m[1] = {-2.0f * n.x * n.y, 1.0f - 2.0f * n.y * n.y, -2.0f * n.y * n.z, 0.0f};
    m[2] = {-2.0f * n.x * n.z, -2.0f * n.y * n.z, 1.0f - 2.0f * n.z * n.z, 0.0f};
    // The translation p − R·p equals 2(n·p)n, which keeps every point of the plane fixed.
    const glm::vec3 reflected = glm::mat3{m} * plane_point;
    m[3] = glm::vec4{plane_point - reflected, 1.0f};
    return m;
}

Camera::Reflected Camera::reflected_view(const glm::vec3& plane_point,
                                         const glm::vec3& plane_normal) const {
    const glm::mat4 r = reflection(plane_point, plane_normal);
    // Reflecting world points before the unchanged view shows the mirrored scene.
    return {glm::vec3{r * glm::vec4{position, 1.0f}}, view() * r};
}

DerivedView reflected_view(const DerivedView& view, const glm::vec3& plane_point,
                           const glm::vec3& plane_normal) {
    const glm::mat4 r = reflection(plane_point, plane_normal);
    // Only the linear part, so forward and up are not shifted by the plane's offset.
    const glm::mat3 directions{r};
    return {glm::vec3{r * glm::vec4{view.position, 1.0f}}, directions * view.forward,
            directions * view.up, view.view * r};
}

DerivedView warp_view(const DerivedView& view, const scene::WarpCoordinates& source,
                      const scene::WarpCoordinates& destination) {
    const auto point = [&](const glm::vec3& p) {
        return scene::to_render_axes(source.transform_to(destination, to_game_axes(p)));
    };
    const auto direction = [&](const glm::vec3& v) {
        return scene::to_render_axes(source.transform_vector_to(destination, to_game_axes(v)));
    };
    // The columns are the carried render axes and origin; the inverse takes destination-side
    // points back before the old view applies.
    glm::mat4 frame{1.0f};
    frame[0] = glm::vec4{direction({1, 0, 0}), 0.0f};
    frame[1] = glm::vec4{direction({0, 1, 0}), 0.0f};
    frame[2] = glm::vec4{direction({0, 0, 1}), 0.0f};
    frame[3] = glm::vec4{point({0, 0, 0}), 1.0f};
    return {point(view.position), direction(view.forward), direction(view.up),
            view.view * glm::inverse(frame)};
}

}  // namespace quorvel::render
