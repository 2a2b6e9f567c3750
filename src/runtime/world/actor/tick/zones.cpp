/*
 * Keeps a pawn's region properties in step with the BSP zone its centre, feet and eyes lie in.
 * `locate` walks the BSP tree to find a point's zone and leaf. `update_point_region` maps that
 * zone to a zone actor, compares it with the stored region, raises the change events and rewrites
 * the region struct. `call_zone_event` lends the pawn's detached property map back to the registry
 * while a zone actor's script runs. `update_touching` separately mirrors Touch and UnTouch events
 * into the actor's Touching array.
 */
#include "runtime/world/script_runtime.h"

#include <fmt/format.h>

#include "base/ascii.h"

namespace quorvel::world {

namespace {

using runtime::Value;
using runtime::ValueKind;

// Where a point lies in the level's BSP tree: its zone and leaf, when it lies in a zone.
struct PointZone {
    std::size_t zone = 0;
    std::int32_t leaf = 0;
};

// Descends from node 0, taking the front child when the plane distance is at least zero and the
// back child otherwise. The node where the descent stops gives the zone and leaf for that side.
std::optional<PointZone> locate(const physics::BspCollision& collision, runtime::Vector point) {
    const auto nodes = collision.nodes();
    if (nodes.empty()) return std::nullopt;
    std::size_t at = 0;
    // A tree visits each node at most once on the way down.
    for (std::size_t step = 0; step < nodes.size(); ++step) {
        const map::BspNode& node = nodes[at];
        // The signed distance of the point from the node's plane, stored as normal (x, y, z) and
        // offset w.
        const float d = node.plane.x * point.x + node.plane.y * point.y +
                        node.plane.z * point.z - node.plane.w;
        const std::int32_t next = d >= 0 ? node.front : node.back;
        // A NaN distance fails `d >= 0`, so the descent stops at the current node and uses its
        // back side.
        if (std::isnan(d) || next < 0) {
            const std::size_t side = d >= 0 ? 1 : 0;
            const std::int32_t zone = node.zones[side];
            // The zone index must lie within the collision's zone actor table, otherwise the point
            // counts as outside any zone.
            if (zone < 0 || static_cast<std::size_t>(zone) >= collision.zone_actors().size())
                return std::nullopt;
            return PointZone{static_cast<std::size_t>(zone), node.leaves[side]};
        }
        // A child index past the node array ends the search with no zone.
        if (static_cast<std::size_t>(next) >= nodes.size()) return std::nullopt;
        at = static_cast<std::size_t>(next);
    }
    // The step limit ends malformed trees that loop back on themselves.
    return std::nullopt;
}

// A Value that is not an object reads as handle 0.
std::int32_t object_handle_of(const Value& value) {
    const auto* object = value.get_if<ValueKind::Object>();
    return object ? object->handle : 0;
}

// An element counts as an empty slot when it is an object reference without an id, a None value,
// or an object Value with handle 0.
bool is_empty_reference(const StoredValue& element) {
    if (const auto* object = element.get_if<StoredValue::Object>()) return !object->id;
    if (const auto* value = element.get_if<Value>())
        return value->is_none() || (value->kind() == ValueKind::Object && object_handle_of(*value) == 0);
    return false;
}

// Keeps one Touching array in step with a Touch (touch) or UnTouch of `other`.
void update_touching_array(StoredArray& elements, const ObjectId& other, bool touch) {
    for (auto& element : elements) {
        const auto* object = element.get_if<StoredValue::Object>();
        if (object && object->id && *object->id == other) {
            if (!touch) element = StoredValue::object(std::nullopt);
            return;
        }
    }
    if (!touch) return;
    for (auto& element : elements) {
        if (is_empty_reference(element)) {
            element = StoredValue::object(other);
            return;
        }
    }
}

}  // namespace

// Moves the pawn's detached properties into `actor_properties` for the duration of the zone
// actor's event, so that script can read and change them. Afterwards it moves them back into
// `properties`. If the event removed the pawn's entry, the call fails and `properties` stays
// empty.
std::expected<void, std::string> ScriptRuntime::call_zone_event(ActorIndex zone, ActorIndex actor,
                                                                PropertyMap& properties,
                                                                std::string_view event,
                                                                ActorActions& actions) {
    const auto identity = actor_ids.find(actor);
    if (identity == actor_ids.end())
        return std::unexpected(DispatchError{dispatch::UnregisteredActor{actor}}.to_string());
    const auto handle = object_handle(identity->second);
    if (!handle) return std::unexpected(handle.error().to_string());

    actor_properties.insert_or_assign(actor, std::move(properties));
    // The moved-from map is reset to a definite empty state while it is lent out.
    properties = {};
    auto raised = call_other_actor_event(zone, event, {Value::object(*handle)}, actions);
    auto back = actor_properties.extract(actor);
    if (back.empty())
        return std::unexpected(fmt::format("zone event {} lost actor {}", event, actor));
    properties = std::move(back.mapped());
    // The event's own result is returned only after the map has been restored.
    return raised;
}

// Returns whether the region's zone changed. The zone actor is derived from the point's zone, and
// LevelInfo is used when the point lies outside any zone or the zone actor is not registered.
std::expected<bool, std::string> ScriptRuntime::update_point_region(
    ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
    std::string_view region, std::string_view zone_event, runtime::Vector point,
    ActorActions& actions) {
    if (!collision) return std::unexpected(std::string{"world collision is missing"});
    const auto found = locate(*collision, point);

    std::optional<ActorIndex> zone_actor;
    if (found && level_package) {
        // A zone's table entry may have no export index, in which case no zone actor is taken from
        // it.
        if (const auto export_index = collision->zone_actors()[found->zone]) {
            const auto it = actor_handles.find(ObjectId{level_package, *export_index});
            if (it != actor_handles.end()) zone_actor = it->second;
        }
    }
    if (!zone_actor) zone_actor = level_info;
    // The new zone stays handle 0 when no zone actor or identity is found.
    std::int32_t new_zone = 0;
    if (zone_actor) {
        if (const auto identity = actor_ids.find(*zone_actor); identity != actor_ids.end()) {
            const auto handle = object_handle(identity->second);
            if (!handle) return std::unexpected(handle.error().to_string());
            new_zone = *handle;
        }
    }

    const StoredValue stored = QUORVEL_TRY(required_actor_property(class_object, properties,
                                                                   region));
    const auto* value = stored.get_if<Value>();
    const auto* members = value ? value->get_if<ValueKind::Struct>() : nullptr;
    if (!members) return std::unexpected(fmt::format("actor property {} is not a PointRegion",
                                                     region));
    // Edits go into a copy that is written back in one assignment.
    runtime::ValueStruct written = *members;
    const auto old_member = written.find("Zone");
    const std::int32_t old_zone =
        old_member == written.end() ? 0 : object_handle_of(old_member->second);

    const bool changed = old_zone != new_zone;
    const bool is_region = region == "Region";
    if (changed) {
        // Only the main Region notifies zone actors with ActorLeaving and ActorEntered, while
        // FootRegion and HeadRegion raise only their own event on the pawn. ActorLeaving is
        // skipped when the old handle is 0.
        if (is_region && old_zone > 0) {
            const auto old_actor = actor_for_handle(old_zone);
            if (!old_actor) return std::unexpected(old_actor.error().to_string());
            QUORVEL_TRY(call_zone_event(*old_actor, actor, properties, "ActorLeaving", actions));
        }
        QUORVEL_TRY(call_actor_event(actor, class_object, properties, zone_event,
                                     {Value::object(new_zone)}, actions));
    }

    written.insert_or_assign("Zone", Value::object(new_zone));
    // The leaf and zone number are refreshed even when the zone did not change, and the zone
    // number is clamped to a byte. For example, zone 300 is stored as 255.
    written.insert_or_assign("iLeaf", Value::integer(found ? found->leaf : 0));
    written.insert_or_assign(
        "ZoneNumber",
        Value::byte(found ? static_cast<std::uint8_t>(std::min<std::size_t>(found->zone, 255)) : 0));
    QUORVEL_TRY(set_actor_value(class_object, properties, region,
                                Value::structure(std::move(written))));

    // ActorEntered comes after the new region is stored, so the entered zone's script sees the
    // updated struct.
    if (changed && is_region && zone_actor)
        QUORVEL_TRY(call_zone_event(*zone_actor, actor, properties, "ActorEntered", actions));
    return changed;
}

std::expected<void, std::string> ScriptRuntime::update_pawn_regions(
    ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
    ActorActions& actions) {
    // The three probes are Location, Location lowered by CollisionHeight, and Location raised by
    // EyeHeight. For example, z 100, height 40 and eye 30 give feet at 60 and head at 130.
    const auto location = QUORVEL_TRY(actor_vector(class_object, properties, "Location"));
    const float height = QUORVEL_TRY(actor_float(class_object, properties, "CollisionHeight"));
    const float eye = QUORVEL_TRY(actor_float_any(class_object, properties, "EyeHeight"));
    QUORVEL_TRY(update_point_region(actor, class_object, properties, "Region", "ZoneChange",
                                    location, actions));
    QUORVEL_TRY(update_point_region(actor, class_object, properties, "FootRegion",
                                    "FootZoneChange",
                                    {location.x, location.y, location.z - height}, actions));
    QUORVEL_TRY(update_point_region(actor, class_object, properties, "HeadRegion",
                                    "HeadZoneChange", {location.x, location.y, location.z + eye},
                                    actions));
    return {};
}

std::expected<void, DispatchError> ScriptRuntime::update_touching(
    ActorIndex actor, const ResolvedObject& class_object, std::string_view event,
    std::span<const Value> arguments) {
    // Only Touch and UnTouch, compared ignoring ASCII case, with an object as their first argument
    // change the array.
    const bool touch = base::ascii_iequals(event, "Touch");
    if (!touch && !base::ascii_iequals(event, "UnTouch")) return {};
    if (arguments.empty() || arguments[0].kind() != ValueKind::Object) return {};
    const StoredValue other = QUORVEL_TRY(stored_value(class_object, arguments[0]));
    const auto* reference = other.get_if<StoredValue::Object>();
    if (!reference || !reference->id) return {};

    const auto property = QUORVEL_TRY(find_property(class_object, "Touching"));
    // A class without a Touching property has nothing to keep in step.
    if (!property) return {};
    const ResolvedObject resolved = QUORVEL_TRY(resolve_object(*property));
    const auto zero = QUORVEL_TRY(zero_field_value(resolved));
    if (!zero) return fail(dispatch::InvalidArrayProperty{"Touching"});
    StoredValue empty = QUORVEL_TRY(stored_value(resolved, *zero));

    const auto map = actor_properties.find(actor);
    if (map == actor_properties.end()) return fail(dispatch::ActiveActorContext{actor});
    // An instance without its own Touching value gets the property's zero value first, while an
    // existing value is kept unchanged.
    auto& entry = map->second.try_emplace(*property, std::move(empty)).first->second;
    auto* elements = entry.get_if<StoredArray>();
    if (!elements) return fail(dispatch::InvalidArrayProperty{"Touching"});
    update_touching_array(*elements, *reference->id, touch);
    return {};
}

}  // namespace quorvel::world
