/*
 * Tracks which actors stand on which base: each actor's Base property and actor_bases entry, plus
 * sorted rider lists per base in based_actors_by_base, whose sizes are mirrored into the base's
 * StandingCount. set_actor_base is the path with events. It refuses self and cyclic bases, unlinks
 * from the old base and sends it Detach, links to the new base and sends it Attach, and then sends
 * BaseChange to the actor. update_actor_base changes only the records. turn_based_actors moves and
 * turns every live rider when its base yaws.
 */
#include "runtime/world/script_runtime.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "runtime/world/detail/movement_math.h"

namespace quorvel::world {

namespace {

using runtime::Value;
using runtime::ValueKind;

// A base that is nothing, or the level itself, keeps no list of riders.
bool keeps_riders(const std::optional<ObjectId>& base, const std::optional<ObjectId>& level) {
    // When level is empty, any present base keeps riders.
    return base && base != level;
}

std::string no_identity(ActorIndex actor) {
    return fmt::format("runtime actor {} has no object identity", actor);
}

// One rotator unit in radians, as a 32-bit float.
constexpr float radians_per_unit = 9.58738e-5f;

}  // namespace

std::expected<void, std::string> ScriptRuntime::set_actor_base(
    ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
    std::optional<ObjectId> base, ActorActions& actions) {
    // Base is looked up along the class chain. Both a lookup failure and a missing property are
    // returned as error text.
    auto property = find_property(class_object, "Base");
    if (!property) return std::unexpected(property.error().to_string());
    if (!*property) return std::unexpected(std::string{"actor property Base is missing"});
    std::optional<ObjectId> current;
    // An absent entry means no current base, but a value that is not an object reference is an
    // error.
    if (const auto it = properties.find(**property); it != properties.end()) {
        const auto* reference = it->second.get_if<StoredValue::Object>();
        if (!reference)
            return std::unexpected(
                fmt::format("actor property Base is {}", debug_text(it->second)));
        current = reference->id;
    }
    // Setting the same base again changes nothing and sends no events.
    if (base == current) return {};
    std::optional<ActorIndex> base_actor;
    if (base)
        if (const auto it = actor_handles.find(*base); it != actor_handles.end())
            base_actor = it->second;
    // Only a base that is a registered actor is checked. A base on itself, or a base that
    // actor_is_based_on reports as already resting on this actor, is ignored without error so
    // chains never loop.
    if (base_actor) {
        if (*base_actor == actor) return {};
        const auto cycle = actor_is_based_on(*base_actor, actor);
        if (!cycle) return std::unexpected(cycle.error().to_string());
        if (*cycle) return {};
    }
    // The level is read first because keeps_riders compares both the old and new base against it.
    const auto level = QUORVEL_TRY(actor_object(class_object, properties, "Level"));
    const auto identity = actor_ids.find(actor);
    if (identity == actor_ids.end()) return std::unexpected(no_identity(actor));
    // This actor's handle is the argument of both Detach and Attach.
    const auto handle = object_handle(identity->second);
    if (!handle) return std::unexpected(handle.error().to_string());

    // The old base's rider list and count drop before the property changes. Detach goes only to an
    // old base that is a registered actor other than the level.
    if (const auto unlinked = unlink_actor_base(actor, current, level); !unlinked)
        return std::unexpected(unlinked.error().to_string());
    if (keeps_riders(current, level))
        if (const auto it = actor_handles.find(*current); it != actor_handles.end())
            QUORVEL_TRY(call_other_actor_event(it->second, "Detach", {Value::object(*handle)},
                                               actions));
    // The property and actor_bases are written together so both hold the new base.
    properties.insert_or_assign(**property, StoredValue::object(base));
    actor_bases.insert_or_assign(actor, base);
    if (const auto linked = link_actor_base(actor, base, level); !linked)
        return std::unexpected(linked.error().to_string());
    // Attach is sent only when the new base is an actor other than the level. BaseChange then runs
    // last on the actor with its own map.
    if (keeps_riders(base, level) && base_actor)
        QUORVEL_TRY(
            call_other_actor_event(*base_actor, "Attach", {Value::object(*handle)}, actions));
    return call_actor_event(actor, class_object, properties, "BaseChange", {}, actions);
}

// before tells "no record" apart from "record of no base". With no record, a nullopt base counts
// as unchanged, while base X unlinks from nothing and links to X. No events are sent.
std::expected<void, DispatchError> ScriptRuntime::update_actor_base(
    ActorIndex actor, std::optional<ObjectId> base, std::optional<ObjectId> level) {
    const auto previous = actor_bases.find(actor);
    std::optional<std::optional<ObjectId>> before;
    if (previous != actor_bases.end()) before = previous->second;
    actor_bases.insert_or_assign(actor, base);
    const bool unchanged = before ? *before == base : !base;
    if (!unchanged) {
        QUORVEL_TRY(unlink_actor_base(actor, before ? *before : std::nullopt, level));
        QUORVEL_TRY(link_actor_base(actor, base, level));
    }
    // If this actor is itself a base with riders, its StandingCount is refreshed as well.
    if (const auto identity = actor_ids.find(actor); identity != actor_ids.end())
        if (based_actors_by_base.contains(identity->second))
            QUORVEL_TRY(update_standing_count(identity->second));
    return {};
}

std::expected<void, DispatchError> ScriptRuntime::link_actor_base(
    ActorIndex actor, const std::optional<ObjectId>& base, const std::optional<ObjectId>& level) {
    // Riders stay sorted and unique through the lower_bound insert, so linking twice adds one
    // entry.
    if (!keeps_riders(base, level)) return {};
    auto& riders = based_actors_by_base[*base];
    const auto at = std::lower_bound(riders.begin(), riders.end(), actor);
    if (at == riders.end() || *at != actor) riders.insert(at, actor);
    return update_standing_count(*base);
}

// An emptied list is erased, so based_actors_by_base holds only bases that have riders.
std::expected<void, DispatchError> ScriptRuntime::unlink_actor_base(
    ActorIndex actor, const std::optional<ObjectId>& base, const std::optional<ObjectId>& level) {
    if (!keeps_riders(base, level)) return {};
    if (const auto list = based_actors_by_base.find(*base); list != based_actors_by_base.end()) {
        auto& riders = list->second;
        const auto at = std::lower_bound(riders.begin(), riders.end(), actor);
        if (at != riders.end() && *at == actor) riders.erase(at);
        if (riders.empty()) based_actors_by_base.erase(list);
    }
    // The count is refreshed even when the actor was not in the list.
    return update_standing_count(*base);
}

// Only bases that are registered actors whose class declares StandingCount get a count. Others are
// skipped without error.
std::expected<void, DispatchError> ScriptRuntime::update_standing_count(const ObjectId& base) {
    const auto handle = actor_handles.find(base);
    if (handle == actor_handles.end()) return {};
    const ActorIndex actor = handle->second;
    const auto class_id = actor_classes.find(actor);
    if (class_id == actor_classes.end()) return fail(dispatch::UnregisteredActor{actor});
    const auto class_object = QUORVEL_TRY(resolve_object(class_id->second));
    const auto property = QUORVEL_TRY(find_property(class_object, "StandingCount"));
    if (!property) return {};
    const auto list = based_actors_by_base.find(base);
    const std::size_t riders = list == based_actors_by_base.end() ? 0 : list->second.size();
    // The count is clamped to a byte, so 300 riders stores 255.
    const auto count = static_cast<std::uint8_t>(std::min<std::size_t>(riders, 255));
    // A base whose map a caller holds keeps its old count until the next change.
    if (const auto map = actor_properties.find(actor); map != actor_properties.end())
        map->second.insert_or_assign(*property, Value::byte(count));
    return {};
}

// Destroyed riders are skipped here but stay in the rider list.
std::expected<std::vector<ActorIndex>, std::string> ScriptRuntime::based_actors(
    ActorIndex actor) {
    const auto identity = actor_ids.find(actor);
    if (identity == actor_ids.end()) return std::unexpected(no_identity(actor));
    std::vector<ActorIndex> riders;
    if (const auto list = based_actors_by_base.find(identity->second);
        list != based_actors_by_base.end())
        for (const ActorIndex rider : list->second)
            if (!destroyed_actors.contains(rider)) riders.push_back(rider);
    return riders;
}

std::expected<void, std::string> ScriptRuntime::turn_based_actors(ActorIndex base,
                                                                  runtime::Vector base_location,
                                                                  runtime::Rotator change,
                                                                  ActorActions& actions) {
    // Only the yaw's low 16 bits decide, so a change of pitch or roll alone, or a yaw of 65536,
    // moves no rider.
    if ((change.yaw & 0xffff) == 0) return {};
    // A yaw of 16384 gives about 1.5708 radians, a quarter turn.
    const float angle = static_cast<float>(change.yaw) * radians_per_unit;
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    for (const ActorIndex rider : QUORVEL_TRY(based_actors(base))) {
        const auto class_id = actor_classes.find(rider);
        if (class_id == actor_classes.end())
            return std::unexpected(fmt::format("based actor {} has no class", rider));
        const auto class_object = resolve_object(class_id->second);
        if (!class_object) return std::unexpected(class_object.error().to_string());
        // The rider's map is taken out of actor_properties for the turn. A missing map means the
        // instance is active, and that is an error.
        auto held = actor_properties.extract(rider);
        if (held.empty())
            return std::unexpected(fmt::format("based actor {} instance is active", rider));
        PropertyMap& properties = held.mapped();
        const auto turn = [&]() -> std::expected<void, std::string> {
            const runtime::Vector location =
                QUORVEL_TRY(actor_vector(*class_object, properties, "Location"));
            const runtime::Vector d = detail::sub(location, base_location);
            // The offset turns about the base's vertical axis. Under a quarter turn an offset of
            // (100, 0, z) becomes (0, 100, z).
            const runtime::Vector turned{base_location.x + (c * d.x - s * d.y),
                                         base_location.y + (s * d.x + c * d.y),
                                         base_location.z + d.z};
            // The rider moves by the change from its current location, not to an absolute point.
            QUORVEL_TRY(try_move_actor_inner(rider, *class_object, detail::sub(turned, location),
                                             std::nullopt, true, properties, &actions));
            const runtime::Rotator rotation =
                QUORVEL_TRY(actor_rotator(*class_object, properties, "Rotation"));
            // Adding in unsigned arithmetic wraps instead of overflowing a signed value, so
            // 0x7fffffff plus 1 gives INT32_MIN.
            const auto wrap = [](std::int32_t a, std::int32_t b) {
                return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) +
                                                 static_cast<std::uint32_t>(b));
            };
            // The rider's rotation takes the whole change, including pitch and roll.
            const runtime::Rotator rotated{wrap(rotation.pitch, change.pitch),
                                           wrap(rotation.yaw, change.yaw),
                                           wrap(rotation.roll, change.roll)};
            QUORVEL_TRY(try_move_actor_inner(rider, *class_object, {}, rotated, true, properties,
                                             &actions));
            // Pawns also turn their ViewRotation, by yaw only.
            const auto pawn = class_has_name(*class_object, "Pawn");
            if (!pawn) return std::unexpected(pawn.error().to_string());
            if (*pawn) {
                runtime::Rotator view =
                    QUORVEL_TRY(actor_rotator(*class_object, properties, "ViewRotation"));
                view.yaw = wrap(view.yaw, change.yaw);
                QUORVEL_TRY(set_actor_value(*class_object, properties, "ViewRotation",
                                            Value::rotator(view.pitch, view.yaw, view.roll)));
            }
            return {};
        };
        auto turned = turn();
        // The map goes back before the result is checked, so a failed turn still leaves the
        // rider's map in place.
        actor_properties.insert(std::move(held));
        if (!turned) return turned;
    }
    return {};
}

}  // namespace quorvel::world
