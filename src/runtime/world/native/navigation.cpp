/*
 * Implements the path-finding and stair-view natives and registers them in the native table.
 * FindPathTo first checks its arguments and reads the pawn's location, size and player status. It
 * then picks a goal point near the destination that can see it, marks the endpoints reachable from
 * the pawn and asks the search for a route to that goal. The route's first point may then redirect
 * the pawn through its SpecialHandling event. FindPath instead walks the world's reach specs from
 * a start point to the point that bears a given name. FindStairRotation compares the floor under
 * the actor with the floor ahead of it and eases the view pitch toward an up-stairs, down-stairs
 * or level target.
 */
#include "runtime/world/native/navigation.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/checked.h"
#include "runtime/frame/operations.h"
#include "runtime/world/detail/exports.h"
#include "runtime/world/detail/lent_map.h"
#include "runtime/world/detail/movement_math.h"
#include "runtime/world/detail/navigation.h"
#include "runtime/world/detail/refusal.h"
#include "runtime/world/navigation/search.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::world {

using runtime::Value;
using runtime::ValueKind;
using runtime::Vector;

namespace {

using Result = std::expected<Value, std::string>;
using Arguments = std::span<const Value>;

using detail::refuse;

// A handle of 0 is the None object; FindPathTo and FindPath answer with it when they find nothing.
Value none_object() { return Value::object(0); }
Value vector_value(Vector v) { return Value::vector(v.x, v.y, v.z); }

// The goal of FindPathTo is looked for among the points within 500 units of the destination.
constexpr float goal_range_squared = 250'000.0f;
// Of those, only the nearest few are traced to.
constexpr std::size_t max_goal_candidates = 4;

// The stair pitch targets: looking up stairs that rise ahead, down stairs that fall.
constexpr std::int32_t stairs_up_pitch = 5400;
constexpr std::int32_t stairs_down_pitch = -5000;
// Floors further apart than this count as a step.
constexpr float stair_step = 6.0f;
// A delta above this (a hitch) leaves the pitch as it is.
constexpr float max_stair_delta = 0.33f;

// The object value of an identity: its script handle.
Result object_value(ScriptRuntime& world, const std::optional<ObjectId>& id) {
    // An absent identity gives None rather than an error; a present one must have a script handle,
    // or the failure is passed up as text.
    if (!id) return none_object();
    return Value::object(QUORVEL_TRY(texted(world.object_handle(*id))));
}

// The first of the nearest points within range of the destination that sees it from its
// eye height; none when none does. A trace that fails counts as blocked.
std::expected<std::optional<NavigationPointEntry>, std::string> find_goal_point(
    ScriptRuntime& world, const NativeContext& context, Vector destination, float eye_height,
    bool allow_player_only) {
    // The list is owned here, so in-range points are moved into `near` rather than copied.
    auto candidates = QUORVEL_TRY(world.navigation_points(allow_player_only));
    std::vector<std::pair<float, NavigationPointEntry>> near;
    for (auto& candidate : candidates) {
        const float distance = detail::distance_squared(candidate.location, destination);
        // Example: a point 400 units away has squared distance 160,000, which is under 250,000, so
        // it is kept; one at 600 units (360,000) is dropped.
        if (distance <= goal_range_squared) near.emplace_back(distance, std::move(candidate));
    }
    // Squared distances here are neither NaN nor negative, so < is the total order; the
    // stable sort keeps points at one distance in actor order.
    std::ranges::stable_sort(near, {}, &std::pair<float, NavigationPointEntry>::first);
    // Only the four nearest survive; a fifth point is never traced, even if the first four are all
    // blocked.
    if (near.size() > max_goal_candidates) near.resize(max_goal_candidates);
    for (auto& [distance, candidate] : near) {
        // The trace runs from the destination to the candidate raised by the pawn's eye height,
        // not to the point's own location.
        const Vector eye{candidate.location.x, candidate.location.y,
                         candidate.location.z + eye_height};
        const Value line[] = {vector_value(destination), vector_value(eye)};
        const auto clear = world.fast_trace_native(context.class_object, line, context.properties);
        // Candidates are tried nearest first, so a nearer but blocked point gives way to a farther
        // visible one.
        if (clear && *clear == Value::boolean(true)) return std::move(candidate);
    }
    return std::nullopt;
}

// FindPathTo(destination, [unused bool], [clear paths bool]) returns the next navigation point
// toward the destination, or None when no goal or route is found. A failure to read a pawn
// property or to run a step is passed up as an error instead of None.
Result find_path_to(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    if (arguments.empty() || arguments[0].kind() != ValueKind::Vector)
        return refuse(fmt::format(
            "FindPathTo expects a destination vector and up to two optional bools, found {}",
            arguments.size()));
    const Vector destination = *arguments[0].get_if<ValueKind::Vector>();
    // At most three arguments are allowed. A NaN or infinite destination component is refused
    // before any search.
    if (arguments.size() > 3 || !detail::finite(destination))
        return refuse("FindPathTo arguments are invalid");
    // A flag that is omitted or passed as None keeps its default, so paths are cleared unless the
    // second flag is an explicit false.
    bool flags[2] = {false, true};  // (unused, clear paths)
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i].is_none()) continue;
        const auto* flag = arguments[i].get_if<ValueKind::Bool>();
        if (!flag)
            return refuse(
                fmt::format("FindPathTo optional flag is {}", arguments[i].kind_name()));
        // Argument i fills flag i-1, so arguments[2] decides clear_paths.
        flags[i - 1] = *flag;
    }
    const bool clear_paths = flags[1];

    const ResolvedObject& pawn_class = context.class_object;
    PropertyMap& pawn = context.properties;
    const Vector location = QUORVEL_TRY(world.actor_vector(pawn_class, pawn, "Location"));
    const float eye_height = QUORVEL_TRY(world.actor_float_any(pawn_class, pawn, "BaseEyeHeight"));
    const float radius = QUORVEL_TRY(world.actor_float_any(pawn_class, pawn, "CollisionRadius"));
    const float height = QUORVEL_TRY(world.actor_float_any(pawn_class, pawn, "CollisionHeight"));
    const auto player_flag = QUORVEL_TRY(world.optional_actor_bool(pawn_class, pawn, "bIsPlayer"));
    const bool player_class = QUORVEL_TRY(texted(world.class_has_name(pawn_class, "PlayerPawn")));
    // The pawn's own bIsPlayer wins when it has one; otherwise being a PlayerPawn decides.
    const bool allow_player_only = player_flag.value_or(player_class);

    // Clearing happens before the goal search, so it takes place even when no goal or route is
    // found afterwards.
    if (clear_paths)
        QUORVEL_TRY(world.clear_navigation_paths(context.actor, context.actions, context.depth));
    const auto goal =
        QUORVEL_TRY(find_goal_point(world, context, destination, eye_height, allow_player_only));
    if (!goal) {
        // With no goal the stored route is emptied, so the pawn keeps no route from an earlier
        // call.
        QUORVEL_TRY(world.set_route_cache(pawn_class, pawn, {}));
        return none_object();
    }
    const auto endpoints = QUORVEL_TRY(world.mark_reachable_navigation_endpoints(
        context.actor, pawn_class, pawn, location, allow_player_only));
    // Radius and height are converted to int32 with saturation, so a huge size clamps instead of
    // overflowing.
    const auto route = QUORVEL_TRY(world.find_path_to_endpoint(
        endpoints, goal->id, base::saturating_cast<std::int32_t>(radius),
        base::saturating_cast<std::int32_t>(height), allow_player_only, location));
    if (!route) {
        QUORVEL_TRY(world.set_route_cache(pawn_class, pawn, {}));
        return none_object();
    }
    // path_special_handling stores the route and may swap its first point for the actor that the
    // point's SpecialHandling names.
    const auto next = QUORVEL_TRY(world.path_special_handling(context.actor, pawn_class, pawn,
                                                              *route, context.actions,
                                                              context.depth));
    return object_value(world, next);
}

