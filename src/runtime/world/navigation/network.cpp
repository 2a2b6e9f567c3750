/*
 * Finds and prepares navigation points for the path natives. navigation_points lists live
 * NavigationPoint actors with their identity and Location, and navigation_point_allowed applies
 * the same player-only test to one ObjectId. mark_reachable_navigation_endpoints clears every
 * point's bEndPoint flag, then sets it on up to eight nearby points the pawn can reach.
 * clear_navigation_paths resets those flags and writes each point's cost, taken from a SpecialCost
 * event or from ExtraCost. Point maps are edited through TakenMap, and call_navigation_event marks
 * a point as active while its script code runs on a map the caller holds.
 */
#include "runtime/world/script_runtime.h"

#include <fmt/format.h>

#include "runtime/world/detail/lent_map.h"
#include "runtime/world/detail/navigation.h"
#include "runtime/world/detail/refusal.h"

namespace quorvel::world {

namespace {

using detail::TakenMap;
using runtime::Value;
using runtime::ValueKind;

// Endpoints lie within this squared distance (1000 units) of the pawn.
constexpr float endpoint_range_squared = 1'000'000.0f;
// A search starts from at most this many endpoints.
constexpr std::size_t max_endpoints = 8;

using detail::refuse;

// Whether a map (a class's instance value) names a point not worth listing: a NavigationPoint
// flagged for players only, when players alone may use it.
bool reserved(std::optional<bool> player_only, bool allow_player_only) {
    // An absent bPlayerOnly counts as false, so such a point is always listed; with
    // allow_player_only true nothing is reserved.
    return !allow_player_only && player_only.value_or(false);
}

}  // namespace

namespace detail {

// Resolves the class object of a point's actor. An actor with no entry in actor_classes is
// refused, not skipped.
std::expected<ResolvedObject, std::string> navigation_point_class(ScriptRuntime& world,
                                                                  ActorIndex point) {
    const auto class_id = world.actor_classes.find(point);
    if (class_id == world.actor_classes.end())
        return refuse(fmt::format("navigation point {} has no class", point));
    return texted(world.resolve_object(class_id->second));
}

// Refusal text used wherever a point's property map is missing from actor_properties, which this
// code reads as the map being held by a call in progress.
std::string navigation_point_active(ActorIndex point) {
    return fmt::format("navigation point {} instance is active", point);
}

}  // namespace detail

std::expected<void, std::string> ScriptRuntime::set_optional_actor_value(
    const ResolvedObject& class_object, PropertyMap& properties, std::string_view name,
    const Value& value) {
    const auto property = QUORVEL_TRY(texted(find_property(class_object, name)));
    // A class that declares no such property is left alone and counts as success, so bEndPoint and
    // cost are written only on classes that declare them.
    if (!property) return {};
    // The script value is converted to its stored form first, then replaces any previous entry.
    properties.insert_or_assign(*property, QUORVEL_TRY(texted(stored_value(class_object, value))));
    return {};
}

// Entries follow the order of live_actor_handles, and that order later decides which endpoints are
// chosen.
std::expected<std::vector<NavigationPointEntry>, std::string> ScriptRuntime::navigation_points(
    bool allow_player_only) {
    std::vector<NavigationPointEntry> points;
    // Copied: nothing below runs script code, but the list is rebuilt lazily on demand.
    const std::vector<ActorIndex> actors = live_actor_handles();
    for (const ActorIndex actor : actors) {
        const ResolvedObject class_object =
            QUORVEL_TRY(texted(resolve_object(actor_classes.at(actor))));
        if (!QUORVEL_TRY(texted(class_has_name(class_object, "NavigationPoint")))) continue;
        const auto id = actor_ids.find(actor);
        const auto properties = actor_properties.find(actor);
        // An actor lacking an identity or a property map is skipped silently here, whereas
        // navigation_point_allowed refuses a missing map.
        if (id == actor_ids.end() || properties == actor_properties.end()) continue;
        const auto player_only =
            QUORVEL_TRY(optional_actor_bool(class_object, properties->second, "bPlayerOnly"));
        if (reserved(player_only, allow_player_only)) continue;
        const auto location =
            QUORVEL_TRY(actor_vector(class_object, properties->second, "Location"));
        points.push_back({actor, id->second, location});
    }
    return points;
}

std::expected<bool, std::string> ScriptRuntime::navigation_point_allowed(const ObjectId& point,
                                                                         bool allow_player_only) {
    // Counted on every call, including calls that answer false or fail.
    ++navigation_point_checks;
    const auto actor = actor_handles.find(point);
    // An id with no actor, or an actor of another class, is simply not allowed, not an error.
    if (actor == actor_handles.end()) return false;
    const ResolvedObject class_object =
        QUORVEL_TRY(detail::navigation_point_class(*this, actor->second));
    if (!QUORVEL_TRY(texted(class_has_name(class_object, "NavigationPoint")))) return false;
    const auto properties = actor_properties.find(actor->second);
    if (properties == actor_properties.end())
        return refuse(detail::navigation_point_active(actor->second));
    const auto player_only =
        QUORVEL_TRY(optional_actor_bool(class_object, properties->second, "bPlayerOnly"));
    return !reserved(player_only, allow_player_only);
}

std::expected<void, std::string> ScriptRuntime::set_navigation_endpoint(ActorIndex point,
                                                                         bool value) {
    const ResolvedObject class_object = QUORVEL_TRY(detail::navigation_point_class(*this, point));
    TakenMap taken{actor_properties, point};
    // An empty TakenMap means the point's map was not in actor_properties to take.
    if (taken.empty()) return refuse(detail::navigation_point_active(point));
    return set_optional_actor_value(class_object, taken.properties(), "bEndPoint",
                                    Value::boolean(value));
}

std::expected<std::vector<ObjectId>, std::string>
ScriptRuntime::mark_reachable_navigation_endpoints(ActorIndex pawn,
                                                   const ResolvedObject& pawn_class,
                                                   PropertyMap& pawn_properties,
                                                   runtime::Vector location,
                                                   bool allow_player_only) {
    // Player-only points are included so the flag is cleared on every point, leaving no endpoint
    // from an earlier search; allow_player_only is applied per point below.
    const auto points = QUORVEL_TRY(navigation_points(true));
    for (const auto& point : points) QUORVEL_TRY(set_navigation_endpoint(point.actor, false));
    // The reachable points with the lowest actor indices, not the nearest ones.
    std::vector<ObjectId> endpoints;
    for (const auto& point : points) {
        // Once max_endpoints are chosen the loop stops, so later points are never checked, however
        // near.
        if (endpoints.size() >= max_endpoints) break;
        if (!QUORVEL_TRY(navigation_point_allowed(point.id, allow_player_only))) continue;
        // Compared squared: a point exactly 1000 units away gives 1,000,000 and is kept, while
        // 1001 units gives 1,002,001 and is skipped.
        if (detail::distance_squared(location, point.location) > endpoint_range_squared)
            continue;
        // Reachability is asked only for points that passed the allowed and range checks.
        if (!QUORVEL_TRY(navigation_reachable(pawn, pawn_class, pawn_properties, point.actor)))
            continue;
        QUORVEL_TRY(set_navigation_endpoint(point.actor, true));
        endpoints.push_back(point.id);
    }
    return endpoints;
}

std::expected<void, std::string> ScriptRuntime::clear_navigation_paths(ActorIndex pawn,
                                                                       ActorActions& actions,
                                                                       std::size_t depth) {
    const auto points = QUORVEL_TRY(navigation_points(true));
    const auto id = actor_ids.find(pawn);
    // The pawn's identity is needed before the loop because each SpecialCost call receives the
    // pawn as its one argument.
    if (id == actor_ids.end())
        return refuse(fmt::format("FindPathTo pawn {} has no object identity", pawn));
    const Value argument = Value::object(QUORVEL_TRY(texted(object_handle(id->second))));
    for (const auto& point : points) {
        const ResolvedObject class_object =
            QUORVEL_TRY(detail::navigation_point_class(*this, point.actor));
        // A SpecialCost handler may have taken any point's map out, this one included.
        TakenMap taken{actor_properties, point.actor};
        if (taken.empty()) return refuse(detail::navigation_point_active(point.actor));
        PropertyMap& properties = taken.properties();
        QUORVEL_TRY(
            set_optional_actor_value(class_object, properties, "bEndPoint", Value::boolean(false)));
        std::int32_t cost = 0;
        const auto special = QUORVEL_TRY(optional_actor_bool(class_object, properties,
                                                             "bSpecialCost"));
        // With bSpecialCost set, the point's SpecialCost event decides the cost. If the event is
        // disabled, ignored by the current state or not defined, no value comes back and the cost
        // stays 0.
        if (special.value_or(false)) {
            const auto result = QUORVEL_TRY(call_navigation_event(
                point.actor, class_object, properties, "SpecialCost", {&argument, 1}, actions,
                depth));
            if (result) {
                const auto* value = result->get_if<ValueKind::Int>();
                // A returned value that is not an Int is refused, not coerced.
                if (!value)
                    return refuse(fmt::format("SpecialCost returned {}", result->kind_name()));
                cost = *value;
            }
        } else {
            const auto extra =
                QUORVEL_TRY(texted(instance_property(class_object, properties, "ExtraCost")));
            // ExtraCost may be stored as a plain value or an array. Only a plain Int is accepted,
            // and a point without ExtraCost costs 0.
            if (extra) {
                const auto* value = extra->get_if<Value>();
                const auto* number = value ? value->get_if<ValueKind::Int>() : nullptr;
                if (!number) return refuse(fmt::format("ExtraCost is {}", debug_text(*extra)));
                cost = *number;
            }
        }
        // Written on every point at each call, so a cost left from an earlier search never
        // survives.
        QUORVEL_TRY(
            set_optional_actor_value(class_object, properties, "cost", Value::integer(cost)));
    }
    return {};
}

std::expected<void, std::string> ScriptRuntime::set_route_cache(const ResolvedObject& pawn_class,
                                                                PropertyMap& pawn_properties,
                                                                std::span<const ObjectId> route) {
    const auto property = QUORVEL_TRY(texted(find_property(pawn_class, "RouteCache")));
    // Nothing is done when the pawn's class has no RouteCache or the instance holds none.
    if (!property) return {};
    const auto current =
        QUORVEL_TRY(texted(instance_property(pawn_class, pawn_properties, "RouteCache")));
    if (!current) return {};
    std::size_t length = 0;
    // The cache keeps its existing length, read from either stored form. A RouteCache of any other
    // kind is left untouched.
    if (const auto* elements = current->get_if<StoredArray>())
        length = elements->size();
    else if (const auto* value = current->get_if<Value>();
             value && value->kind() == ValueKind::Array)
        length = value->get_if<ValueKind::Array>()->size();
    else
        return {};
    StoredArray elements;
    elements.reserve(length);
    // Slots beyond the route are emptied, and route entries beyond the length are dropped: a
    // 16-slot cache given a 3-point route holds 3 ids, then 13 nulls.
    for (std::size_t i = 0; i < length; ++i)
        elements.push_back(StoredValue::object(
            i < route.size() ? std::optional<ObjectId>{route[i]} : std::nullopt));
    pawn_properties.insert_or_assign(*property, StoredValue{std::move(elements)});
    return {};
}

std::expected<std::optional<Value>, std::string> ScriptRuntime::call_navigation_event(
    ActorIndex point, const ResolvedObject& point_class, PropertyMap& point_properties,
    std::string_view event, std::span<const Value> arguments, ActorActions& actions,
    std::size_t depth) {
    std::optional<std::string_view> state;
    // A point with no state entry, or a null one, is checked against disabled events with no
    // state.
    if (const auto found = actor_states.find(point); found != actor_states.end() && found->second)
        state = *found->second;
    // A disabled, state-ignored or undefined event yields no value, which callers treat as no
    // answer rather than as an error.
    if (event_disabled(disabled_events, point, state, event)) return std::nullopt;
    if (QUORVEL_TRY(texted(state_ignores_event(point, point_class, event)))) return std::nullopt;
    const auto function =
        QUORVEL_TRY(texted(find_actor_function(point, point_class, event, depth)));
    if (!function) return std::nullopt;
    // The point's code runs on the map its caller holds; other calls must see it as running.
    active_actors.push_back(point);
    auto result = execute_function_with_outputs(point, point_class, *function, arguments,
                                                point_properties, actions, depth + 1, nullptr);
    // Popped before the result is inspected, so a failed call still leaves active_actors as it
    // found it.
    active_actors.pop_back();
    if (!result) return refuse(result.error().to_string());
    return std::move(*result);
}

std::expected<bool, std::string> ScriptRuntime::navigation_reachable(
    ActorIndex pawn, const ResolvedObject& pawn_class, PropertyMap& pawn_properties,
    ActorIndex target) {
    // A navigation_reachability hook, when set, replaces actor_reachable entirely.
    if (navigation_reachability)
        return navigation_reachability(*this, pawn, pawn_class, pawn_properties, target);
    return actor_reachable(pawn, pawn_class, pawn_properties, target);
}

}  // namespace quorvel::world
