#pragma once

#include "physics/bsp.h"

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace quorvel::physics::fixture {

// A rotation of `degrees` about +Z, columns the rotated X, Y and Z axes.
inline glm::mat3 yaw(float degrees) {
    const float r = degrees * 3.14159265f / 180.0f;
    return glm::mat3{glm::vec3{std::cos(r), std::sin(r), 0.0f},
                     glm::vec3{-std::sin(r), std::cos(r), 0.0f}, glm::vec3{0.0f, 0.0f, 1.0f}};
}

// The collision model of a fixture, failing the test when it does not build.
inline BspCollision build(const map::Model& model) {
    auto built = BspCollision::from_model(model);
    EXPECT_TRUE(built) << built.error().message();
    return std::move(*built);
}

}  // namespace quorvel::physics::fixture
