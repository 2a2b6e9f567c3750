/*
 * Passes weapon data between the runtime and its caller. `weapon_attachments` lists, for each
 * registered, undestroyed pawn in ascending index order, the third-person mesh and scale of the
 * weapon it holds. `set_actor_weapon_pose` writes a weapon location and rotation straight into an
 * actor's resting property map.
 */
#include "runtime/world/script_runtime.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "runtime/world/detail/player_bridge.h"

namespace quorvel::world {

namespace {
using runtime::Value;
using runtime::ValueKind;
}  // namespace

std::expected<std::vector<WeaponAttachment>, DispatchError> ScriptRuntime::weapon_attachments() {
    std::vector<ActorIndex> pawns;
    // Pawns that are unregistered or destroyed are left out.
    for (const ActorIndex pawn : pawn_actors)
        if (actor_classes.contains(pawn) && !destroyed_actors.contains(pawn)) pawns.push_back(pawn);
    std::sort(pawns.begin(), pawns.end());

    std::vector<WeaponAttachment> out;
    for (const ActorIndex pawn : pawns) {
        // A lookup failure for any listed pawn or its weapon ends the whole call, while a pawn
        // without a usable weapon or mesh is only skipped.
        const auto pawn_class = QUORVEL_TRY(detail::registered_class(*this, pawn));
        const PropertyMap& pawn_map = *QUORVEL_TRY(detail::resting_map(*this, pawn));
        const auto weapon = QUORVEL_TRY(instance_property(pawn_class, pawn_map, "Weapon"));
        const auto* reference = weapon ? weapon->get_if<StoredValue::Object>() : nullptr;
        if (!reference || !reference->id) continue;
        const auto handle = actor_handles.find(*reference->id);
        if (handle == actor_handles.end()) continue;
        const ActorIndex held = handle->second;
        const auto weapon_class = QUORVEL_TRY(detail::registered_class(*this, held));
        const PropertyMap& weapon_map = *QUORVEL_TRY(detail::resting_map(*this, held));
        const auto mesh = QUORVEL_TRY(instance_property(weapon_class, weapon_map,
                                                        "ThirdPersonMesh"));
        const auto* mesh_object = mesh ? mesh->get_if<StoredValue::Object>() : nullptr;
        if (!mesh_object || !mesh_object->id) continue;
        const auto scale = QUORVEL_TRY(instance_property(weapon_class, weapon_map,
                                                         "ThirdPersonScale"));
        // A missing, non-float or non-finite scale is reported as 0.
        const auto* number = detail::value_of<ValueKind::Float>(scale);
        out.push_back({*mesh_object->id, pawn, held,
                       number && std::isfinite(*number) ? *number : 0.0f});
    }
    return out;
}

std::expected<void, DispatchError> ScriptRuntime::set_actor_weapon_pose(
    ActorIndex actor, runtime::Vector location, runtime::Rotator rotation) {
    // A non-finite location fails the call before anything is written.
    if (!std::isfinite(location.x) || !std::isfinite(location.y) || !std::isfinite(location.z))
        return fail(dispatch::UnresolvedObject{
            fmt::format("actor {} weapon location is not finite", actor)});
    const auto class_object = QUORVEL_TRY(detail::registered_class(*this, actor));
    const auto find = [&](std::string_view name)
        -> std::expected<std::optional<ObjectId>, DispatchError> {
        auto found = find_property(class_object, name);
        if (!found) return std::unexpected(detail::unresolved(found.error().message()));
        return std::move(*found);
    };
    const auto weapon_location = QUORVEL_TRY(find("WeaponLoc"));
    const auto weapon_rotation = QUORVEL_TRY(find("WeaponRot"));
    PropertyMap& map = *QUORVEL_TRY(detail::resting_map(*this, actor));
    // A property the class lacks is skipped, and both values are written straight into the
    // instance map without raising any script event.
    if (weapon_location)
        map.insert_or_assign(*weapon_location, Value::vector(location.x, location.y, location.z));
    if (weapon_rotation)
        map.insert_or_assign(*weapon_rotation,
                             Value::rotator(rotation.pitch, rotation.yaw, rotation.roll));
    return {};
}

}  // namespace quorvel::world
