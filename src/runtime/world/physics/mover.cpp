/*
 * Advances a Mover brush's keyframe interpolation by one tick. tick_moving_brush, reached through
 * detail::moving_brush_step, first records OldLocation. While bInterpolating holds, it drives
 * PhysAlpha toward 1 at PhysRate and moves the brush from OldPos/OldRot toward
 * BasePos+KeyPos[KeyNum] and BaseRot+KeyRot through try_move_actor_inner. With bCollideWorld set
 * and a zone that has gravity, each pass first drops the brush and shifts KeyPos and OldPos by the
 * drop, so the glide goes on from the new spot and may take another pass with leftover time.
 * Reaching the end fires InterpolateEnd, while a blocked move stops the glide, and Velocity is
 * finally derived from the whole tick's travel.
 */
#include "runtime/world/script_runtime.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/checked.h"
#include "runtime/world/detail/movement_math.h"
#include "runtime/world/detail/physics_modes.h"
#include "runtime/world/detail/movement_modes.h"

namespace quorvel::world {

namespace {

using runtime::Rotator;
using runtime::Value;
using runtime::Vector;
using detail::add;
using detail::dot;
using detail::scale;
using detail::sub;

// Movers have eight keyframes; a larger KeyNum means the last.
constexpr std::uint8_t last_key = 7;
// A glide goes on past its end only after a gravity drop; each pass of one slice either ends
// it or spends strictly less time, and this bounds the passes all the same.
constexpr std::size_t max_glide_passes = 64;

using detail::vector_value;

// Formats text for the mover trace lines.
std::string vector_text(Vector v) { return fmt::format("({}, {}, {})", v.x, v.y, v.z); }

template <typename T>
std::string optional_text(const std::optional<T>& value) {
    // Gives "Some(x)" or "None".
    return value ? fmt::format("Some({})", *value) : std::string{"None"};
}

// Computes a + b − c in unsigned arithmetic so overflow wraps modulo 2³² instead of being
// undefined; it is used for base + key − old rotator components.
std::int32_t wrapping_sum(std::int32_t a, std::int32_t b, std::int32_t c) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) +
                                     static_cast<std::uint32_t>(b) -
                                     static_cast<std::uint32_t>(c));
}

// Wrapping int32 addition done through uint32, the same way as wrapping_sum.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) +
                                     static_cast<std::uint32_t>(b));
}

// Shifts KeyPos[key] by `by`, writing the array back whole.
std::expected<void, std::string> shift_key_position(ScriptRuntime& world,
                                                    const ResolvedObject& class_object,
                                                    PropertyMap& properties, std::size_t key,
                                                    Vector by) {
    // The whole KeyPos array is fetched, one element is replaced, and the array is written back.
    StoredValue stored = QUORVEL_TRY(world.required_actor_property(class_object, properties,
                                                                   "KeyPos"));
    auto* elements = stored.get_if<StoredArray>();
    if (!elements)
        return std::unexpected(fmt::format("actor property KeyPos is {}", debug_text(stored)));
    const runtime::Vector* position = nullptr;
    // A key beyond the array, or an element that is not a vector, yields an error and changes
    // nothing.
    if (key < elements->size())
        if (auto* value = (*elements)[key].get_if<Value>())
            position = value->get_if<runtime::ValueKind::Vector>();
    if (!position)
        return std::unexpected(
            fmt::format("actor property KeyPos[{}] is missing or invalid", key));
    (*elements)[key] = StoredValue{vector_value(add(*position, by))};
    return world.set_actor_stored(class_object, properties, "KeyPos", std::move(stored));
}

}  // namespace

namespace detail {

ModeResult moving_brush_step(ScriptRuntime& world, ActorIndex actor,
                             const ResolvedObject& class_object, PropertyMap& properties,
                             ActorActions& actions, float dt) {
    return world.tick_moving_brush(actor, class_object, properties, actions, dt);
}

}  // namespace detail

