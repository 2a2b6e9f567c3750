/*
 * Runs the foreach iterator natives that gather actors: by class, along a trace, within a radius,
 * in view and in view while colliding. dispatch_iterator_call decides which actor the iteration
 * runs for and picks the routine by native number. Each routine checks its arguments, resolves the
 * class filter, walks its candidates and returns one IteratorValue per match: the actor's object
 * handle plus values for the iterator's output arguments. The calling actor's map is lent to its
 * running call, so it comes in through the call. Other actors' maps are read from
 * actor_properties, and an actor whose map is out with its own running call fails with
 * ActiveActorContext.
 */
#include "runtime/world/script_runtime.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "base/ascii.h"

namespace quorvel::world {

namespace {

using runtime::FunctionCall;
using runtime::IteratorValue;
using runtime::Value;
using runtime::ValueKind;
using runtime::Vector;

// Native numbers answered here; any other number fails as not implemented.
constexpr std::uint16_t all_actors = 304;
constexpr std::uint16_t trace_actors = 309;
constexpr std::uint16_t radius_actors = 310;
constexpr std::uint16_t visible_actors = 311;
constexpr std::uint16_t visible_colliding_actors = 312;

std::unexpected<DispatchError> unresolved(std::string message) {
    return fail(dispatch::UnresolvedObject{std::move(message)});
}


// An optional trailing argument: absent and None both mean "not given".
const Value* given(std::span<const Value> arguments, std::size_t index) {
    // Null for a missing trailing argument and for one given as None alike.
    if (index >= arguments.size() || arguments[index].is_none()) return nullptr;
    return &arguments[index];
}

bool finite(const Vector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

glm::vec3 to_glm(const Vector& v) { return {v.x, v.y, v.z}; }

// Single-precision distance, summed in the order the radius tests always used.
float distance(const Vector& a, const Vector& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dz * dz + (dx * dx + dy * dy));
}

template <typename T>
std::expected<T, DispatchError> unresolved_text(std::expected<T, std::string> result) {
    if (!result) return unresolved(std::move(result.error()));
    return std::move(*result);
}

// An optional vector argument of an iterator (its start or centre), else the iterating
// actor's Location; "{name} {what} is {kind}" for another kind.
std::expected<Vector, DispatchError> given_or_location(ScriptRuntime& world,
                                                       std::span<const Value> arguments,
                                                       std::size_t index, std::string_view name,
                                                       std::string_view what,
                                                       const ResolvedObject& class_object,
                                                       const PropertyMap& properties) {
    // A given argument of the wrong kind fails rather than falling back to Location.
    if (const Value* v = given(arguments, index)) {
        const auto* vector = v->get_if<ValueKind::Vector>();
        if (!vector) return unresolved(fmt::format("{} {} is {}", name, what, v->kind_name()));
        return *vector;
    }
    return unresolved_text(world.actor_vector(class_object, properties, "Location"));
}

}  // namespace

std::expected<std::vector<IteratorValue>, DispatchError> ScriptRuntime::dispatch_iterator_call(
    ActorIndex actor, std::uint32_t context, const std::shared_ptr<const package::Package>& package,
    const FunctionCall& call, std::span<const Value> arguments, const PropertyMap& properties) {
    // Starts with the caller iterating over its own lent map, both as the iterating actor and as
    // the caller.
    IteratingActor iterating{actor, &properties, {}, actor, &properties};
    // A context handle that names the caller itself changes nothing. Any other actor iterates over
    // a copy of its stored map, and fails if that map is lent out to a running call. `properties`
    // then points into `iterating` itself, so the struct must not be copied or moved after this.
    if (context != runtime::self_handle) {
        const ActorIndex target = QUORVEL_TRY(actor_for_handle(static_cast<std::int32_t>(context)));
        if (target != actor) {
            const auto map = actor_properties.find(target);
            if (map == actor_properties.end()) return fail(dispatch::ActiveActorContext{target});
            iterating.actor = target;
            iterating.copy = map->second;
            iterating.properties = &iterating.copy;
        }
    }
    const auto* native = std::get_if<runtime::NativeCall>(&call);
    const auto not_implemented = [&] {
        return fail(runtime::Error{runtime::Call{call, "iterator function is not implemented"}});
    };
    if (!native) return not_implemented();
    switch (native->number) {
    case all_actors:
        return all_actors_iterator(actor, iterating, package, arguments);
    case trace_actors:
        return trace_actors_iterator(actor, iterating, package, arguments);
    case radius_actors:
        return radius_actors_iterator(actor, iterating, package, arguments);
    case visible_actors:
        return visible_actors_iterator(actor, iterating, package, arguments);
    case visible_colliding_actors:
        return visible_colliding_actors_iterator(actor, iterating, package, arguments);
    default:
        return not_implemented();
    }
}

std::expected<ResolvedObject, DispatchError> ScriptRuntime::iterator_filter(
    std::string_view name, const std::shared_ptr<const package::Package>& package,
    const Value& argument) {
    const auto* object = argument.get_if<ValueKind::Object>();
    // A non-object argument is looked up as handle 0; an empty result fails as "{name} base class
    // is null".
    const auto filter = QUORVEL_TRY(resolve_class_value(package, object ? object->handle : 0));
    if (!filter) return unresolved(fmt::format("{} base class is null", name));
    return *filter;
}

std::expected<bool, DispatchError> ScriptRuntime::iterator_class_test(
    ActorIndex candidate, const ResolvedObject& filter) {
    const auto class_id = actor_classes.find(candidate);
    if (class_id == actor_classes.end()) return fail(dispatch::UnregisteredActor{candidate});
    const auto class_object = QUORVEL_TRY(resolve_object(class_id->second));
    return class_is_a(class_object, filter);
}

std::expected<IteratorValue, DispatchError> ScriptRuntime::iterator_element(
    ActorIndex candidate, runtime::ArgumentOutputs outputs) {
    const auto identity = actor_ids.find(candidate);
    if (identity == actor_ids.end()) return fail(dispatch::UnregisteredActor{candidate});
    // The outputs are (argument position, value) pairs for this element; the object handle comes
    // from the candidate's registered identity.
    return IteratorValue{std::move(outputs),
                         Value::object(QUORVEL_TRY(object_handle(identity->second)))};
}

std::expected<std::pair<ResolvedObject, const PropertyMap*>, DispatchError>
ScriptRuntime::iterator_candidate(const IteratingActor& iterating, ActorIndex candidate) {
    const auto class_id = actor_classes.find(candidate);
    if (class_id == actor_classes.end()) return fail(dispatch::UnregisteredActor{candidate});
    auto class_object = QUORVEL_TRY(resolve_object(class_id->second));
    // Map priority: the iterating actor's own map (possibly a copy), then the caller's lent map,
    // then the registry.
    if (candidate == iterating.actor) return std::pair{class_object, iterating.properties};
    // The calling actor's map is lent to its call, which handed it here.
    if (candidate == iterating.caller) return std::pair{class_object, iterating.caller_properties};
    const auto map = actor_properties.find(candidate);
    if (map == actor_properties.end()) return fail(dispatch::ActiveActorContext{candidate});
    return std::pair{class_object, &map->second};
}

std::expected<ResolvedObject, DispatchError> ScriptRuntime::iterating_class(
    const IteratingActor& iterating) {
    const auto class_id = actor_classes.find(iterating.actor);
    if (class_id == actor_classes.end()) return fail(dispatch::UnregisteredActor{iterating.actor});
    return resolve_object(class_id->second);
}

std::expected<std::vector<IteratorValue>, DispatchError> ScriptRuntime::all_actors_iterator(
    ActorIndex actor, const IteratingActor& iterating,
    const std::shared_ptr<const package::Package>& package, std::span<const Value> arguments) {
    (void)actor;
    // Argument 0 is the class, argument 1 the output actor slot (None on entry) and argument 2 an
    // optional tag.
    if (arguments.size() < 2 || arguments[0].kind() != ValueKind::Object ||
        !arguments[1].is_none())
        return fail(runtime::Error{runtime::Call{
            runtime::NativeCall{all_actors},
            fmt::format("AllActors expects a class and output actor, found {}", runtime::kind_list(arguments))}});
    if (arguments.size() > 3)
        return fail(runtime::Error{runtime::Call{
            runtime::NativeCall{all_actors},
            fmt::format("AllActors expects at most 3 arguments, found {}", arguments.size())}});
    const auto filter = QUORVEL_TRY(iterator_filter("AllActors", package, arguments[0]));
    std::optional<std::string> tag;
    if (const Value* value = given(arguments, 2)) {
        tag = QUORVEL_TRY(unresolved_text(runtime_name(*package, *value)));
        // A tag of "none", in any case, means no tag filter.
        if (base::ascii_iequals(*tag, "none")) tag.reset();
    }
    std::optional<ObjectId> tag_property;
    if (tag) {
        // Tag is looked up as a property of the filter class; a filter class without it fails only
        // when a tag was given.
        tag_property = QUORVEL_TRY(find_property(filter, "Tag"));
        if (!tag_property) return unresolved("Actor.Tag is missing");
    }
    std::vector<IteratorValue> out;
    for (const ActorIndex candidate : live_actors()) {
        if (!QUORVEL_TRY(iterator_class_test(candidate, filter))) continue;
        if (tag) {
            // The actor's own Tag only: class defaults are not consulted.
            const PropertyMap* map = iterating.caller_properties;
            if (candidate != iterating.caller) {
                const auto it = actor_properties.find(candidate);
                if (it == actor_properties.end())
                    return fail(dispatch::ActiveActorContext{candidate});
                map = &it->second;
            }
            const auto value = map->find(*tag_property);
            const auto* name =
                value == map->end() ? nullptr : value->second.get_if<StoredValue::Name>();
            // Candidates whose Tag is absent or not a name are skipped; the match ignores ASCII
            // case, so tag "Enemy" matches the name "enemy".
            if (!name || !base::ascii_iequals(name->text, *tag)) continue;
        }
        out.push_back(QUORVEL_TRY(iterator_element(candidate, {})));
    }
    return out;
}

std::expected<std::vector<IteratorValue>, DispatchError> ScriptRuntime::trace_actors_iterator(
    ActorIndex actor, const IteratingActor& iterating,
    const std::shared_ptr<const package::Package>& package, std::span<const Value> arguments) {
    (void)actor;
    // Layout: 0 class, 1 output actor, 2 hit location, 3 hit normal, 4 end point, then an optional
    // start (5) and an optional extent (6).
    if (arguments.size() < 5 || arguments[0].kind() != ValueKind::Object ||
        arguments[4].kind() != ValueKind::Vector)
        return unresolved(fmt::format(
            "TraceActors expects a class, output actor, hit vectors, and end point, found {}",
            runtime::kind_list(arguments)));
    if (arguments.size() > 7)
        return unresolved(
            fmt::format("TraceActors expects at most 7 arguments, found {}", arguments.size()));
    const auto filter = QUORVEL_TRY(iterator_filter("TraceActors", package, arguments[0]));
    const auto class_object = QUORVEL_TRY(iterating_class(iterating));
    const Vector end = *arguments[4].get_if<ValueKind::Vector>();
    const Vector start = QUORVEL_TRY(given_or_location(
        *this, arguments, 5, "TraceActors", "start",
        class_object, *iterating.properties));
    Vector extent;
    if (const Value* v = given(arguments, 6)) {
        const auto* vector = v->get_if<ValueKind::Vector>();
        if (!vector) return unresolved(fmt::format("TraceActors extent is {}", v->kind_name()));
        // Negative extent components are made positive, so (-4,2,-1) sweeps as (4,2,1).
        extent = {std::fabs(vector->x), std::fabs(vector->y), std::fabs(vector->z)};
    }
    // Non-finite coordinates, including a non-finite Location used as the start, fail before any
    // sweep.
    if (!finite(start) || !finite(end) || !finite(extent))
        return unresolved("TraceActors coordinates are not finite");

    const auto sweeps = QUORVEL_TRY(unresolved_text(trace_collision_actors(
        start, end, extent, iterating.actor, *iterating.properties, true)));
    std::vector<ActorTraceHit> hits;
    hits.reserve(sweeps.size() + 1);
    for (const auto& sweep : sweeps)
        hits.push_back({sweep.actor, sweep.time,
                        Vector{sweep.normal.x, sweep.normal.y, sweep.normal.z}});
    if (collision && level_info) {
        // The wall does not stop the trace: actors beyond it are delivered too.
        if (const auto hit = collision->sweep_aabb(to_glm(start), to_glm(end), to_glm(extent)))
            hits.push_back({*level_info, hit->time, Vector{hit->normal.x, hit->normal.y,
                                                           hit->normal.z}});
    }
    // IEEE total order on the times (-0 before +0), then actor index.
    const auto key = [](float time) {
        const auto bits = std::bit_cast<std::int32_t>(time);
        // For negative floats the xor flips every bit but the sign, turning larger magnitudes into
        // smaller keys: -0.0 has bits 0x80000000 and maps to -1, just below +0.0's key 0, and -1.0
        // maps lower still.
        return bits < 0 ? bits ^ 0x7fffffff : bits;
    };
    // Stable, so hits with equal time and actor keep the order they were added in.
    std::stable_sort(hits.begin(), hits.end(), [&](const ActorTraceHit& a, const ActorTraceHit& b) {
        if (key(a.time) != key(b.time)) return key(a.time) < key(b.time);
        return a.actor < b.actor;
    });
    std::vector<IteratorValue> out;
    for (const auto& hit : hits) {
        // The class filter runs after sorting, so filtered-out hits never change the order of the
        // rest.
        if (!QUORVEL_TRY(iterator_class_test(hit.actor, filter))) continue;
        // The hit location is interpolated along the unswept path: start (0,0,0), end (100,0,0)
        // and time 0.25 give (25,0,0).
        const Vector location{start.x + (end.x - start.x) * hit.time,
                              start.y + (end.y - start.y) * hit.time,
                              start.z + (end.z - start.z) * hit.time};
        // Each element fills argument 2 with the hit location and argument 3 with the hit normal.
        out.push_back(QUORVEL_TRY(iterator_element(
            hit.actor, {{2, Value::vector(location.x, location.y, location.z)},
                        {3, Value::vector(hit.normal.x, hit.normal.y, hit.normal.z)}})));
    }
    return out;
}

std::expected<std::vector<IteratorValue>, DispatchError> ScriptRuntime::radius_actors_iterator(
    ActorIndex actor, const IteratingActor& iterating,
    const std::shared_ptr<const package::Package>& package, std::span<const Value> arguments) {
    (void)actor;
    // Layout: 0 class, 1 output actor (None on entry), 2 radius (must already be a Float), then an
    // optional centre (3).
    if (arguments.size() < 3 || arguments[0].kind() != ValueKind::Object ||
        !arguments[1].is_none() || arguments[2].kind() != ValueKind::Float)
        return unresolved(fmt::format(
            "RadiusActors expects a class, output actor, and radius, found {}", runtime::kind_list(arguments)));
    if (arguments.size() > 4)
        return unresolved(
            fmt::format("RadiusActors expects at most 4 arguments, found {}", arguments.size()));
    const auto filter = QUORVEL_TRY(iterator_filter("RadiusActors", package, arguments[0]));
    const auto class_object = QUORVEL_TRY(iterating_class(iterating));
    const float radius = *arguments[2].get_if<ValueKind::Float>();
    const Vector centre = QUORVEL_TRY(given_or_location(
        *this, arguments, 3, "RadiusActors", "location",
        class_object, *iterating.properties));
    std::vector<IteratorValue> out;
    for (const ActorIndex candidate : live_actors()) {
        if (!QUORVEL_TRY(iterator_class_test(candidate, filter))) continue;
        const auto [candidate_class, map] = QUORVEL_TRY(iterator_candidate(iterating, candidate));
        const Vector location =
            QUORVEL_TRY(unresolved_text(actor_vector(candidate_class, *map, "Location")));
        // Written as a negated test so that a NaN radius or distance excludes the candidate; a
        // distance exactly equal to the radius is included, as with radius 10 and a candidate at
        // (6,8,0) from the centre.
        if (!(radius >= distance(location, centre))) continue;
        out.push_back(QUORVEL_TRY(iterator_element(candidate, {})));
    }
    return out;
}

std::expected<std::vector<IteratorValue>, DispatchError> ScriptRuntime::visible_actors_iterator(
    ActorIndex actor, const IteratingActor& iterating,
    const std::shared_ptr<const package::Package>& package, std::span<const Value> arguments) {
    (void)actor;
    if (arguments.size() < 2 || arguments[0].kind() != ValueKind::Object ||
        !arguments[1].is_none())
        return unresolved(fmt::format("VisibleActors expects a class and output actor, found {}",
                                      runtime::kind_list(arguments)));
    if (arguments.size() > 4)
        return unresolved(
            fmt::format("VisibleActors expects at most 4 arguments, found {}", arguments.size()));
    const auto filter = QUORVEL_TRY(iterator_filter("VisibleActors", package, arguments[0]));
    std::optional<float> limit;
    if (const Value* v = given(arguments, 2)) {
        const auto* radius = v->get_if<ValueKind::Float>();
        // A negative or non-finite float fails here as well, with the message naming its kind.
        if (!radius || !std::isfinite(*radius) || *radius < 0)
            return unresolved(fmt::format("VisibleActors radius is {}", v->kind_name()));
        // A radius of 0 means no limit.
        if (*radius > 0) limit = *radius;
    }
    const auto class_object = QUORVEL_TRY(iterating_class(iterating));
    const Vector centre = QUORVEL_TRY(given_or_location(
        *this, arguments, 3, "VisibleActors", "location",
        class_object, *iterating.properties));
    if (!finite(centre)) return unresolved("VisibleActors location is not finite");
    std::vector<IteratorValue> out;
    for (const ActorIndex candidate : live_actors()) {
        // Class filter first, then hidden actors, then distance, then the level sweep.
        if (!QUORVEL_TRY(iterator_class_test(candidate, filter))) continue;
        const auto [candidate_class, map] = QUORVEL_TRY(iterator_candidate(iterating, candidate));
        if (QUORVEL_TRY(unresolved_text(actor_bool(candidate_class, *map, "bHidden")))) continue;
        const Vector location =
            QUORVEL_TRY(unresolved_text(actor_vector(candidate_class, *map, "Location")));
        if (limit && !(*limit >= distance(location, centre))) continue;
        // Only the level blocks the view, never other actors.
        if (collision &&
            collision->sweep_aabb(to_glm(centre), to_glm(location), glm::vec3{0.0f}))
            continue;
        out.push_back(QUORVEL_TRY(iterator_element(candidate, {})));
    }
    return out;
}

std::expected<std::vector<IteratorValue>, DispatchError>
ScriptRuntime::visible_colliding_actors_iterator(
    ActorIndex actor, const IteratingActor& iterating,
    const std::shared_ptr<const package::Package>& package, std::span<const Value> arguments) {
    (void)actor;
    if (arguments.size() < 2 || arguments[0].kind() != ValueKind::Object ||
        !arguments[1].is_none())
        return unresolved(fmt::format(
            "VisibleCollidingActors expects a class and output actor, found {}", runtime::kind_list(arguments)));
    if (arguments.size() > 4)
        return unresolved(fmt::format(
            "VisibleCollidingActors expects at most 4 arguments, found {}", arguments.size()));
    const auto filter =
        QUORVEL_TRY(iterator_filter("VisibleCollidingActors", package, arguments[0]));
    const auto class_object = QUORVEL_TRY(iterating_class(iterating));
    // With no radius argument, the iterating actor's CollisionRadius is used.
    float radius = 0;
    if (const Value* v = given(arguments, 2)) {
        const auto* value = v->get_if<ValueKind::Float>();
        if (!value)
            return unresolved(fmt::format("VisibleCollidingActors radius is {}", v->kind_name()));
        radius = *value;
    } else {
        radius = QUORVEL_TRY(
            unresolved_text(actor_float(class_object, *iterating.properties, "CollisionRadius")));
    }
    const Vector centre = QUORVEL_TRY(given_or_location(
        *this, arguments, 3, "VisibleCollidingActors", "location",
        class_object, *iterating.properties));
    // colliding_actors supplies both the candidates and their order; this routine only applies the
    // class filter and skips hidden actors.
    const auto overlapping = QUORVEL_TRY(unresolved_text(
        colliding_actors(centre, iterating.actor, *iterating.properties, radius)));
    std::vector<IteratorValue> out;
    for (const ActorIndex candidate : overlapping) {
        if (!QUORVEL_TRY(iterator_class_test(candidate, filter))) continue;
        const auto [candidate_class, map] = QUORVEL_TRY(iterator_candidate(iterating, candidate));
        if (QUORVEL_TRY(unresolved_text(actor_bool(candidate_class, *map, "bHidden")))) continue;
        out.push_back(QUORVEL_TRY(iterator_element(candidate, {})));
    }
    return out;
}

}  // namespace quorvel::world
