/*
 * Setters that change one placed actor's render properties at run time and report whether anything
 * drawn changed. They check the actor index, and that a float value is finite where one is given,
 * and return false without touching state when the new value equals the stored one. Then they
 * either patch the render scene in place (material opacity, coronas, scaled geometry) or hand the
 * actor to a rebuild, the visibility sync or a vertex relight. Object ids are resolved through the
 * package store before any state changes, so a failed lookup leaves the scene as it was.
 * Draw-scale changes write into a collapsed actor's saved positions, so it comes back at the new
 * size when shown.
 */
#include <algorithm>
#include <cmath>
#include <array>
#include <filesystem>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "base/try.h"
#include "map/vertex_lighting.h"
#include "package/resolve_error.h"
#include "scene/actor/corona.h"
#include "scene/actor/mesh.h"
#include "scene/detail/geometry.h"
#include "scene/detail/transform.h"
#include "scene/loader/loaded_scene.h"
#include "scene/loader/runtime_display.h"
#include "scene/loader/steps.h"

namespace quorvel::scene {

namespace {

// Guard run before actors or actor_render_states are indexed; an index past the actor list becomes
// MissingSceneActor.
std::expected<void, Error> check_actor(const LoadedScene& scene, std::size_t actor) {
    if (actor >= scene.actors.size()) return std::unexpected(Error{MissingSceneActor{}});
    return {};
}

// Absent equals absent; present values match by package text (byte for byte) and export.
bool same_object(const std::optional<SceneObject>& stored,
                 const std::optional<SceneObject>& value) {
    if (!stored || !value) return stored.has_value() == value.has_value();
    return stored->id() == value->id();
}

// The object a present id names, resolved before anything changes.
std::expected<std::optional<SceneObject>, Error> resolve_optional(
    LoadedScene& scene, const std::optional<world::ObjectId>& id) {
    // No id means no object rather than an error; a lookup failure is passed up unchanged.
    if (!id) return std::nullopt;
    auto object = scene.resolve_runtime_object(*id);
    if (!object) return std::unexpected(std::move(object.error()));
    return std::move(*object);
}

// Map export index -> actor index over the actors placed in the map package.
ExportActorMap map_export_actors(const LoadedScene& scene) {
    ExportActorMap out;
    const auto& map_name = scene.render_context.package->name();
    // Actors from other packages are left out, and the map stays empty when the map package has no
    // name; a later actor with the same export index overwrites an earlier one.
    for (std::size_t i = 0; i < scene.actors.size(); ++i)
        if (map_name && scene.actors[i].object.package == *map_name)
            out[scene.actors[i].object.export_index] = i;
    return out;
}

// The positions that hold the actor's real pose: its saved ones while collapsed, else its
// range of the scene's (checked here).
std::expected<std::span<glm::vec3>, Error> pose_positions(LoadedScene& scene, std::size_t actor,
                                                          const RenderRange& range) {
    // A collapsed actor's scene range holds only its collapsed point, so edits go to the saved
    // copy, which is put back when it is shown; that copy skips the range check below.
    if (const auto saved = scene.hidden_positions.find(actor); saved != scene.hidden_positions.end())
        return std::span{saved->second};
    auto& positions = scene.render_scene.mesh.positions;
    if (!detail::range_within(range.first_vertex, range.end_vertex, positions.size()))
        return std::unexpected(Error{RenderRangeOutsideMesh{}});
    return std::span{positions}.subspan(range.first_vertex, range.end_vertex - range.first_vertex);
}

// The new radii and sphere leaves of an actor's coronas after a draw-scale change; true
// when the actor has any.
bool rescale_coronas(LoadedScene& scene, std::size_t actor) {
    const ActorRenderState& render = scene.actor_render_states[actor];
    const ActorState& state = render.state;
    const glm::vec3 location = scene.actors[actor].location;
    std::optional<float> radius;
    std::optional<float> volume_radius;
    // Example: light_radius 10 with draw_scale 2 gives 25 * 11 * 2 = 550; draw scales below 1
    // never shrink it, and the volume radius is at least the radius. Without a light class, type
    // and radius, both stay empty and the coronas get no leaves.
    if (render.light_class && state.light_type != 0 && state.light_radius != 0) {
        radius = 25.0f * (static_cast<float>(state.light_radius) + 1.0f) *
                 std::max(state.draw_scale, 1.0f);
        volume_radius =
            std::max(*radius, 25.0f * (static_cast<float>(state.volume_radius) + 1.0f));
    }
    bool any = false;
    // Every corona the actor owns is updated, not only the first one.
    for (Corona& corona : scene.render_scene.coronas) {
        if (corona.actor != actor) continue;
        any = true;
        corona.draw_scale = state.draw_scale;
        // Its sphere no longer matches the leaves that list it.
        corona.dynamic = true;
        corona.light_radius = radius;
        corona.volume_radius = volume_radius;
        corona.leaves = radius ? map::bsp_sphere_leaves(scene.render_context.model.nodes,
                                                        location, *radius)
                               : std::vector<std::size_t>{};
    }
    return any;
}

// Rebuilds a sprite's quad about its centre with the billboard basis and half sizes scaled by
// `s`, into its saved positions while it is collapsed.
std::expected<bool, Error> rescale_sprite(LoadedScene& scene, std::size_t actor,
                                          SpriteActor& sprite, float s) {
    // The half sizes are scaled in place by the ratio of new to old draw scale, e.g. 16 at scale 1
    // becomes 32 at scale 2.
    sprite.half_width *= s;
    sprite.half_height *= s;
    const SceneActor& record = scene.actors[actor];
    // Columns 1 and 2 of billboard_basis serve as the quad's right and up axes.
    const glm::vec3 right{scene.billboard_basis[1]};
    const glm::vec3 up{scene.billboard_basis[2]};
    const glm::vec3 centre = record.location + record.pre_pivot;
    const float w = sprite.half_width;
    const float h = sprite.half_height;
    // Corners run from bottom-left to bottom-right, top-right and top-left in the right/up frame,
    // centred on location plus pre_pivot.
    const std::array<glm::vec3, 4> corners{centre - right * w - up * h, centre + right * w - up * h,
                                           centre + right * w + up * h, centre - right * w + up * h};
    auto positions = pose_positions(scene, actor, *record.render_range);
    if (!positions) return std::unexpected(std::move(positions.error()));
    // The quad needs exactly four positions; any other count is a fault, and nothing is written.
    if (positions->size() != corners.size())
        return std::unexpected(runtime_fault(RuntimeFault::HiddenPositionCountDiffers));
    std::copy(corners.begin(), corners.end(), positions->begin());
    return true;
}

// Scales a mesh actor's geometry, bounds and animated mesh by `s` about its mesh pivot.
std::expected<bool, Error> rescale_mesh(LoadedScene& scene, std::size_t actor, float s,
                                        const glm::mat4& placement_inverse) {
    SceneActor& record = scene.actors[actor];
    // Removing the mesh-local transform from the full mesh transform leaves the actor frame; its
    // translation column is the pivot. A non-finite pivot means the inverse did not exist.
    const glm::mat4 to_actor = *record.mesh_transform * glm::inverse(*record.mesh_local_transform);
    const glm::vec3 pivot{to_actor[3]};
    if (!detail::all_finite(pivot))
        return std::unexpected(runtime_fault(RuntimeFault::DrawScaleTransformNotInvertible));
    // k scales by s about the pivot: with pivot (10,0,0) and s = 2, the point (11,0,0) goes to
    // (12,0,0) and the pivot itself stays fixed.
    const glm::mat4 k = glm::translate(glm::mat4{1.0f}, pivot) *
                        glm::scale(glm::mat4{1.0f}, glm::vec3{s}) *
                        glm::translate(glm::mat4{1.0f}, -pivot);
    const RenderRange range = *record.render_range;
    auto positions = pose_positions(scene, actor, range);
    if (!positions) return std::unexpected(std::move(positions.error()));
    transform_positions(*positions, k);
    // A negative uniform scale turns surfaces inside out, so the range's normals are negated; the
    // loop stops at the end of the normal array.
    if (s < 0.0f) {
        auto& normals = scene.render_scene.mesh.normals;
        const std::size_t end = std::min(range.end_vertex, normals.size());
        for (std::size_t v = range.first_vertex; v < end; ++v) normals[v] = -normals[v];
    }
    // k goes on the scene side of the stored transform, as it did on the positions, and since k
    // fixes the pivot, the next change finds the same pivot.
    record.mesh_transform = k * *record.mesh_transform;
    if (record.visual_bounds)
        record.visual_bounds = scale_bounds_about(
            *record.visual_bounds, detail::transform_point(placement_inverse, pivot), s);
    if (AnimatedActorMesh* mesh = scene.animated_mesh_of(actor)) {
        mesh->transform = k * mesh->transform;
        // With s zero the transform is singular, so the previous normal transform is kept.
        if (s != 0.0f)
            mesh->normal_transform = glm::transpose(glm::inverse(glm::mat3{mesh->transform}));
        mesh->root_motion_position *= s;
        transform_animation_pose_positions(mesh->bone_positions, mesh->tween_vertex_positions,
                                           mesh->tween_bone_positions, k);
        // The tween's attachment frame stays as it is: it is in mesh space, and the mesh's
        // transform (scaled above) carries it into the scene.
    }
    // Moved vertices need fresh lighting; a relight error is returned, otherwise true even if the
    // relight changed nothing.
    auto relit = scene.relight_actor_vertices_at(actor);
    if (!relit) return relit;
    return true;
}

}  // namespace

// Loads the package named by the id's file stem from the store and checks the export index against
// its export table. A name with no stem reports MissingPackage with the id's text, and an index
// past the exports reports RuntimeObjectOutside.
std::expected<SceneObject, Error> LoadedScene::resolve_runtime_object(const world::ObjectId& id) {
    // The id's text chooses among the scanned packages by its stem; it is never a path to open.
    auto stem = package::file_stem(std::filesystem::path{id.package_name()});
    if (!stem)
        return std::unexpected(Error{Resolve{package::ResolveError{
            package::resolve::MissingPackage{std::string{id.package_name()}}}}});
    auto package = render_context.store.load(*stem);
    if (!package) return std::unexpected(Error{Resolve{std::move(package.error())}});
    if (id.export_index >= (*package)->summary.exports.size())
        return std::unexpected(Error{RuntimeObjectOutside{static_cast<std::size_t>(id.export_index),
                                                          std::string{id.package_name()}}});
    return SceneObject{std::move(*package), static_cast<std::size_t>(id.export_index)};
}

std::expected<bool, Error> LoadedScene::set_actor_style(std::size_t actor, std::uint8_t style) {
    QUORVEL_TRY(check_actor(*this, actor));
    ActorState& state = actor_render_states[actor].state;
    if (state.style == style) return false;
    state.style = style;
    return rebuild_current_actor_render(actor);
}

std::expected<bool, Error> LoadedScene::set_actor_physics(std::size_t actor,
                                                          std::uint8_t physics) {
    QUORVEL_TRY(check_actor(*this, actor));
    ActorState& state = actor_render_states[actor].state;
    if (state.physics == physics) return false;
    // Only a change between zero and non-zero rebuilds: 2 to 3 stores the value and returns false,
    // while 0 to 2 rebuilds.
    const bool crosses_zero = (state.physics == 0) != (physics == 0);
    state.physics = physics;
    if (!crosses_zero) return false;
    return rebuild_current_actor_render(actor);
}

std::expected<bool, Error> LoadedScene::set_actor_draw_type(std::size_t actor,
                                                            std::uint8_t draw_type) {
    QUORVEL_TRY(check_actor(*this, actor));
    if (actors[actor].draw_type == draw_type) return false;
    actors[actor].draw_type = draw_type;
    actor_render_states[actor].state.draw_type = draw_type;
    // Draw type 0 fails shown_by_visibility_rule, so the visibility sync only has to collapse the
    // actor; any other value rebuilds it.
    if (draw_type == 0) return sync_actor_render_visibility(actor);
    return rebuild_current_actor_render(actor);
}

std::expected<bool, Error> LoadedScene::set_actor_opacity(std::size_t actor, float opacity) {
    if (!std::isfinite(opacity))
        return std::unexpected(runtime_fault(RuntimeFault::OpacityNotFinite));
    QUORVEL_TRY(check_actor(*this, actor));
    ActorState& state = actor_render_states[actor].state;
    if (state.opacity == opacity) return false;
    // Example: 0.5 to 0.8 stays blended and only rewrites material opacities, while 0.5 to 1.0
    // crosses the threshold and rebuilds.
    const bool blend_changes = (state.opacity < 1.0f) != (opacity < 1.0f);
    state.opacity = opacity;
    // Opaque and blended actors are drawn in different submissions.
    if (blend_changes) return rebuild_current_actor_render(actor);
    const auto& range = actors[actor].render_range;
    // An actor with no render range stores the value and reports false.
    if (!range) return false;
    const auto& surfaces = render_scene.mesh.vertex_surfaces;
    if (!detail::range_within(range->first_vertex, range->end_vertex, surfaces.size()))
        return std::unexpected(Error{RenderRangeOutsideMesh{}});
    // Materials get the clamped value (1.4 is stored as 1), while state.opacity keeps the raw one.
    const float value = std::clamp(opacity, 0.0f, 1.0f);
    bool changed = false;
    // Each vertex names its material through vertex_surfaces; a material shared by many vertices
    // is written once and then skipped as equal.
    for (std::size_t v = range->first_vertex; v < range->end_vertex; ++v) {
        if (surfaces[v] >= render_scene.materials.size())
            return std::unexpected(runtime_fault(RuntimeFault::VertexMissingMaterial));
        float& stored = render_scene.materials[surfaces[v]].opacity;
        if (stored == value) continue;
        stored = value;
        changed = true;
    }
    return changed;
}

std::expected<bool, Error> LoadedScene::set_actor_scale_glow(std::size_t actor,
                                                             float scale_glow) {
    if (!std::isfinite(scale_glow))
        return std::unexpected(runtime_fault(RuntimeFault::ScaleGlowNotFinite));
    QUORVEL_TRY(check_actor(*this, actor));
    ActorState& state = actor_render_states[actor].state;
    if (state.scale_glow == scale_glow) return false;
    state.scale_glow = scale_glow;
    // Glow is applied by relighting the actor's vertices rather than rebuilding its render data.
    return relight_actor_vertices_at(actor);
}

std::expected<bool, Error> LoadedScene::set_actor_ambient_glow(std::size_t actor,
                                                               std::uint8_t ambient_glow) {
    QUORVEL_TRY(check_actor(*this, actor));
    ActorState& state = actor_render_states[actor].state;
    if (state.ambient_glow == ambient_glow) return false;
    state.ambient_glow = ambient_glow;
    return relight_actor_vertices_at(actor);
}

std::expected<bool, Error> LoadedScene::set_actor_mesh(std::size_t actor,
                                                       const std::optional<world::ObjectId>& mesh) {
    // The id is resolved before the actor index is checked, so a bad mesh id fails even for a
    // valid actor.
    const std::optional<SceneObject> object = QUORVEL_TRY(resolve_optional(*this, mesh));
    QUORVEL_TRY(check_actor(*this, actor));
    SceneActor& record = actors[actor];
    const std::optional<SceneObjectId> id = object ? std::optional{object->id()} : std::nullopt;
    // Ids are compared by package and export; on a change, the render state, id and name are all
    // updated before the weapon check.
    if (record.mesh == id) return false;
    actor_render_states[actor].state.mesh = object;
    record.mesh = id;
    record.mesh_name = object ? std::optional{object->name()} : std::nullopt;
    // An attached weapon is drawn with its third-person mesh until it is detached.
    if (weapon_meshes.contains(actor)) return false;
    return rebuild_actor_render(actor, std::nullopt);
}

std::expected<bool, Error> LoadedScene::set_actor_skin(std::size_t actor,
                                                       const std::optional<world::ObjectId>& skin) {
    QUORVEL_TRY(check_actor(*this, actor));
    const std::optional<SceneObject> object = QUORVEL_TRY(resolve_optional(*this, skin));
    ActorRenderState& render = actor_render_states[actor];
    if (same_object(render.state.skin, object)) return false;
    render.state.skin = object;

    // The skin is the corona's texture: the actor's corona is built again.
    auto& coronas = render_scene.coronas;
    const auto own = [&](const Corona& c) { return c.actor == actor; };
    std::optional<Corona> before;
    // The actor's corona is copied before removal, so the change can be found by comparing before
    // and after.
    if (const auto it = std::find_if(coronas.begin(), coronas.end(), own); it != coronas.end())
        before = *it;
    std::erase_if(coronas, own);
    ActorOutputs outputs{render_scene, sprites, animated_meshes, texture_animations};
    const ActorState copy = render.state;
    append_scene_actor_corona(render_context, actor, copy, render.light_class, outputs);
    // Static leaves of every corona are cleared and assigned again from the map's export-to-actor
    // index, so the rebuilt corona gets its leaves.
    for (Corona& corona : coronas) corona.static_leaves.clear();
    assign_static_corona_leaves(render_context.model, map_export_actors(*this), coronas);
    std::optional<Corona> after;
    if (const auto it = std::find_if(coronas.begin(), coronas.end(), own); it != coronas.end()) {
        // A new skin does not make a moved or spawned light static again.
        if (before) it->dynamic = it->dynamic || before->dynamic;
        after = *it;
    }
    // A corona difference counts as a change even when the rebuild reports none.
    const bool corona_changed = before != after;

    auto rebuilt = rebuild_current_actor_render(actor);
    if (!rebuilt) return rebuilt;
    return corona_changed || *rebuilt;
}

std::expected<bool, Error> LoadedScene::set_actor_skeletal_animation(
    std::size_t actor, const std::optional<world::ObjectId>& skel_anim) {
    QUORVEL_TRY(check_actor(*this, actor));
    const std::optional<SceneObject> object = QUORVEL_TRY(resolve_optional(*this, skel_anim));
    ActorState& state = actor_render_states[actor].state;
    if (same_object(state.skel_anim, object)) return false;
    state.skel_anim = object;
    return rebuild_current_actor_render(actor);
}

std::expected<bool, Error> LoadedScene::set_actor_draw_scale(std::size_t actor, float draw_scale) {
    if (!std::isfinite(draw_scale))
        return std::unexpected(runtime_fault(RuntimeFault::DrawScaleNotFinite));
    QUORVEL_TRY(check_actor(*this, actor));
    SceneActor& record = actors[actor];
    const float old = record.draw_scale;
    if (old == draw_scale) return false;
    // The placement (location plus pre_pivot, then rotation) is taken before anything changes; its
    // inverse carries the mesh pivot into the frame that visual_bounds use.
    const glm::mat4 placement =
        glm::translate(glm::mat4{1.0f}, record.location + record.pre_pivot) *
        rotator_matrix(record.rotation);
    const glm::mat4 placement_inverse = glm::inverse(placement);
    record.draw_scale = draw_scale;
    actor_render_states[actor].state.draw_scale = draw_scale;

    // Coronas are rescaled first, so an attached weapon or an actor without a render range still
    // reports their change.
    const bool coronas_changed = rescale_coronas(*this, actor);
    // An attached weapon is placed by the attachment pass, which applies its own scale.
    if (weapon_meshes.contains(actor) || !record.render_range) return coronas_changed;
    // From a zero draw scale there is no ratio to apply, so the actor is rebuilt instead.
    if (old == 0.0f) {
        auto rebuilt = rebuild_current_actor_render(actor);
        if (!rebuilt) return rebuilt;
        return coronas_changed || *rebuilt;
    }
    // Example: 2 to 3 gives s = 1.5, applied to geometry already at scale 2.
    const float s = draw_scale / old;
    const auto sprite = std::find_if(sprites.begin(), sprites.end(),
                                     [&](const auto& e) { return e.actor_index == actor; });
    if (sprite != sprites.end()) return rescale_sprite(*this, actor, *sprite, s);
    if (record.mesh_transform && record.mesh_local_transform)
        return rescale_mesh(*this, actor, s, placement_inverse);
    // An actor that is neither a sprite nor a mesh with both transforms only reports its corona
    // update.
    return coronas_changed;
}

}  // namespace quorvel::scene