// FindPath(start point, destination name) returns the next step from the start toward the first
// point whose name matches. A None start, a null handle or an unknown name gives None; a start of
// another kind or a wrong argument count is refused.
Result find_path(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    if (arguments.size() != 2)
        return refuse(fmt::format("FindPath expects a start point and destination name, found {}",
                                  arguments.size()));
    if (arguments[0].is_none()) return none_object();
    const auto* start_handle = arguments[0].get_if<ValueKind::Object>();
    if (!start_handle)
        return refuse(fmt::format("FindPath start point is {}", arguments[0].kind_name()));
    if (start_handle->handle == 0) return none_object();
    const ObjectId start = QUORVEL_TRY(texted(world.object_for_handle(start_handle->handle)));
    const std::string name = QUORVEL_TRY(runtime_name(*context.package, arguments[1]));

    // The destination is the first point the specs name (start, then end of each) that bears
    // the name.
    std::optional<ObjectId> destination;
    for (const auto& spec : world.reach_specs) {
        for (const ObjectId* point : {&spec.start, &spec.end}) {
            const ResolvedObject resolved = QUORVEL_TRY(texted(world.resolve_object(*point)));
            // Names are compared without regard to ASCII case, so "PathNode3" and "pathnode3"
            // match.
            if (base::ascii_iequals(detail::export_name(resolved), name)) {
                destination = *point;
                break;
            }
        }
        if (destination) break;
    }
    if (!destination) return none_object();
    // An empty step from next_navigation_step becomes None through object_value.
    return object_value(world,
                        support::next_navigation_step(world.reach_specs, start, *destination));
}

