/*
 * Changes a loaded actor's display while the level runs: showing and hiding, moving, turning,
 * shifting its pre-pivot, restoring animation playback and setting warp destinations. Geometry
 * sits in the shared mesh already in world space, so each setter builds a matrix for the
 * difference between old and new placement and applies it to the actor's vertex range, mesh
 * transform and animated mesh. While an actor is hidden its vertices are collapsed and
 * hidden_positions holds its real pose; pose_positions picks whichever holds it, so a move made
 * while hidden lands in the saved copy and shows when it is restored. Each setter returns false
 * when nothing changes and checks the render range before changing any state.
 */
#include "scene/loader/runtime_display.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "base/ascii.h"
#include "map/vertex_lighting.h"
#include "scene/actor/mesh.h"
#include "scene/detail/geometry.h"
#include "scene/detail/transform.h"
#include "scene/loader/loaded_scene.h"

namespace quorvel::scene {

namespace {

// The range's positions that hold the actor's real pose: its saved positions while it is
// collapsed, else the live ones. Errors: CollapsedWithoutSavedPositions.
std::expected<std::span<glm::vec3>, Error> pose_positions(LoadedScene& scene, std::size_t actor,
                                                          const RenderRange& range) {
    // A collapsed actor must have a saved copy; without one its pose would be lost, so that is an
    // error.
    if (!shown_by_visibility_rule(scene.actors[actor])) {
        const auto saved = scene.hidden_positions.find(actor);
        if (saved == scene.hidden_positions.end())
            return std::unexpected(runtime_fault(RuntimeFault::CollapsedWithoutSavedPositions));
        return std::span{saved->second};
    }
    // The subspan relies on the range lying inside the mesh, which every setter checks with
    // check_range before calling move_render.
    return std::span{scene.render_scene.mesh.positions}.subspan(
        range.first_vertex, range.end_vertex - range.first_vertex);
}

std::expected<void, Error> check_range(const LoadedScene& scene, const SceneActor& actor) {
    if (actor.render_range &&
        !detail::range_within(actor.render_range->first_vertex, actor.render_range->end_vertex,
                              scene.render_scene.mesh.positions.size()))
        return std::unexpected(Error{RenderRangeOutsideMesh{}});
    return {};
}

// Moves the actor's mesh transform, pose positions and first animated mesh by `change`.
std::expected<void, Error> move_render(LoadedScene& scene, std::size_t actor,
                                       const glm::mat4& change) {
    SceneActor& record = scene.actors[actor];
    // Multiplying on the left applies the change in world space, after whatever the transform
    // already held.
    if (record.mesh_transform) *record.mesh_transform = change * *record.mesh_transform;
    if (record.render_range) {
        auto positions = pose_positions(scene, actor, *record.render_range);
        if (!positions) return std::unexpected(std::move(positions.error()));
        transform_positions(*positions, change);
    }
    return {};
}

// A null mesh is ignored, so callers can pass animated_mesh_of's result unchecked.
void move_animated_mesh(AnimatedActorMesh* mesh, const glm::mat4& change) {
    if (!mesh) return;
    mesh->transform = change * mesh->transform;
    // Bone positions and any tween poses move with the mesh, so a blend in progress does not jump
    // back to the old place.
    transform_animation_pose_positions(mesh->bone_positions, mesh->tween_vertex_positions,
                                       mesh->tween_bone_positions, change);
}

}  // namespace

VisualBounds scale_bounds_about(const VisualBounds& bounds, const glm::vec3& pivot,
                                float factor) {
    // Example: bounds (0,0,0)-(2,2,2), pivot at the origin, factor 2: the centre (1,1,1) moves to
    // (2,2,2) and the half size 1 becomes 2, giving (0,0,0)-(4,4,4).
    const glm::vec3 centre = (bounds.min + bounds.max) * 0.5f;
    const glm::vec3 half = (bounds.max - bounds.min) * 0.5f;
    const glm::vec3 moved = pivot + (centre - pivot) * factor;
    // The absolute value keeps min below max for negative factors: factor -1 on the same bounds
    // gives (-2,-2,-2)-(0,0,0).
    const glm::vec3 extent = std::abs(factor) * half;
    return VisualBounds{moved - extent, moved + extent};
}

void transform_positions(std::span<glm::vec3> positions, const glm::mat4& matrix) {
    for (auto& p : positions) p = detail::transform_point(matrix, p);
}

void transform_animation_pose_positions(std::vector<glm::vec3>& bone_positions,
                                        std::optional<std::vector<glm::vec3>>& tween_positions,
                                        std::optional<std::vector<glm::vec3>>& tween_bone_positions,
                                        const glm::mat4& matrix) {
    transform_positions(bone_positions, matrix);
    if (tween_positions) transform_positions(*tween_positions, matrix);
    if (tween_bone_positions) transform_positions(*tween_bone_positions, matrix);
}

void AnimationPlayback::restore(AnimatedActorMesh* mesh, ActorPlayback* mirror) const {
    if (!mesh) return;
    const auto& sequences = mesh->sequences();
    // Sequence names are matched without regard to ASCII case; when none matches, neither the mesh
    // nor the mirror is touched.
    const auto found = std::find_if(sequences.begin(), sequences.end(), [&](const auto& s) {
        return base::ascii_iequals(s.name, sequence);
    });
    if (found == sequences.end()) return;
    mesh->sequence_index = static_cast<std::size_t>(found - sequences.begin());
    mesh->playback_position = phase;
    mesh->rate = rate;
    mesh->playing = playing;
    mesh->looping = looping;
    mesh->root_motion = root_motion;
    mesh->root_motion_position = root_position;
    // Tween data is dropped so the restored phase is not blended from whatever pose the mesh last
    // held.
    mesh->tween_vertex_positions.reset();
    mesh->tween_bone_positions.reset();
    mesh->tween_attachment_frame.reset();
    // The mirror's frame count comes from the sequence that was found.
    if (mirror) *mirror = ActorPlayback{sequence, found->frame_count, phase, rate};
}

std::expected<bool, Error> LoadedScene::sync_actor_render_visibility(std::size_t actor) {
    if (actor >= actors.size()) return std::unexpected(Error{MissingSceneActor{}});
    const SceneActor& record = actors[actor];
    // An actor without a render range has nothing to show or hide, so this is not an error.
    if (!record.render_range) return false;
    if (auto checked = check_range(*this, record); !checked)
        return std::unexpected(std::move(checked.error()));
    const RenderRange& range = *record.render_range;
    auto& positions = render_scene.mesh.positions;
    const auto first = positions.begin() + static_cast<std::ptrdiff_t>(range.first_vertex);
    const auto end = positions.begin() + static_cast<std::ptrdiff_t>(range.end_vertex);
    const auto saved = hidden_positions.find(actor);
    if (shown_by_visibility_rule(record)) {
        // Shown and with no saved copy means the geometry is already in place.
        if (saved == hidden_positions.end()) return false;
        // Checked before the entry goes, so a failure loses no positions.
        if (saved->second.size() != range.end_vertex - range.first_vertex)
            return std::unexpected(runtime_fault(RuntimeFault::HiddenVertexCountChanged));
        std::copy(saved->second.begin(), saved->second.end(), first);
        hidden_positions.erase(saved);
        return true;
    }
    // Already collapsed: saving again would overwrite the real pose with collapsed positions.
    if (saved != hidden_positions.end()) return false;
    hidden_positions[actor] = std::vector<glm::vec3>(first, end);
    detail::collapse_positions(positions, range.first_vertex, range.end_vertex);
    // An empty range changes nothing, so it reports false.
    return first != end;
}

std::expected<bool, Error> LoadedScene::set_actor_hidden(std::size_t actor, bool hidden) {
    if (actor >= actors.size()) return std::unexpected(Error{MissingSceneActor{}});
    // The record and its render state both hold the hidden flag, and both are set before the
    // geometry is synced.
    if (actors[actor].hidden == hidden) return false;
    actors[actor].hidden = hidden;
    actor_render_states[actor].state.hidden = hidden;
    return sync_actor_render_visibility(actor);
}

std::expected<bool, Error> LoadedScene::set_actor_location(std::size_t actor,
                                                           const glm::vec3& location) {
    if (!detail::all_finite(location))
        return std::unexpected(runtime_fault(RuntimeFault::LocationNotFinite));
    if (actor >= actors.size()) return std::unexpected(Error{MissingSceneActor{}});
    SceneActor& record = actors[actor];
    const glm::vec3 d = location - record.location;
    // An exact comparison: only a move of precisely zero is treated as no change.
    if (d == glm::vec3{0.0f}) return false;
    if (auto checked = check_range(*this, record); !checked)
        return std::unexpected(std::move(checked.error()));
    record.location = location;
    ActorRenderState& render = actor_render_states[actor];
    render.state.location = location;
    // Only actors whose render state has a light class move a light.
    if (render.light_class) render_scene.set_light_location(actor, location);
    for (auto& corona : render_scene.coronas) {
        if (corona.actor != actor) continue;
        corona.location = location;
        corona.dynamic = true;  // the leaves that list it tell where it was
        // The leaves are recomputed from the BSP for the corona's radius; a corona without a
        // radius lists no leaves.
        corona.leaves = corona.light_radius ? map::bsp_sphere_leaves(render_context.model.nodes,
                                                                     location, *corona.light_radius)
                                            : std::vector<std::size_t>{};
    }
    // Example: moving from (0,0,0) to (10,0,5) translates each vertex, the mesh transform and the
    // animated pose by (10,0,5).
    const glm::mat4 change = glm::translate(glm::mat4{1.0f}, d);
    if (auto moved = move_render(*this, actor, change); !moved)
        return std::unexpected(std::move(moved.error()));
    move_animated_mesh(animated_mesh_of(actor), change);
    return true;
}

std::expected<bool, Error> LoadedScene::set_actor_rotation(std::size_t actor,
                                                           const map::Rotator& rotation) {
    if (actor >= actors.size()) return std::unexpected(Error{MissingSceneActor{}});
    SceneActor& record = actors[actor];
    if (record.rotation == rotation) return false;
    if (auto checked = check_range(*this, record); !checked)
        return std::unexpected(std::move(checked.error()));
    constexpr std::uint8_t draw_type_brush = 3;
    // A brush turns about its location; any other actor turns about location plus pre-pivot.
    const glm::vec3 pivot =
        record.location + (record.draw_type == draw_type_brush ? glm::vec3{0.0f} : record.pre_pivot);
    // Read from the right: move the pivot to the origin, undo the old rotation by its transpose,
    // apply the new one, then move back.
    const glm::mat4 change = glm::translate(glm::mat4{1.0f}, pivot) * rotator_matrix(rotation) *
                             glm::transpose(rotator_matrix(record.rotation)) *
                             glm::translate(glm::mat4{1.0f}, -pivot);
    record.rotation = rotation;
    ActorRenderState& render = actor_render_states[actor];
    render.state.rotation = rotation;
    if (render.light_class) render_scene.set_light_rotation(actor, rotation);
    if (auto moved = move_render(*this, actor, change); !moved)
        return std::unexpected(std::move(moved.error()));
    if (record.render_range) {
        // Normals take the inverse transpose of the change's linear part and are made unit length
        // again; only normals inside the normal array are touched.
        const glm::mat3 n = glm::transpose(glm::inverse(glm::mat3{change}));
        auto& normals = render_scene.mesh.normals;
        const std::size_t end = std::min(record.render_range->end_vertex, normals.size());
        for (std::size_t v = record.render_range->first_vertex; v < end; ++v)
            normals[v] = detail::unit_normal(n, normals[v]);
    }
    if (AnimatedActorMesh* mesh = animated_mesh_of(actor)) {
        move_animated_mesh(mesh, change);
        // The normal transform is rebuilt from the whole accumulated transform, not just this
        // change.
        mesh->normal_transform = glm::transpose(glm::inverse(glm::mat3{mesh->transform}));
    }
    return true;
}

std::expected<bool, Error> LoadedScene::set_actor_pre_pivot(std::size_t actor,
                                                            const glm::vec3& pre_pivot) {
    if (!detail::all_finite(pre_pivot))
        return std::unexpected(runtime_fault(RuntimeFault::PrePivotNotFinite));
    if (actor >= actors.size()) return std::unexpected(Error{MissingSceneActor{}});
    SceneActor& record = actors[actor];
    if (record.pre_pivot == pre_pivot) return false;
    if (auto checked = check_range(*this, record); !checked)
        return std::unexpected(std::move(checked.error()));
    // A brush is built about its pre-pivot in its own scaled and turned frame; other actors
    // are placed at location + pre-pivot.
    constexpr std::uint8_t draw_type_brush = 3;
    // Example: an unrotated brush at unit scale whose pre-pivot goes from (0,0,0) to (0,0,8) moves
    // by (0,0,-8); a non-brush with the same change moves by (0,0,8).
    const glm::vec3 offset =
        record.draw_type == draw_type_brush
            ? glm::mat3{rotator_matrix(record.rotation)} *
                  (record.main_scale * (record.pre_pivot - pre_pivot))
            : pre_pivot - record.pre_pivot;
    record.pre_pivot = pre_pivot;
    actor_render_states[actor].state.pre_pivot = pre_pivot;
    const glm::mat4 change = glm::translate(glm::mat4{1.0f}, offset);
    if (auto moved = move_render(*this, actor, change); !moved)
        return std::unexpected(std::move(moved.error()));
    move_animated_mesh(animated_mesh_of(actor), change);
    return true;
}

std::expected<bool, Error> LoadedScene::set_warp_destination(
    std::size_t warp_actor, const std::optional<SceneObjectId>& destination) {
    if (warp_actor >= actors.size())
        return std::unexpected(runtime_fault(RuntimeFault::MissingWarpZoneActor));
    auto& portals = render_scene.warp_portals;
    bool changed = false;
    // With no destination, every portal of this warp zone is cleared, and the change is reported
    // only when one held a destination.
    if (!destination) {
        for (auto& portal : portals) {
            if (portal.zone_actor != warp_actor) continue;
            changed = changed || portal.destination || portal.destination_coordinates;
            portal.destination.reset();
            portal.destination_coordinates.reset();
        }
        return changed;
    }
    // The destination is the first actor whose object id matches.
    const auto target = std::find_if(actors.begin(), actors.end(),
                                     [&](const auto& a) { return a.object == *destination; });
    if (target == actors.end())
        return std::unexpected(runtime_fault(RuntimeFault::WarpDestinationNotActor));
    const auto index = static_cast<std::size_t>(target - actors.begin());
    // The destination must have an authored portal of its own; its coordinates are copied into
    // this warp zone's portals.
    const auto authored = std::find_if(portals.begin(), portals.end(),
                                       [&](const auto& p) { return p.zone_actor == index; });
    if (authored == portals.end())
        return std::unexpected(runtime_fault(RuntimeFault::WarpDestinationWithoutCoordinates));
    const WarpCoordinates coordinates = authored->coordinates;
    for (auto& portal : portals) {
        if (portal.zone_actor != warp_actor) continue;
        // Changed is worked out before assigning, so rewriting the same destination reports false.
        changed = changed || portal.destination != index ||
                  portal.destination_coordinates != coordinates;
        portal.destination = index;
        portal.destination_coordinates = coordinates;
    }
    return changed;
}

}  // namespace quorvel::scene