std::expected<void, std::string> ScriptRuntime::tick_moving_brush(
    ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
    ActorActions& actions, float dt) {
    // Classes not named Mover return untouched; a failed class lookup is an error.
    const auto mover = class_has_name(class_object, "Mover");
    if (!mover) return std::unexpected(mover.error().to_string());
    if (!*mover) return {};
    // Translates by the given amount with no rotation change, recording side effects in actions.
    const auto move = [&](Vector by) {
        return try_move_actor_inner(actor, class_object, by, std::nullopt, false, properties,
                                    &actions);
    };
    const Vector start = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
    // OldLocation is written before any move, even on ticks that then return early.
    QUORVEL_TRY(set_actor_value(class_object, properties, "OldLocation", vector_value(start)));
    // A resting mover has its Velocity zeroed, but only when dt is positive.
    if (!QUORVEL_TRY(actor_bool(class_object, properties, "bInterpolating"))) {
        if (dt > 0)
            QUORVEL_TRY(set_actor_value(class_object, properties, "Velocity",
                                        Value::vector(0, 0, 0)));
        return {};
    }
    // With dt not positive nothing moves and Velocity is left alone.
    if (!(dt > 0)) return {};
    // Time is the slice for the current pass; passes after a fall use the leftover time instead.
    float time = dt;
    for (std::size_t pass = 0; pass < max_glide_passes; ++pass) {
        if (!QUORVEL_TRY(actor_bool(class_object, properties, "bInterpolating"))) break;
        bool fell = false;
        if (QUORVEL_TRY(actor_bool(class_object, properties, "bCollideWorld"))) {
            const Vector here = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
            const auto zone = QUORVEL_TRY(zone_physics(here, actor, properties));
            // A zero gravity vector means no drop this pass.
            if (zone && (zone->gravity.x != 0 || zone->gravity.y != 0 || zone->gravity.z != 0)) {
                const Vector g = zone->gravity;
                const Vector v = QUORVEL_TRY(actor_vector(class_object, properties, "Velocity"));
                QUORVEL_TRY(set_actor_value(class_object, properties, "Velocity",
                                            vector_value(add(v, scale(g, time)))));
                // The drop is expressed as a multiple of g: the projection of the old v onto g
                // times t, plus ½t². For example, v = (0, 0, −100), g = (0, 0, −1000) and t = 0.1
                // give 0.015, a fall of 15 units (10 from v and 5 from gravity).
                const float along = dot(v, g) / dot(g, g) * time + 0.5f * time * time;
                const MovementHit hit = QUORVEL_TRY(move(scale(g, along)));
                const Vector now = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
                const Vector dropped = sub(now, here);
                // A drop counts only if the move made progress and the location really changed.
                if (hit.time > 0 && (dropped.x != 0 || dropped.y != 0 || dropped.z != 0)) {
                    // The glide goes on from where the mover fell to.
                    const std::uint8_t key = std::min(
                        QUORVEL_TRY(actor_byte(class_object, properties, "KeyNum")), last_key);
                    QUORVEL_TRY(shift_key_position(*this, class_object, properties, key,
                                                   dropped));
                    const Vector old = QUORVEL_TRY(actor_vector(class_object, properties,
                                                                "OldPos"));
                    QUORVEL_TRY(set_actor_value(class_object, properties, "OldPos",
                                                vector_value(add(old, dropped))));
                    fell = true;
                }
                // A move blocked at once against a surface bases the mover on the actor it hit, or
                // else on level_info. The base is cleared when neither maps to an id.
                if (hit.time == 0 && (hit.normal.x != 0 || hit.normal.y != 0 ||
                                      hit.normal.z != 0)) {
                    std::optional<ObjectId> base;
                    const auto named = hit.actor ? std::optional{*hit.actor} : level_info;
                    if (named)
                        if (const auto id = actor_ids.find(*named); id != actor_ids.end())
                            base = id->second;
                    QUORVEL_TRY(set_actor_base(actor, class_object, properties, base, actions));
                }
            }
        }
        const float rate = QUORVEL_TRY(actor_float_any(class_object, properties, "PhysRate"));
        // A PhysRate that is not positive, or is NaN, ends the loop without an interpolating move.
        if (!(rate > 0)) break;
        const float a0 = QUORVEL_TRY(actor_float_any(class_object, properties, "PhysAlpha"));
        // Alpha overshooting 1 is clamped, and the surplus becomes leftover time only if alpha
        // started below 1. For example, a0 = 0.9, rate = 2 and time = 0.1 give a1 = 1.1, then
        // leftover 0.05 and a1 = 1.
        float a1 = a0 + time * rate;
        float leftover = 0;
        if (a1 > 1) {
            if (a0 < 1) leftover = (a1 - 1) / rate;
            a1 = 1;
        }
        // MoverGlideType 1 eases with smoothstep 3a² − 2a³, so 0.25 maps to 0.15625 and 0.5 stays
        // 0.5. Any other type is linear.
        const float glide =
            QUORVEL_TRY(actor_byte(class_object, properties, "MoverGlideType")) == 1
                ? a1 * a1 * (3 - 2 * a1)
                : a1;
        const std::uint8_t key =
            std::min(QUORVEL_TRY(actor_byte(class_object, properties, "KeyNum")), last_key);
        const Vector old_position = QUORVEL_TRY(actor_vector(class_object, properties, "OldPos"));
        const Vector base_position =
            QUORVEL_TRY(actor_vector(class_object, properties, "BasePos"));
        const Vector key_position = QUORVEL_TRY(actor_array_vector(class_object, properties, key));
        // The target is absolute: OldPos plus glide times the way to BasePos+KeyPos, so glide 1
        // lands on the keyframe.
        const Vector target =
            add(old_position, scale(sub(add(base_position, key_position), old_position), glide));
        const Rotator old_rotation = QUORVEL_TRY(actor_rotator(class_object, properties, "OldRot"));
        const Rotator base_rotation =
            QUORVEL_TRY(actor_rotator(class_object, properties, "BaseRot"));
        const Rotator key_rotation = QUORVEL_TRY(actor_array_rotator(class_object, properties,
                                                                     key));
        // Each rotation component is the wrapped base + key − old, scaled by glide and saturated
        // into int32.
        const auto turn = [&](std::int32_t b, std::int32_t k, std::int32_t o) {
            return base::saturating_cast<std::int32_t>(
                static_cast<float>(wrapping_sum(b, k, o)) * glide);
        };
        const Rotator change{turn(base_rotation.pitch, key_rotation.pitch, old_rotation.pitch),
                             turn(base_rotation.yaw, key_rotation.yaw, old_rotation.yaw),
                             turn(base_rotation.roll, key_rotation.roll, old_rotation.roll)};
        const Vector current = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
        // Delta is taken from the current Location, so a brush that falls or is blocked still
        // heads for the absolute target.
        const Vector delta = sub(target, current);
        if (mover_trace)
            record_mover_trace(fmt::format(
                "interpolate actor=#{} key={} alpha={:.6}->{:.6} current={} target={} delta={}",
                actor, key, a0, a1, vector_text(current), vector_text(target),
                vector_text(delta)));
        const MovementHit hit = QUORVEL_TRY(move(delta));
        if (mover_trace) {
            // Trace output reports a node only for kind 1 hits that have no actor.
            const std::optional<std::uint32_t> node =
                hit.kind == 1 && !hit.actor ? std::optional{hit.node} : std::nullopt;
            record_mover_trace(fmt::format(
                "interpolate-result actor=#{} fraction={:.6} normal={} actor={} node={}", actor,
                hit.time, vector_text(hit.normal), optional_text(hit.actor), optional_text(node)));
        }
        // A full move then applies the rotation through a zero-length move and stores the new
        // alpha.
        if (hit.time == 1.0f) {
            const Rotator turned{wrapping_add(old_rotation.pitch, change.pitch),
                                 wrapping_add(old_rotation.yaw, change.yaw),
                                 wrapping_add(old_rotation.roll, change.roll)};
            QUORVEL_TRY(try_move_actor_inner(actor, class_object, Vector{}, turned, false,
                                             properties, &actions));
            QUORVEL_TRY(set_actor_value(class_object, properties, "PhysAlpha",
                                        Value::floating(a1)));
            // The glide ends at alpha 1 unless the brush fell on this pass.
            if (a1 == 1 && !fell) {
                QUORVEL_TRY(set_actor_value(class_object, properties, "bInterpolating",
                                            Value::boolean(false)));
                QUORVEL_TRY(call_actor_event(actor, class_object, properties, "InterpolateEnd",
                                             {Value::object(0)}, actions));
            }
        } else {
            // A blocked move keeps the alpha it reached. For example, a0 = 0.2, a1 = 0.6 and
            // hit.time = 0.5 store 0.4.
            QUORVEL_TRY(set_actor_value(class_object, properties, "PhysAlpha",
                                        Value::floating(a0 + (a1 - a0) * hit.time)));
            // After a fall, a blocked move does not stop the glide.
            if (!fell) {
                // A blocked glide stops where it was stopped.
                QUORVEL_TRY(set_actor_value(class_object, properties, "bInterpolating",
                                            Value::boolean(false)));
                break;
            }
        }
        // Another pass runs only after a fall that leaves time over.
        if (!fell || !(leftover > 0)) break;
        time = leftover;
    }
    // Velocity comes from the travel between the tick's start location and where the brush ended,
    // over dt.
    return detail::velocity_from_travel(*this, class_object, properties, start, dt);
}

}  // namespace quorvel::world
