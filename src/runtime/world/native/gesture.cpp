#include "runtime/world/native/gesture.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/checked.h"
#include "runtime/world/detail/refusal.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::world {

using runtime::Value;
using runtime::ValueKind;

namespace {

constexpr std::uint16_t compare_gesture = 426;
constexpr std::uint16_t compare_gesture_point = 427;

// Strokes and templates are looked at up to this many points, which bounds the quadratic
// nearest-point searches.
constexpr std::size_t max_gesture_points = 1024;
// Points between two template points, plus one.
constexpr int resample_steps = 8;
// Drawn points closer than this in both coordinates to a kept one add nothing.
constexpr float duplicate_distance = 0.001f;
// A drawn point with this third coordinate marks a gap in the stroke.
constexpr float skipped_point = -1.0f;
// Strokes of this many kept points or fewer are too short to trust.
constexpr std::size_t short_stroke = 9;
constexpr int short_stroke_penalty = 500;

using detail::refuse;

// The distance from `p` to the nearest point of `points`, never above 1: 1 for no points, and
// distances that are not numbers are passed over. Compared squared: the square root keeps the
// order, so the nearest point is the same.
float nearest_distance(GesturePoint p, std::span<const GesturePoint> points) {
    float best = 1.0f;
    for (const GesturePoint q : points) {
        const float dx = q.x - p.x;
        const float dy = q.y - p.y;
        const float squared = dy * dy + dx * dx;
        if (squared < best) best = squared;
    }
    return std::sqrt(best);
}

// A miss weight: rounded half away from zero, NaN as 0, at most `cap`.
std::int32_t weight(float value, std::int32_t cap) {
    return std::min(base::saturating_cast<std::int32_t>(std::round(value)), cap);
}

Value compare(std::span<const GesturePoint> drawn, std::span<const GesturePoint> resampled,
              float tolerance) {
    std::int64_t total = 0;
    std::int64_t misses = 0;
    // How well the drawing covers the template. A distance within the tolerance covers the
    // point, and so does any distance against a tolerance that is not a number.
    for (const GesturePoint t : resampled) {
        const float d = nearest_distance(t, drawn);
        if (!(d > tolerance)) {
            total += 2;
            continue;
        }
        const std::int32_t c = weight(d / (5 * tolerance) + 1, 2);
        total += c;
        misses += c;
    }
    // How far the drawing strays from the template.
    for (const GesturePoint p : drawn) {
        const float d = nearest_distance(p, resampled);
        if (!(d > tolerance)) continue;
        const std::int32_t c = weight(d / tolerance, 3);
        total += c;
        misses += c;
    }
    if (drawn.size() <= short_stroke) {
        total += short_stroke_penalty;
        misses += short_stroke_penalty;
    }
    if (total == 0) return Value::floating(0);
    const float score = 1.0f - static_cast<float>(misses) / static_cast<float>(total);
    return Value::floating(std::clamp(score, 0.0f, 1.0f));
}

}  // namespace

std::vector<GesturePoint> resample_gesture(std::span<const runtime::Vector> points) {
    const std::size_t m = std::min(points.size(), max_gesture_points);
    std::vector<GesturePoint> out;
    if (m == 0) return out;
    out.reserve((m - 1) * resample_steps + 1);
    for (std::size_t i = 0; i < m; ++i) {
        const runtime::Vector p = points[i];
        out.push_back({p.x, p.y});
        if (i + 1 == m) break;
        const runtime::Vector q = points[i + 1];
        for (int k = 1; k < resample_steps; ++k) {
            const float f = static_cast<float>(k) / resample_steps;
            out.push_back({(q.x - p.x) * f + p.x, (q.y - p.y) * f + p.y});
        }
    }
    return out;
}

std::expected<Value, std::string> gesture_native(std::uint16_t number,
                                                 std::span<const Value> operands,
                                                 std::span<const runtime::Vector> template_points) {
    if (number == compare_gesture_point) {
        if (operands.size() != 2 || operands[0].kind() != ValueKind::Vector ||
            operands[1].kind() != ValueKind::Float)
            return refuse(fmt::format("CompareGesturePoint expects a vector and float, found ({})",
                                      runtime::kind_list(operands)));
        const runtime::Vector p = *operands[0].get_if<ValueKind::Vector>();
        return Value::floating(nearest_distance({p.x, p.y}, resample_gesture(template_points)));
    }
    if (operands.size() != 2 || operands[0].kind() != ValueKind::Array ||
        operands[1].kind() != ValueKind::Float)
        return refuse(fmt::format("CompareGesture expects a vector array and float, found ({})",
                                  runtime::kind_list(operands)));
    const auto& elements = *operands[0].get_if<ValueKind::Array>();
    std::vector<GesturePoint> drawn;
    for (std::size_t i = 0; i < std::min(elements.size(), max_gesture_points); ++i) {
        const auto* v = elements[i].get_if<ValueKind::Vector>();
        if (!v) return refuse("CompareGesture input array contains a non-vector");
        if (v->z == skipped_point) continue;
        const bool duplicate = std::ranges::any_of(drawn, [&](GesturePoint kept) {
            return std::fabs(v->x - kept.x) < duplicate_distance &&
                   std::fabs(v->y - kept.y) < duplicate_distance;
        });
        if (!duplicate) drawn.push_back({v->x, v->y});
    }
    return compare(drawn, resample_gesture(template_points),
                   *operands[1].get_if<ValueKind::Float>());
}

std::expected<std::vector<runtime::Vector>, std::string> ScriptRuntime::gesture_points(
    const ResolvedObject& class_object, const PropertyMap& properties) {
    const auto stored = QUORVEL_TRY(texted(instance_property(class_object, properties, "Points")));
    std::vector<runtime::Vector> points;
    if (!stored) return points;
    const auto take = [&points](const Value* element) {
        if (const auto* v = element ? element->get_if<ValueKind::Vector>() : nullptr)
            points.push_back(*v);
    };
    if (const auto* elements = stored->get_if<StoredArray>()) {
        for (const auto& element : *elements) take(element.get_if<Value>());
    } else if (const auto* value = stored->get_if<Value>()) {
        if (const auto* array = value->get_if<ValueKind::Array>())
            for (const auto& element : *array) take(&element);
    }
    return points;
}

void install_gesture_natives(NativeTable& natives) {
    for (const std::uint16_t number : {compare_gesture, compare_gesture_point})
        natives.set(number, [](ScriptRuntime& world, const NativeContext& context,
                               std::span<const Value> arguments)
                                -> std::expected<Value, std::string> {
            const auto points =
                QUORVEL_TRY(world.gesture_points(context.class_object, context.properties));
            return gesture_native(context.number, arguments, points);
        });
}

}  // namespace quorvel::world
