#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "runtime/value.h"
#include "runtime/world/execution/call.h"

namespace quorvel::world {

// Registers CompareGesture and CompareGesturePoint, which measure drawn points against the
// calling object's Points template.
void install_gesture_natives(NativeTable& natives);

// A point of a stroke in the plane of its first two coordinates.
struct GesturePoint {
    float x = 0;
    float y = 0;
};

// The template's first 1,024 points as a denser polyline: each point, then seven points
// evenly between it and the next; 8(m - 1) + 1 points for m of at least one.
[[nodiscard]] std::vector<GesturePoint> resample_gesture(std::span<const runtime::Vector> points);

// CompareGesture (426: a vector array and a tolerance, scored 0 to 1) or CompareGesturePoint
// (427: a vector's distance to the template, at most 1) against the template points.
// Errors: the natives' argument texts.
[[nodiscard]] std::expected<runtime::Value, std::string> gesture_native(
    std::uint16_t number, std::span<const runtime::Value> operands,
    std::span<const runtime::Vector> template_points);

}  // namespace quorvel::world
