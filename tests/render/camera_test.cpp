#include "render/camera.h"

#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

namespace quorvel::render {
namespace {

constexpr float pi = std::numbers::pi_v<float>;

void expect_near(const glm::vec3& got, const glm::vec3& want, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

void expect_near(const glm::mat4& got, const glm::mat4& want, float tolerance = 1e-4f) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(got[c][r], want[c][r], tolerance) << c << "," << r;
}

bool finite(const glm::mat4& m) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r])) return false;
    return true;
}

TEST(Camera, LooksAlongMinusZFromTheOrigin) {
    const Camera camera{};
    expect_near(camera.view(), glm::mat4{1.0f});
    expect_near(camera.forward(), {0, 0, -1});
    // The view matrix moves the eye to the origin and its forward onto -z.
    const Camera moved{.position = {3, 4, 5}, .yaw = pi / 2};
    const glm::mat4 view = moved.view();
    expect_near(glm::vec3{view * glm::vec4{3, 4, 5, 1}}, {0, 0, 0});
    expect_near(glm::vec3{view * glm::vec4{4, 4, 5, 1}}, {0, 0, -1});  // yaw pi/2 looks at +x
}

TEST(Camera, RollTurnsTheUpVector) {
    expect_near(Camera{.roll = pi}.up(), {0, -1, 0});
    expect_near(Camera{.roll = pi / 2}.up(), {1, 0, 0});
    // Roll keeps up perpendicular to forward at any heading.
    const Camera turned{.yaw = 0.7f, .pitch = 0.3f, .roll = 1.1f};
    EXPECT_NEAR(glm::dot(turned.up(), turned.forward()), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::length(turned.up()), 1.0f, 1e-5f);
}

TEST(Camera, ViewStaysFiniteLookingStraightUpOrDown) {
    for (const float pitch : {pi / 2, -pi / 2}) {
        SCOPED_TRACE(pitch);
        EXPECT_TRUE(finite(Camera{.yaw = 0.4f, .pitch = pitch}.view()));
    }
    Camera upward{.yaw = 0.0f, .pitch = pi / 2};
    const glm::vec3 up = upward.up();
    EXPECT_NEAR(glm::length(up), 1.0f, 1e-5f);
    EXPECT_NEAR(glm::dot(up, upward.forward()), 0.0f, 1e-5f);
    // A derived view whose forward is exactly its up vector still gets a finite matrix.
    EXPECT_TRUE(finite(look_along({1, 2, 3}, {0, 1, 0}, {0, 1, 0})));
    EXPECT_TRUE(finite(look_along({1, 2, 3}, {0, -1, 0}, {0, 0, 0})));
}

TEST(Camera, ProjectionMapsNearToZeroAndFarToOne) {
    const glm::mat4 p = perspective(pi / 2, 2.0f, 1.0f, 100.0f);
    const auto depth = [&](float distance) {
        const glm::vec4 clip = p * glm::vec4{0, 0, -distance, 1};
        return clip.z / clip.w;
    };
    EXPECT_NEAR(depth(1.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(depth(100.0f), 1.0f, 1e-6f);
    const glm::vec4 edge = p * glm::vec4{2, 1, -1, 1};  // aspect 2, 90 degrees: the corner
    EXPECT_NEAR(edge.x / edge.w, 1.0f, 1e-6f);
    EXPECT_NEAR(edge.y / edge.w, 1.0f, 1e-6f);
}

TEST(Camera, ReflectingTwiceIsTheIdentity) {
    const Camera camera{.position = {10, 20, 30}, .yaw = 0.3f, .pitch = -0.2f, .roll = 0.1f};
    const glm::vec3 point{5, 0, 2};
    const glm::vec3 normal{1, 2, 0.5f};  // not unit length
    const DerivedView start{camera.position, camera.forward(), camera.up(), camera.view()};
    const DerivedView once = reflected_view(start, point, normal);
    const DerivedView twice = reflected_view(once, point, normal);
    expect_near(twice.position, start.position, 1e-4f);
    expect_near(twice.forward, start.forward);
    expect_near(twice.up, start.up);
    expect_near(twice.view, start.view);
    // The camera's own form agrees with the derived one.
    const auto mirrored = camera.reflected_view(point, normal);
    expect_near(mirrored.position, once.position, 1e-4f);
    expect_near(mirrored.view, once.view);
    // A point on the plane stays where it is; the eye lands on the far side.
    const glm::mat4 r = reflection(point, normal);
    expect_near(glm::vec3{r * glm::vec4{point, 1}}, point);
    EXPECT_LT(glm::dot(once.position - point, normal) * glm::dot(start.position - point, normal),
              0.0f);
}

TEST(Camera, WarpCarriesTheViewAndComesBack) {
    // Two warp zones: the destination is turned a quarter about the vertical and moved.
    const scene::WarpCoordinates source{{100, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const scene::WarpCoordinates destination{{0, 500, 20}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    const Camera camera{.position = {10, 20, 30}, .yaw = 0.3f, .pitch = -0.2f, .roll = 0.1f};
    const DerivedView start{camera.position, camera.forward(), camera.up(), camera.view()};
    const DerivedView there = warp_view(start, source, destination);
    // The carried matrix is the view of the carried eye: it maps that eye to the origin and
    // the carried forward onto -z.
    expect_near(glm::vec3{there.view * glm::vec4{there.position, 1}}, {0, 0, 0}, 1e-3f);
    expect_near(glm::vec3{there.view * glm::vec4{there.position + there.forward, 1}},
                {0, 0, -1}, 1e-3f);
    expect_near(there.view, look_along(there.position, there.forward, there.up), 1e-3f);
    // The eye moves in the played game's axes, as the scene's warp transform moves points.
    expect_near(to_game_axes(there.position),
                source.transform_to(destination, to_game_axes(camera.position)), 1e-3f);
    const DerivedView back = warp_view(there, destination, source);
    expect_near(back.position, start.position, 1e-3f);
    expect_near(back.forward, start.forward);
    expect_near(back.up, start.up);
    expect_near(back.view, start.view, 1e-3f);
}

TEST(Camera, ZeroNormalReflectsNothing) {
    expect_near(reflection({1, 2, 3}, {0, 0, 0}), glm::mat4{1.0f});
    const float nan = std::nanf("");
    expect_near(reflection({1, 2, 3}, {nan, 0, 0}), glm::mat4{1.0f});
}

}  // namespace
}  // namespace quorvel::render