// FindStairRotation(delta time) returns the new view pitch as an integer. The work, including the
// finiteness check on delta, is done in ScriptRuntime::find_stair_rotation.
Result find_stair_rotation(ScriptRuntime& world, const NativeContext& context,
                           Arguments arguments) {
    if (arguments.size() != 1 || arguments[0].kind() != ValueKind::Float)
        return refuse(fmt::format("FindStairRotation expects one float, found {}",
                                  runtime::kind_list(arguments)));
    return Value::integer(QUORVEL_TRY(world.find_stair_rotation(
        context.actor, context.class_object, context.properties,
        *arguments[0].get_if<ValueKind::Float>())));
}

}  // namespace

// The gap is taken with wrapping arithmetic and made positive. A gap of INT32_MIN stays negative
// after negation, but reads as 2^31 once cast to unsigned, so it also takes the far rate. Example:
// moving from 0 toward 5400 with delta 0.05, the gap exceeds 999, the rate is 8, f is 0.4 and the
// result is 2160.
std::int32_t interpolate_stair_rotation(std::int32_t current, std::int32_t target, float delta) {
    std::int32_t diff = base::wrapping_sub(target, current);
    if (diff < 0) diff = base::wrapping_neg(diff);
    if (diff == 0) return target;
    // Close to the target the rate grows as the gap shrinks. Example: a gap of 500 gives rate 16,
    // so with delta 0.05 f is 0.8 and a pitch of 4900 moves to 5300.
    const float rate =
        static_cast<std::uint32_t>(diff) > 999 ? 8.0f : 8000.0f / static_cast<float>(diff);
    // Capping f at 1 makes a long delta land exactly on the target instead of overshooting it.
    const float f = std::min(delta * rate, 1.0f);
    return base::saturating_round<std::int32_t>(static_cast<float>(target) * f +
                                                (1.0f - f) * static_cast<float>(current));
}

// The pitch is first normalised and written back, then eased toward a target. The target is 0 when
// there is no collision world; otherwise it is chosen by comparing the floor heights under and
// ahead of the actor.
std::expected<std::int32_t, std::string> ScriptRuntime::find_stair_rotation(
    ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties, float delta) {
    if (!std::isfinite(delta)) return refuse("FindStairRotation delta time is not finite");
    const runtime::Rotator rotation =
        QUORVEL_TRY(actor_rotator(class_object, properties, "Rotation"));
    std::int32_t pitch = rotation.pitch;
    // A pitch past half a turn is a downward look: stored as its negative form.
    if (pitch > 32768) {
        // Setting the top 16 bits sign-extends a 16-bit angle, so 60000 becomes -5536. The value
        // is stored back before any other check, so even a hitch frame leaves the rotation
        // normalised.
        pitch = static_cast<std::int32_t>(static_cast<std::uint32_t>(pitch) | 0xFFFF0000u);
        QUORVEL_TRY(set_actor_value(class_object, properties, "Rotation",
                                    Value::rotator(pitch, rotation.yaw, rotation.roll)));
    }
    // A hitch returns the normalised pitch without easing it.
    if (delta > max_stair_delta) return pitch;
    // Without a collision world no floor can be probed, so the pitch eases back to level.
    if (!collision) return interpolate_stair_rotation(pitch, 0, delta);

    const Vector location = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
    const float radius = QUORVEL_TRY(actor_float_any(class_object, properties, "CollisionRadius"));
    const float height = QUORVEL_TRY(actor_float_any(class_object, properties, "CollisionHeight"));
    const float eye = QUORVEL_TRY(actor_float_any(class_object, properties, "EyeHeight"));
    // The same length is passed to both floor probes, and it is also how far ahead the second
    // probe is taken.
    const float probe = height + eye;
    std::int32_t target = 0;
    // A probe no longer than float epsilon skips both floor probes and leaves the target level.
    if (probe > 1.1920929e-7f) {
        // Forward comes from yaw and roll with pitch set to zero, so the point ahead stays level
        // however the view is tilted.
        const Vector forward =
            runtime::operations::rotator_axes(runtime::Rotator{0, rotation.yaw, rotation.roll})[0];
        const auto here = QUORVEL_TRY(floor_height_at(actor, properties, location, probe, radius));
        const Vector ahead = detail::add(location, detail::scale(forward, probe));
        const auto there = QUORVEL_TRY(floor_height_at(actor, properties, ahead, probe, radius));
        // If either floor is missing, the target stays level. Example: floors at 100 here and 110
        // ahead differ by more than 6, so the target is 5400; a rise of 4 units keeps the target
        // at 0.
        if (here && there) {
            if (*there > *here + stair_step)
                target = stairs_up_pitch;
            else if (*there < *here - stair_step)
                target = stairs_down_pitch;
        }
    }
    return interpolate_stair_rotation(pitch, target, delta);
}

