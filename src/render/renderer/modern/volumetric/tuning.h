#pragma once

#include <cstdint>

#include <glm/vec4.hpp>

namespace quorvel::render {

// The fixed tuning of the volumetric light, set at construction and never changed.
struct VolumetricTuning {
    std::int32_t view_mode = 0;
    float intensity = 1.0f;
    float sun_elevation = 20.0f;
    float saturation = 1.5f;
    float anisotropy = 0.4f;
    float window_strength = 0.005f;
    float mote_radius = 2.0f;
    std::uint32_t mote_count = 128;
    float mote_brightness = 0.5f;
    float mote_drift = 20.0f;
    // x noise cell size (world units), y density scale, z amount of noise (0 none, 1 full),
    // w drift speed (world units per second).
    glm::vec4 haze{30.0f, 2.0f, 1.0f, 25.0f};
};

}  // namespace quorvel::render
