/*
 * Keeps weapon meshes attached to their owners' animated attachment frames. For each attachment
 * record, an owner that is shown, drawn and animated supplies a frame. The weapon keeps its
 * current mesh object when the package and export match, and is resolved again otherwise. Weapons
 * no longer attached are rebuilt with their own mesh, and weapons whose mesh changed are rebuilt
 * with the new one. Each attached weapon's vertices are then moved by the change from its previous
 * mesh_transform to the new one, so geometry, mesh_transform and the animated mesh's transforms
 * stay in step.
 */
#include <map>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "scene/detail/geometry.h"
#include "scene/detail/transform.h"
#include "scene/loader/loaded_scene.h"
#include "scene/loader/runtime_display.h"

namespace quorvel::scene {

namespace {

// The attachment frame of an owner that can hold a weapon now: shown, drawn, animated.
std::expected<std::optional<glm::mat4>, Error> owner_frame(const LoadedScene& scene,
                                                           std::size_t owner) {
    // An out-of-range owner, a hidden or undrawn one, or one without an animated mesh gives no
    // frame rather than an error, and its weapon is then treated as detached.
    if (owner >= scene.actors.size()) return std::nullopt;
    const SceneActor& record = scene.actors[owner];
    if (record.hidden || !record.render_range) return std::nullopt;
    const AnimatedActorMesh* mesh = scene.animated_mesh_of(owner);
    if (!mesh) return std::nullopt;
    return mesh->attachment();
}

// Moves a weapon's vertices by `d` and its normals by d's normal matrix. A collapsed weapon's
// saved positions are moved and copied over its range, so that it is drawn while attached.
std::expected<void, Error> place_weapon(LoadedScene& scene, std::size_t weapon,
                                        const glm::mat4& d) {
    const RenderRange range = *scene.actors[weapon].render_range;
    map::TriangleMesh& geometry = scene.render_scene.mesh;
    // The range is checked against the shorter of positions and normals because both are rewritten
    // below.
    if (!detail::range_within(range.first_vertex, range.end_vertex,
                              std::min(geometry.positions.size(), geometry.normals.size())))
        return std::unexpected(Error{RenderRangeOutsideMesh{}});
    const auto first = geometry.positions.begin() + static_cast<std::ptrdiff_t>(range.first_vertex);
    const std::span<glm::vec3> live{first, range.end_vertex - range.first_vertex};
    // A weapon hidden by the visibility rule has its drawn positions collapsed, so its saved
    // positions are the ones carried along. They are transformed in place, so they stay current
    // for when the weapon is shown, and are then copied into the live range.
    if (!shown_by_visibility_rule(scene.actors[weapon])) {
        const auto saved = scene.hidden_positions.find(weapon);
        if (saved == scene.hidden_positions.end())
            return std::unexpected(runtime_fault(RuntimeFault::CollapsedWeaponWithoutSavedPositions));
        // A saved list of another length would write past the weapon's range.
        if (saved->second.size() != live.size())
            return std::unexpected(runtime_fault(RuntimeFault::HiddenPositionCountDiffers));
        transform_positions(saved->second, d);
        std::copy(saved->second.begin(), saved->second.end(), live.begin());
    } else {
        transform_positions(live, d);
    }
    // The inverse transpose keeps normals perpendicular to surfaces under non-uniform scale, and
    // unit_normal is applied to each transformed normal.
    const glm::mat3 n = glm::transpose(glm::inverse(glm::mat3{d}));
    for (std::size_t v = range.first_vertex; v < range.end_vertex; ++v)
        geometry.normals[v] = detail::unit_normal(n, geometry.normals[v]);
    return {};
}

}  // namespace

std::expected<bool, Error> LoadedScene::sync_weapon_attachments(
    std::vector<world::WeaponAttachment> attachments) {
    // Keyed by weapon actor. When several records name one weapon, insert_or_assign keeps the last
    // record's mesh and frame.
    std::map<std::size_t, SceneObject> attached;
    std::map<std::size_t, glm::mat4> frames;
    for (const auto& record : attachments) {
        auto frame = owner_frame(*this, record.owner);
        if (!frame) return std::unexpected(std::move(frame.error()));
        if (!*frame) continue;
        // Reusing the stored object when its id matches avoids resolving the package export again
        // each step.
        const auto current = weapon_meshes.find(record.weapon);
        if (current != weapon_meshes.end() &&
            current->second.id() == SceneObjectId{std::string{record.mesh.package_name()},
                                                  static_cast<std::size_t>(record.mesh.export_index)}) {
            attached.insert_or_assign(record.weapon, current->second);
        } else {
            auto object = resolve_runtime_object(record.mesh);
            if (!object) return std::unexpected(std::move(object.error()));
            attached.insert_or_assign(record.weapon, std::move(*object));
        }
        frames.insert_or_assign(record.weapon, **frame);
    }

    bool changed = false;
    std::vector<std::size_t> detached;
    for (const auto& [weapon, mesh] : weapon_meshes)
        if (!attached.contains(weapon)) detached.push_back(weapon);
    // Detachments run before new attachments, and any rebuild error returns at once, before
    // weapon_meshes is replaced at the end.
    for (const std::size_t weapon : detached) {
        auto rebuilt = rebuild_actor_render(weapon, std::nullopt);  // its own mesh back
        if (!rebuilt) return rebuilt;
        changed = *rebuilt || changed;
    }
    for (const auto& [weapon, mesh] : attached) {
        const auto current = weapon_meshes.find(weapon);
        // A weapon whose mesh object is unchanged needs no rebuild, only the placement below.
        if (current != weapon_meshes.end() && current->second.id() == mesh.id()) continue;
        auto rebuilt = rebuild_actor_render(weapon, mesh);
        if (!rebuilt) return rebuilt;
        changed = *rebuilt || changed;
    }

    for (const auto& record : attachments) {
        const auto frame = frames.find(record.weapon);
        if (frame == frames.end()) continue;  // placed once, with its first record's scale
        const glm::mat4 m = frame->second;
        // Erasing the frame makes later records for the same weapon skip placement.
        frames.erase(frame);
        if (record.weapon >= actors.size()) continue;
        SceneActor& weapon = actors[record.weapon];
        if (!weapon.render_range || !weapon.mesh_transform || !weapon.mesh_local_transform)
            continue;
        // New placement: owner frame, then the record's uniform scale, then the mesh's own local
        // transform. d is the change from the previously applied mesh_transform, so vertices
        // already placed at the old transform move straight to the new one.
        const glm::mat4 n = m * glm::scale(glm::mat4{1.0f}, glm::vec3{record.scale}) *
                            *weapon.mesh_local_transform;
        const glm::mat4 d = n * glm::inverse(*weapon.mesh_transform);
        if (auto placed = place_weapon(*this, record.weapon, d); !placed)
            return std::unexpected(std::move(placed.error()));
        weapon.mesh_transform = n;
        if (AnimatedActorMesh* mesh = animated_mesh_of(record.weapon)) {
            mesh->transform = n;
            mesh->normal_transform = glm::transpose(glm::inverse(glm::mat3{n}));
        }
        // Any placement counts as a change, even one with an identity delta.
        changed = true;
    }
    // Only weapons attached this step are remembered, and detached ones were already restored
    // above.
    weapon_meshes = std::move(attached);
    return changed;
}

}  // namespace quorvel::scene