// Returns the point the pawn should head for next: the route's first point, the actor that point's
// SpecialHandling names, or nothing. The route is cached on the pawn before anything else and is
// cleared again only when the redirect is unreachable.
std::expected<std::optional<ObjectId>, std::string> ScriptRuntime::path_special_handling(
    ActorIndex pawn, const ResolvedObject& pawn_class, PropertyMap& pawn_properties,
    std::span<const ObjectId> route, ActorActions& actions, std::size_t depth) {
    QUORVEL_TRY(set_route_cache(pawn_class, pawn_properties, route));
    if (route.empty()) return std::nullopt;
    const ObjectId& first = route.front();
    const auto first_actor = actor_handles.find(first);
    // If the first point is not a registered actor, the answer is none, although the route stays
    // cached.
    if (first_actor == actor_handles.end()) return std::nullopt;
    const ActorIndex point = first_actor->second;

    std::optional<Value> answer;
    {
        const ResolvedObject point_class =
            QUORVEL_TRY(detail::navigation_point_class(*this, point));
        detail::TakenMap taken{actor_properties, point};
        // An empty take means the point's map is already out, so the call is refused.
        if (taken.empty()) return refuse(detail::navigation_point_active(point));
        const auto id = actor_ids.find(pawn);
        if (id == actor_ids.end())
            return refuse(fmt::format("FindPathTo pawn {} has no object identity", pawn));
        // The pawn is passed to the event as its script handle, so it must have an object
        // identity.
        const Value argument = Value::object(QUORVEL_TRY(texted(object_handle(id->second))));
        answer = QUORVEL_TRY(call_navigation_event(point, point_class, taken.properties(),
                                                   "SpecialHandling", {&argument, 1}, actions,
                                                   depth));
    }

    if (!answer) {
        // Nobody handles the point specially: a goal set for it earlier is done with.
        if (QUORVEL_TRY(actor_object(pawn_class, pawn_properties, "SpecialGoal")) == first)
            QUORVEL_TRY(set_actor_stored(pawn_class, pawn_properties, "SpecialGoal",
                                         StoredValue::object(std::nullopt)));
        return first;
    }
    // The actor the point sends the pawn to (the point itself when its code answers Self).
    std::optional<ObjectId> redirect;
    // A None answer or an unregistered actor leaves no redirect, so SpecialGoal is cleared below.
    if (const auto* object = answer->get_if<ValueKind::Object>(); object && object->handle != 0) {
        auto id = object_for_handle(object->handle);
        if (id && actor_handles.contains(*id)) redirect = std::move(*id);
    }
    // A pawn that cannot do specials ignores any answer and gets no SpecialGoal.
    if (!QUORVEL_TRY(actor_bool(pawn_class, pawn_properties, "bCanDoSpecial"))) redirect.reset();
    QUORVEL_TRY(set_actor_stored(pawn_class, pawn_properties, "SpecialGoal",
                                 StoredValue::object(redirect)));
    if (!redirect) return std::nullopt;
    // A point that names itself is returned directly, without a reachability test.
    if (*redirect == first) return first;
    const auto target = actor_handles.find(*redirect);
    if (target == actor_handles.end()) return std::nullopt;
    // Any other redirect counts only if the pawn can reach it now; otherwise the route is dropped
    // and the pawn gets nothing.
    if (QUORVEL_TRY(navigation_reachable(pawn, pawn_class, pawn_properties, target->second)))
        return redirect;
    QUORVEL_TRY(set_route_cache(pawn_class, pawn_properties, {}));
    return std::nullopt;
}

// Binds each function under its fixed native index in the table.
void install_navigation_natives(NativeTable& natives) {
    natives.set(518, find_path_to);
    natives.set(553, find_path);
    natives.set(524, find_stair_rotation);
}

}  // namespace quorvel::world
